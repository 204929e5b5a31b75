// The Mutter display back-end: org.gnome.Mutter.DisplayConfig on the desktop
// user's session bus. Every operation runs as the desktop user, proves that
// the service belongs to the session's compositor, pins its unique name, and
// changes the layout only after Mutter verified it (method 0), as a temporary
// configuration (method 1) that is read back and rolled back when it does
// not show within 2 seconds.

#include <gio/gio.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/desktop_access/compositor_identity.h"
#include "platform/user_context.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "server_core/support/display/mutter_display_state.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace support::display::detail {
namespace {

constexpr const char* kTag = "Server.Display";
constexpr const char* kService = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kObject = "/org/gnome/Mutter/DisplayConfig";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusObject = "/org/freedesktop/DBus";
constexpr int kCallTimeoutMs = 1000;
constexpr std::uint32_t kVerify = 0;
constexpr std::uint32_t kTemporary = 1;
constexpr auto kConfirmTime = std::chrono::seconds(2);
constexpr auto kConfirmPoll = std::chrono::milliseconds(20);

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionHandle = std::unique_ptr<GDBusConnection, ObjectUnref>;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

VariantHandle childOf(GVariant* value, gsize index) { return VariantHandle(g_variant_get_child_value(value, index)); }

std::uint32_t layoutModeOf(GVariant* state) {
    VariantHandle properties = childOf(state, 3);
    std::uint32_t mode = 1;
    g_variant_lookup(properties.get(), "layout-mode", "u", &mode);
    return mode;
}

// The process behind the session's Wayland socket, when it runs as us.
std::optional<pid_t> waylandCompositor() {
    const std::string display = environment("WAYLAND_DISPLAY");
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (display.empty() || runtime.empty()) return std::nullopt;
    const std::filesystem::path path = std::filesystem::path(display).is_absolute()
                                           ? std::filesystem::path(display)
                                           : std::filesystem::path(runtime) / display;
    pid_t pid = 0;
    const int fd = platform::detail::connectOwnerSocket(path, ::geteuid(), &pid);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return pid;
}

// One connection to the display-configuration service, made for one
// operation and checked to belong to this session's compositor.
class MutterDisplayConfigClient {
public:
    bool connect();
    // The GetCurrentState reply, asked of the pinned owner only while it
    // still owns the name.
    VariantHandle readCurrentState();
    bool applyMonitorsConfig(GVariant* state, GVariant* logicalMonitors, std::uint32_t method);

private:
    VariantHandle call(const char* destination, const char* object, const char* interface, const char* method,
                       GVariant* parameters, const char* replyType);
    VariantHandle askBus(const char* method, const std::string& argument, const char* replyType);
    std::string currentOwner();

    ConnectionHandle connection_;
    std::string owner_;
};

VariantHandle MutterDisplayConfigClient::call(const char* destination, const char* object, const char* interface,
                                              const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), destination, object, interface, method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        ORVO_LOG_WARN(kTag) << "display_native_request result=failed backend=mutter method=" << method
                            << " code=" << (error ? error->code : 0);
        if (error) g_error_free(error);
    }
    return VariantHandle(reply);
}

VariantHandle MutterDisplayConfigClient::askBus(const char* method, const std::string& argument,
                                                const char* replyType) {
    return call(kBusName, kBusObject, kBusName, method, g_variant_new("(s)", argument.c_str()), replyType);
}

std::string MutterDisplayConfigClient::currentOwner() {
    VariantHandle reply = askBus("GetNameOwner", kService, "(s)");
    if (!reply) return {};
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(&s)", &name);
    return name;
}

bool MutterDisplayConfigClient::connect() {
    const std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    if (address.empty() || !sessionType) return false;
    const std::string_view type(sessionType);
    std::optional<pid_t> compositor;
    if (type == "wayland") {
        compositor = waylandCompositor();
        if (!compositor) return false;
    } else if (type != "x11") {
        return false;
    }
    GError* error = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (error) g_error_free(error);
    if (!connection_) return false;
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    owner_ = currentOwner();
    if (owner_.empty()) return false;
    std::uint32_t pid = 0;
    std::uint32_t uid = static_cast<std::uint32_t>(-1);
    if (VariantHandle reply = askBus("GetConnectionUnixProcessID", owner_, "(u)"))
        g_variant_get(reply.get(), "(u)", &pid);
    if (VariantHandle reply = askBus("GetConnectionUnixUser", owner_, "(u)")) g_variant_get(reply.get(), "(u)", &uid);
    if (pid == 0 || uid != ::geteuid()) return false;
    if (compositor) return static_cast<pid_t>(pid) == *compositor;
    return platform::detail::processRunsOnX11Display(static_cast<pid_t>(pid), environment("DISPLAY"));
}

