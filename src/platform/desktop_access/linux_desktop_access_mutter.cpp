// Desktop access through GNOME Mutter: screens come as PipeWire streams of a
// ScreenCast session, input goes through a RemoteDesktop session linked to
// it. The session bus is connected as the desktop user; every Mutter name is
// pinned to the unique name of the compositor behind the session's Wayland
// socket (or, for an X11 session's screen casts, of the process of this X
// display), and an owner change ends the access for good.

#include <gio/gio.h>
#include <glib-unix.h>

#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_access/bus_handshake.h"
#include "platform/desktop_access/compositor_identity.h"
#include "platform/desktop_access/desktop_access_context.h"
#include "platform/desktop_access/linux_cursor_pipewire_reader.h"
#include "platform/desktop_access/linux_desktop_access.h"
#include "platform/desktop_access/text_to_key_strokes.h"
#include "platform/desktop_access/virtual_key_table.h"
#include "platform/user_context.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/weak_callback.h"

namespace platform {
namespace {

constexpr const char* kTag = "";
constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kStateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";
constexpr int kCallTimeoutMs = 3000;
constexpr std::chrono::milliseconds kBusHandshakeLimit{1000};
constexpr guint kNodeWaitMs = 5000;
constexpr std::uint32_t kCursorAsMetadata = 2;
constexpr std::int32_t kVirtualKeyNumLock = 144;
constexpr std::int32_t kVirtualKeyCapsLock = 20;
constexpr std::uint32_t kScrollFlags = 3;  // finish | wheel source

std::error_code genericError(int code) { return {code, std::generic_category()}; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

std::int32_t evdevButton(std::int32_t button) {
    switch (button) {
        case 1:
            return 272;
        case 2:
            return 274;
        case 3:
            return 273;
        case 8:
            return 275;
        case 9:
            return 276;
        default:
            return 0;
    }
}

bool isShift(std::uint32_t evdev) { return evdev == 42 || evdev == 54; }

class MutterDesktopAccess final : public ILinuxDesktopAccess {
public:
    MutterDesktopAccess(unsigned int desktopUid, SessionProcessCheck sessionProcessCheck,
                        utils::thread_runtime::ITaskRunner& mainRunner, bool remoteDesktop, std::string display)
        : context_(mainRunner, desktopChanged),
          mainRunner_(mainRunner),
          desktopUid_(desktopUid),
          sessionProcessCheck_(std::move(sessionProcessCheck)),
          remoteDesktop_(remoteDesktop),
          display_(remoteDesktop ? std::string() : detail::displayWithoutScreen(display)),
          cursorCallbacks_(utils::thread_runtime::makeWeakCallbackSource()) {}

    ~MutterDesktopAccess() override {
        context_.invokeAndWait([this] { teardown(); });
        context_.stop();
    }

    bool open(LinuxControlScreen& screen, std::error_code& error, std::string_view target) override {
        return context_.invokeAndWait([&] {
            lastError_ = std::error_code();
            const bool opened = openNative(screen, std::string(target));
            error = opened ? std::error_code() : (lastError_ ? lastError_ : genericError(EAGAIN));
            return opened;
        });
    }
    bool inject(const LinuxControlInput& input, std::string_view target) override {
        return context_.invokeAndWait([&] { return injectNative(input, target); });
    }
    bool injectText(std::string_view text, std::string_view target) override {
        return context_.invokeAndWait([&] { return injectTextNative(text, target); });
    }
    bool isOpen(std::string_view target) override {
        return context_.invokeAndWait([&] {
            if (invalidated_ || !bus_ || g_dbus_connection_is_closed(bus_)) return false;
            const auto it = streams_.find(target);
            return it != streams_.end() && !it->second->invalid;
        });
    }
    void releaseInputs(std::string_view target) override {
        context_.invokeAndWait([&] {
            if (target.empty()) releaseTrackedInputs();
        });
    }
    void close(std::string_view target) override {
        context_.invokeAndWait([&] {
            if (target.empty())
                teardown();
            else
                closeStream(std::string(target));
        });
    }
    bool startCursorObservation(LinuxCursorCallback callback, std::error_code& error) override {
        return context_.invokeAndWait([&] { return startCursorNative(std::move(callback), error); });
    }
    void stopCursorObservation() override {
        context_.invokeAndWait([this] { stopCursorNative(); });
    }
    void setNotificationsEnabled(bool enabled) override {
        context_.invokeAndWait([&] { context_.setNotificationsEnabled(enabled); });
    }

private:
    struct Stream {
        std::string objectPath;
        std::uint32_t nodeId = 0;
        guint streamAddedSubscription = 0;
        bool invalid = false;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::unique_ptr<LinuxCursorPipewireReader> cursorReader;
    };

    // Bus and identity.
    bool ensureBus();
    bool connectBus();
    bool pinServiceOwners(pid_t& compositor);
    void subscribeBusSignals();
    std::string ownerOf(const std::string& name);
    Variant callMutter(const std::string& destination, const std::string& path, const char* interface,
                       const char* method, GVariant* parameters, const char* replyType, bool* unknownTarget = nullptr);
    void closeBus();

    // Sessions and streams.
    bool openNative(LinuxControlScreen& screen, const std::string& connector);
    bool createSessions();
    bool recordStream(Stream& stream, const std::string& connector);
    bool startStream(Stream& stream);
    bool waitForNode(Stream& stream);
    void rollBack(std::unique_ptr<Stream>& stream, const std::string& connector);
    bool handOut(Stream& stream, LinuxControlScreen& screen);
    bool updateStreamGeometry(Stream& stream, const std::string& connector, bool* unknownTarget = nullptr);
    bool stopStream(Stream& stream);
    void stopSession();
    void closeStream(const std::string& connector);
    void dropStream(Stream& stream);
    void teardown();
    void invalidate(int code, const char* reason, const std::string& connector);

    // Input.
    bool inputAllowed(std::string_view target) const;
    bool injectNative(const LinuxControlInput& input, std::string_view target);
    bool injectKey(std::int32_t code, bool pressed);
    bool injectLockState(std::int32_t code, bool on);
    bool injectButton(std::int32_t code, bool pressed);
    bool notifyInput(const char* method, GVariant* parameters);
    bool injectTextNative(std::string_view text, std::string_view target);
    void releaseTrackedInputs();

    // Cursor.
    bool startCursorNative(LinuxCursorCallback callback, std::error_code& error);
    void stopCursorNative();
    void startCursorReader(Stream& stream);
    int openPipeWireSocket() const;
    void onCursorSnapshot(LinuxCursorSnapshot snapshot);

    // Signal handlers (context thread).
    static void onNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self);
    static void onSessionClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer self);
    static void onMonitorsChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                  gpointer self);
    static void onPipeWireStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer data);
    static gboolean onBusDisconnected(gint, GIOCondition, gpointer self);
    void monitorsChanged();

    detail::DesktopAccessContext context_;
    utils::thread_runtime::ITaskRunner& mainRunner_;
    unsigned int desktopUid_;
    SessionProcessCheck sessionProcessCheck_;
    bool remoteDesktop_;
    std::string display_;
    GDBusConnection* bus_ = nullptr;
    std::map<std::string, std::string> serviceOwners_;
    std::map<std::string, std::unique_ptr<Stream>, std::less<>> streams_;
    std::string remoteDesktopSessionPath_;
    std::string screenCastSessionPath_;
    bool sessionStarted_ = false;
    bool invalidated_ = false;
    guint sessionClosedSubscription_ = 0;
    guint nameOwnerChangedSubscription_ = 0;
    guint monitorsChangedSubscription_ = 0;
    GSource* busWatch_ = nullptr;
    std::set<std::int32_t> pressedKeys_;
    std::set<std::int32_t> pressedButtons_;
    std::error_code lastError_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> cursorCallbacks_;
    std::mutex cursorMutex_;
    LinuxCursorCallback cursorCallback_;
    std::optional<LinuxCursorSnapshot> lastCursor_;
};

