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
#include "server_core/business/session_auth/virtual_input_device.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/environment/logind_dbus_linux.h"

namespace host::business::session_auth {

class GreeterAccessibility {
public:
    // The greeter user's process context with the session's environment.
    using SessionUserContextReader = std::function<std::optional<platform::UserProcessContext>(
        const foundation::LinuxDesktopContext&, std::error_code&)>;
    struct Owner {
        std::function<bool()> stopRequested;
        std::function<void()> fail;  // outcome 3 and a stop request
    };

    GreeterAccessibility(Owner owner, SessionUserContextReader readSessionUserContext);
    ~GreeterAccessibility();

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
    using Node = std::pair<std::string, std::string>;  // (bus name, object path)
    enum class SearchMode { Password, Error };

    support::system::VariantHandle callMethod(GDBusConnection* connection, const std::string& busName,
                                              const std::string& path, const char* interface, const char* method,
                                              GVariant* parameters, const char* replyType);
    support::system::BusHandle connectToBus(const std::string& address);
    std::string resolveBusNameOwner(GDBusConnection* connection, const char* name);
    bool verifyBusPeer(GDBusConnection* connection, const std::string& busName);
    std::optional<std::vector<Node>> childrenOf(const Node& node);
    bool hasStates(const Node& node, std::initializer_list<uint32_t> states);
    std::optional<uint32_t> roleOf(const Node& node);
    std::optional<std::string> nameOf(const Node& node);
    struct Extents {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Extents> extentsOf(const Node& node);
    std::optional<Node> findUnique(const std::vector<Node>& candidates, const char* ambiguity,
                                   const std::function<bool(const Node&)>& matches);
    std::optional<Node> findLoginLayer();
    bool searchLoginLayer(SearchMode mode);
    void noteUserTile(const Node& node, const Node& child, bool& ended);
    void connectGreeterBuses();
    bool stopRequested() const { return owner_.stopRequested(); }

    Owner owner_;
    SessionUserContextReader readSessionUserContext_;
    GCancellable* cancellable_ = nullptr;
    std::optional<foundation::LinuxDesktopContext> greeter_;
    support::system::BusHandle a11y_;
    std::string registry_;
    std::optional<Node> loginLayer_;
    std::optional<Node> passwordControl_;
    Extents layerExtents_;
    bool layerExtentsValid_ = false;
    double tileX_ = 0;
    double tileY_ = 0;
    bool tileFound_ = false;
    bool trustViolation_ = false;
    bool addressObtained_ = false;
    VirtualInputDevice* device_ = nullptr;
};

// True when `text` holds one of the greeter's password-error phrases.
bool isPasswordErrorText(std::string_view text);

}  // namespace host::business::session_auth
