// What PipeWire buffers leave behind: pictures in the stream's row layout
// and formats, cursor-only buffers and damaged cursor metadata.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include <spa/buffer/meta.h>

#include "media/stream_frames.h"

namespace zodizazuvov::media {
namespace {

// One buffer as a stream hands it over: a picture plane and, optionally,
// cursor metadata with or without a bitmap.
struct FakeBuffer {
    std::vector<std::uint8_t> plane;
    spa_chunk chunk{};
    spa_data data{};
    std::vector<std::uint8_t> cursorBytes;
    spa_meta meta{};
    spa_buffer buffer{};

    // A width x height picture of `colour` (the stream's own byte order) in
    // rows of `stride` bytes; size 0 makes it a cursor-only buffer.
    FakeBuffer(int width, int height, std::uint32_t stride, std::uint32_t colour, bool withPicture = true) {
        plane.assign(static_cast<std::size_t>(stride) * height, 0xee);  // stale bytes between the rows
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) std::memcpy(&plane[stride * y + x * 4], &colour, 4);
        }
        chunk = {0, withPicture ? static_cast<std::uint32_t>(plane.size()) : 0, static_cast<std::int32_t>(stride), 0};
        data.type = SPA_DATA_MemPtr;
        data.maxsize = static_cast<std::uint32_t>(plane.size());
        data.data = plane.data();
        data.chunk = &chunk;
        buffer.n_datas = 1;
        buffer.datas = &data;
    }

    // Cursor metadata: hot spot at (x, y); with `side` > 0 a side x side
    // opaque bitmap of `argb`, else no new shape.
    void cursor(int x, int y, int side, std::uint32_t bgra, std::uint32_t claimedSide = 0) {
        const std::uint32_t shown = claimedSide ? claimedSide : static_cast<std::uint32_t>(side);
        cursorBitmap(x, y, side, side, bgra, shown, shown);
    }
    // A width x height bitmap that says it is claimedWidth x claimedHeight.
    void cursorBitmap(int x, int y, int width, int height, std::uint32_t bgra, std::uint32_t claimedWidth,
                      std::uint32_t claimedHeight) {
        cursorBytes.assign(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + width * height * 4, 0);
        auto* c = reinterpret_cast<spa_meta_cursor*>(cursorBytes.data());
        c->id = 1;
        c->position = {x, y};
        c->hotspot = {1, 1};
        if (width > 0 && height > 0) {
            c->bitmap_offset = sizeof(spa_meta_cursor);
            auto* b = reinterpret_cast<spa_meta_bitmap*>(cursorBytes.data() + sizeof(spa_meta_cursor));
            b->format = SPA_VIDEO_FORMAT_BGRA;
            b->size = {claimedWidth, claimedHeight};
            b->stride = static_cast<std::int32_t>(claimedWidth * 4);
            b->offset = sizeof(spa_meta_bitmap);
            for (int i = 0; i < width * height; ++i) {
                std::memcpy(&cursorBytes[sizeof(*c) + sizeof(*b) + i * 4], &bgra, 4);
            }
        }
        meta = {SPA_META_Cursor, static_cast<std::uint32_t>(cursorBytes.size()), cursorBytes.data()};
        buffer.n_metas = 1;
        buffer.metas = &meta;
    }
};

spa_video_info_raw formatOf(spa_video_format format, int width, int height) {
    spa_video_info_raw info{};
    info.format = format;
    info.size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    return info;
}

std::uint32_t pixelAt(const Picture& p, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, p.row(y) + x * 4, 4);
    return v & 0xffffff;  // B, G, R of a BGRX pixel as 0xRRGGBB
}