// ---- Bus connection and identity ----

bool MutterDesktopAccess::ensureBus() {
    if (bus_) return true;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime.empty() || !std::filesystem::path(runtime).is_absolute() || ::lstat(runtime.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != desktopUid_ || (info.st_mode & 077) != 0) {
        lastError_ = genericError(EACCES);
        return false;
    }
    pid_t compositor = 0;
    if (remoteDesktop_) {
        const std::string wayland = environment("WAYLAND_DISPLAY");
        const int fd =
            wayland.empty() || wayland.find('/') != std::string::npos
                ? -1
                : detail::connectOwnerSocket(std::filesystem::path(runtime) / wayland, desktopUid_, &compositor);
        if (fd < 0) {
            lastError_ = genericError(EAGAIN);
            return false;
        }
        ::close(fd);
    }
    if (!connectBus()) return false;
    bool ok = pinServiceOwners(compositor);
    if (ok && !remoteDesktop_ && !detail::processRunsOnX11Display(compositor, display_)) {
        lastError_ = genericError(EACCES);
        ok = false;
    }
    if (ok) {
        const std::error_code check = sessionProcessCheck_(compositor, desktopUid_);
        if (check) lastError_ = check;
        ok = !check;
    }
    for (auto it = serviceOwners_.begin(); ok && it != serviceOwners_.end(); ++it) {
        const std::string owner = ownerOf(it->first);
        if (owner == it->second) continue;
        ok = false;
        // Another owner, or none (the bus answers NameHasNoOwner, which
        // callMutter gives as EOPNOTSUPP): the name changed hands. A call
        // the bus did not answer proves no change and keeps its own error.
        if (!owner.empty() || lastError_ == std::errc::operation_not_supported) lastError_ = genericError(ECONNRESET);
    }
    if (!ok) {
        closeBus();
        return false;
    }
    subscribeBusSignals();
    return true;
}

