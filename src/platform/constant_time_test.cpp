#include "platform/constant_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using utils::crypto::constantTimeEquals;

TEST(ConstantTimeEquals, EmptyAndNullInputs) {
    EXPECT_TRUE(constantTimeEquals(nullptr, 0, nullptr, 0));
    EXPECT_TRUE(constantTimeEquals("x", 0, nullptr, 0));
    EXPECT_FALSE(constantTimeEquals(nullptr, 3, "abc", 3));
    EXPECT_FALSE(constantTimeEquals("abc", 3, nullptr, 3));
    EXPECT_FALSE(constantTimeEquals("abc", 3, "abcd", 4));
}

TEST(ConstantTimeEquals, LengthsThatDifferNeverMatchEvenOverEqualBytes) {
    // Both buffers hold the same bytes past either length, so only the
    // length check can tell them apart, whichever side is the longer.
    const char bytes[] = "abcdef";
    EXPECT_FALSE(constantTimeEquals(bytes, 4, bytes, 3));
    EXPECT_FALSE(constantTimeEquals(bytes, 3, bytes, 4));
    EXPECT_TRUE(constantTimeEquals(bytes, 4, bytes, 4));
}

TEST(ConstantTimeEquals, BytesPastTheLengthAreNotCompared) {
    // Equal over the length, different right after it: a block read that
    // runs past the end would see the difference.
    for (std::size_t length : {7u, 15u, 16u}) {
        const std::string a = std::string(length, 'q') + 'X';
        const std::string b = std::string(length, 'q') + 'Y';
        EXPECT_TRUE(constantTimeEquals(a.data(), length, b.data(), length)) << length;
    }
}

TEST(ConstantTimeEquals, EveryBlockSizeAndRemainder) {
    for (std::size_t length : {1u, 7u, 8u, 31u, 32u, 33u}) {
        std::string a(length, '\x5a');
        std::string b = a;
        EXPECT_TRUE(constantTimeEquals(a.data(), length, b.data(), length)) << length;
        for (std::size_t position : {std::size_t{0}, length / 2, length - 1}) {
            std::string c = a;
            c[position] ^= 0x01;
            EXPECT_FALSE(constantTimeEquals(a.data(), length, c.data(), length))
                << "length=" << length << " position=" << position;
        }
    }
}

}  // namespace
