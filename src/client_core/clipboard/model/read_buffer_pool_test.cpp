#include "client_core/clipboard/model/read_buffer_pool.h"

#include <gtest/gtest.h>

#include <string>

namespace client_core::clipboard {
namespace {

std::string bufferWithRoom(size_t room) { return std::string(room, 'x'); }

size_t smallCapacity() { return std::string().capacity(); }

TEST(ReadBufferPoolTest, HandsBackEmptiedBuffersThatKeepTheirRoom) {
    ReadBufferPool pool;
    EXPECT_EQ(pool.take().capacity(), smallCapacity()) << "nothing spare yet";
    pool.give(bufferWithRoom(4000));
    const std::string reused = pool.take();
    EXPECT_TRUE(reused.empty());
    EXPECT_GE(reused.capacity(), 4000u);
    EXPECT_EQ(pool.take().capacity(), smallCapacity()) << "the one spare buffer was taken";
}

TEST(ReadBufferPoolTest, KeepsAtMostFourAndNoneWithoutStorage) {
    ReadBufferPool pool;
    pool.give(std::string("short"));  // fits in the string itself: not kept
    for (size_t i = 0; i < 5; ++i) pool.give(bufferWithRoom(1000 + i));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GE(pool.take().capacity(), 1000u) << "spare buffer " << i;
    }
    EXPECT_EQ(pool.take().capacity(), smallCapacity()) << "the fifth buffer was let go";
}

}  // namespace
}  // namespace client_core::clipboard
