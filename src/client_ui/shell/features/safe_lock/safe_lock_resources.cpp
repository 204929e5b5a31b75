/*
 * Registers the safe_lock resource set on request, with uikit macros that declare it at global
 * scope.
 */
#include "client_ui/shell/features/safe_lock/safe_lock_resources.h"

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(safe_lock);

namespace client_ui::safe_lock {

void registerSafeLockResources() { UI_KIT_REGISTER_RESOURCES(safe_lock); }

}  // namespace client_ui::safe_lock