TEST(StreamFrames, PicturesArriveAsBgrxRowsWhateverTheStreamsLayout) {
    struct Case {
        const char* name;
        spa_video_format format;
        std::uint32_t bytes;  // one pixel as the stream stores it (little-endian)
        std::uint32_t stride;
    };
    // 0xRRGGBB = 0x112233 in each layout.
    for (const Case& c : {Case{"BGRx packed", SPA_VIDEO_FORMAT_BGRx, 0x00112233, 16},
                          Case{"BGRx padded", SPA_VIDEO_FORMAT_BGRx, 0x00112233, 24},
                          Case{"RGBA padded", SPA_VIDEO_FORMAT_RGBA, 0xff332211, 20},
                          Case{"RGBx packed", SPA_VIDEO_FORMAT_RGBx, 0x00332211, 16},
                          Case{"BGRA packed", SPA_VIDEO_FORMAT_BGRA, 0x80112233, 16}}) {
        SCOPED_TRACE(c.name);
        StreamFrames frames;
        FakeBuffer buffer(4, 3, c.stride, c.bytes);
        ASSERT_TRUE(frames.take(buffer.buffer, formatOf(c.format, 4, 3)));
        Picture out;
        frames.compose(out, true);
        ASSERT_EQ(out.width, 4);
        ASSERT_EQ(out.height, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelAt(out, x, y), 0x112233u) << x << "," << y;
        }
    }
}

TEST(StreamFrames, BuffersThatDoNotHoldTheirPictureChangeNothing) {
    StreamFrames frames;
    FakeBuffer good(4, 3, 16, 0x00112233);
    ASSERT_TRUE(frames.take(good.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 4, 3)));
    FakeBuffer shortPlane(4, 2, 16, 0x00445566);  // says 4x3, holds 4x2
    EXPECT_FALSE(frames.take(shortPlane.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 4, 3)));
    FakeBuffer damaged(4, 3, 16, 0x00445566);
    damaged.chunk.flags = SPA_CHUNK_FLAG_CORRUPTED;
    EXPECT_FALSE(frames.take(damaged.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 4, 3)));
    FakeBuffer yuv(4, 3, 16, 0x00445566);
    EXPECT_FALSE(frames.take(yuv.buffer, formatOf(SPA_VIDEO_FORMAT_I420, 4, 3)));
    Picture out;
    frames.compose(out, true);
    EXPECT_EQ(pixelAt(out, 3, 2), 0x112233u);
}

// A plane must hold every row but the last one's padding, from its offset;
// a stride of 0 means packed rows.
TEST(StreamFrames, APlaneIsTakenExactlyWhenItHoldsItsPicture) {
    struct Case {
        const char* name;
        std::uint32_t stride;      // of the rows in the plane
        std::int32_t chunkStride;  // what the chunk says
        std::uint32_t offset;
        std::uint32_t maxsize;  // 0: the whole plane
        int width, height;      // of the format
        bool taken;
    };
    const Case cases[] = {
        {"packed rows", 16, 16, 0, 0, 4, 3, true},
        {"stride 0 is packed", 16, 0, 0, 0, 4, 3, true},
        {"no padding after the last row", 24, 24, 0, 24 * 2 + 16, 4, 3, true},
        {"one byte short of the last row", 24, 24, 0, 24 * 2 + 15, 4, 3, false},
        {"an offset past the plane", 16, 16, 49, 48, 4, 3, false},
        {"an offset leaving too little", 16, 16, 4, 48, 4, 3, false},
        {"an offset leaving just enough", 16, 16, 4, 52, 4, 3, true},
        {"width 0", 16, 16, 0, 0, 0, 3, false},
        {"height 0", 16, 16, 0, 0, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBuffer buffer(4, 3, c.stride, 0x00112233);
        // Room for an offset before the rows and a byte after them.
        buffer.plane.insert(buffer.plane.begin(), c.offset == 4 ? 4 : 0, 0xee);
        buffer.plane.resize(buffer.plane.size() + 4, 0xee);
        buffer.data.data = buffer.plane.data();
        buffer.chunk.stride = c.chunkStride;
        buffer.chunk.offset = c.offset;
        buffer.data.maxsize = c.maxsize ? c.maxsize : static_cast<std::uint32_t>(c.stride * 3);
        StreamFrames frames;
        EXPECT_EQ(frames.take(buffer.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, c.width, c.height)), c.taken);
        Picture out;
        frames.compose(out, false);
        EXPECT_EQ(out.width, c.taken ? 4 : 0);
        if (c.taken) {
            for (int y = 0; y < 3; ++y) EXPECT_EQ(pixelAt(out, 3, y), 0x112233u) << y;
        }
    }
    // No plane, or a plane without memory, carries no picture.
    FakeBuffer none(4, 3, 16, 0x00112233);
    none.buffer.n_datas = 0;
    StreamFrames frames;
    EXPECT_FALSE(frames.take(none.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 4, 3)));
    FakeBuffer unmapped(4, 3, 16, 0x00112233);
    unmapped.data.data = nullptr;
    EXPECT_FALSE(frames.take(unmapped.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 4, 3)));
    EXPECT_FALSE(frames.hasPicture());
    {
        StreamFrames single;
        FakeBuffer pixel(1, 1, 4, 0x00112233);
        ASSERT_TRUE(single.take(pixel.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 1, 1)));
        EXPECT_TRUE(single.hasPicture()) << "one pixel is a picture";
    }
    // A picture of another size, either side alone, replaces the last one.
    for (const auto& [width, height] : {std::pair{4, 2}, std::pair{3, 3}}) {
        FakeBuffer first(4, 3, 16, 0x00112233);
        ASSERT_TRUE(frames.take(first.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 4, 3)));
        FakeBuffer other(width, height, static_cast<std::uint32_t>(width) * 4, 0x00445566);
        ASSERT_TRUE(frames.take(other.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, width, height)));
        Picture out;
        frames.compose(out, false);
        EXPECT_EQ(out.width, width);
        EXPECT_EQ(out.height, height);
        EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(width) * height * 4);
        EXPECT_EQ(pixelAt(out, width - 1, height - 1), 0x445566u);
    }
}

