/*
 * Finds the wired interface in use and reads or switches on its magic-packet wake-up, which is set
 * in two places: the driver, reached by ethtool ioctls, and the NetworkManager profile, reached
 * over the system D-Bus. Reading, enabling and the support check start from getLocalIpAddress,
 * whose address selects the interface in getEthernetInterface; its name then goes to
 * queryWakeOnLan and, except in the support check, to networkManagerWakeOnLan. The sysfs and route
 * table paths are shared state behind a mutex, and tests can replace them.
 */
#include "server_core/support/wol/wake_on_lan_linux.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/socket_util.h"
#include "platform/system_info.h"
#include "platform/tcp_socket.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.WoL";
constexpr char kNetworkManager[] = "org.freedesktop.NetworkManager";
constexpr char kSettingsConnection[] = "org.freedesktop.NetworkManager.Settings.Connection";
// NetworkManager numbers its wake flags differently from ethtool: magic packet is 0x40 here, while
// WAKE_MAGIC is 0x20, so the two must not be mixed.
constexpr guint32 kNetworkManagerMagic = 0x40;
// The limit for one call. networkManagerWakeOnLan makes up to six in turn, so they can hold its
// thread for about 30 seconds.
constexpr int kDbusTimeoutMs = 5000;

std::mutex gRootsMutex;
AdapterFactRoots gRoots;

// Returns a copy, so the lock isn't held during file reads and a lookup keeps one set of paths to
// its end.
AdapterFactRoots roots() {
    std::lock_guard lock(gRootsMutex);
    return gRoots;
}

// Empty for a null address, which getifaddrs may give as a netmask, and for any family but IPv4.
std::string dotted(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text)) ? text : "";
}

bool pathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

std::string firstWord(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

// Takes the first row of this interface whose destination is 0, the default route, from a table
// laid out like /proc/net/route. Rows with too few fields or unreadable hex are skipped; no match
// gives an empty string.
std::string defaultGateway(const std::string& routeFile, const std::string& name) {
    std::ifstream in(routeFile);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway;
        if (!(fields >> interface >> destination >> gateway)) continue;
        if (interface != name) continue;
        unsigned long destinationValue = 0, gatewayValue = 0;
        try {
            destinationValue = std::stoul(destination, nullptr, 16);
            gatewayValue = std::stoul(gateway, nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        if (destinationValue != 0) continue;
        in_addr address{};
        // On a little-endian machine the text 0101A8C0 becomes the bytes C0 A8 01 01, which print
        // as 192.168.1.1.
        address.s_addr = static_cast<in_addr_t>(gatewayValue);  // already in network order
        char text[INET_ADDRSTRLEN] = {};
        return inet_ntop(AF_INET, &address, text, sizeof(text)) ? text : "";
    }
    return {};
}

// Runs one ethtool ioctl on info, which works both ways: a query fills supported and wolopts, a
// set sends wolopts to the driver. Before a set, info must therefore hold the options of an
// earlier query.
bool queryWakeOnLan(const std::string& name, ethtool_wolinfo& info, bool set) {
    // ifr_name has 16 bytes: at most 15 characters plus the terminating zero copied below.
    if (name.empty() || name.size() > 15) return false;
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    info.cmd = set ? ETHTOOL_SWOL : ETHTOOL_GWOL;
    request.ifr_data = reinterpret_cast<char*>(&info);
    const bool ok = ::ioctl(descriptor, SIOCETHTOOL, &request) == 0;
    // Saved at once, because close may change errno.
    const int error = errno;
    ::close(descriptor);
    if (!ok) {
        ORVO_LOG_WARN(kTag) << "wol_adapter result=failed operation=" << (set ? "enable" : "query")
                            << " code=" << error;
    }
    return ok;
}

struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct BusDeleter {
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
};

// Makes one blocking call and logs a failure, which returns null. GDBus checks a reply against
// replyType, so callers can unpack it with the matching format. The call consumes floating
// parameters, so callers don't unref them.
VariantPtr callNetworkManager(GDBusConnection* bus, const std::string& path, const char* interface, const char* method,
                              GVariant* parameters, const GVariantType* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kNetworkManager, path.c_str(), interface, method, parameters,
                                                  replyType, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &error);
    if (!reply) {
        ORVO_LOG_WARN(kTag) << "wol_network_manager result=failed operation=" << method
                            << " code=" << (error ? error->code : 0);
        if (error) g_error_free(error);
    }
    return VariantPtr(reply);
}

VariantPtr getProperty(GDBusConnection* bus, const std::string& path, const char* interface, const char* property) {
    return callNetworkManager(bus, path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"));
}

std::string getObjectPathProperty(GDBusConnection* bus, const std::string& path, const char* interface,
                                  const char* property) {
    VariantPtr reply = getProperty(bus, path, interface, property);
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    // The "(v)" format hands out a new reference, which needs an owner before the early return
    // below.
    VariantPtr owned(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) return {};
    return g_variant_get_string(value, nullptr);
}

// The settings with "802-3-ethernet" "wake-on-lan" set to the magic flag alone.
GVariant* settingsWithMagicPacket(GVariant* settings) {
    // Copies the other groups and keys too, because Update replaces the whole profile and would
    // drop whatever is left out. The result is a floating reference that the caller's
    // g_variant_new takes over. Without an ethernet group nothing is added, so
    // networkManagerWakeOnLan checks for one first.
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantIter groups;
    g_variant_iter_init(&groups, settings);
    const gchar* group = nullptr;
    GVariant* values = nullptr;
    // The name is borrowed from settings, but values is a new reference, hence the unref that ends
    // each pass.
    while (g_variant_iter_next(&groups, "{&s@a{sv}}", &group, &values)) {
        if (std::strcmp(group, "802-3-ethernet") != 0) {
            g_variant_builder_add(&all, "{s@a{sv}}", group, values);
        } else {
            GVariantBuilder ethernet;
            g_variant_builder_init(&ethernet, G_VARIANT_TYPE("a{sv}"));
            GVariantIter entries;
            g_variant_iter_init(&entries, values);
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_next(&entries, "{&sv}", &key, &value)) {
                // The old entry is left out so that the key occurs once, with the value added
                // after the loop.
                if (std::strcmp(key, "wake-on-lan") != 0) g_variant_builder_add(&ethernet, "{sv}", key, value);
                g_variant_unref(value);
            }
            g_variant_builder_add(&ethernet, "{sv}", "wake-on-lan", g_variant_new_uint32(kNetworkManagerMagic));
            g_variant_builder_add(&all, "{sa{sv}}", group, &ethernet);
        }
        g_variant_unref(values);
    }
    return g_variant_builder_end(&all);
}

}  // namespace

