#pragma once

// Session authentication: lets other modules unlock the machine for a
// controller while the server runs in the display manager's greeter
// session, by an automatic log-on with the user's password. The terminal
// module holds the unlock service and polls its state. The module takes
// no controller messages, pushes or GUI commands. Log tag "Server.System".
//
// Threading: startAutoLogon, initialize and deinitialize from the main
// loop (callers serialise them); autoLogonState from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "server_core/foundation/i_business_module.h"

namespace foundation {
struct LinuxDesktopContext;
}

namespace host::business::session_auth {

class ISessionUnlockService {
public:
    virtual ~ISessionUnlockService() = default;
    // Starts an automatic log-on with the request {"key": password}; false
    // without a controller or outside a greeter session.
    virtual bool startAutoLogon(const std::string& request) = 0;
    // 0 running or no outcome, 1 unlocked, 2 password rejected, 3 failed or
    // not available.
    virtual int autoLogonState() const = 0;
};

class AutoLogon;

class SessionAuthModule final : public foundation::IBusinessModule, public ISessionUnlockService {
public:
    // Sends an error report to the controller: code, text, type value.
    using ReportError = std::function<void(int32_t, const std::string&, int32_t)>;
    // Builds the log-on of an initialisation; tests replace the system parts.
    using AutoLogonFactory = std::function<std::unique_ptr<AutoLogon>(std::function<bool()> isLocked, ReportError)>;

    explicit SessionAuthModule(ReportError reportError);
    SessionAuthModule(ReportError reportError, AutoLogonFactory factory,
                      std::function<std::optional<foundation::LinuxDesktopContext>(std::error_code&)> readContext);
    ~SessionAuthModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

    bool startAutoLogon(const std::string& request) override;
    int autoLogonState() const override;

private:
    foundation::BusinessContext* context_ = nullptr;
    ReportError report_error_;
    AutoLogonFactory factory_;
    std::function<std::optional<foundation::LinuxDesktopContext>(std::error_code&)> readContext_;
    std::unique_ptr<AutoLogon> auto_logon_;
};

}  // namespace host::business::session_auth
