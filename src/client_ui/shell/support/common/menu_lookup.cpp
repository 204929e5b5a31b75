#include "client_ui/shell/support/common/menu_lookup.h"

#include <QString>

#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"

namespace client_ui::common {

ui_kit::NewMenuObject* createMenuFromResource(const QString& resourceName, QObject* methodObject, double scale) {
    return ui_kit::NewMenuObject::fromResource(methodObject, ui_kit::findMenuResource(resourceName), scale);
}

}  // namespace client_ui::common