void setAdapterFactRootsForTesting(const AdapterFactRoots& value) {
    std::lock_guard lock(gRootsMutex);
    gRoots = value;
}

std::string getLocalIpAddress() {
    platform::UdpSocket socket(platform::SocketFamily::IPv4);
    if (!socket.isValid()) return {};
    socket.connect("8.8.8.8", 53);  // no datagram is sent; the kernel only picks the route
    std::string address;
    std::uint16_t port = 0;
    if (!socket.localAddress(address, port)) return {};
    return address;
}

// Returns the first wired IPv4 interface that fits, or a default-constructed result. An empty
// addressFilter accepts any address.
EthernetInterface getEthernetInterface(const std::string& addressFilter, bool connectedOnly) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    const AdapterFactRoots paths = roots();
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const std::string name = entry->ifa_name;
        const std::string folder = paths.sysClassNet + "/" + name;
        // sysfs shows a device entry for an interface backed by hardware, which rules out bridges
        // and tunnels, and a wireless entry for Wi-Fi.
        if (!pathExists(folder + "/device") || pathExists(folder + "/wireless")) continue;
        const std::string address = dotted(entry->ifa_addr);
        if (address.empty() || (!addressFilter.empty() && addressFilter != address)) continue;
        EthernetInterface result;
        result.name = result.displayName = name;
        result.ipv4Address = address;
        result.mac = firstWord(folder + "/address");
        // Stays 0 when the file can't be read, as happens while an interface is down, so the
        // interface counts as unplugged.
        int carrier = 0;
        std::ifstream(folder + "/carrier") >> carrier;
        result.connected = carrier == 1 && (entry->ifa_flags & IFF_UP);
        if (connectedOnly && !result.connected) continue;
        result.mask = dotted(entry->ifa_netmask);
        // Empty when the interface has no default route; getRouterInfo then completes without
        // asking a router.
        result.gateway = defaultGateway(paths.procNetRoute, name);
        result.hasMac = !result.mac.empty();
        return result;
    }
    return {};
}

