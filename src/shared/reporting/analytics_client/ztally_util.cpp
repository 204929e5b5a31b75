#include "shared/reporting/analytics_client/ztally_util.h"

#include <sys/utsname.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <regex>

#include "shared/reporting/analytics_client/ztally_data_file.h"
#include "utils/crypto/crypto_utils.h"

namespace ztally {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string LocalTimeString() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    char buffer[32] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

std::string GetOsName() { return "Linux"; }

std::string GetOsVersion() {
    struct utsname names{};
    if (::uname(&names) != 0 || names.release[0] == '\0') return "unknown";
    return names.release;
}

std::string GenerateUuid() {
    // Event, session and device ids must not be guessable from one another,
    // so every digit comes from the secure random source (a generator seeded
    // with 32 bits would allow only 2^32 distinct sequences).
    std::array<std::uint8_t, 16> bytes{};
    if (!utils::crypto::fillSecureRandom(bytes.data(), bytes.size())) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    std::size_t nibble = 0;
    auto next = [&]() { return (bytes[nibble / 2] >> ((nibble++ % 2) ? 0 : 4)) & 0x0F; };
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        const int value = next();
        if (i == 14) {
            out[i] = '4';
        } else if (i == 19) {
            out[i] = kHex[8 + (value & 0x3)];
        } else {
            out[i] = kHex[value];
        }
    }
    return out;
}

std::string ReadIdFile(const std::string& path, bool expectUuid) {
    std::ifstream in(path);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    Trim(line);
    if (line.empty()) return {};
    if (expectUuid) {
        static const std::regex kUuid(
            "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
        return std::regex_match(line, kUuid) ? line : std::string();
    }
    if (line == "uninitialized") return {};
    static const std::regex kMachineId("[0-9a-fA-F]{32}");
    if (!std::regex_match(line, kMachineId)) return {};
    if (line.find_first_not_of('0') == std::string::npos) return {};
    if (line.find_first_not_of("fF") == std::string::npos) return {};
    return line;
}

namespace detail {

std::string GetDeviceIdFrom(const DeviceIdSources& sources) {
    try {
        std::string id = ReadIdFile(sources.machineId, false);
        if (id.empty()) id = ReadIdFile(sources.dbusMachineId, false);
        if (!id.empty()) return "MI-" + id;
    } catch (...) {
    }
    try {
        std::string uuid = ReadIdFile(sources.productUuid, true);
        if (!uuid.empty()) return "DMI-" + uuid;
    } catch (...) {
    }
    return "RD-" + GenerateUuid();
}

}  // namespace detail

std::string GetDeviceId() { return detail::GetDeviceIdFrom(detail::DeviceIdSources{}); }

std::string Base64Decode(std::string_view text) {
    static const std::array<int, 256> kTable = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
        return table;
    }();
    std::string out;
    std::uint32_t accumulator = 0;
    int bits = -8;
    for (char c : text) {
        const int value = kTable[static_cast<unsigned char>(c)];
        if (value < 0) break;
        accumulator = (accumulator << 6) + static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

}  // namespace ztally
