#pragma once

// The server's proof, asked afresh from logind every time, that it runs in
// the active, local, graphical session of its seat, seeded by XDG_SESSION_ID,
// XDG_SEAT, XDG_SESSION_CLASS, XDG_SESSION_TYPE, DISPLAY and
// ORVO_LOGIND_CREATED_MONOTONIC; and the desktop user context (the user
// session behind a greeter) for the terminal host. Both carry an owner check
// for peer processes. Rejections are logged under "Server.Desktop" (1st,
// 30th, 60th ... per call site and thread).
//
// Threading: synchronous, any thread; each operation opens its own bus.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/user_context.h"
#include "server_core/foundation/environment/logind_dbus_linux.h"

namespace foundation {

struct LinuxDesktopContext {
    uint32_t uid = 0;
    std::function<std::error_code(int pid, uint32_t uid)> ownerCheck;
    std::string sessionId;
    uint64_t createdMonotonic = 0;
    bool isUserSession = false;
    std::optional<bool> lockedHint;
};

std::optional<LinuxDesktopContext> readLinuxDesktopContext(std::error_code& error);
std::optional<support::system::LogindSession> queryDesktopTarget(GDBusConnection* bus, const std::string& sessionId,
                                                                 std::error_code& error);
std::error_code revalidateLinuxDesktopContext(const LinuxDesktopContext& context);
std::error_code lockLinuxDesktopSession();
std::optional<platform::UserProcessContext> makeDesktopProcessContext(const LinuxDesktopContext& context,
                                                                      std::error_code& error);
std::optional<LinuxDesktopContext> readLinuxDesktopUserContext(std::error_code& error);
std::optional<support::system::LogindSession> resolveDesktopUserSession(GDBusConnection* bus, std::error_code& error);
std::error_code revalidateLinuxDesktopUserContext(const LinuxDesktopContext& context);
std::optional<platform::UserProcessContext> makeDesktopUserProcessContext(const LinuxDesktopContext& context,
                                                                          std::error_code& error);
std::error_code checkDesktopOwner(const support::system::LogindSession& captured, int pid, uint32_t uid);
std::error_code checkDesktopUserOwner(const support::system::LogindSession& captured, int pid, uint32_t uid);

// The whole text as an unsigned 64-bit decimal (digits only, leading zeros allowed).
std::optional<uint64_t> parseCreatedMonotonic(const char* text);

}  // namespace foundation
