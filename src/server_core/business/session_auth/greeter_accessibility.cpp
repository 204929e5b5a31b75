#include "server_core/business/session_auth/greeter_accessibility.h"

#include <chrono>
#include <set>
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
constexpr auto kSearchDeadline = std::chrono::seconds(3);
constexpr int kCallTimeoutMs = 500;
constexpr std::size_t kMaxVisited = 512;
constexpr std::size_t kMaxChildren = 512;

constexpr const char* kDbusName = "org.freedesktop.DBus";
constexpr const char* kDbusPath = "/org/freedesktop/DBus";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// AT-SPI roles and states.
constexpr uint32_t kRoleLabel = 29;
constexpr uint32_t kRolePanel = 39;
constexpr uint32_t kRolePasswordText = 40;
constexpr uint32_t kRolePushButton = 43;
constexpr uint32_t kRoleText = 61;
constexpr uint32_t kRoleWindow = 69;
constexpr uint32_t kRoleApplication = 75;
constexpr uint32_t kStateEditable = 7;
constexpr uint32_t kStateEnabled = 8;
constexpr uint32_t kStateSensitive = 24;
constexpr uint32_t kStateShowing = 25;
constexpr uint32_t kStateVisible = 30;

constexpr const char* kErrorPhrases[] = {"password authentication didn\u2019t work",
                                         "maximum password authentication attempts", "Sorry, that didn\u2019t work",
                                         "\u5bc6\u7801\u9a8c\u8bc1\u5931\u8d25",
                                         "\u62b1\u6b49\uff0c\u767b\u5f55\u5931\u8d25"};

// Process-wide counters of repeated failure lines.
std::atomic<uint32_t> callFailures{0};
std::atomic<uint32_t> environmentRetries{0};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

bool isUniqueName(const std::string& name) { return !name.empty() && name[0] == ':'; }

}  // namespace

bool isPasswordErrorText(std::string_view text) {
    for (const char* phrase : kErrorPhrases) {
        if (text.find(phrase) != std::string_view::npos) return true;
    }
    return false;
}

GreeterAccessibility::GreeterAccessibility(Owner owner, SessionUserContextReader readSessionUserContext)
    : owner_(std::move(owner)),
      readSessionUserContext_(std::move(readSessionUserContext)),
      cancellable_(g_cancellable_new()) {}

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
        trustViolation_ = true;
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
        trustViolation_ = true;
        return nullptr;
    }
    GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
    GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
    const bool sameUser =
        credentials && g_credentials_get_unix_user(credentials, nullptr) == static_cast<uid_t>(greeter_->uid);
    if (credentials) g_object_unref(credentials);
    if (!sameUser) {
        trustViolation_ = true;
        ORVO_LOG_WARN(kTag) << "auto_logon_atspi_bus result=failed reason=peer_uid_mismatch";
        return nullptr;
    }
    return connection;
}

bool GreeterAccessibility::verifyBusPeer(GDBusConnection* connection, const std::string& busName) {
    if (!greeter_ || !isUniqueName(busName)) {
        trustViolation_ = true;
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
        trustViolation_ = true;
        return false;
    }
    if (const std::error_code owned = greeter_->ownerCheck(static_cast<int>(pid), uid); owned.value() != 0) {
        trustViolation_ = true;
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

std::optional<std::vector<GreeterAccessibility::Node>> GreeterAccessibility::childrenOf(const Node& node) {
    VariantHandle reply =
        callMethod(a11y_.get(), node.first, node.second, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply) return std::nullopt;
    GVariant* array = g_variant_get_child_value(reply.get(), 0);
    const gsize count = g_variant_n_children(array);
    std::vector<Node> children;
    if (count > kMaxChildren) {
        trustViolation_ = true;
    } else {
        for (gsize i = 0; i < count; ++i) {
            const gchar* name = nullptr;
            const gchar* path = nullptr;
            g_variant_get_child(array, i, "(&s&o)", &name, &path);
            if (name && *name && std::string_view(path) != kNullPath) children.emplace_back(name, path);
        }
    }
    g_variant_unref(array);
    if (trustViolation_) return std::nullopt;
    return children;
}

bool GreeterAccessibility::hasStates(const Node& node, std::initializer_list<uint32_t> states) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, kAccessible, "GetState", nullptr, "(au)");
    if (!reply) return false;
    GVariant* array = g_variant_get_child_value(reply.get(), 0);
    gsize count = 0;
    const auto* words = static_cast<const uint32_t*>(g_variant_get_fixed_array(array, &count, sizeof(uint32_t)));
    const uint32_t first = count > 0 ? words[0] : 0;
    g_variant_unref(array);
    if (count == 0) return false;
    for (uint32_t state : states) {
        if ((first & (1u << state)) == 0) return false;
    }
    return true;
}

