/*
 * Compares byte strings by OR-ing the XOR of every pair into one accumulator, which stays zero
 * only if all bytes match. Length and null checks return early, before any content is read.
 */
#include "platform/constant_time.h"

#include <cstdint>
#include <cstring>

namespace utils::crypto {

bool constantTimeEquals(const void* a, std::size_t aLength, const void* b, std::size_t bLength) {
    if (aLength != bLength) return false;
    if (aLength == 0) return true;
    if (a == nullptr || b == nullptr) return false;

    // volatile keeps the compiler from turning the accumulation into an
    // early-exit memcmp.
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    volatile std::uint64_t difference = 0;
    std::size_t i = 0;
    // Whole 8-byte blocks first, then single bytes: 13 bytes take one block and five single steps.
    for (; i + 8 <= aLength; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, left + i, 8);
        std::memcpy(&y, right + i, 8);
        difference = difference | (x ^ y);
    }
    for (; i < aLength; ++i) difference = difference | static_cast<std::uint64_t>(left[i] ^ right[i]);
    return difference == 0;
}

}  // namespace utils::crypto
