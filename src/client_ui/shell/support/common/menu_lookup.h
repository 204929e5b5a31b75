#pragma once

// The menus compiled into the client, by their resource name.
//
// Threading: GUI thread only.

class QObject;
class QString;

namespace ui_kit {
class NewMenuObject;
}

namespace client_ui::common {

// The menu tree of the description named `resourceName` ("new_menu.xml",
// exact and case-sensitive), calling into `methodObject`; null (and the
// kit's "menu_resource_load result=failed reason=resource_missing") for
// any other name.
ui_kit::NewMenuObject* createMenuFromResource(const QString& resourceName, QObject* methodObject, double scale);

}  // namespace client_ui::common
