#include "client_core/cli/model/cli_model_linux.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "utils/log/log.h"

namespace client_core::cli {
namespace {

constexpr const char* kTag = "Client.Cli";
constexpr const char* kSystemd = "org.freedesktop.systemd1";

// A connection of this query alone: closed with it, so no shared
// connection outlives a bus that went away.
struct PrivateBusRelease {
    void operator()(GDBusConnection* bus) const {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
};
struct VariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using Variant = std::unique_ptr<GVariant, VariantRelease>;
using Error = std::unique_ptr<GError, ErrorRelease>;

Variant call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* arguments,
             const char* replyType, Error& error) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kSystemd, path, interface, method, arguments,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  CliModel::kCallTimeoutMs, nullptr, &raw);
    error.reset(raw);
    return Variant(reply);
}

// Cancels `cancellable` when it is not disarmed within `timeoutMs`.
class CancelAfter {
public:
    CancelAfter(GCancellable* cancellable, int timeoutMs)
        : thread_([this, cancellable, timeoutMs] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    ~CancelAfter() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_one();
        thread_.join();
    }
    CancelAfter(const CancelAfter&) = delete;
    CancelAfter& operator=(const CancelAfter&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

// A daemon that stopped still accepts the socket and then never answers:
// connecting and authenticating get one call's budget, and the bus's Hello
// is a call of its own (GIO would send it without a time-out of ours).
GDBusConnection* openSystemBus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!address) return nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    {
        CancelAfter deadline(cancellable, CliModel::kCallTimeoutMs);
        bus = g_dbus_connection_new_for_address_sync(address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                                     cancellable, nullptr);
    }
    g_object_unref(cancellable);
    g_free(address);
    if (!bus) return nullptr;
    GVariant* hello = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "Hello", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, CliModel::kCallTimeoutMs, nullptr, nullptr);
    if (!hello) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return nullptr;
    }
    g_variant_unref(hello);
    return bus;
}

bool isNoSuchUnit(GError* error) {
    if (!error || !g_dbus_error_is_remote_error(error)) return false;
    gchar* name = g_dbus_error_get_remote_error(error);
    const bool missing = name && std::string(name) == "org.freedesktop.systemd1.NoSuchUnit";
    g_free(name);
    return missing;
}

std::optional<std::string> activeStateText(const std::string& state) {
    if (state == "active" || state == "reloading") return "running";
    if (state == "inactive" || state == "failed") return "stopped";
    if (state == "activating") return "startPending";
    if (state == "deactivating") return "stopPending";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CliModel::readUnitProperty(GDBusConnection* bus, const std::string& unitPath,
                                                      const char* property) {
    Error error;
    Variant reply = call(bus, unitPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.systemd1.Unit", property), "(v)", error);
    if (!reply) return std::nullopt;
    Variant value(nullptr);
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    value.reset(inner);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

ServiceStatusResult CliModel::queryServiceStatus() const {
    std::unique_ptr<GDBusConnection, PrivateBusRelease> bus(openSystemBus());
    if (!bus) {
        ORVO_LOG_WARN(kTag) << "cli_service_status result=failed stage=system_bus";
        return std::nullopt;
    }
    Error error;
    Variant loaded = call(bus.get(), "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", "LoadUnit",
                          g_variant_new("(s)", kServiceUnit), "(o)", error);
    if (!loaded) {
        if (isNoSuchUnit(error.get())) return std::string("notInstalled");
        ORVO_LOG_WARN(kTag) << "cli_service_status result=failed stage=load_unit";
        return std::nullopt;
    }
    const gchar* path = nullptr;
    g_variant_get(loaded.get(), "(&o)", &path);
    const std::string unitPath = path ? path : "";
    const std::optional<std::string> loadState = readUnitProperty(bus.get(), unitPath, "LoadState");
    if (!loadState) {
        ORVO_LOG_WARN(kTag) << "cli_service_status result=failed stage=load_state";
        return std::nullopt;
    }
    if (*loadState == "not-found") return std::string("notInstalled");
    if (*loadState != "loaded") {
        ORVO_LOG_WARN(kTag) << "cli_service_status result=failed stage=load_state reason=unsupported_state";
        return std::nullopt;
    }
    const std::optional<std::string> activeState = readUnitProperty(bus.get(), unitPath, "ActiveState");
    if (!activeState) {
        ORVO_LOG_WARN(kTag) << "cli_service_status result=failed stage=active_state";
        return std::nullopt;
    }
    ServiceStatusResult mapped = activeStateText(*activeState);
    if (!mapped) ORVO_LOG_WARN(kTag) << "cli_service_status result=failed stage=active_state reason=unsupported_state";
    return mapped;
}

}  // namespace client_core::cli
