#pragma once

// The wired adapter this machine uses and its Wake-on-LAN state: the
// interface (getifaddrs, /sys/class/net, /proc/net/route), the driver's
// magic-packet option (ethtool ioctl) and the wake-on-lan property of the
// interface's NetworkManager connection (system bus).
//
// Threading: no state between calls; any thread. NetworkManager calls block
// up to 5000 ms each, so callers keep them off the main loop.

#include <string>

#include "server_core/support/wol/wol_setting.h"

namespace host {

struct EthernetInterface {
    bool connected = false;
    std::string name;
    std::string displayName;
    std::string mac;
    std::string ipv4Address;
    std::string mask;
    std::string gateway;
    bool hasMac = false;
};

// Where the interface facts are read; tests point them at prepared folders.
struct AdapterFactRoots {
    std::string sysClassNet = "/sys/class/net";
    std::string procNetRoute = "/proc/net/route";
};
void setAdapterFactRootsForTesting(const AdapterFactRoots& roots);

// The local IPv4 address of the default route; "0.0.0.0" without a route.
std::string getLocalIpAddress();
// The first physical, wired IPv4 interface (holding `addressFilter` when it is not empty).
EthernetInterface getEthernetInterface(const std::string& addressFilter, bool connectedOnly);
bool networkManagerWakeOnLan(const std::string& interfaceName, bool enable);
void readLocalWolSetting(shared::misc::WolSetting* setting);
void enableWakeOnLan();
bool networkCardSupportsWol();
// This platform records no wake source: always false.
bool getWakeSource(std::string& source);

}  // namespace host
