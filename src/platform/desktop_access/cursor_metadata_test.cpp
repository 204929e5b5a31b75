#include "platform/desktop_access/cursor_metadata.h"

#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <vector>

namespace platform::detail {
namespace {

struct Bitmap {
    std::uint32_t format = SPA_VIDEO_FORMAT_BGRA;
    std::uint32_t width = 2;
    std::uint32_t height = 1;
    std::int32_t stride = 8;
    bool pixels = true;
};

// Cursor metadata as a stream carries it: the cursor, then (when given) a
// bitmap header and its pixels 1, 2, 3, 4, 5 ...
std::vector<std::uint8_t> metadata(std::uint32_t id, std::int32_t x, std::int32_t y, std::optional<Bitmap> bitmap,
                                   std::int32_t hotspotX = 1, std::int32_t hotspotY = 0) {
    spa_meta_cursor cursor{};
    cursor.id = id;
    cursor.position = {x, y};
    cursor.hotspot = {hotspotX, hotspotY};
    std::vector<std::uint8_t> bytes(sizeof(cursor));
    if (bitmap) {
        cursor.bitmap_offset = sizeof(cursor);
        spa_meta_bitmap header{};
        header.format = bitmap->format;
        header.size = {bitmap->width, bitmap->height};
        header.stride = bitmap->stride;
        header.offset = bitmap->pixels ? sizeof(header) : 0;
        bytes.resize(sizeof(cursor) + sizeof(header));
        std::memcpy(bytes.data() + sizeof(cursor), &header, sizeof(header));
        if (bitmap->pixels) {
            const std::size_t count = std::size_t(bitmap->stride) * bitmap->height;
            for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i + 1));
        }
    }
    std::memcpy(bytes.data(), &cursor, sizeof(cursor));
    return bytes;
}

std::optional<LinuxCursorSnapshot> read(const std::vector<std::uint8_t>& bytes,
                                        const std::optional<LinuxCursorSnapshot>& last = {}) {
    LinuxCursorSnapshot snapshot;
    if (!cursorSnapshotFromMetadata(bytes.data(), bytes.size(), last, snapshot)) return std::nullopt;
    return snapshot;
}

TEST(CursorMetadata, BitmapsBecomeBgraImages) {
    const auto bgra = read(metadata(7, 10, 20, Bitmap{}));
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->bgra, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)) << "BGRA copied byte for byte";
    EXPECT_EQ(std::tie(bgra->width, bgra->height, bgra->hotspotX, bgra->x, bgra->y, bgra->serial),
              std::make_tuple(2u, 1u, 1u, std::int64_t(10), std::int64_t(20), std::uint64_t(7)));
    EXPECT_EQ(bgra->visible, std::optional<bool>(true));

    const auto rgbx = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_RGBx}));
    ASSERT_TRUE(rgbx);
    EXPECT_EQ(rgbx->bgra, std::string("\x03\x02\x01\xFF\x07\x06\x05\xFF", 8));

    // Rows follow the stride; the padding is skipped.
    const auto padded = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 1, 2, 8}, 0, 1));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->bgra, std::string("\x01\x02\x03\x04\x09\x0A\x0B\x0C", 8));

    const auto hidden = read(metadata(7, 3, 4, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 8, false}));
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->bgra.empty());
    EXPECT_EQ(hidden->visible, std::optional<bool>(false));
}

TEST(CursorMetadata, PositionOnlyUpdatesCarryTheLastImage) {
    EXPECT_FALSE(read(metadata(7, 5, 5, std::nullopt))) << "nothing to carry yet";
    const auto first = read(metadata(7, 10, 20, Bitmap{}));
    const auto moved = read(metadata(7, 11, 21, std::nullopt), first);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->bgra, first->bgra);
    EXPECT_EQ(moved->x, 11);
    EXPECT_NE(*moved, *first);
}

TEST(CursorMetadata, RefusesWhatBreaksABound) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> truncated = metadata(7, 0, 0, Bitmap{});
    truncated.pop_back();
    std::vector<std::uint8_t> badOffset = metadata(7, 0, 0, std::nullopt);
    const std::uint32_t inside = 4;
    std::memcpy(badOffset.data() + offsetof(spa_meta_cursor, bitmap_offset), &inside, sizeof(inside));
    const Case cases[] = {
        {"cursor id 0", metadata(0, 0, 0, Bitmap{})},
        {"shorter than a cursor", std::vector<std::uint8_t>(27, 1)},
        {"257 wide", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 257, 1, 257 * 4})},
        {"257 high", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 1, 257, 4}, 0, 0)},
        {"stride below width", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 7})},
        {"hotspot outside", metadata(7, 0, 0, Bitmap{}, 2, 0)},
        {"YUV bitmap", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_NV12})},
        {"pixels past the end", truncated},
        {"bitmap inside the cursor", badOffset},
    };
    for (const Case& c : cases) EXPECT_FALSE(read(c.bytes)) << c.name;
}

}  // namespace
}  // namespace platform::detail
