#pragma once

// Small stateless routines of the analytics client: clock, local time text,
// operating-system name and version, random UUID text, the machine's device
// id and base64 decoding of the app key. None reports errors; all may run on
// any thread at once.

#include <cstdint>
#include <string>
#include <string_view>

namespace ztally {

// Wall-clock milliseconds since the Unix epoch.
std::int64_t NowMs();
// Local time as "%Y-%m-%d %H:%M:%S".
std::string LocalTimeString();
// "Linux".
std::string GetOsName();
// The kernel release from uname, "unknown" when unavailable.
std::string GetOsVersion();
// A random version-4 UUID, 36 lower-case characters, from the system's
// secure random source.
std::string GenerateUuid();
// The validated first line of an id file: a UUID (8-4-4-4-12 hex digits) with
// `expectUuid`, else a machine id (32 hex digits, not all 0 or all f, not
// "uninitialized"); empty when missing or invalid.
std::string ReadIdFile(const std::string& path, bool expectUuid);
// "MI-" + machine id, else "DMI-" + firmware product UUID, else "RD-" + a
// random UUID. Never empty.
std::string GetDeviceId();
// Standard base64 up to the first character outside the alphabet ("="
// included); leftover bits are dropped.
std::string Base64Decode(std::string_view text);

namespace detail {
struct DeviceIdSources {
    std::string machineId = "/etc/machine-id";
    std::string dbusMachineId = "/var/lib/dbus/machine-id";
    std::string productUuid = "/sys/class/dmi/id/product_uuid";
};
std::string GetDeviceIdFrom(const DeviceIdSources& sources);
}  // namespace detail

}  // namespace ztally
