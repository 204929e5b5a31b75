#include "server_core/business/system_actions/logind_power_action.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>

#include "server_core/foundation/environment/logind_dbus_linux.h"
#include "utils/log/log.h"

namespace host::business::system_actions {
namespace {

constexpr char kTag[] = "Server.SysAct";
constexpr char kLogind[] = "org.freedesktop.login1";
constexpr int kCallTimeoutMs = 1000;

using support::system::VariantHandle;

// One synchronous call to logind's manager object; empty on failure, which
// is logged with the D-Bus error code.
VariantHandle callManager(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
                          const char* replyType) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kLogind, support::system::kLogindManagerPath, interface, method, parameters,
                                    G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply) return VariantHandle(reply);
    ORVO_LOG_ERROR(kTag) << "system_action result=failed method=" << method << " code=" << (error ? error->code : -1);
    if (error) g_error_free(error);
    return nullptr;
}

bool callManagerMethod(GDBusConnection* bus, const char* method, GVariant* parameters) {
    return callManager(bus, support::system::kLogindManagerInterface, method, parameters, "()") != nullptr;
}

bool rebootToFirmwareSetup(GDBusConnection* bus) {
    VariantHandle reply =
        callManager(bus, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", support::system::kLogindManagerInterface, "RebootToFirmwareSetup"), "(v)");
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const bool previous = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
    g_variant_unref(boxed);

    if (!callManagerMethod(bus, "SetRebootToFirmwareSetup", g_variant_new("(b)", TRUE))) return false;
    if (callManagerMethod(bus, "Reboot", g_variant_new("(b)", FALSE))) return true;
    // The machine stays up: it must not enter the firmware setup at some
    // later, unrelated reboot.
    callManagerMethod(bus, "SetRebootToFirmwareSetup", g_variant_new("(b)", previous ? TRUE : FALSE));
    return false;
}

uint64_t wallClockMicrosecondsIn(int seconds) {
    const auto at = std::chrono::system_clock::now() + std::chrono::seconds(seconds);
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
}

}  // namespace

bool performLogindPowerAction(PowerAction action, int delaySeconds) {
    support::system::BusHandle bus = support::system::openSystemBus();
    if (!bus) {
        ORVO_LOG_ERROR(kTag) << "system_action result=failed stage=connect";
        return false;
    }
    if (action == PowerAction::RebootToFirmwareSetup) return rebootToFirmwareSetup(bus.get());
    const bool reboot = action == PowerAction::Reboot;
    if (delaySeconds <= 0) {
        return callManagerMethod(bus.get(), reboot ? "Reboot" : "PowerOff", g_variant_new("(b)", FALSE));
    }
    return callManagerMethod(
        bus.get(), "ScheduleShutdown",
        g_variant_new("(st)", reboot ? "reboot" : "poweroff", wallClockMicrosecondsIn(delaySeconds)));
}

}  // namespace host::business::system_actions