VariantHandle MutterDisplayConfigClient::readCurrentState() {
    if (currentOwner() != owner_) return nullptr;
    return call(owner_.c_str(), kObject, kService, "GetCurrentState", nullptr, kMutterStateType);
}

bool MutterDisplayConfigClient::applyMonitorsConfig(GVariant* state, GVariant* logicalMonitors, std::uint32_t method) {
    std::uint32_t serial = 0;
    g_variant_get_child(state, 0, "u", &serial);
    VariantHandle stateProperties = childOf(state, 3);
    gboolean canChangeLayout = FALSE;
    g_variant_lookup(stateProperties.get(), "supports-changing-layout-mode", "b", &canChangeLayout);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (canChangeLayout)
        g_variant_builder_add(&properties, "{sv}", "layout-mode", g_variant_new_uint32(layoutModeOf(state)));
    GVariant* parameters = g_variant_new("(uu@a(iiduba(ssa{sv}))@a{sv})", serial, method, logicalMonitors,
                                         g_variant_builder_end(&properties));
    return call(owner_.c_str(), kObject, kService, "ApplyMonitorsConfig", parameters, "()") != nullptr;
}

// Runs `body` as `uid` (on a thread of that user when we are root); the
// empty result when the identity cannot be taken.
template <typename Result, typename Body>
Result runAs(uid_t uid, const char* event, Result empty, Body&& body) {
    Result result = empty;
    try {
        platform::runAsUser(uid, [&] { result = body(); });
    } catch (const std::system_error& failure) {
        ORVO_LOG_WARN(kTag) << event << " result=failed stage=identity code=" << failure.code().value();
        return empty;
    }
    return result;
}

template <typename Result, typename Body>
Result onDesktopThread(Result empty, Body&& body) {
    std::error_code error;
    const std::optional<uid_t> desktopUser = platform::getRuntimeDirectoryOwner(error);
    if (!desktopUser) return empty;
    return runAs(*desktopUser, "display_native_request", std::move(empty), std::forward<Body>(body));
}

std::optional<MutterMonitorsConfig> configInForce(GVariant* state) {
    return buildMonitorsConfig(state, {}, 0, 0, std::nullopt);
}

class MutterDisplaySnapshot final : public LinuxDisplaySnapshot {
public:
    MutterDisplaySnapshot(GVariant* state, uid_t uid) : state_(g_variant_ref(state)), uid_(uid) {}
    bool restore() const override;

private:
    bool restoreAsUser() const;

    VariantHandle state_;
    uid_t uid_;
};

