#pragma once

// The PIN record: 94 bytes, little-endian, no padding.
//   0  magic "PINLOCK\0"      8
//   8  version 2              2
//  10  iterations 100000      4
//  14  salt                  16
//  30  PBKDF2-HMAC-SHA256    32
//  62  HMAC-SHA256 of 0..61  32
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace client_core::safe_lock {

struct PinRecord {
    static constexpr size_t kSize = 94;
    static constexpr size_t kMacOffset = 62;
    static constexpr uint16_t kVersion = 2;
    static constexpr uint32_t kIterations = 100000;

    std::array<uint8_t, 16> salt{};
    std::array<uint8_t, 32> hash{};
    std::array<uint8_t, 32> mac{};

    // Bytes 0 to 61, the part the MAC covers.
    std::string signedPart() const;
    std::string serialize() const;
    // Exactly 94 bytes with the magic, version and iteration count above;
    // the MAC is not checked here.
    static std::optional<PinRecord> parse(std::string_view bytes);
};

}  // namespace client_core::safe_lock
