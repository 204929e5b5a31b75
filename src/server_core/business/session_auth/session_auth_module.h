#pragma once

// Unlocks the machine for a controller when the server runs in the display
// manager's greeter session.
//
// Threading: main loop.

#include <cstdint>
#include <functional>
#include <string>

#include "server_core/foundation/i_business_module.h"

namespace host::business::session_auth {

class ISessionUnlockService {
public:
    virtual ~ISessionUnlockService() = default;
    // Starts an automatic log-on with the credentials; false when not possible.
    virtual bool startAutoLogon(const std::string& credentials) = 0;
    // 0 running, 1 succeeded, 2 password invalid, 3 not available.
    virtual int autoLogonState() const = 0;
};

class SessionAuthModule final : public foundation::IBusinessModule, public ISessionUnlockService {
public:
    // Sends an error report to the controller: code, text, type value.
    using ReportError = std::function<void(int32_t, const std::string&, int32_t)>;

    explicit SessionAuthModule(ReportError reportError);
    ~SessionAuthModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

    bool startAutoLogon(const std::string& credentials) override;
    int autoLogonState() const override;

private:
    ReportError reportError_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::session_auth
