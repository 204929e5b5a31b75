#pragma once

// Signs a user in at the display manager's login screen on a controller's
// behalf: finds the greeter's password field, types the password from the
// unlock request ({"key": ...}) and activates the field, then watches
// whether the session unlocks or the greeter shows a password error. At
// most two attempts per start; a wrong password is reported once to the
// controller (code -5) and ends the run. Neither the request nor the
// password is ever logged. Log tag "Server.System".
//
// Threading: start, stop, outcome and the destructor from one caller
// thread (not concurrently). A run uses a worker thread (root: the greeter
// context and the virtual input device) and, inside it, a thread with the
// greeter user's identity for all accessibility-bus work. outcome() is
// atomic and may be read at any time.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/user_context.h"
#include "server_core/business/session_auth/greeter_accessibility.h"
#include "server_core/business/session_auth/virtual_input_device.h"
#include "server_core/foundation/environment/linux_desktop_context.h"

namespace host::business::session_auth {

// The password of an unlock request {"key": ...} (numbers and booleans as
// their JSON text); empty when the request is not such an object.
std::optional<std::string> passwordOfRequest(std::string_view request);

class AutoLogon {
public:
    // 0 none yet, 1 unlocked, 2 password error, 3 failed.
    enum Outcome : int { kPending = 0, kUnlocked = 1, kPasswordError = 2, kFailed = 3 };

    using LockedQuery = std::function<bool()>;
    using ErrorReporter = std::function<void(int, const std::string&, int)>;

    // What a run needs of the system; the defaults are the real ones.
    struct Environment {
        std::function<std::optional<foundation::LinuxDesktopContext>(std::error_code&)> readDesktopContext;
        GreeterAccessibility::SessionUserContextReader readSessionUserContext;
        std::function<std::optional<platform::UserProcessContext>(uint32_t uid, std::error_code&)> makeUserContext;
        std::function<void(const platform::UserProcessContext&, std::function<void()>)> runUserThread;
        std::function<std::unique_ptr<VirtualInputDevice>()> makeInputDevice;
        // Pause between result checks.
        std::chrono::milliseconds watchInterval{500};
        std::chrono::milliseconds deviceSettle{1000};
    };
    static Environment systemEnvironment();

    AutoLogon(LockedQuery isLocked, ErrorReporter reportError);
    AutoLogon(LockedQuery isLocked, ErrorReporter reportError, Environment environment);
    ~AutoLogon();

    void start(const std::string& request);
    void stop();
    int outcome() const { return state_.load(); }

private:
    void stopWithBudget(std::chrono::milliseconds budget);
    void nativeStart();
    void runWorker();
    bool loadGreeterContext();
    void runAttempts();
    bool locked() const { return is_locked_ && is_locked_(); }
    void fail();
    std::string password() const;

    std::atomic<int> state_{kPending};
    LockedQuery is_locked_;
    ErrorReporter report_error_;
    std::atomic<bool> stop_requested_{false};
    std::string request_;
    Environment environment_;
    std::unique_ptr<VirtualInputDevice> device_;
    GreeterAccessibility native_;
    std::thread worker_;
};

}  // namespace host::business::session_auth
