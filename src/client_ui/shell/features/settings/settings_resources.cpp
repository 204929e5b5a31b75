/*
 * Declares the settings resources at global scope and registers them when its one function is
 * called.
 */
#include "client_ui/shell/features/settings/settings_resources.h"

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(settings);

namespace client_ui::settings {

void registerSettingsResources() { UI_KIT_REGISTER_RESOURCES(settings); }

}  // namespace client_ui::settings
