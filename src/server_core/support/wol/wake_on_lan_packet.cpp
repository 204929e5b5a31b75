#include "server_core/support/wol/wake_on_lan_packet.h"

#include <cstdint>
#include <cstdio>

#include "platform/socket_util.h"
#include "platform/tcp_socket.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.WoL";
constexpr std::uint16_t kPorts[] = {0, 7, 9};

bool readDotted(const std::string& text, std::uint32_t& value) {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
    value = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

}  // namespace

bool parseHexByte(const std::string& chunk, unsigned int& value) {
    value = 0;
    for (char c : chunk) {
        unsigned int digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned int>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned int>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned int>(c - 'A' + 10);
        } else {
            ORVO_LOG_ERROR(kTag) << "wol_address_parse result=failed reason=invalid_hex input_size=" << chunk.size();
            return false;
        }
        value = (value << 4) + digit;
    }
    return true;
}

bool parseMacAddress(const std::string& mac, std::string& bytes) {
    std::size_t produced = 0;
    std::size_t position = 0;
    while (position < mac.size()) {
        unsigned int value = 0;
        if (!parseHexByte(mac.substr(position, 2), value)) return false;
        bytes.push_back(static_cast<char>(value));
        ++produced;
        position += 2;
        if (position < mac.size() && (mac[position] == ':' || mac[position] == '-')) ++position;
    }
    if (produced == 6) return true;
    ORVO_LOG_ERROR(kTag) << "wol_address_parse result=failed reason=invalid_length input_size=" << mac.size();
    return false;
}

std::string buildMagicPacket(const std::string& mac) {
    std::string address;
    if (!parseMacAddress(mac, address)) return {};
    std::string packet(6, '\xff');
    for (int i = 0; i < 16; ++i) packet += address;
    return packet;
}

void sendMagicPacket(const std::string& mac, const std::string& destination) {
    if (mac.empty()) {
        ORVO_LOG_ERROR(kTag) << "Invalid mac address";
        return;
    }
    const std::string packet = buildMagicPacket(mac);
    if (packet.empty()) return;
    platform::UdpSocket socket(platform::SocketFamily::IPv4);
    if (!socket.isValid()) {
        ORVO_LOG_ERROR(kTag) << "wol_packet result=failed stage=create_socket code=" << platform::lastSocketError();
        return;
    }
    if (!socket.setBroadcast(true)) {
        ORVO_LOG_ERROR(kTag) << "wol_packet result=failed stage=set_broadcast code=" << platform::lastSocketError();
        return;
    }
    const std::string target = destination.empty() ? "255.255.255.255" : destination;
    for (std::uint16_t port : kPorts) {
        if (socket.sendTo(packet.data(), static_cast<int>(packet.size()), target, port) < 0) {
            ORVO_LOG_ERROR(kTag) << "wol_packet result=failed stage=send code=" << platform::lastSocketError();
        }
    }
}

std::string directedBroadcastAddress(const std::string& address, const std::string& mask) {
    if (address.empty() || mask.empty()) return {};
    std::uint32_t host = 0;
    if (!readDotted(address, host)) host = 0;
    std::uint32_t inverted = 0xffffffffu;
    if (std::uint32_t maskValue = 0; readDotted(mask, maskValue)) inverted = ~maskValue;
    const std::uint32_t broadcast = host | inverted;
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", broadcast >> 24, (broadcast >> 16) & 0xff, (broadcast >> 8) & 0xff,
                  broadcast & 0xff);
    return text;
}

}  // namespace host
