// The segments and shared pixmaps one X connection makes over shared pixel
// blocks, against a private Xvfb.
#include "media/x_shared_pixels.h"

#include <gtest/gtest.h>

#include <sys/shm.h>
#include <xcb/xcb.h>
#include <cstdlib>

#include "media/pixel_memory.h"
#include "tests/support/xvfb_display.h"

namespace zodizazuvov::media {
namespace {

bool pixmapExists(xcb_connection_t* x, std::uint32_t pixmap) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(x, xcb_get_geometry(x, pixmap), &error);
    std::free(error);
    std::free(reply);
    return reply != nullptr;
}

struct Block {
    explicit Block(std::size_t size) : bytes(size), pixels(static_cast<std::uint8_t*>(allocatePixels(size))) {}
    ~Block() { release(); }
    void release() {
        freePixels(pixels, bytes);
        pixels = nullptr;
    }
    std::size_t bytes;
    std::uint8_t* pixels;
};

TEST(XSharedPixels, OneSegmentAndOnePixmapPerBlockUntilTheServerRefuses) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    const std::uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    {
        XSharedPixels shared(x, true);
        std::uint32_t segment = 0;
        std::uint32_t offset = 0;
        Block heap(kSharedPixelBytes - 1);
        EXPECT_FALSE(shared.segmentFor(heap.pixels, segment, offset));
        EXPECT_EQ(shared.pixmapFor(heap.pixels, 16, 16, root, 24), 0u);

        Block first(kSharedPixelBytes);
        ASSERT_TRUE(shared.segmentFor(first.pixels + 4096, segment, offset)) << "the heap block must not stop this";
        EXPECT_EQ(offset, 4096u);
        std::uint32_t again = 0;
        ASSERT_TRUE(shared.segmentFor(first.pixels, again, offset));
        EXPECT_EQ(again, segment);
        EXPECT_EQ(offset, 0u);

        const std::uint32_t pixmap = shared.pixmapFor(first.pixels, 256, 128, root, 24);
        ASSERT_NE(pixmap, 0u);
        EXPECT_TRUE(pixmapExists(x, pixmap));
        EXPECT_EQ(shared.pixmapFor(first.pixels, 256, 128, root, 24), pixmap);
        const std::uint32_t moved = shared.pixmapFor(first.pixels + 1024, 256, 128, root, 24);
        ASSERT_NE(moved, 0u);
        EXPECT_NE(moved, pixmap) << "the same size elsewhere in the block";
        EXPECT_FALSE(pixmapExists(x, pixmap)) << "a block keeps one pixmap";
        const std::uint32_t resized = shared.pixmapFor(first.pixels + 1024, 256, 64, root, 24);
        ASSERT_NE(resized, 0u);
        EXPECT_NE(resized, moved);
        EXPECT_FALSE(pixmapExists(x, moved));
        const std::uint32_t narrower = shared.pixmapFor(first.pixels + 1024, 128, 64, root, 24);
        ASSERT_NE(narrower, 0u);
        EXPECT_NE(narrower, resized);
        EXPECT_FALSE(pixmapExists(x, resized));
        EXPECT_TRUE(pixmapExists(x, narrower));

        // Once its block is freed, the next new block drops the old pixmap.
        Block second(kSharedPixelBytes);
        std::uint32_t secondSegment = 0;
        ASSERT_TRUE(shared.segmentFor(second.pixels, secondSegment, offset));
        EXPECT_NE(secondSegment, segment);
        EXPECT_TRUE(pixmapExists(x, narrower)) << "its block is still alive";
        SharedBlock firstBlock;
        ASSERT_TRUE(findSharedBlock(first.pixels, firstBlock));
        first.release();
        shmid_ds info{};
        ASSERT_EQ(::shmctl(firstBlock.shmId, IPC_STAT, &info), 0) << "the server still holds the segment";
        EXPECT_EQ(info.shm_nattch, 1u);
        Block third(kSharedPixelBytes);
        ASSERT_TRUE(shared.segmentFor(third.pixels, segment, offset));
        EXPECT_FALSE(pixmapExists(x, narrower));
        EXPECT_NE(::shmctl(firstBlock.shmId, IPC_STAT, &info), 0) << "detached, so the segment is gone";

        // A pixmap the server refuses (no such depth): none is asked again.
        EXPECT_EQ(shared.pixmapFor(third.pixels, 16, 16, root, 7), 0u);
        EXPECT_FALSE(shared.segmentFor(second.pixels, segment, offset));
        EXPECT_EQ(shared.pixmapFor(second.pixels, 16, 16, root, 24), 0u);
    }
    xcb_disconnect(x);
}

}  // namespace
}  // namespace zodizazuvov::media
