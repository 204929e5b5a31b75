#pragma once

// Finds and fills the password field of the display manager's login screen
// (GNOME Shell's accessible application "gnome-shell") through the
// greeter session's accessibility bus: the bus address comes from the
// greeter's session bus ("org.a11y.Bus"), every bus and every peer is
// checked to belong to the greeter's user and session, the tree walk is
// bounded (fewer than 512 nodes, at most 512 children), and anything
// ambiguous (two fields, two tiles, two layers) is a trust violation that
// ends the preparation at once. Log tag "Server.System".
//
// Threading: one thread at a time, the log-on's user thread (running with
// the greeter user's identity); cancel() may be called from any thread and
// aborts the D-Bus calls in progress.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/user_context.h"
#include "server_core/business/session_auth/login_screen_search.h"
#include "server_core/business/session_auth/virtual_input_device.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/environment/logind_dbus_linux.h"

namespace host::business::session_auth {

class GreeterAccessibility final : private AccessibleTree {
public:
    // The greeter user's process context with the session's environment.
    using SessionUserContextReader = std::function<std::optional<platform::UserProcessContext>(
        const foundation::LinuxDesktopContext&, std::error_code&)>;
    struct Owner {
        std::function<bool()> stopRequested;
        std::function<void()> fail;  // outcome 3 and a stop request
    };

    GreeterAccessibility(Owner owner, SessionUserContextReader readSessionUserContext);
    ~GreeterAccessibility() override;

    // Greeter context and device of the current run.
    void setGreeterContext(std::optional<foundation::LinuxDesktopContext> context) { greeter_ = std::move(context); }
    const std::optional<foundation::LinuxDesktopContext>& greeterContext() const { return greeter_; }
    void setInputDevice(VirtualInputDevice* device) { device_ = device; }
    void resetCancellable();
    void cancel();

    bool prepareGreeter();
    bool submitPassword(const std::string& password, int attempt);
    bool isPasswordErrorShown();
    void resetAttemptState();

private:
    // The tree as read over the accessibility bus.
    std::optional<std::vector<AccessibleNode>> children(const AccessibleNode& node) override;
    std::optional<uint32_t> role(const AccessibleNode& node) override;
    std::optional<uint32_t> states(const AccessibleNode& node) override;
    std::optional<std::string> name(const AccessibleNode& node) override;
    std::optional<ScreenExtents> extents(const AccessibleNode& node) override;
    bool verifyPeer(const std::string& busName, bool& trustViolation) override;

    support::system::VariantHandle callMethod(GDBusConnection* connection, const std::string& busName,
                                              const std::string& path, const char* interface, const char* method,
                                              GVariant* parameters, const char* replyType);
    support::system::BusHandle connectToBus(const std::string& address);
    std::string resolveBusNameOwner(GDBusConnection* connection, const char* name);
    bool verifyBusPeer(GDBusConnection* connection, const std::string& busName);
    void connectGreeterBuses();
    bool stopRequested() const { return owner_.stopRequested(); }

    Owner owner_;
    SessionUserContextReader readSessionUserContext_;
    GCancellable* cancellable_ = nullptr;
    std::optional<foundation::LinuxDesktopContext> greeter_;
    support::system::BusHandle a11y_;
    std::string registry_;
    LoginScreenSearch search_;
    bool addressObtained_ = false;
    VirtualInputDevice* device_ = nullptr;
};

}  // namespace host::business::session_auth