// The session bus socket, connected as us, served by the desktop user.
bool MutterDesktopAccess::connectBus() {
    const std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    constexpr std::string_view kPrefix = "unix:path=";
    if (address.size() < 10 || !address.starts_with(kPrefix)) {
        lastError_ = genericError(EOPNOTSUPP);
        return false;
    }
    const std::string escaped = address.substr(kPrefix.size(), address.find(',') - kPrefix.size());
    gchar* path = g_uri_unescape_string(escaped.c_str(), nullptr);
    const int fd = path ? detail::connectOwnerSocket(path, desktopUid_) : -1;
    g_free(path);
    if (fd < 0) {
        lastError_ = genericError(EAGAIN);
        return false;
    }
    GError* error = nullptr;
    std::unique_ptr<GSocket, ObjectUnref> socket(g_socket_new_from_fd(fd, &error));
    if (!socket) {
        g_clear_error(&error);
        ::close(fd);
        lastError_ = genericError(EAGAIN);
        return false;
    }
    std::unique_ptr<GSocketConnection, ObjectUnref> stream(g_socket_connection_factory_create_connection(socket.get()));
    bus_ = detail::openBusConnectionWithin(G_IO_STREAM(stream.get()), kBusHandshakeLimit, &error);
    if (!bus_) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
            << "mutter_bus result=failed stage=authenticate code=" << (error ? error->code : 0);
        g_clear_error(&error);
        lastError_ = genericError(EACCES);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    return true;
}

std::string MutterDesktopAccess::ownerOf(const std::string& name) {
    Variant reply = callMutter(kBus, kBusPath, kBus, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)");
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    return owner;
}

// Every Mutter service must be served by the compositor, as the desktop user.
bool MutterDesktopAccess::pinServiceOwners(pid_t& compositor) {
    std::vector<const char*> names{kScreenCast, kDisplayConfig};
    if (remoteDesktop_) names.insert(names.begin(), kRemoteDesktop);
    for (const char* name : names) {
        const std::string owner = ownerOf(name);
        if (owner.empty()) return false;
        std::uint32_t pid = 0;
        std::uint32_t uid = static_cast<std::uint32_t>(-1);
        const auto ask = [&](const char* method, std::uint32_t& out) {
            if (Variant reply = callMutter(kBus, kBusPath, kBus, method, g_variant_new("(s)", owner.c_str()), "(u)")) {
                g_variant_get(reply.get(), "(u)", &out);
            }
        };
        ask("GetConnectionUnixProcessID", pid);
        ask("GetConnectionUnixUser", uid);
        if (!remoteDesktop_ && compositor == 0) compositor = static_cast<pid_t>(pid);
        if (pid == 0 || static_cast<pid_t>(pid) != compositor || uid != desktopUid_) {
            lastError_ = genericError(EACCES);
            return false;
        }
        serviceOwners_[name] = owner;
    }
    return true;
}

void MutterDesktopAccess::subscribeBusSignals() {
    nameOwnerChangedSubscription_ =
        g_dbus_connection_signal_subscribe(bus_, kBus, kBus, "NameOwnerChanged", kBusPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onNameOwnerChanged, this, nullptr);
    monitorsChangedSubscription_ = g_dbus_connection_signal_subscribe(
        bus_, serviceOwners_[kDisplayConfig].c_str(), kDisplayConfig, "MonitorsChanged", kDisplayConfigPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onMonitorsChanged, this, nullptr);
    GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(g_dbus_connection_get_stream(bus_)));
    busWatch_ =
        g_unix_fd_source_new(g_socket_get_fd(socket), static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR | G_IO_NVAL));
    g_source_set_callback(busWatch_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onBusDisconnected)),
                          this, nullptr);
    g_source_attach(busWatch_, context_.mainContext());
}

void MutterDesktopAccess::closeBus() {
    if (!bus_) return;
    if (nameOwnerChangedSubscription_) g_dbus_connection_signal_unsubscribe(bus_, nameOwnerChangedSubscription_);
    if (monitorsChangedSubscription_) g_dbus_connection_signal_unsubscribe(bus_, monitorsChangedSubscription_);
    nameOwnerChangedSubscription_ = monitorsChangedSubscription_ = 0;
    if (busWatch_) {
        g_source_destroy(busWatch_);
        g_source_unref(busWatch_);
        busWatch_ = nullptr;
    }
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
    serviceOwners_.clear();
}

Variant MutterDesktopAccess::callMutter(const std::string& destination, const std::string& path, const char* interface,
                                        const char* method, GVariant* parameters, const char* replyType,
                                        bool* unknownTarget) {
    Variant arguments(parameters ? g_variant_ref_sink(parameters) : nullptr);
    const auto pinned = serviceOwners_.find(destination);
    const std::string& target = pinned == serviceOwners_.end() ? destination : pinned->second;
    const auto started = std::chrono::steady_clock::now();
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus_, target.c_str(), path.c_str(), interface, method, arguments.get(),
                                              replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              kCallTimeoutMs, nullptr, &error));
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (std::string_view(method) == "NotifyKeyboardKeycode") {
        std::uint32_t evdev = 0;
        gboolean pressed = FALSE;
        g_variant_get(arguments.get(), "(ub)", &evdev, &pressed);
        if (isShift(evdev)) {
            ORVO_LOG_INFO(kTag) << "linux_shift_input stage=inject backend=mutter result="
                                << (reply ? "success" : "failed") << " evdev=" << evdev
                                << " pressed=" << (pressed ? 1 : 0) << " tracked_before="
                                << (pressedKeys_.contains(static_cast<std::int32_t>(evdev)) ? 1 : 0)
                                << " duration_ms=" << duration
                                << " error_domain=" << (error ? g_quark_to_string(error->domain) : "none")
                                << " error_code=" << (error ? error->code : 0);
        }
    }
    if (reply) return reply;
    const bool dbusError = error && error->domain == G_DBUS_ERROR;
    const bool unknown =
        dbusError && (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_UNKNOWN_METHOD);
    if (unknownTarget) *unknownTarget = unknown;
    if ((dbusError && (error->code == G_DBUS_ERROR_ACCESS_DENIED || error->code == G_DBUS_ERROR_AUTH_FAILED)) ||
        (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_PERMISSION_DENIED)) {
        lastError_ = genericError(EACCES);
    } else if (g_dbus_connection_is_closed(bus_)) {
        lastError_ = genericError(ECONNRESET);
    } else if (unknown || (dbusError && (error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                                         error->code == G_DBUS_ERROR_SERVICE_UNKNOWN))) {
        lastError_ = genericError(EOPNOTSUPP);
    } else {
        lastError_ = genericError(EAGAIN);
    }
    ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
        << "mutter_control_call result=failed method=" << method
        << " error_domain=" << (error ? g_quark_to_string(error->domain) : "none")
        << " code=" << (error ? error->code : 0) << " duration_ms=" << duration;
    g_clear_error(&error);
    return nullptr;
}

