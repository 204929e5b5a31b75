#include "client_ui/shell/features/notify_center/notify_center_resources.h"

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(notify_center);

namespace client_ui::notify_center {

void registerNotifyCenterResources() { UI_KIT_REGISTER_RESOURCES(notify_center); }

}  // namespace client_ui::notify_center