std::optional<uint32_t> GreeterAccessibility::roleOf(const Node& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, kAccessible, "GetRole", nullptr, "(u)");
    if (!reply) return std::nullopt;
    uint32_t role = 0;
    g_variant_get(reply.get(), "(u)", &role);
    return role;
}

std::optional<std::string> GreeterAccessibility::nameOf(const Node& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", kAccessible, "Name"), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    std::optional<std::string> name;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) name = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return name;
}

std::optional<GreeterAccessibility::Extents> GreeterAccessibility::extentsOf(const Node& node) {
    VariantHandle reply = callMethod(a11y_.get(), node.first, node.second, "org.a11y.atspi.Component", "GetExtents",
                                     g_variant_new("(u)", 0u), "((iiii))");
    if (!reply) return std::nullopt;
    Extents extents;
    g_variant_get(reply.get(), "((iiii))", &extents.x, &extents.y, &extents.width, &extents.height);
    return extents;
}

std::optional<GreeterAccessibility::Node> GreeterAccessibility::findUnique(
    const std::vector<Node>& candidates, const char* ambiguity, const std::function<bool(const Node&)>& matches) {
    std::optional<Node> found;
    for (const Node& candidate : candidates) {
        if (trustViolation_ || stopRequested()) return std::nullopt;
        if (!matches(candidate)) continue;
        if (found) {
            trustViolation_ = true;
            ORVO_LOG_WARN(kTag) << "auto_logon_gdm_tree result=failed reason=" << ambiguity;
            return std::nullopt;
        }
        found = candidate;
    }
    if (trustViolation_) return std::nullopt;
    return found;
}

std::optional<GreeterAccessibility::Node> GreeterAccessibility::findLoginLayer() {
    const auto rootChildren = childrenOf({registry_, kRootPath});
    if (!rootChildren) return std::nullopt;
    const auto application = findUnique(*rootChildren, "ambiguous_application", [&](const Node& node) {
        return roleOf(node) == kRoleApplication && nameOf(node) == "gnome-shell" &&
               verifyBusPeer(a11y_.get(), node.first);
    });
    if (!application) return std::nullopt;
    const auto shownChild = [&](const Node& parent, uint32_t role) {
        return [&parent, role, this](const Node& node) {
            return node.first == parent.first && roleOf(node) == role &&
                   hasStates(node, {kStateShowing, kStateVisible});
        };
    };
    const auto appChildren = childrenOf(*application);
    if (!appChildren) return std::nullopt;
    const auto stage = findUnique(*appChildren, "ambiguous_stage", shownChild(*application, kRoleWindow));
    if (!stage) return std::nullopt;
    const auto stageChildren = childrenOf(*stage);
    if (!stageChildren) return std::nullopt;
    const auto content = findUnique(*stageChildren, "ambiguous_stage_content", shownChild(*stage, kRolePanel));
    if (!content) return std::nullopt;

    const auto extents = extentsOf(*content);
    layerExtentsValid_ = extents && extents->width > 0 && extents->height > 0;
    if (!layerExtentsValid_) return std::nullopt;
    layerExtents_ = *extents;

    const auto contentChildren = childrenOf(*content);
    if (!contentChildren) return std::nullopt;
    std::optional<Node> layer;
    int64_t largest = -1;
    bool tie = false;
    const auto isPanel = shownChild(*content, kRolePanel);
    for (const Node& child : *contentChildren) {
        if (!isPanel(child)) continue;
        const auto childExtents = extentsOf(child);
        const int64_t area = childExtents ? int64_t{childExtents->width} * childExtents->height : 0;
        if (area > largest) {
            largest = area;
            layer = child;
            tie = false;
        } else if (area == largest) {
            tie = true;
        }
    }
    if (tie) {
        trustViolation_ = true;
        ORVO_LOG_WARN(kTag) << "auto_logon_gdm_tree result=failed reason=ambiguous_login_layer";
        return std::nullopt;
    }
    if (layer) ORVO_LOG_INFO(kTag) << "auto_logon_gdm_tree result=found";
    return layer;
}

void GreeterAccessibility::noteUserTile(const Node& node, const Node& child, bool& ended) {
    if (child.first != node.first || roleOf(child) != kRolePanel) return;
    const auto extents = extentsOf(node);
    if (!extents || extents->width <= 0 || extents->height <= 0) return;
    const Extents& layer = layerExtents_;
    if (extents->x < layer.x || extents->y < layer.y ||
        int64_t{extents->x} + extents->width > int64_t{layer.x} + layer.width ||
        int64_t{extents->y} + extents->height > int64_t{layer.y} + layer.height) {
        return;
    }
    if (tileFound_) {
        trustViolation_ = true;
        ORVO_LOG_WARN(kTag) << "auto_logon_gdm_tree result=failed reason=ambiguous_user_tile";
        ended = true;
        return;
    }
    tileX_ = (extents->x - layer.x + extents->width / 2.0) / layer.width;
    tileY_ = (extents->y - layer.y + extents->height / 2.0) / layer.height;
    tileFound_ = true;
}

