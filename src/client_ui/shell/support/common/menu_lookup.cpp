#include "client_ui/shell/support/common/menu_lookup.h"

#include <QString>

#include "client_ui/uikit/menu/menu_resource.h"

// The kit's menu headers spell their signal and slot sections with Qt's keywords,
// which this library turns off for the client core's headers.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include "client_ui/uikit/menu/new_menu_object.h"
#undef slots
#undef signals

namespace client_ui::common {

ui_kit::NewMenuObject* createMenuFromResource(const QString& resourceName, QObject* methodObject, double scale) {
    return ui_kit::NewMenuObject::fromResource(methodObject, ui_kit::findMenuResource(resourceName), scale);
}

}  // namespace client_ui::common
