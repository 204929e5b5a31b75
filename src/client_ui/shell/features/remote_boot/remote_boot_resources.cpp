/*
 * Gives the pages one call that registers the single resource set holding their pictures.
 */
#include "client_ui/shell/features/remote_boot/remote_boot_resources.h"

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(remote_boot_pages);

namespace client_ui::remote_boot {

void ensureRemoteBootResources() { UI_KIT_REGISTER_RESOURCES(remote_boot_pages); }

}  // namespace client_ui::remote_boot