// Follows the interface name to its device, the active connection and that connection's settings
// profile. With enable false it only reports whether the profile is ready; with enable true it
// also updates one that isn't and returns whether that worked. A failed step on the way returns
// false.
bool networkManagerWakeOnLan(const std::string& interfaceName, bool enable) {
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, BusDeleter> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
    if (!bus) {
        if (error) {
            ORVO_LOG_ERROR(kTag) << "wol_network_manager result=failed stage=connect code=" << error->code;
            g_error_free(error);
        }
        return false;
    }
    VariantPtr device =
        callNetworkManager(bus.get(), "/org/freedesktop/NetworkManager", kNetworkManager, "GetDeviceByIpIface",
                           g_variant_new("(s)", interfaceName.c_str()), G_VARIANT_TYPE("(o)"));
    if (!device) return false;
    const gchar* devicePath = nullptr;
    g_variant_get(device.get(), "(&o)", &devicePath);
    const std::string active =
        getObjectPathProperty(bus.get(), devicePath, "org.freedesktop.NetworkManager.Device", "ActiveConnection");
    // "/" is the D-Bus way to say there is no object, here a device without an active connection.
    if (active.empty() || active == "/") return false;
    const std::string settingsPath =
        getObjectPathProperty(bus.get(), active, "org.freedesktop.NetworkManager.Connection.Active", "Connection");
    if (settingsPath.empty() || settingsPath == "/") return false;
    VariantPtr settingsReply = callNetworkManager(bus.get(), settingsPath, kSettingsConnection, "GetSettings", nullptr,
                                                  G_VARIANT_TYPE("(a{sa{sv}})"));
    if (!settingsReply) return false;
    VariantPtr settings(g_variant_get_child_value(settingsReply.get(), 0));
    VariantPtr ethernet(g_variant_lookup_value(settings.get(), "802-3-ethernet", G_VARIANT_TYPE("a{sv}")));
    if (!ethernet) return false;
    guint32 wakeOnLan = 0;
    const bool hasWakeOnLan = g_variant_lookup(ethernet.get(), "wake-on-lan", "u", &wakeOnLan);
    VariantPtr unsavedReply = getProperty(bus.get(), settingsPath, kSettingsConnection, "Unsaved");
    if (!unsavedReply) return false;
    GVariant* unsavedValue = nullptr;
    g_variant_get(unsavedReply.get(), "(v)", &unsavedValue);
    VariantPtr unsaved(unsavedValue);
    if (!g_variant_is_of_type(unsavedValue, G_VARIANT_TYPE_BOOLEAN)) return false;
    // Other flags may be set beside the magic one: 0x48 & 0x40 is non-zero and passes. An unsaved
    // profile isn't ready even with the flag, because it isn't kept on disk.
    const bool ready = hasWakeOnLan && (wakeOnLan & kNetworkManagerMagic) && !g_variant_get_boolean(unsavedValue);
    if (!enable || ready) return ready;
    VariantPtr updated = callNetworkManager(bus.get(), settingsPath, kSettingsConnection, "Update",
                                            g_variant_new("(@a{sa{sv}})", settingsWithMagicPacket(settings.get())),
                                            G_VARIANT_TYPE("()"));
    return updated != nullptr;
}

// The fields set before the driver query are filled even when no card answers it; the last three
// then keep the caller's values.
void readLocalWolSetting(shared::misc::WolSetting* setting) {
    if (!setting) return;
    setting->allow_s5_wake_on_lan = true;
    setting->board_manufacturer = platform::readDmiBoardVendor();
    const EthernetInterface interface = getEthernetInterface(getLocalIpAddress(), false);
    setting->cable_connected = interface.connected;
    ethtool_wolinfo info{};
    if (!interface.hasMac || !queryWakeOnLan(interface.name, info, false)) return;
    setting->wol_supported = info.supported & WAKE_MAGIC;
    setting->allow_wake_on_magic_packet = info.wolopts & WAKE_MAGIC;
    setting->allow_wake_up_this_device = networkManagerWakeOnLan(interface.name, false);
}

void enableWakeOnLan() {
    const EthernetInterface interface = getEthernetInterface(getLocalIpAddress(), true);
    ethtool_wolinfo info{};
    if (!interface.hasMac || !queryWakeOnLan(interface.name, info, false) || !(info.supported & WAKE_MAGIC)) return;
    // NetworkManager first: it would otherwise reset the driver's option when it reapplies the connection.
    if (!networkManagerWakeOnLan(interface.name, true)) return;
    // A set replaces the card's whole option set, so the magic bit is added to the options just
    // read and the others stay on.
    info.wolopts |= WAKE_MAGIC;
    if (queryWakeOnLan(interface.name, info, true)) ORVO_LOG_INFO(kTag) << "wol_settings_enable result=success";
}

// Asks what the card can do, not whether wake-up is switched on, and accepts an interface without
// a carrier.
bool networkCardSupportsWol() {
    const EthernetInterface interface = getEthernetInterface(getLocalIpAddress(), false);
    ethtool_wolinfo info{};
    return interface.hasMac && queryWakeOnLan(interface.name, info, false) && (info.supported & WAKE_MAGIC);
}

bool getWakeSource(std::string&) { return false; }

}  // namespace host
