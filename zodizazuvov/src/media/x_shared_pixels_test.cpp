// The segments and shared pixmaps one X connection makes over shared pixel
// blocks, against a private Xvfb.
#include "media/x_shared_pixels.h"

#include <gtest/gtest.h>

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

        const std::uint32_t pixmap = shared.pixmapFor(first.pixels, 256, 256, root, 24);
        ASSERT_NE(pixmap, 0u);
        EXPECT_TRUE(pixmapExists(x, pixmap));
        EXPECT_EQ(shared.pixmapFor(first.pixels, 256, 256, root, 24), pixmap);
        const std::uint32_t resized = shared.pixmapFor(first.pixels, 256, 128, root, 24);
        ASSERT_NE(resized, 0u);
        EXPECT_NE(resized, pixmap);
        EXPECT_FALSE(pixmapExists(x, pixmap)) << "a block keeps one pixmap";
        EXPECT_TRUE(pixmapExists(x, resized));

        // Once its block is freed, the next new block drops the old pixmap.
        Block second(kSharedPixelBytes);
        std::uint32_t secondSegment = 0;
        ASSERT_TRUE(shared.segmentFor(second.pixels, secondSegment, offset));
        EXPECT_NE(secondSegment, segment);
        EXPECT_TRUE(pixmapExists(x, resized)) << "its block is still alive";
        first.release();
        Block third(kSharedPixelBytes);
        ASSERT_TRUE(shared.segmentFor(third.pixels, segment, offset));
        EXPECT_FALSE(pixmapExists(x, resized));

        // A pixmap the server refuses (no such depth): none is asked again.
        EXPECT_EQ(shared.pixmapFor(third.pixels, 16, 16, root, 7), 0u);
        EXPECT_FALSE(shared.segmentFor(second.pixels, segment, offset));
        EXPECT_EQ(shared.pixmapFor(second.pixels, 16, 16, root, 24), 0u);
    }
    xcb_disconnect(x);
}

}  // namespace
}  // namespace zodizazuvov::media