// Sends `desired` against `state` (whose serial goes along) and waits until
// the state read back shows it. `applied`: Mutter took a configuration.
bool applyAndWait(MutterDisplayConfigClient& client, GVariant* state, const MutterMonitorsConfig& desired,
                  bool& applied) {
    applied = false;
    if (layoutModeOf(state) != desired.layoutMode) return false;
    if (!client.applyMonitorsConfig(state, desired.logicalMonitors.get(), kVerify)) return false;
    if (!client.applyMonitorsConfig(state, desired.logicalMonitors.get(), kTemporary)) {
        VariantHandle now = client.readCurrentState();
        const auto inForce = now ? configInForce(now.get()) : std::nullopt;
        applied = inForce && sameMonitorsConfig(*inForce, desired);
        return false;
    }
    applied = true;
    const auto deadline = std::chrono::steady_clock::now() + kConfirmTime;
    for (;;) {
        VariantHandle now = client.readCurrentState();
        if (!now) return false;
        const auto inForce = configInForce(now.get());
        if (inForce && sameMonitorsConfig(*inForce, desired)) return true;
        std::this_thread::sleep_for(kConfirmPoll);
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

bool changeMonitorsConfig(MutterDisplayConfigClient& client, GVariant* state, const MutterMonitorsConfig& desired) {
    const auto inForce = configInForce(state);
    if (inForce && sameMonitorsConfig(*inForce, desired)) return true;
    bool applied = false;
    const bool confirmed = applyAndWait(client, state, desired, applied);
    if (!confirmed && applied) {
        const bool restored = MutterDisplaySnapshot(state, ::geteuid()).restore();
        ORVO_LOG_WARN(kTag) << "display_native_change result=failed backend=mutter restored=" << (restored ? 1 : 0);
    }
    return confirmed;
}

bool MutterDisplaySnapshot::restore() const {
    return runAs(uid_, "display_native_restore", false, [this] { return restoreAsUser(); });
}

bool MutterDisplaySnapshot::restoreAsUser() const {
    MutterDisplayConfigClient client;
    if (!client.connect()) return false;
    VariantHandle current = client.readCurrentState();
    if (!current) return false;
    const auto saved = configInForce(state_.get());
    const auto now = configInForce(current.get());
    if (!saved || !now || saved->monitors.size() != now->monitors.size()) return false;
    if (sameMonitorsConfig(*saved, *now)) {
        ORVO_LOG_INFO(kTag) << "display_native_restore result=skipped reason=unchanged backend=mutter";
        return true;
    }
    for (const auto& [spec, choice] : saved->monitors) {
        if (!now->monitors.contains(spec) || !monitorOffersMode(current.get(), spec, choice)) return false;
    }
    bool applied = false;
    return applyAndWait(client, current.get(), *saved, applied);
}

// Everything every operation starts with: the checked client and the state.
struct Session {
    MutterDisplayConfigClient client;
    VariantHandle state;

    bool open() {
        if (!client.connect()) return false;
        state = client.readCurrentState();
        return state != nullptr;
    }
};

bool verifies(Session& session, const std::optional<MutterMonitorsConfig>& config) {
    return config && session.client.applyMonitorsConfig(session.state.get(), config->logicalMonitors.get(), kVerify);
}

// Keeps the sizes and scales of the record that Mutter accepts.
void keepAcceptedChoices(Session& session, shared::streaming::ScreenSource& screen, const std::string& name) {
    std::erase_if(screen.resolutions, [&](const auto& mode) {
        return !verifies(
            session, buildMonitorsConfig(session.state.get(), name, mode.pixelWidth, mode.pixelHeight, std::nullopt));
    });
    std::erase_if(screen.identity.dpis, [&](std::int32_t dpi) {
        const auto scale = resolveMutterScale(session.state.get(), name, dpi);
        return !scale || !verifies(session, buildMonitorsConfig(session.state.get(), name, 0, 0, scale));
    });
}

}  // namespace

bool getMutterScreenList(std::vector<shared::streaming::ScreenSource>& screens) {
    return onDesktopThread(false, [&] {
        Session session;
        if (!session.open() || !parseMutterState(session.state.get(), screens)) return false;
        for (auto& screen : screens) {
            std::string name;
            if (!utils::string::wideToUtf8(screen.identity.name, name)) return false;
            keepAcceptedChoices(session, screen, name);
        }
        return true;
    });
}

std::vector<DisplaySetting> saveMutterDisplaySettings() {
    return onDesktopThread(std::vector<DisplaySetting>{}, [] {
        Session session;
        std::vector<shared::streaming::ScreenSource> screens;
        if (!session.open() || !parseMutterState(session.state.get(), screens)) return std::vector<DisplaySetting>{};
        const auto snapshot = std::make_shared<const MutterDisplaySnapshot>(session.state.get(), ::geteuid());
        std::vector<DisplaySetting> settings;
        for (const auto& screen : screens) {
            DisplaySetting setting;
            if (!utils::string::wideToUtf8(screen.identity.name, setting.name)) return std::vector<DisplaySetting>{};
            setting.width = screen.current.width;
            setting.height = screen.current.height;
            setting.snapshot = snapshot;
            setting.screenId = screen.id;
            setting.dpi = screen.identity.currentDpi;
            setting.isPrimary = screen.isPrimary;
            settings.push_back(std::move(setting));
        }
        return settings;
    });
}

bool setMutterMonitorResolution(std::string_view name, int width, int height) {
    if (width < 1 || height < 1) return false;
    return onDesktopThread(false, [&] {
        Session session;
        if (!session.open()) return false;
        const auto desired = buildMonitorsConfig(session.state.get(), name, width, height, std::nullopt);
        return desired && changeMonitorsConfig(session.client, session.state.get(), *desired);
    });
}

bool setMutterDpiScale(std::string_view name, int dpi) {
    return onDesktopThread(false, [&] {
        Session session;
        if (!session.open()) return false;
        const auto scale = resolveMutterScale(session.state.get(), name, dpi);
        const auto desired = scale ? buildMonitorsConfig(session.state.get(), name, 0, 0, scale) : std::nullopt;
        return desired && changeMonitorsConfig(session.client, session.state.get(), *desired);
    });
}

}  // namespace support::display::detail
