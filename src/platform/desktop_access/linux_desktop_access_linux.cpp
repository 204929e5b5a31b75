// Chooses the desktop-access back-end for the session type.

#include <cstdlib>
#include <string>

#include "platform/desktop_access/linux_desktop_access.h"
#include "utils/log/log.h"

namespace platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::unique_ptr<ILinuxDesktopAccess> createLinuxDesktopAccess(unsigned int desktopUid,
                                                              SessionProcessCheck sessionProcessCheck,
                                                              utils::thread_runtime::ITaskRunner& mainRunner) {
    if (!sessionProcessCheck) return nullptr;
    const std::string sessionType = environment("XDG_SESSION_TYPE");
    if (sessionType == "x11") {
        std::string backend = environment("ZRB_LINUX_X11_CAPTURE_BACKEND");
        if (backend.empty()) backend = "xshm";
        if (backend != "xshm" && backend != "mutter") {
            ORVO_LOG_WARN("") << "desktop_access_create result=unavailable reason=unsupported_x11_capture_backend";
            return nullptr;
        }
        return detail::createX11DesktopAccess(desktopUid, std::move(sessionProcessCheck), mainRunner,
                                              backend == "mutter");
    }
    if (sessionType == "wayland") {
        return detail::createMutterDesktopAccess(desktopUid, std::move(sessionProcessCheck), mainRunner, true, {});
    }
    ORVO_LOG_WARN("") << "desktop_access_create result=unavailable reason=unsupported_session_type";
    return nullptr;
}

}  // namespace platform
