#include "server_core/business/terminal/terminal_host_settings.h"

#include "server_core/foundation/environment/linux_desktop_context.h"

namespace host::business::terminal {

std::optional<DesktopUserTarget> readActiveDesktopUser() {
    std::error_code error;
    const std::optional<foundation::LinuxDesktopContext> context = foundation::readLinuxDesktopUserContext(error);
    if (!context || !context->isUserSession) return std::nullopt;
    std::optional<platform::UserProcessContext> user = foundation::makeDesktopUserProcessContext(*context, error);
    if (!user) return std::nullopt;
    DesktopUserTarget target;
    target.uid = context->uid;
    target.sessionId = context->sessionId;
    target.createdMonotonic = context->createdMonotonic;
    target.locked = context->lockedHint.value_or(false);
    target.ownerCheck = context->ownerCheck;
    target.user = std::move(*user);
    return target;
}

}  // namespace host::business::terminal