bool GreeterAccessibility::searchLoginLayer(SearchMode mode) {
    if (mode == SearchMode::Password) {
        loginLayer_ = findLoginLayer();
    }
    if (!loginLayer_) return false;
    std::vector<Node> stack{*loginLayer_};
    std::set<Node> visited;
    std::set<std::string> verified;
    std::optional<Node> noted;
    const auto deadline = Clock::now() + kSearchDeadline;
    while (!stack.empty() && visited.size() < kMaxVisited) {
        if (Clock::now() >= deadline || stopRequested()) break;
        const Node node = stack.back();
        stack.pop_back();
        if (!visited.insert(node).second) continue;
        if (!verified.contains(node.first)) {
            if (!verifyBusPeer(a11y_.get(), node.first)) {
                if (trustViolation_) return false;
                continue;
            }
            verified.insert(node.first);
        }
        if (!hasStates(node, {kStateShowing, kStateVisible})) continue;
        const std::optional<uint32_t> role = roleOf(node);
        if (!role) continue;
        if (mode == SearchMode::Password && *role == kRolePasswordText &&
            hasStates(node, {kStateEditable, kStateEnabled, kStateSensitive, kStateShowing, kStateVisible})) {
            if (noted) {
                trustViolation_ = true;
                ORVO_LOG_WARN(kTag) << "auto_logon_password_control result=failed reason=ambiguous";
                return false;
            }
            noted = node;
        }
        if (mode == SearchMode::Error && (*role == kRoleLabel || *role == kRoleText)) {
            if (const auto name = nameOf(node); name && isPasswordErrorText(*name)) return true;
        }
        const auto children = childrenOf(node);
        if (!children) {
            if (trustViolation_) return false;
            continue;
        }
        if (children->size() + stack.size() > kMaxChildren) {
            trustViolation_ = true;
            return false;
        }
        if (mode == SearchMode::Password && *role == kRolePushButton && children->size() == 1 && layerExtentsValid_ &&
            hasStates(node, {kStateEnabled, kStateSensitive, kStateShowing, kStateVisible})) {
            bool ended = false;
            noteUserTile(node, children->front(), ended);
            if (ended) return false;
        }
        stack.insert(stack.end(), children->begin(), children->end());
    }
    if (!stack.empty()) {
        if (visited.size() >= kMaxVisited) trustViolation_ = true;
        return false;
    }
    if (mode == SearchMode::Error || !noted) return false;
    passwordControl_ = noted;
    return true;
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
            trustViolation_ = true;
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
        trustViolation_ = false;
        addressObtained_ = false;
        connectGreeterBuses();
        if (!registry_.empty() && searchLoginLayer(SearchMode::Password)) {
            ORVO_LOG_INFO(kTag) << "auto_logon_password_control found=true";
            return true;
        }
        if (addressObtained_ && tileFound_ && !selectionAttempted && !trustViolation_) {
            if (!device_ || !device_->clickAt(tileX_, tileY_)) {
                owner_.fail();
                ORVO_LOG_WARN(kTag) << "auto_logon_user_selection result=failed reason=uinput";
                return false;
            }
            ORVO_LOG_INFO(kTag) << "auto_logon_user_selection result=attempted";
            selectionAttempted = true;
        }
        if (stopRequested()) return false;
        if (trustViolation_ || Clock::now() >= deadline) {
            owner_.fail();
            ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=failed stage=prepare reason="
                                << (trustViolation_ ? "trust_boundary" : "timeout");
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

bool GreeterAccessibility::submitPassword(const std::string& password, int attempt) {
    if (password.find('\0') != std::string::npos || !utils::string::isValidUtf8(password) || stopRequested() ||
        !passwordControl_ || !a11y_) {
        owner_.fail();
        return false;
    }
    const Node control = *passwordControl_;
    if (!verifyBusPeer(a11y_.get(), control.first) || roleOf(control) != kRolePasswordText ||
        !hasStates(control, {kStateEditable, kStateEnabled, kStateSensitive, kStateShowing, kStateVisible})) {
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
    return searchLoginLayer(SearchMode::Error);
}

void GreeterAccessibility::resetAttemptState() {
    passwordControl_.reset();
    registry_.clear();
    loginLayer_.reset();
    tileFound_ = false;
    layerExtentsValid_ = false;
    a11y_.reset();
}

}  // namespace host::business::session_auth
