#include "client_ui/shell/features/remote_boot/remote_boot_resources.h"

#include <QtGlobal>

static void registerRemoteBootPageResources() { Q_INIT_RESOURCE(remote_boot_pages); }

namespace client_ui::remote_boot {

void ensureRemoteBootResources() {
    static const bool registered = [] {
        registerRemoteBootPageResources();
        return true;
    }();
    (void)registered;
}

}  // namespace client_ui::remote_boot