// A cursor shape is taken only where its header and every row lie inside
// the metadata and its format is a 4-byte one; a shape without alpha is
// opaque, one with it is blended.
TEST(StreamFrames, ACursorShapeIsTakenOnlyWhenItsMetadataHoldsIt) {
    struct Case {
        const char* name;
        void (*patch)(spa_meta_cursor&, spa_meta_bitmap&, spa_meta&);
        std::uint32_t bgra;  // the shape's pixels
        std::uint32_t drawn;  // at (4, 4) over black, 0: not taken
    };
    const Case cases[] = {
        {"whole", [](spa_meta_cursor&, spa_meta_bitmap&, spa_meta&) {}, 0xffffffff, 0xffffff},
        {"half transparent", [](spa_meta_cursor&, spa_meta_bitmap&, spa_meta&) {}, 0x80ffffff, 0x808080},
        {"no alpha is opaque", [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.format = SPA_VIDEO_FORMAT_BGRx; },
         0x00ffffff, 0xffffff},
        {"RGBA is blended with its red and blue swapped",
         [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.format = SPA_VIDEO_FORMAT_RGBA; }, 0x800000ff, 0x800000},
        {"not a 4-byte format", [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.format = SPA_VIDEO_FORMAT_I420; },
         0xffffffff, 0},
        {"metadata one byte short", [](spa_meta_cursor&, spa_meta_bitmap&, spa_meta& m) { --m.size; }, 0xffffffff, 0},
        {"bitmap inside the cursor header",
         [](spa_meta_cursor& c, spa_meta_bitmap&, spa_meta&) { c.bitmap_offset = sizeof(spa_meta_cursor) - 4; },
         0xffffffff, 0},
        {"pixels inside the bitmap header",
         [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.offset = sizeof(spa_meta_bitmap) - 4; }, 0xffffffff, 0},
        {"stride shorter than a row", [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.stride = 4; }, 0xffffffff,
         0},
        {"stride 0 is packed", [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.stride = 0; }, 0xffffffff,
         0xffffff},
        {"stride 1 is not packed but short", [](spa_meta_cursor&, spa_meta_bitmap& b, spa_meta&) { b.stride = 1; },
         0xffffffff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFrames frames;
        FakeBuffer buffer(16, 16, 64, 0x00000000);
        buffer.cursor(5, 5, 2, c.bgra);
        auto* cursor = reinterpret_cast<spa_meta_cursor*>(buffer.cursorBytes.data());
        auto* bitmap = reinterpret_cast<spa_meta_bitmap*>(buffer.cursorBytes.data() + sizeof(spa_meta_cursor));
        c.patch(*cursor, *bitmap, buffer.meta);
        ASSERT_TRUE(frames.take(buffer.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16)));
        Picture out;
        frames.compose(out, true);
        EXPECT_EQ(pixelAt(out, 4, 4), c.drawn);
        EXPECT_EQ(pixelAt(out, 5, 5), c.drawn);
    }
    // Blended over what the picture holds: 128/255 of white over 0x40.
    StreamFrames frames;
    FakeBuffer grey(16, 16, 64, 0x00404040);
    grey.cursor(5, 5, 2, 0x80ffffff);
    ASSERT_TRUE(frames.take(grey.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16)));
    Picture blended;
    frames.compose(blended, true);
    EXPECT_EQ(pixelAt(blended, 4, 4), 0x9f9f9fu);
    // At the right edge the shape is cut, not carried into the next row.
    FakeBuffer edge(16, 16, 64, 0x00000000);
    edge.cursor(15, 5, 3, 0xffffffff);  // x 14..16, y 4..6
    ASSERT_TRUE(frames.take(edge.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16)));
    Picture out;
    frames.compose(out, true);
    EXPECT_EQ(pixelAt(out, 15, 6), 0xffffffu);
    for (int y = 4; y < 8; ++y) EXPECT_EQ(pixelAt(out, 0, y), 0u) << y;
    // At the bottom edge the shape is cut too, and the picture keeps its rows.
    FakeBuffer bottom(16, 16, 64, 0x00000000);
    bottom.cursor(5, 15, 3, 0xffffffff);  // x 4..6, y 14..16
    ASSERT_TRUE(frames.take(bottom.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16)));
    frames.compose(out, true);
    EXPECT_EQ(out.height, 16);
    EXPECT_EQ(pixelAt(out, 6, 15), 0xffffffu);
    EXPECT_EQ(pixelAt(out, 6, 13), 0u);
}

