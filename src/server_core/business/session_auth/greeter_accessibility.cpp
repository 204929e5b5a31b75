#include "server_core/business/session_auth/greeter_accessibility.h"

#include <chrono>
#include <thread>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace host::business::session_auth {
namespace {

using support::system::BusHandle;
using support::system::VariantHandle;
using Clock = std::chrono::steady_clock;

constexpr char kTag[] = "Server.System";
constexpr auto kPrepareDeadline = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr int kCallTimeoutMs = 500;

constexpr const char* kDbusName = "org.freedesktop.DBus";
constexpr const char* kDbusPath = "/org/freedesktop/DBus";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kNullPath = "/org/a11y/atspi/null";

// Process-wide counters of repeated failure lines.
std::atomic<uint32_t> callFailures{0};
std::atomic<uint32_t> environmentRetries{0};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

bool isUniqueName(const std::string& name) { return !name.empty() && name[0] == ':'; }

}  // namespace

GreeterAccessibility::GreeterAccessibility(Owner owner, SessionUserContextReader readSessionUserContext)
    : owner_(std::move(owner)),
      readSessionUserContext_(std::move(readSessionUserContext)),
      cancellable_(g_cancellable_new()),
      search_(*this, [this] { return stopRequested(); }) {}

GreeterAccessibility::~GreeterAccessibility() {
    resetAttemptState();
    g_object_unref(cancellable_);
}

void GreeterAccessibility::resetCancellable() { g_cancellable_reset(cancellable_); }

void GreeterAccessibility::cancel() { g_cancellable_cancel(cancellable_); }

VariantHandle GreeterAccessibility::callMethod(GDBusConnection* connection, const std::string& busName,
                                               const std::string& path, const char* interface, const char* method,
                                               GVariant* parameters, const char* replyType) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, busName.c_str(), path.c_str(), interface, method,
                                                  parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, cancellable_, &raw);
    ErrorHandle error(raw);
    if (reply) return VariantHandle(reply);
    if (!stopRequested()) {
        const uint32_t count = callFailures++;
        if (count == 0 || count % 20 == 0) {
            ORVO_LOG_WARN(kTag) << "auto_logon_atspi_call result=failed method=" << method
                                << " code=" << (error ? error->code : 0);
        }
    }
    return nullptr;
}

BusHandle GreeterAccessibility::connectToBus(const std::string& address) {
    if (address.rfind("unix:", 0) != 0 || address.find(';') != std::string::npos ||
        !g_dbus_is_supported_address(address.c_str(), nullptr)) {
        search_.setTrustViolation();
        ORVO_LOG_WARN(kTag) << "auto_logon_atspi_bus result=failed reason=invalid_address";
        return nullptr;
    }
    GError* raw = nullptr;
    BusHandle connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, &raw));
    ErrorHandle error(raw);
    if (!connection) {
        ORVO_LOG_WARN(kTag) << "auto_logon_atspi_bus result=failed code=" << (error ? error->code : 0);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    GIOStream* stream = g_dbus_connection_get_stream(connection.get());
    if (!G_IS_SOCKET_CONNECTION(stream) || !greeter_) {
        search_.setTrustViolation();
        return nullptr;
    }
    GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
    GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
    const bool sameUser =
        credentials && g_credentials_get_unix_user(credentials, nullptr) == static_cast<uid_t>(greeter_->uid);
    if (credentials) g_object_unref(credentials);
    if (!sameUser) {
        search_.setTrustViolation();
        ORVO_LOG_WARN(kTag) << "auto_logon_atspi_bus result=failed reason=peer_uid_mismatch";
        return nullptr;
    }
    return connection;
}

bool GreeterAccessibility::verifyBusPeer(GDBusConnection* connection, const std::string& busName) {
    if (!greeter_ || !isUniqueName(busName)) {
        search_.setTrustViolation();
        return false;
    }
    VariantHandle uidReply = callMethod(connection, kDbusName, kDbusPath, kDbusName, "GetConnectionUnixUser",
                                        g_variant_new("(s)", busName.c_str()), "(u)");
    VariantHandle pidReply = uidReply
                                 ? callMethod(connection, kDbusName, kDbusPath, kDbusName, "GetConnectionUnixProcessID",
                                              g_variant_new("(s)", busName.c_str()), "(u)")
                                 : nullptr;
    if (!uidReply || !pidReply) return false;
    uint32_t uid = 0;
    uint32_t pid = 0;
    g_variant_get(uidReply.get(), "(u)", &uid);
    g_variant_get(pidReply.get(), "(u)", &pid);
    if (uid != greeter_->uid || static_cast<int32_t>(pid) <= 0) {
        search_.setTrustViolation();
        return false;
    }
    if (const std::error_code owned = greeter_->ownerCheck(static_cast<int>(pid), uid); owned.value() != 0) {
        search_.setTrustViolation();
        ORVO_LOG_WARN(kTag) << "auto_logon_atspi_peer result=failed code=" << owned.value();
        return false;
    }
    return true;
}