// ---- Sessions and streams ----

bool MutterDesktopAccess::openNative(LinuxControlScreen& screen, const std::string& connector) {
    if (connector.empty()) {
        lastError_ = genericError(EOPNOTSUPP);
        return false;
    }
    if (invalidated_) {
        lastError_ = genericError(ECONNRESET);
        return false;
    }
    if (bus_ && g_dbus_connection_is_closed(bus_)) return false;
    if (!ensureBus()) return false;
    if (screenCastSessionPath_.empty() && !createSessions()) return false;
    if (const auto known = streams_.find(connector); known != streams_.end()) {
        return updateStreamGeometry(*known->second, connector) && handOut(*known->second, screen);
    }
    auto stream = std::make_unique<Stream>();
    if (!recordStream(*stream, connector)) return false;
    if (!startStream(*stream) || !waitForNode(*stream) || !updateStreamGeometry(*stream, connector)) {
        rollBack(stream, connector);
        return false;
    }
    Stream& ready = *stream;
    streams_[connector] = std::move(stream);
    return handOut(ready, screen);
}

bool MutterDesktopAccess::createSessions() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    bool ok = true;
    if (remoteDesktop_) {
        Variant created =
            callMutter(kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop, "CreateSession", nullptr, "(o)");
        ok = created != nullptr;
        if (ok) {
            const gchar* path = nullptr;
            g_variant_get(created.get(), "(&o)", &path);
            remoteDesktopSessionPath_ = path;
            Variant id = callMutter(kRemoteDesktop, remoteDesktopSessionPath_, kProperties, "Get",
                                    g_variant_new("(ss)", kRemoteDesktopSession, "SessionId"), "(v)");
            ok = id != nullptr;
            if (ok) {
                Variant inner(g_variant_get_child_value(id.get(), 0));
                Variant value(g_variant_get_variant(inner.get()));
                g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", value.get());
            }
        }
    }
    if (ok) {
        Variant created = callMutter(kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                                     g_variant_new("(a{sv})", &options), "(o)");
        ok = created != nullptr;
        if (ok) {
            const gchar* path = nullptr;
            g_variant_get(created.get(), "(&o)", &path);
            screenCastSessionPath_ = path;
        }
    } else {
        g_variant_builder_clear(&options);
    }
    if (!ok) {
        stopSession();
        return false;
    }
    const bool rd = remoteDesktop_;
    sessionClosedSubscription_ =
        g_dbus_connection_signal_subscribe(bus_, serviceOwners_[rd ? kRemoteDesktop : kScreenCast].c_str(),
                                           rd ? kRemoteDesktopSession : kScreenCastSession, "Closed",
                                           rd ? remoteDesktopSessionPath_.c_str() : screenCastSessionPath_.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSessionClosed, this, nullptr);
    return true;
}

bool MutterDesktopAccess::recordStream(Stream& stream, const std::string& connector) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(kCursorAsMetadata));
    Variant recorded = callMutter(kScreenCast, screenCastSessionPath_, kScreenCastSession, "RecordMonitor",
                                  g_variant_new("(sa{sv})", connector.c_str(), &options), "(o)");
    if (!recorded) return false;
    const gchar* path = nullptr;
    g_variant_get(recorded.get(), "(&o)", &path);
    stream.objectPath = path;
    stream.streamAddedSubscription = g_dbus_connection_signal_subscribe(
        bus_, serviceOwners_[kScreenCast].c_str(), kScreenCastStream, "PipeWireStreamAdded", path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onPipeWireStreamAdded, &stream, nullptr);
    return true;
}

bool MutterDesktopAccess::startStream(Stream& stream) {
    if (sessionStarted_) {
        return callMutter(kScreenCast, stream.objectPath, kScreenCastStream, "Start", nullptr, nullptr) != nullptr;
    }
    const bool started =
        remoteDesktop_
            ? callMutter(kRemoteDesktop, remoteDesktopSessionPath_, kRemoteDesktopSession, "Start", nullptr, nullptr) !=
                  nullptr
            : callMutter(kScreenCast, screenCastSessionPath_, kScreenCastSession, "Start", nullptr, nullptr) != nullptr;
    sessionStarted_ = started;
    return started;
}

