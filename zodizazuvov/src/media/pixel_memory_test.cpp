#include "media/pixel_memory.h"

#include <gtest/gtest.h>

#include <sys/shm.h>

namespace zodizazuvov::media {
namespace {

// Blocks from the shared size on lie in a segment the X server can reach;
// one byte less comes from the heap.
TEST(PixelMemory, LargeBlocksAreSharedAndForgottenWhenFreed) {
    void* heap = allocatePixels(kSharedPixelBytes - 1);
    SharedBlock block;
    EXPECT_FALSE(findSharedBlock(heap, block));
    freePixels(heap, kSharedPixelBytes - 1);

    const std::size_t bytes = kSharedPixelBytes;
    auto* shared = static_cast<std::uint8_t*>(allocatePixels(bytes));
    ASSERT_TRUE(findSharedBlock(shared, block)) << "no System V shared memory here";
    EXPECT_EQ(block.base, shared);
    EXPECT_EQ(block.bytes, bytes);
    shmid_ds info{};
    ASSERT_EQ(::shmctl(block.shmId, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, bytes);

    SharedBlock inside;
    ASSERT_TRUE(findSharedBlock(shared + bytes - 1, inside));
    EXPECT_EQ(inside.serial, block.serial);
    SharedBlock past;
    if (findSharedBlock(shared + bytes, past)) { EXPECT_NE(past.serial, block.serial); }
    if (findSharedBlock(shared - 1, past)) { EXPECT_NE(past.serial, block.serial); }

    auto* second = static_cast<std::uint8_t*>(allocatePixels(bytes));
    SharedBlock other;
    ASSERT_TRUE(findSharedBlock(second, other));
    EXPECT_NE(other.serial, block.serial);

    EXPECT_TRUE(sharedBlockAlive(block.serial));
    freePixels(shared, bytes);
    EXPECT_FALSE(sharedBlockAlive(block.serial));
    EXPECT_TRUE(sharedBlockAlive(other.serial));
    EXPECT_FALSE(findSharedBlock(shared, past) && past.serial == block.serial);
    freePixels(second, bytes);
    EXPECT_FALSE(sharedBlockAlive(other.serial));
    freePixels(nullptr, bytes);  // a null block is ignored
}

}  // namespace
}  // namespace zodizazuvov::media