std::string GreeterAccessibility::resolveBusNameOwner(GDBusConnection* connection, const char* name) {
    if (!callMethod(connection, kDbusName, kDbusPath, kDbusName, "StartServiceByName", g_variant_new("(su)", name, 0u),
                    "(u)")) {
        return {};
    }
    VariantHandle reply =
        callMethod(connection, kDbusName, kDbusPath, kDbusName, "GetNameOwner", g_variant_new("(s)", name), "(s)");
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    std::string result = owner ? owner : "";
    return verifyBusPeer(connection, result) ? result : std::string();
}

bool GreeterAccessibility::verifyPeer(const std::string& busName, bool& trustViolation) {
    const bool verified = verifyBusPeer(a11y_.get(), busName);
    trustViolation = search_.trustViolation();
    return verified;
}

std::optional<std::vector<AccessibleNode>> GreeterAccessibility::children(const AccessibleNode& node) {
    VariantHandle reply =
        callMethod(a11y_.get(), node.first, node.second, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply) return std::nullopt;
    GVariant* array = g_variant_get_child_value(reply.get(), 0);
    const gsize count = g_variant_n_children(array);
    std::vector<AccessibleNode> result;
    result.reserve(std::min<gsize>(count, kMaxChildNodes + 1));
    for (gsize i = 0; i < count && result.size() <= kMaxChildNodes; ++i) {
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        g_variant_get_child(array, i, "(&s&o)", &name, &path);
        if (name && *name && std::string_view(path) != kNullPath) result.emplace_back(name, path);
    }
    g_variant_unref(array);
    // More than the limit: one entry past it is enough for the search to refuse.
    if (count > kMaxChildNodes && result.size() <= kMaxChildNodes) result.resize(kMaxChildNodes + 1);
    return result;
}

std::optional<uint32_t> GreeterAccessibility::states(const AccessibleNode& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, kAccessible, "GetState", nullptr, "(au)");
    if (!reply) return std::nullopt;
    GVariant* array = g_variant_get_child_value(reply.get(), 0);
    gsize count = 0;
    const auto* words = static_cast<const uint32_t*>(g_variant_get_fixed_array(array, &count, sizeof(uint32_t)));
    std::optional<uint32_t> first;
    if (count > 0) first = words[0];
    g_variant_unref(array);
    return first;
}

std::optional<uint32_t> GreeterAccessibility::role(const AccessibleNode& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, kAccessible, "GetRole", nullptr, "(u)");
    if (!reply) return std::nullopt;
    uint32_t value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    return value;
}

std::optional<std::string> GreeterAccessibility::name(const AccessibleNode& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", kAccessible, "Name"), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

std::optional<ScreenExtents> GreeterAccessibility::extents(const AccessibleNode& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, "org.a11y.atspi.Component", "GetExtents",
                                     g_variant_new("(u)", 0u), "((iiii))");
    if (!reply) return std::nullopt;
    ScreenExtents value;
    g_variant_get(reply.get(), "((iiii))", &value.x, &value.y, &value.width, &value.height);
    return value;
}

void GreeterAccessibility::connectGreeterBuses() {
    std::error_code error;
    const std::optional<platform::UserProcessContext> user = readSessionUserContext_(*greeter_, error);
    if (!user) {
        if (error == std::errc::resource_unavailable_try_again || error == std::errc::io_error) {
            const uint32_t count = environmentRetries++;
            if (count == 0 || count % 5 == 0) {
                ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=retrying stage=environment code=" << error.value();
            }
        } else {
            search_.setTrustViolation();
        }
        return;
    }
    std::string address;
    for (const std::string& entry : user->environment) {
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) address = entry.substr(25);
    }
    BusHandle session = connectToBus(address);
    if (!session) return;
    const std::string a11yBus = resolveBusNameOwner(session.get(), "org.a11y.Bus");
    if (a11yBus.empty()) return;
    VariantHandle reply =
        callMethod(session.get(), a11yBus, "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    if (!reply) return;
    const gchar* a11yAddress = nullptr;
    g_variant_get(reply.get(), "(&s)", &a11yAddress);
    addressObtained_ = true;
    a11y_ = connectToBus(a11yAddress ? a11yAddress : "");
    if (a11y_) registry_ = resolveBusNameOwner(a11y_.get(), "org.a11y.atspi.Registry");
}