bool MutterDesktopAccess::waitForNode(Stream& stream) {
    bool timedOut = false;
    GSource* timeout = g_timeout_source_new(kNodeWaitMs);
    g_source_set_callback(
        timeout,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timeout, context_.mainContext());
    while (stream.nodeId == 0 && !invalidated_ && !timedOut) g_main_context_iteration(context_.mainContext(), TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    return static_cast<std::int32_t>(stream.nodeId) > 0 && !invalidated_;
}

void MutterDesktopAccess::rollBack(std::unique_ptr<Stream>& stream, const std::string& connector) {
    const std::error_code saved = lastError_;
    if (!sessionStarted_) {
        stopSession();
    } else if (!stopStream(*stream)) {
        invalidate(ECONNRESET, "stream_stop_failed", connector);
    }
    dropStream(*stream);
    if (!invalidated_) lastError_ = saved;
    stream.reset();
}

bool MutterDesktopAccess::handOut(Stream& stream, LinuxControlScreen& screen) {
    if (invalidated_ || stream.invalid) return false;
    startCursorReader(stream);
    const int fd = openPipeWireSocket();
    if (fd < 0) return false;
    screen = LinuxControlScreen{static_cast<std::int32_t>(stream.nodeId), stream.width, stream.height, true, fd};
    return true;
}

bool MutterDesktopAccess::updateStreamGeometry(Stream& stream, const std::string& connector, bool* unknownTarget) {
    Variant state =
        callMutter(kDisplayConfig, kDisplayConfigPath, kDisplayConfig, "GetCurrentState", nullptr, kStateType);
    if (!state) return false;
    Variant parameters = callMutter(kScreenCast, stream.objectPath, kProperties, "Get",
                                    g_variant_new("(ss)", kScreenCastStream, "Parameters"), "(v)", unknownTarget);
    if (!parameters) return false;
    Variant boxed(g_variant_get_child_value(parameters.get(), 0));
    Variant dictionary(g_variant_get_variant(boxed.get()));
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!g_variant_is_of_type(dictionary.get(), G_VARIANT_TYPE_VARDICT) ||
        !g_variant_lookup(dictionary.get(), "size", "(ii)", &width, &height) || width <= 0 || height <= 0) {
        return false;
    }
    Variant properties(g_variant_get_child_value(state.get(), 3));
    std::uint32_t layoutMode = 0;
    if (!g_variant_lookup(properties.get(), "layout-mode", "u", &layoutMode) || (layoutMode != 1 && layoutMode != 2) ||
        (layoutMode == 1 && !remoteDesktop_)) {
        return false;
    }
    Variant logicalMonitors(g_variant_get_child_value(state.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(logicalMonitors.get()); ++i) {
        Variant logical(g_variant_get_child_value(logicalMonitors.get(), i));
        double logicalScale = 0;
        g_variant_get_child(logical.get(), 2, "d", &logicalScale);
        if (!std::isfinite(logicalScale) || logicalScale <= 0 || logicalScale > 16) return false;
        Variant members(g_variant_get_child_value(logical.get(), 5));
        bool match = false;
        for (gsize m = 0; m < g_variant_n_children(members.get()) && !match; ++m) {
            const gchar* name = nullptr;
            g_variant_get_child(members.get(), m, "(&sss&s)", &name, nullptr, nullptr, nullptr);
            match = connector == name;
        }
        if (!match) continue;
        const double scale = remoteDesktop_ && layoutMode == 1 ? logicalScale : 1.0;
        if (width * scale > 2147483647.0 || height * scale > 2147483647.0) return false;
        const auto newWidth = static_cast<std::int32_t>(std::lround(width * scale));
        const auto newHeight = static_cast<std::int32_t>(std::lround(height * scale));
        if (stream.width > 0 && (newWidth != stream.width || newHeight != stream.height)) {
            ORVO_LOG_INFO(kTag) << "mutter_stream result=updated reason=stream_geometry_changed code=0 connector="
                                << connector << " previous_width=" << stream.width
                                << " previous_height=" << stream.height << " width=" << newWidth
                                << " height=" << newHeight;
        }
        stream.width = newWidth;
        stream.height = newHeight;
        return newWidth > 0 && newHeight > 0;
    }
    return false;
}

bool MutterDesktopAccess::stopStream(Stream& stream) {
    if (stream.invalid) return true;
    if (!callMutter(kScreenCast, stream.objectPath, kScreenCastStream, "Stop", nullptr, nullptr)) return false;
    bool unknownTarget = false;
    Variant still = callMutter(kScreenCast, stream.objectPath, kProperties, "Get",
                               g_variant_new("(ss)", kScreenCastStream, "Parameters"), "(v)", &unknownTarget);
    if (still || !unknownTarget) return false;
    stream.invalid = true;
    return true;
}

void MutterDesktopAccess::stopSession() {
    if (sessionClosedSubscription_ && bus_) g_dbus_connection_signal_unsubscribe(bus_, sessionClosedSubscription_);
    sessionClosedSubscription_ = 0;
    if (bus_ && !g_dbus_connection_is_closed(bus_) && !invalidated_) {
        if (!remoteDesktopSessionPath_.empty()) {
            callMutter(kRemoteDesktop, remoteDesktopSessionPath_, kRemoteDesktopSession, "Stop", nullptr, nullptr);
        } else if (!screenCastSessionPath_.empty()) {
            callMutter(kScreenCast, screenCastSessionPath_, kScreenCastSession, "Stop", nullptr, nullptr);
        }
    }
    remoteDesktopSessionPath_.clear();
    screenCastSessionPath_.clear();
    sessionStarted_ = false;
}

// Stops the reader and the node signal of a stream about to be dropped.
void MutterDesktopAccess::dropStream(Stream& stream) {
    if (stream.cursorReader) stream.cursorReader->stop();
    stream.cursorReader.reset();
    if (stream.streamAddedSubscription && bus_) {
        g_dbus_connection_signal_unsubscribe(bus_, stream.streamAddedSubscription);
    }
    stream.streamAddedSubscription = 0;
}

void MutterDesktopAccess::closeStream(const std::string& connector) {
    const auto it = streams_.find(connector);
    if (it == streams_.end()) return;
    Stream& stream = *it->second;
    if (stream.cursorReader) stream.cursorReader->stop();
    stream.cursorReader.reset();
    if (!stopStream(stream)) invalidate(ECONNRESET, "stream_stop_failed", connector);
    dropStream(stream);
    streams_.erase(it);
}

void MutterDesktopAccess::teardown() {
    releaseTrackedInputs();
    cursorCallbacks_->invalidate();
    {
        std::lock_guard lock(cursorMutex_);
        cursorCallback_ = nullptr;
        lastCursor_.reset();
    }
    for (auto& [connector, stream] : streams_) dropStream(*stream);
    streams_.clear();
    stopSession();
    closeBus();
}

void MutterDesktopAccess::invalidate(int code, const char* reason, const std::string& connector) {
    if (invalidated_) return;
    invalidated_ = true;
    lastError_ = genericError(code);
    ORVO_LOG_WARN(kTag) << "mutter_desktop result=invalidated reason=" << reason << " code=" << code
                        << " connector=" << connector;
    for (auto& [name, stream] : streams_) {
        stream->invalid = true;
        if (stream->cursorReader) stream->cursorReader->stop();
        stream->cursorReader.reset();
    }
    context_.notify(LinuxDesktopChange{std::string(), genericError(code)});
}

// ---- Signals ----

void MutterDesktopAccess::onNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                             GVariant* parameters, gpointer self) {
    auto* access = static_cast<MutterDesktopAccess*>(self);
    const gchar* name = nullptr;
    const gchar* oldOwner = nullptr;
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    const auto pinned = access->serviceOwners_.find(name);
    if (pinned != access->serviceOwners_.end() && pinned->second != newOwner) {
        access->invalidate(ECONNRESET, "owner_changed", {});
    }
}

