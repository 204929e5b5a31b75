/*
 * Forwards one call to the kit's registration macro for the resource set login.
 */
#include "client_ui/shell/features/login/new_ui/login_resources.h"

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(login);

namespace client_ui::login {

void registerLoginResources() { UI_KIT_REGISTER_RESOURCES(login); }

}  // namespace client_ui::login
