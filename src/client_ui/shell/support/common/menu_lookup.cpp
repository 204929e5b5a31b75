#include "client_ui/shell/support/common/menu_lookup.h"

#include <QString>

#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"

namespace client_ui::common {
namespace {

// The menus the client's windows ask for. The kit also carries the cloud
// variant of the session menu, which no window of this client opens.
bool isClientMenu(const QString& name) {
    for (const char* known : {"desktop_menu.xml", "new_menu.xml", "help_menu.xml", "remote_refresh_menu.xml",
                              "remote_verify_type_menu.xml", "screen_menu.xml", "viewing_mode_window_menu.xml"}) {
        if (name == QLatin1String(known)) return true;
    }
    return false;
}

}  // namespace

ui_kit::NewMenuObject* createMenuFromResource(const QString& resourceName, QObject* methodObject, double scale) {
    const ui_kit::MenuResource* description =
        isClientMenu(resourceName) ? ui_kit::findMenuResource(resourceName) : nullptr;
    return ui_kit::NewMenuObject::fromResource(methodObject, description, scale);
}

}  // namespace client_ui::common
