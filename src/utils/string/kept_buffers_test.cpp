#include "utils/string/kept_buffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace utils::string {
namespace {

TEST(KeptBuffers, ALargeBufferGivenBackCarriesTheNextLargeCopy) {
    KeptBuffers buffers;
    const std::string large(KeptBuffers::kWorthKeeping * 4, 'a');
    std::string first = buffers.copy(large);
    const char* room = first.data();
    buffers.giveBack(std::move(first));

    const std::string next(KeptBuffers::kWorthKeeping, 'b');
    const std::string second = buffers.copy(next);
    EXPECT_EQ(second, next);
    EXPECT_EQ(second.data(), room);
}

TEST(KeptBuffers, SmallPayloadsAndBuffersPastTheLimitAreNotKept) {
    KeptBuffers buffers;
    buffers.giveBack(std::string(KeptBuffers::kWorthKeeping / 2, 's'));
    std::vector<std::string> large;
    for (std::size_t i = 0; i < KeptBuffers::kKept + 2; ++i) {
        large.push_back(std::string(KeptBuffers::kWorthKeeping, 'l'));
    }
    std::vector<const char*> rooms;
    for (std::string& buffer : large) {
        rooms.push_back(buffer.data());
        buffers.giveBack(std::move(buffer));
    }
    // Only the first kKept large ones are there to take, last given first.
    for (std::size_t i = 0; i < KeptBuffers::kKept; ++i) {
        const std::string copy = buffers.copy(std::string(KeptBuffers::kWorthKeeping, 'c'));
        EXPECT_EQ(copy.data(), rooms[KeptBuffers::kKept - 1 - i]) << i;
    }
    EXPECT_EQ(buffers.copy("tiny"), "tiny");
}

// A rare message of many MiB must not leave its room held for good: a buffer
// that grew past the limit is freed when given back, one at it is kept.
TEST(KeptBuffers, ABufferThatGrewPastTheLimitIsFreedNotKept) {
    for (const std::size_t capacity : {KeptBuffers::kMostKeptCapacity, KeptBuffers::kMostKeptCapacity + 1}) {
        SCOPED_TRACE(capacity);
        KeptBuffers buffers;
        std::string grown = buffers.copy(std::string(capacity, 'g'));
        ASSERT_EQ(grown.capacity(), capacity);
        buffers.giveBack(std::move(grown));
        const std::string next = buffers.copy(std::string(KeptBuffers::kWorthKeeping, 'n'));
        EXPECT_EQ(next.capacity() == capacity, capacity <= KeptBuffers::kMostKeptCapacity);
    }
}

}  // namespace
}  // namespace utils::string