void MutterDesktopAccess::onSessionClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                          GVariant*, gpointer self) {
    static_cast<MutterDesktopAccess*>(self)->invalidate(ECONNRESET, "parent_closed", {});
}

void MutterDesktopAccess::onPipeWireStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
    g_variant_get(parameters, "(u)", &static_cast<Stream*>(data)->nodeId);
}

void MutterDesktopAccess::onMonitorsChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                            GVariant*, gpointer self) {
    static_cast<MutterDesktopAccess*>(self)->monitorsChanged();
}

void MutterDesktopAccess::monitorsChanged() {
    if (invalidated_) return;
    for (auto it = streams_.begin(); it != streams_.end();) {
        bool unknownTarget = false;
        if (updateStreamGeometry(*it->second, it->first, &unknownTarget)) {
            ++it;
            continue;
        }
        if (!unknownTarget) {
            invalidate(ENODEV, "stream_geometry_unavailable", it->first);
            return;
        }
        const std::string connector = it->first;
        it->second->invalid = true;
        dropStream(*it->second);
        context_.notify(LinuxDesktopChange{connector, genericError(ENODEV)});
        it = streams_.erase(it);
    }
}

gboolean MutterDesktopAccess::onBusDisconnected(gint, GIOCondition, gpointer self) {
    auto* access = static_cast<MutterDesktopAccess*>(self);
    access->invalidate(ECONNRESET, "bus_disconnected", {});
    if (access->busWatch_) {
        g_source_unref(access->busWatch_);
        access->busWatch_ = nullptr;
    }
    return G_SOURCE_REMOVE;
}

// ---- Input ----

bool MutterDesktopAccess::inputAllowed(std::string_view target) const {
    if (!remoteDesktop_ || invalidated_ || !sessionStarted_) return false;
    const auto it = streams_.find(target);
    return it != streams_.end() && !it->second->invalid;
}

bool MutterDesktopAccess::notifyInput(const char* method, GVariant* parameters) {
    return callMutter(kRemoteDesktop, remoteDesktopSessionPath_, kRemoteDesktopSession, method, parameters, nullptr) !=
           nullptr;
}