// A picture may be 8192 pixels on either side and a cursor 512; one more on
// either side and the buffer's picture or shape is not taken.
TEST(StreamFrames, PictureAndCursorSidesStopAtTheirLimits) {
    struct Case {
        int width;
        int height;
        bool taken;
    };
    for (const Case& c : {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8192, true}, Case{1, 8193, false}}) {
        SCOPED_TRACE(::testing::Message() << "picture " << c.width << "x" << c.height);
        StreamFrames frames;
        FakeBuffer buffer(c.width, c.height, static_cast<std::uint32_t>(c.width) * 4, 0x00112233);
        EXPECT_EQ(frames.take(buffer.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, c.width, c.height)), c.taken);
        Picture out;
        frames.compose(out, false);
        EXPECT_EQ(out.width, c.taken ? c.width : 0);
        EXPECT_EQ(out.height, c.taken ? c.height : 0);
    }
    for (const Case& c : {Case{512, 1, true}, Case{513, 1, false}, Case{1, 512, true}, Case{1, 513, false}}) {
        SCOPED_TRACE(::testing::Message() << "cursor " << c.width << "x" << c.height);
        StreamFrames frames;
        FakeBuffer buffer(16, 16, 64, 0x00000000);
        buffer.cursorBitmap(5, 5, c.width, c.height, 0xffffffff, c.width, c.height);  // drawn from (4, 4)
        ASSERT_TRUE(frames.take(buffer.buffer, formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16)));
        Picture out;
        frames.compose(out, true);
        EXPECT_EQ(pixelAt(out, 4, 4), c.taken ? 0xffffffu : 0u);
        EXPECT_EQ(pixelAt(out, c.width > 1 ? 15 : 4, c.height > 1 ? 15 : 4), c.taken ? 0xffffffu : 0u);
    }
}

// Rows closer together than a row is long would overlap, however large
// the buffer.
TEST(StreamFrames, AStrideShorterThanARowIsRefused) {
    StreamFrames frames;
    FakeBuffer buffer(16, 16, 64, 0x00112233);
    const auto format = formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16);
    for (const std::int32_t shortStride : {63, 60, 1}) {
        buffer.chunk.stride = shortStride;
        EXPECT_FALSE(frames.take(buffer.buffer, format)) << shortStride;
    }
    buffer.chunk.stride = 64;
    EXPECT_TRUE(frames.take(buffer.buffer, format));
}

