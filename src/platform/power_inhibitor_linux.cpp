#include "platform/power_inhibitor_linux.h"

#include "platform/dbus_bus_connection.h"
#include "utils/log/log_line.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <cstdint>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kTag = "Platform.Power";
constexpr int kCallTimeoutMs = 3000;

constexpr const char* kGnomeName = "org.gnome.SessionManager";
constexpr const char* kGnomePath = "/org/gnome/SessionManager";
constexpr const char* kGnomeInterface = "org.gnome.SessionManager";
constexpr std::uint32_t kInhibitSuspend = 4;
constexpr std::uint32_t kInhibitIdle = 8;

constexpr const char* kSuspendComponent = "automatic_suspend";
constexpr const char* kIdleComponent = "desktop_idle";
constexpr const char* kLogindComponent = "logind_idle";
constexpr const char* kSessionComponent = "gnome_session";

const char* messageOf(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown";
}

}  // namespace

struct PowerInhibitor::State {
    GDBusConnection* sessionBus = nullptr;
    GDBusConnection* systemBus = nullptr;
    std::uint32_t suspendCookie = 0;
    std::uint32_t idleCookie = 0;
    int logindDescriptor = -1;

    ~State() {
        dropClosedConnections();
        uninhibitGnome(idleCookie, kIdleComponent);
        uninhibitGnome(suspendCookie, kSuspendComponent);
        releaseLogindIdle();
        if (systemBus) g_object_unref(systemBus);
        if (sessionBus) g_object_unref(sessionBus);
    }

    void dropClosedConnections() {
        if (sessionBus && g_dbus_connection_is_closed(sessionBus)) {
            // The inhibitions died with the connection; nothing to uninhibit.
            g_object_unref(sessionBus);
            sessionBus = nullptr;
            suspendCookie = 0;
            idleCookie = 0;
        }
        if (systemBus && g_dbus_connection_is_closed(systemBus)) {
            g_object_unref(systemBus);
            systemBus = nullptr;
            releaseLogindIdle();
        }
    }

    GDBusConnection* connectBus(GBusType type, const char* component) {
        GError* error = nullptr;
        GDBusConnection* connection = openBusConnection(type, &error);
        if (connection == nullptr) {
            ORVO_LOG_ERROR(kTag) << "power_inhibitor result=failed component=" << component
                                 << " action=connect error=" << messageOf(error);
            if (error) g_error_free(error);
        }
        return connection;
    }

    GDBusConnection* getSessionBus() {
        if (!sessionBus) sessionBus = connectBus(G_BUS_TYPE_SESSION, kSessionComponent);
        return sessionBus;
    }

    GDBusConnection* getSystemBus() {
        if (!systemBus) systemBus = connectBus(G_BUS_TYPE_SYSTEM, kLogindComponent);
        return systemBus;
    }

    bool inhibitGnome(std::uint32_t& cookie, std::uint32_t flags, const char* reason, const char* component) {
        if (cookie != 0) return true;
        GDBusConnection* bus = getSessionBus();
        if (!bus) return false;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, kGnomeName, kGnomePath, kGnomeInterface, "Inhibit",
                                                      g_variant_new("(susu)", "orvo", 0u, reason, flags),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                      nullptr, &error);
        if (reply == nullptr) {
            ORVO_LOG_ERROR(kTag) << "power_inhibitor result=failed component=" << component
                                 << " action=acquire error=" << messageOf(error);
            if (error) g_error_free(error);
            return false;
        }
        g_variant_get(reply, "(u)", &cookie);
        g_variant_unref(reply);
        if (cookie == 0) {
            ORVO_LOG_ERROR(kTag) << "power_inhibitor result=failed component=" << component
                                 << " action=acquire error=invalid_cookie";
            return false;
        }
        ORVO_LOG_INFO(kTag) << "power_inhibitor result=enabled component=" << component;
        return true;
    }

    bool uninhibitGnome(std::uint32_t& cookie, const char* component) {
        if (cookie == 0) return true;
        GDBusConnection* bus = getSessionBus();
        if (!bus) {
            cookie = 0;
            return false;
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, kGnomeName, kGnomePath, kGnomeInterface, "Uninhibit",
                                                      g_variant_new("(u)", cookie), G_VARIANT_TYPE("()"),
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
        cookie = 0;
        if (reply == nullptr) {
            ORVO_LOG_ERROR(kTag) << "power_inhibitor result=failed component=" << component
                                 << " action=release error=" << messageOf(error);
            if (error) g_error_free(error);
            return false;
        }
        g_variant_unref(reply);
        ORVO_LOG_INFO(kTag) << "power_inhibitor result=disabled component=" << component;
        return true;
    }

    bool inhibitLogindIdle() {
        if (logindDescriptor >= 0) return true;
        GDBusConnection* bus = getSystemBus();
        if (!bus) return false;
        GError* error = nullptr;
        GUnixFDList* descriptors = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "idle", "orvo", "Prevent idle-triggered suspend while orvo is running", "block"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &descriptors, nullptr, &error);
        if (reply == nullptr || descriptors == nullptr) {
            ORVO_LOG_ERROR(kTag) << "power_inhibitor result=failed component=logind_idle action=acquire error="
                                 << messageOf(error);
            if (error) g_error_free(error);
            if (reply) g_variant_unref(reply);
            if (descriptors) g_object_unref(descriptors);
            return false;
        }
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // g_unix_fd_list_get duplicates: the list keeps and closes its own copy.
        logindDescriptor = g_unix_fd_list_get(descriptors, index, &error);
        g_object_unref(descriptors);
        if (logindDescriptor < 0) {
            ORVO_LOG_ERROR(kTag) << "power_inhibitor result=failed component=logind_idle action=acquire error="
                                 << messageOf(error);
            if (error) g_error_free(error);
            logindDescriptor = -1;
            return false;
        }
        ORVO_LOG_INFO(kTag) << "power_inhibitor result=enabled component=logind_idle";
        return true;
    }

    void releaseLogindIdle() {
        if (logindDescriptor < 0) return;
        ::close(logindDescriptor);
        logindDescriptor = -1;
        ORVO_LOG_INFO(kTag) << "power_inhibitor result=disabled component=logind_idle";
    }
};

PowerInhibitor::PowerInhibitor() : state_(std::make_unique<State>()) {}

PowerInhibitor::~PowerInhibitor() = default;

bool PowerInhibitor::update(bool inhibit, bool keepDisplayAwake) {
    State& s = *state_;
    s.dropClosedConnections();
    if (inhibit) {
        const bool suspend = s.inhibitGnome(s.suspendCookie, kInhibitSuspend,
                                            "Prevent automatic suspend while orvo is running", kSuspendComponent);
        const bool logind = s.inhibitLogindIdle();
        const bool idle = keepDisplayAwake ? s.inhibitGnome(s.idleCookie, kInhibitIdle,
                                                            "Keep the display active during a remote session",
                                                            kIdleComponent)
                                           : s.uninhibitGnome(s.idleCookie, kIdleComponent);
        return suspend && logind && idle;
    }
    const bool idle = s.uninhibitGnome(s.idleCookie, kIdleComponent);
    const bool suspend = s.uninhibitGnome(s.suspendCookie, kSuspendComponent);
    s.releaseLogindIdle();
    return idle && suspend;
}

}  // namespace platform