bool MutterDesktopAccess::injectNative(const LinuxControlInput& input, std::string_view target) {
    if (!inputAllowed(target)) return false;
    switch (static_cast<LinuxControlInputType>(input.type)) {
        case LinuxControlInputType::Key:
            if (input.lockState && (input.code == kVirtualKeyNumLock || input.code == kVirtualKeyCapsLock)) {
                return input.pressed || injectLockState(input.code, *input.lockState);
            }
            return injectKey(input.code, input.pressed);
        case LinuxControlInputType::LockState:
            return injectLockState(input.code, input.pressed);
        case LinuxControlInputType::Button:
            return injectButton(input.code, input.pressed);
        case LinuxControlInputType::MoveAbsolute: {
            const Stream& stream = *streams_.find(target)->second;
            if (input.x < 0 || input.x >= stream.width || input.y < 0 || input.y >= stream.height) return false;
            return notifyInput("NotifyPointerMotionAbsolute",
                               g_variant_new("(sdd)", stream.objectPath.c_str(), double(input.x), double(input.y)));
        }
        case LinuxControlInputType::MoveRelative:
            return notifyInput("NotifyPointerMotionRelative", g_variant_new("(dd)", double(input.x), double(input.y)));
        case LinuxControlInputType::Scroll:
            return notifyInput("NotifyPointerAxis",
                               g_variant_new("(ddu)", input.x / 12.0, input.y / -12.0, kScrollFlags));
    }
    return false;
}

bool MutterDesktopAccess::injectKey(std::int32_t code, bool pressed) {
    const std::int32_t evdev = evdevCodeForVirtualKey(code);
    if (evdev == 0) return false;
    if (!pressed && !pressedKeys_.contains(evdev)) {
        if (isShift(static_cast<std::uint32_t>(evdev))) {
            ORVO_LOG_INFO(kTag) << "linux_shift_input stage=inject backend=mutter result=skipped reason=not_tracked vk="
                                << code << " evdev=" << evdev << " pressed=0 tracked_before=0";
        }
        return true;
    }
    if (!notifyInput("NotifyKeyboardKeycode", g_variant_new("(ub)", static_cast<std::uint32_t>(evdev), pressed))) {
        return false;
    }
    if (pressed)
        pressedKeys_.insert(evdev);
    else
        pressedKeys_.erase(evdev);
    return true;
}

