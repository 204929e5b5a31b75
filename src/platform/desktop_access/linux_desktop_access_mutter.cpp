// The Mutter back-end (GNOME remote desktop and screen cast over D-Bus) is
// not part of this build yet: sessions that need it run without desktop
// access, and X11 bridge mode cannot open screens.

#include "platform/desktop_access/linux_desktop_access.h"
#include "utils/log/log.h"

namespace platform::detail {

std::unique_ptr<ILinuxDesktopAccess> createMutterDesktopAccess(unsigned int, SessionProcessCheck,
                                                               utils::thread_runtime::ITaskRunner&, bool,
                                                               std::string) {
    ORVO_LOG_WARN("") << "desktop_access_create result=unavailable reason=mutter_backend_missing";
    return nullptr;
}

}  // namespace platform::detail
