#pragma once
// What the peer program and the tests agree on: deterministic payloads and
// their fingerprint, so a test can check that bytes arrived whole and in order.

#include <cstdint>
#include <string>
#include <string_view>

namespace zodizazuvov::testing {

inline std::string patternBytes(std::size_t length, std::uint32_t seed) {
    std::string out(length, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

inline std::uint64_t fingerprint(std::string_view data) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace zodizazuvov::testing