bool MutterDesktopAccess::injectLockState(std::int32_t code, bool on) {
    const char* property = code == kVirtualKeyNumLock    ? "NumLockState"
                           : code == kVirtualKeyCapsLock ? "CapsLockState"
                                                         : nullptr;
    if (!property) {
        ORVO_LOG_WARN(kTag) << "linux_lock_sync result=failed reason=unsupported_wayland_lock_state key=" << code;
        return false;
    }
    Variant reply = callMutter(kRemoteDesktop, remoteDesktopSessionPath_, kProperties, "Get",
                               g_variant_new("(ss)", kRemoteDesktopSession, property), "(v)");
    if (!reply) return false;
    Variant boxed(g_variant_get_child_value(reply.get(), 0));
    Variant value(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return false;
    if ((g_variant_get_boolean(value.get()) != FALSE) == on) return true;
    return injectKey(code, true) && injectKey(code, false);
}

bool MutterDesktopAccess::injectButton(std::int32_t code, bool pressed) {
    const std::int32_t evdev = evdevButton(code);
    if (evdev == 0) return false;
    if (!pressed && !pressedButtons_.contains(evdev)) return true;
    if (!notifyInput("NotifyPointerButton", g_variant_new("(ib)", evdev, pressed))) return false;
    if (pressed)
        pressedButtons_.insert(evdev);
    else
        pressedButtons_.erase(evdev);
    return true;
}

bool MutterDesktopAccess::injectTextNative(std::string_view text, std::string_view target) {
    std::vector<detail::KeyStroke> strokes;
    // Mutter types key codes through its own keymap; the keys are those of
    // the US positions the virtual-key table names.
    if (!detail::textToKeyStrokes(text, strokes, detail::usLayoutKey)) return false;
    std::set<std::uint32_t> heldBefore;
    std::vector<std::uint32_t> pressedHere;
    const auto releasePressed = [&] {
        for (auto it = pressedHere.rbegin(); it != pressedHere.rend(); ++it) {
            injectNative(LinuxControlInput{static_cast<std::int32_t>(LinuxControlInputType::Key),
                                           static_cast<std::int32_t>(*it), 0, 0, false, std::nullopt},
                         target);
        }
        return false;
    };
    for (const detail::KeyStroke& stroke : strokes) {
        const std::int32_t evdev = evdevCodeForVirtualKey(static_cast<std::int32_t>(stroke.virtualKey));
        if (evdev == 0) return releasePressed();
        if (!stroke.pressed && heldBefore.erase(stroke.virtualKey) > 0) continue;
        const bool wasHeld = pressedKeys_.contains(evdev);
        if (!injectNative(
                LinuxControlInput{static_cast<std::int32_t>(LinuxControlInputType::Key),
                                  static_cast<std::int32_t>(stroke.virtualKey), 0, 0, stroke.pressed, std::nullopt},
                target)) {
            return releasePressed();
        }
        if (stroke.pressed) {
            if (wasHeld)
                heldBefore.insert(stroke.virtualKey);
            else
                pressedHere.push_back(stroke.virtualKey);
        } else if (const auto last = std::find(pressedHere.rbegin(), pressedHere.rend(), stroke.virtualKey);
                   last != pressedHere.rend()) {
            pressedHere.erase(std::next(last).base());
        }
    }
    return true;
}

void MutterDesktopAccess::releaseTrackedInputs() {
    if (sessionStarted_ && !invalidated_ && remoteDesktop_ && bus_) {
        for (std::int32_t key : pressedKeys_) {
            notifyInput("NotifyKeyboardKeycode", g_variant_new("(ub)", static_cast<std::uint32_t>(key), FALSE));
        }
        for (std::int32_t button : pressedButtons_) {
            notifyInput("NotifyPointerButton", g_variant_new("(ib)", button, FALSE));
        }
    }
    pressedKeys_.clear();
    pressedButtons_.clear();
}

// ---- Cursor ----

bool MutterDesktopAccess::startCursorNative(LinuxCursorCallback callback, std::error_code& error) {
    error = std::error_code();
    if (!callback) {
        error = genericError(EINVAL);
        return false;
    }
    if (invalidated_) {
        error = genericError(ECONNRESET);
        return false;
    }
    cursorCallbacks_->renew();
    {
        std::lock_guard lock(cursorMutex_);
        cursorCallback_ = std::move(callback);
        lastCursor_.reset();
    }
    for (auto& [connector, stream] : streams_) startCursorReader(*stream);
    return true;
}

void MutterDesktopAccess::stopCursorNative() {
    cursorCallbacks_->invalidate();
    {
        std::lock_guard lock(cursorMutex_);
        cursorCallback_ = nullptr;
        lastCursor_.reset();
    }
    for (auto& [connector, stream] : streams_) {
        if (stream->cursorReader) stream->cursorReader->stop();
        stream->cursorReader.reset();
    }
}

void MutterDesktopAccess::startCursorReader(Stream& stream) {
    if (stream.invalid || stream.nodeId == 0 || stream.cursorReader) return;
    {
        std::lock_guard lock(cursorMutex_);
        if (!cursorCallback_) return;
    }
    const int fd = openPipeWireSocket();
    if (fd < 0) {
        ORVO_LOG_WARN(kTag) << "wayland_cursor_reader result=unavailable reason=pipewire_socket";
        return;
    }
    auto reader = std::make_unique<LinuxCursorPipewireReader>();
    std::error_code error;
    if (!reader->start(
            fd, stream.nodeId, [this](LinuxCursorSnapshot snapshot) { onCursorSnapshot(std::move(snapshot)); },
            error)) {
        ORVO_LOG_WARN(kTag) << "wayland_cursor_reader result=unavailable reason=start code=" << error.value();
        return;
    }
    stream.cursorReader = std::move(reader);
    ORVO_LOG_INFO(kTag) << "wayland_cursor_reader result=watching node=" << stream.nodeId;
}

int MutterDesktopAccess::openPipeWireSocket() const {
    std::string directory = environment("PIPEWIRE_RUNTIME_DIR");
    if (directory.empty()) directory = environment("XDG_RUNTIME_DIR");
    std::string name = environment("PIPEWIRE_REMOTE");
    if (name.empty()) name = "pipewire-0";
    if (directory.empty() || !std::filesystem::path(directory).is_absolute() || name.find('/') != std::string::npos) {
        return -1;
    }
    return detail::connectOwnerSocket(std::filesystem::path(directory) / name, desktopUid_);
}

void MutterDesktopAccess::onCursorSnapshot(LinuxCursorSnapshot snapshot) {
    LinuxCursorCallback callback;
    {
        std::lock_guard lock(cursorMutex_);
        if (!cursorCallback_ || lastCursor_ == snapshot) return;
        lastCursor_ = snapshot;
        callback = cursorCallback_;
    }
    auto deliver = [callback = std::move(callback), snapshot = std::move(snapshot)]() mutable {
        callback(std::move(snapshot));
    };
    if (!mainRunner_.postTask(
            utils::thread_runtime::makeGuardedTask(cursorCallbacks_->makeGuard(), std::move(deliver)))) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
            << "wayland_cursor_reader result=discarded reason=main_thread_unavailable";
    }
}

}  // namespace

namespace detail {

std::unique_ptr<ILinuxDesktopAccess> createMutterDesktopAccess(unsigned int desktopUid,
                                                               SessionProcessCheck sessionProcessCheck,
                                                               utils::thread_runtime::ITaskRunner& mainRunner,
                                                               bool remoteDesktop, std::string x11DisplayName) {
    std::unique_ptr<ILinuxDesktopAccess> access;
    try {
        // The worker thread starts on the desktop user's thread and keeps
        // its identity: every socket of the back-end is the user's.
        runAsUser(desktopUid, [&] {
            access = std::make_unique<MutterDesktopAccess>(desktopUid, std::move(sessionProcessCheck), mainRunner,
                                                           remoteDesktop, std::move(x11DisplayName));
        });
    } catch (const std::system_error& failure) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
            << "mutter_control_create result=failed stage=identity code=" << failure.code().value();
        return nullptr;
    }
    return access;
}

}  // namespace detail
}  // namespace platform
