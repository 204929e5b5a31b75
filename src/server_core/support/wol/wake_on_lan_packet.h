#pragma once

// The Wake-on-LAN magic packet: six 0xFF bytes and the target's MAC sixteen
// times (102 bytes), sent by UDP to ports 0, 7 and 9 of a broadcast address.
//
// Threading: free functions without state; each send uses its own socket.

#include <string>

namespace host {

inline constexpr std::size_t kMagicPacketBytes = 102;

bool parseHexByte(const std::string& chunk, unsigned int& value);
// Appends exactly six bytes to `bytes`; separators ':' and '-' are optional.
bool parseMacAddress(const std::string& mac, std::string& bytes);
// Empty when the MAC does not parse.
std::string buildMagicPacket(const std::string& mac);
// An empty destination means the limited broadcast address 255.255.255.255.
void sendMagicPacket(const std::string& mac, const std::string& destination);
// The subnet's broadcast address in dotted decimal; empty when either text is.
std::string directedBroadcastAddress(const std::string& address, const std::string& mask);

}  // namespace host