TEST(StreamFrames, TheCursorMetadataIsDrawnInOnlyWhenAskedAndMovesWithoutAPicture) {
    StreamFrames frames;
    const auto format = formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16);
    FakeBuffer first(16, 16, 64, 0x00000000);
    first.cursor(5, 5, 2, 0xffffffff);  // white 2x2, hot spot (1, 1): covers (4..5, 4..5)
    ASSERT_TRUE(frames.take(first.buffer, format));
    Picture out;
    frames.compose(out, false);
    EXPECT_EQ(pixelAt(out, 4, 4), 0u) << "no cursor unless asked";
    frames.compose(out, true);
    EXPECT_EQ(pixelAt(out, 4, 4), 0xffffffu);
    EXPECT_EQ(pixelAt(out, 5, 5), 0xffffffu);
    EXPECT_EQ(pixelAt(out, 6, 6), 0u);

    // A buffer with only the new position: the stale plane bytes stay out,
    // the known shape moves.
    FakeBuffer moved(16, 16, 64, 0x00ff0000, false);
    moved.cursor(11, 11, 0, 0);
    ASSERT_TRUE(frames.take(moved.buffer, format));
    frames.compose(out, true);
    EXPECT_EQ(pixelAt(out, 4, 4), 0u);
    EXPECT_EQ(pixelAt(out, 10, 10), 0xffffffu);
    EXPECT_EQ(pixelAt(out, 0, 0), 0u) << "the cursor-only buffer's plane was not taken";

    // A bitmap that claims more than its metadata holds is not read; the
    // cursor near an edge is clipped.
    FakeBuffer lying(16, 16, 64, 0x00000000, false);
    lying.cursor(0, 15, 2, 0xff0000ff, 400);
    frames.take(lying.buffer, format);
    frames.compose(out, true);
    EXPECT_EQ(pixelAt(out, 0, 14), 0xffffffu) << "the old shape at the new place";

    FakeBuffer hidden(16, 16, 64, 0, false);
    hidden.cursor(3, 3, 0, 0);
    reinterpret_cast<spa_meta_cursor*>(hidden.cursorBytes.data())->id = 0;
    ASSERT_TRUE(frames.take(hidden.buffer, format));
    frames.compose(out, true);
    EXPECT_EQ(pixelAt(out, 0, 14), 0u);
    EXPECT_FALSE(frames.take(hidden.buffer, format)) << "hidden twice changes nothing";
}

// Position, hot spot and shape each keep their own axis: a 3 x 2 shape
// with its hot spot at (0, 2), at (9, 6), covers x 9..11 and y 4..5.
TEST(StreamFrames, TheCursorsAxesAreNotMixed) {
    StreamFrames frames;
    const auto format = formatOf(SPA_VIDEO_FORMAT_BGRx, 16, 16);
    FakeBuffer shaped(16, 16, 64, 0x00000000);
    shaped.cursorBitmap(9, 6, 3, 2, 0xffffffff, 3, 2);
    reinterpret_cast<spa_meta_cursor*>(shaped.cursorBytes.data())->hotspot = {0, 2};
    ASSERT_TRUE(frames.take(shaped.buffer, format));
    Picture out;
    frames.compose(out, true);
    for (int y = 2; y < 8; ++y) {
        for (int x = 7; x < 14; ++x) {
            const bool inside = x >= 9 && x <= 11 && y >= 4 && y <= 5;
            EXPECT_EQ(pixelAt(out, x, y), inside ? 0xffffffu : 0u) << x << "," << y;
        }
    }
    // A move along one axis alone is a change.
    for (const auto& [x, y] : {std::pair{9, 8}, std::pair{10, 8}}) {
        SCOPED_TRACE(::testing::Message() << "moved to " << x << "," << y);
        FakeBuffer moved(16, 16, 64, 0, false);
        moved.cursor(x, y, 0, 0);
        EXPECT_TRUE(frames.take(moved.buffer, format));
        EXPECT_FALSE(frames.take(moved.buffer, format)) << "the same place again";
    }
}

}  // namespace
}  // namespace zodizazuvov::media