bool GreeterAccessibility::prepareGreeter() {
    if (!greeter_ || stopRequested()) return false;
    const auto deadline = Clock::now() + kPrepareDeadline;
    bool selectionAttempted = false;
    while (!stopRequested()) {
        if (Clock::now() >= deadline) {
            owner_.fail();
            ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=failed stage=prepare reason=timeout";
            return false;
        }
        resetAttemptState();
        search_.clearTrustViolation();
        addressObtained_ = false;
        connectGreeterBuses();
        if (!registry_.empty() && search_.findPasswordControl(registry_)) {
            ORVO_LOG_INFO(kTag) << "auto_logon_password_control found=true";
            return true;
        }
        const std::optional<std::pair<double, double>> tile = search_.userTile();
        if (addressObtained_ && tile && !selectionAttempted && !search_.trustViolation()) {
            if (!device_ || !device_->clickAt(tile->first, tile->second)) {
                owner_.fail();
                ORVO_LOG_WARN(kTag) << "auto_logon_user_selection result=failed reason=uinput";
                return false;
            }
            ORVO_LOG_INFO(kTag) << "auto_logon_user_selection result=attempted";
            selectionAttempted = true;
        }
        if (stopRequested()) return false;
        if (search_.trustViolation() || Clock::now() >= deadline) {
            owner_.fail();
            ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=failed stage=prepare reason="
                                << (search_.trustViolation() ? "trust_boundary" : "timeout");
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

bool GreeterAccessibility::submitPassword(const std::string& password, int attempt) {
    if (password.find('\0') != std::string::npos || !utils::string::isValidUtf8(password) || stopRequested() ||
        !search_.passwordControl() || !a11y_) {
        owner_.fail();
        return false;
    }
    const AccessibleNode control = *search_.passwordControl();
    if (!verifyBusPeer(a11y_.get(), control.first) || !search_.isUsablePasswordField(control)) {
        owner_.fail();
        return false;
    }
    std::optional<int32_t> activate;
    if (VariantHandle actions = callMethod(a11y_.get(), control.first, control.second, "org.a11y.atspi.Action",
                                           "GetActions", nullptr, "(a(sss))")) {
        GVariant* array = g_variant_get_child_value(actions.get(), 0);
        const gsize count = g_variant_n_children(array);
        for (gsize i = 0; i < count && i <= INT32_MAX; ++i) {
            const gchar* name = nullptr;
            g_variant_get_child(array, i, "(&s&s&s)", &name, nullptr, nullptr);
            if (name && std::string_view(name) == "activate") activate = static_cast<int32_t>(i);
        }
        g_variant_unref(array);
    }
    VariantHandle typed = callMethod(a11y_.get(), control.first, control.second, "org.a11y.atspi.EditableText",
                                     "SetTextContents", g_variant_new("(s)", password.c_str()), "(b)");
    gboolean accepted = FALSE;
    if (typed) g_variant_get(typed.get(), "(b)", &accepted);
    if (!accepted || stopRequested() || !verifyBusPeer(a11y_.get(), control.first)) {
        owner_.fail();
        return false;
    }
    bool submitted = false;
    const char* method = "uinput";
    if (activate) {
        method = "atspi";
        VariantHandle done = callMethod(a11y_.get(), control.first, control.second, "org.a11y.atspi.Action", "DoAction",
                                        g_variant_new("(i)", *activate), "(b)");
        gboolean ok = FALSE;
        if (done) g_variant_get(done.get(), "(b)", &ok);
        submitted = ok;
    } else {
        submitted = device_ && device_->pressEnter();
    }
    if (!submitted) owner_.fail();
    ORVO_LOG_INFO(kTag) << "auto_logon_input result=" << (submitted ? "attempted" : "failed") << " method=" << method
                        << " attempt=" << attempt;
    return submitted;
}

bool GreeterAccessibility::isPasswordErrorShown() {
    if (!a11y_) return false;
    return search_.isPasswordErrorShown();
}

void GreeterAccessibility::resetAttemptState() {
    search_.reset();
    registry_.clear();
    a11y_.reset();
}

}  // namespace host::business::session_auth
