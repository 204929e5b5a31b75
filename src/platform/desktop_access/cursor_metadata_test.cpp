/*
 * Builds cursor metadata byte by byte and checks what the decoder makes of it: converted pixels,
 * images carried over from an earlier snapshot, and refusals at the bounds. One helper lays out a
 * cursor with an optional bitmap, another runs the decoder and turns a refusal into an empty
 * optional. Cases that the builder cannot express are made by cutting, extending or patching its
 * bytes. Pixel bytes count up from 1, so an expected string shows which source byte landed where.
 */
#include "platform/desktop_access/cursor_metadata.h"

#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace platform::detail {
namespace {

// The largest side the reader sizes its cursor metadata room for.
constexpr std::uint32_t kLargestSide = 256;

// The defaults describe an acceptable image: two BGRA pixels in one row, with a stride of 2 * 4 =
// 8. Tests fill the fields by position, so their order matters.
struct Bitmap {
    std::uint32_t format = SPA_VIDEO_FORMAT_BGRA;
    std::uint32_t width = 2;
    std::uint32_t height = 1;
    std::int32_t stride = 8;
    // False writes pixel offset 0 and no pixel bytes, which the decoder reads as a hidden cursor.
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
            // The stride must not be negative here, as the conversion to size_t would give an
            // enormous count. The negative stride case therefore patches finished bytes instead.
            const std::size_t count = std::size_t(bitmap->stride) * bitmap->height;
            // Values wrap to 0 after 255, which matters only for bitmaps with more than 255 bytes
            // of pixels.
            for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i + 1));
        }
    }
    // Copied last because bitmap_offset is set only once a bitmap is known to follow; without one
    // it stays 0.
    std::memcpy(bytes.data(), &cursor, sizeof(cursor));
    return bytes;
}

// Passes the exact vector length as the metadata size, so cutting bytes off a vector also moves
// the end the decoder sees.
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
    // The hotspot of 1 comes from the builder's default argument, the right-hand pixel of the 2 by
    // 1 image.
    EXPECT_EQ(std::tie(bgra->width, bgra->height, bgra->hotspotX, bgra->x, bgra->y, bgra->serial),
              std::make_tuple(2u, 1u, 1u, std::int64_t(10), std::int64_t(20), std::uint64_t(7)));
    EXPECT_EQ(bgra->visible, std::optional<bool>(true));

    // The first pixel 01 02 03 04 becomes 03 02 01 FF: red and blue swapped, the unused fourth
    // byte made opaque.
    const auto rgbx = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_RGBx}));
    ASSERT_TRUE(rgbx);
    EXPECT_EQ(rgbx->bgra, std::string("\x03\x02\x01\xFF\x07\x06\x05\xFF", 8));

    // Rows follow the stride; the padding is skipped.
    const auto padded = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 1, 2, 8}, 0, 1));
    // One pixel per row with a stride of 8 leaves bytes 05 to 08 as padding, so the second row
    // starts at 09. The hotspot is given as (0, 1) because the default x of 1 would lie outside an
    // image one pixel wide.
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->bgra, std::string("\x01\x02\x03\x04\x09\x0A\x0B\x0C", 8));

    // No earlier snapshot is passed: hiding the cursor works without one, unlike an update that
    // lacks a bitmap or a format.
    const auto hidden = read(metadata(7, 3, 4, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 8, false}));
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->bgra.empty());
    EXPECT_EQ(hidden->visible, std::optional<bool>(false));
    // Hidden after an image: nothing of the image's size or hotspot is kept.
    const auto hiddenAfter = read(metadata(7, 3, 4, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 8, false}), *bgra);
    ASSERT_TRUE(hiddenAfter);
    EXPECT_EQ(std::make_tuple(hiddenAfter->width, hiddenAfter->height, hiddenAfter->hotspotX, hiddenAfter->hotspotY),
              std::make_tuple(0u, 0u, 0u, 0u));
    EXPECT_TRUE(hiddenAfter->bgra.empty());
}

TEST(CursorMetadata, EachFormatsOrderAndAlpha) {
    const auto rgba = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_RGBA}));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->bgra, std::string("\x03\x02\x01\x04\x07\x06\x05\x08", 8)) << "red and blue swapped, alpha kept";
    // The bytes 04 and 08 in the alpha position must not survive; both become FF.
    const auto bgrx = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRx}));
    ASSERT_TRUE(bgrx);
    EXPECT_EQ(bgrx->bgra, std::string("\x01\x02\x03\xFF\x05\x06\x07\xFF", 8)) << "order kept, opaque";
}

// The largest cursor, the last hotspot pixel and a last row without its
// padding are all taken; one step past each is not.
TEST(CursorMetadata, TakesEachBoundsLastValue) {
    // A side of 256 gives a stride of 1024, and 255 is the last hotspot coordinate inside the
    // image.
    const auto largest = read(metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, kLargestSide, kLargestSide,
                                                       std::int32_t(kLargestSide * 4)},
                                       std::int32_t(kLargestSide - 1), std::int32_t(kLargestSide - 1)));
    ASSERT_TRUE(largest);
    EXPECT_EQ(std::tie(largest->width, largest->height, largest->hotspotX, largest->hotspotY),
              std::make_tuple(kLargestSide, kLargestSide, kLargestSide - 1, kLargestSide - 1));
    EXPECT_EQ(largest->bgra.size(), std::size_t(kLargestSide) * kLargestSide * 4);

    // Two rows of a 12-byte stride: the second row needs only its 8 bytes.
    std::vector<std::uint8_t> unpadded = metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 2, 12}, 0, 1);
    // The builder writes 2 * 12 = 24 pixel bytes; dropping 4 leaves the 12 + 8 = 20 that the two
    // rows need.
    unpadded.resize(unpadded.size() - 4);
    const auto tight = read(unpadded);
    ASSERT_TRUE(tight);
    // The second row begins at source byte 13, hence 0D after 08.
    EXPECT_EQ(tight->bgra, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0D\x0E\x0F\x10\x11\x12\x13\x14", 16));
    EXPECT_EQ(tight->hotspotY, 1u);
    unpadded.pop_back();
    EXPECT_FALSE(read(unpadded)) << "one byte of the last row missing";
}

// A bitmap without a format keeps the last image; with nothing before it
// there is nothing to keep.
TEST(CursorMetadata, ABitmapWithoutFormatKeepsTheLastImage) {
    const auto first = read(metadata(7, 10, 20, Bitmap{}));
    ASSERT_TRUE(first);
    // Only the format is 0; size, stride and pixels keep valid defaults, so the missing format
    // alone decides the result. The new id and position show which fields still change.
    const auto noFormat = metadata(8, 30, 40, Bitmap{0});
    EXPECT_FALSE(read(noFormat));
    const auto kept = read(noFormat, first);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bgra, first->bgra);
    EXPECT_EQ(std::tie(kept->x, kept->y, kept->serial), std::make_tuple(std::int64_t(30), std::int64_t(40), std::uint64_t(8)));
    EXPECT_EQ(kept->visible, std::optional<bool>(true));
}

// The size the stream gives is the end, even where the memory behind it
// would read as more metadata.
TEST(CursorMetadata, NothingPastTheGivenSizeIsRead) {
    const auto first = read(metadata(7, 10, 20, Bitmap{}));
    ASSERT_TRUE(first);
    // Takes the size apart from the vector, so the bytes past the stated end stay readable and
    // would look valid. The earlier snapshot is always supplied, so a refusal cannot come from
    // having nothing to carry over.
    const auto within = [&first](const std::vector<std::uint8_t>& bytes, std::size_t size) {
        LinuxCursorSnapshot snapshot;
        return cursorSnapshotFromMetadata(bytes.data(), size, first, snapshot);
    };
    const std::vector<std::uint8_t> moved = metadata(7, 11, 21, std::nullopt);
    EXPECT_TRUE(within(moved, moved.size()));
    EXPECT_FALSE(within(moved, moved.size() - 1)) << "a cursor one byte short";

    // A whole bitmap header, its pixels "hidden", after the given end.
    const std::vector<std::uint8_t> hidden = metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 8, false});
    EXPECT_TRUE(within(hidden, hidden.size()));
    // The header then has one byte less than its size left, although the missing byte is still
    // there in memory.
    EXPECT_FALSE(within(hidden, hidden.size() - 1)) << "a bitmap header one byte short";

    // A bitmap that starts past the given end.
    std::vector<std::uint8_t> later = metadata(7, 0, 0, std::nullopt);
    // Four filler bytes push the bitmap header away from the cursor, so a stated size can fall in
    // the gap between them.
    later.resize(later.size() + 4);
    const std::vector<std::uint8_t> bitmap = metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 8, false});
    later.insert(later.end(), bitmap.begin() + sizeof(spa_meta_cursor), bitmap.end());
    const std::uint32_t at = sizeof(spa_meta_cursor) + 4;
    std::memcpy(later.data() + offsetof(spa_meta_cursor, bitmap_offset), &at, sizeof(at));
    EXPECT_TRUE(within(later, later.size()));
    // The end lies 2 bytes before the bitmap offset. Subtracting the offset from the size would
    // wrap to a huge remainder, so this passes only if the two are compared first.
    EXPECT_FALSE(within(later, at - 2)) << "the bitmap begins after the end";
}

TEST(CursorMetadata, PositionOnlyUpdatesCarryTheLastImage) {
    EXPECT_FALSE(read(metadata(7, 5, 5, std::nullopt))) << "nothing to carry yet";
    const auto first = read(metadata(7, 10, 20, Bitmap{}));
    // Same id as before and no bitmap, so the position is all that differs from the first
    // snapshot.
    const auto moved = read(metadata(7, 11, 21, std::nullopt), first);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->bgra, first->bgra);
    EXPECT_EQ(moved->x, 11);
    // Snapshots with equal images still compare unequal after a move.
    EXPECT_NE(*moved, *first);
}

TEST(CursorMetadata, RefusesWhatBreaksABound) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Two pixels in one row need 8 bytes, and 7 remain.
    std::vector<std::uint8_t> truncated = metadata(7, 0, 0, Bitmap{});
    truncated.pop_back();
    std::vector<std::uint8_t> badOffset = metadata(7, 0, 0, std::nullopt);
    // Not 0, which would mean no bitmap, but inside the cursor header. The zero flags field found
    // there would read as a bitmap without format, which is why the case is repeated at the end
    // with an earlier image.
    const std::uint32_t inside = 4;
    std::memcpy(badOffset.data() + offsetof(spa_meta_cursor, bitmap_offset), &inside, sizeof(inside));
    // Takes the bytes by value and returns the patched copy, so the shared plain metadata stays
    // intact for the cases that follow.
    const auto withCursorField = [](std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
        return bytes;
    };
    const std::vector<std::uint8_t> plain = metadata(7, 0, 0, Bitmap{});
    const std::size_t bitmapAt = sizeof(spa_meta_cursor);
    // Rows that would overlap, with bytes enough behind them for a whole row.
    std::vector<std::uint8_t> overlapping = metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 7});
    // The pixel area grows to 7 + 8 = 15 bytes, enough for the 8-byte row, so the length check
    // cannot be what refuses it; the stride of 7 must be.
    overlapping.resize(overlapping.size() + 8, 0);
    // Plain metadata is a 28-byte cursor, a 20-byte bitmap header and 8 pixel bytes, 56 in all.
    // The patched bitmap offsets are 57, past the end, and 37, which leaves 19 bytes for the
    // header. The patched pixel offset of 56 exceeds the 28 bytes counted from the bitmap header.
    const Case cases[] = {
        {"cursor id 0", metadata(0, 0, 0, Bitmap{})},
        {"0 wide", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 0, 1, 8}, 0, 0)},
        {"0 high", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 0, 8})},
        {"stride 0", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 0})},
        {"negative stride", withCursorField(plain, bitmapAt + offsetof(spa_meta_bitmap, stride), std::uint32_t(-8))},
        {"hotspot left of the image", metadata(7, 0, 0, Bitmap{}, -1, 0)},
        {"hotspot above the image", metadata(7, 0, 0, Bitmap{}, 0, -1)},
        {"hotspot below the image", metadata(7, 0, 0, Bitmap{}, 0, 1)},
        {"bitmap past the end", withCursorField(plain, offsetof(spa_meta_cursor, bitmap_offset),
                                                std::uint32_t(plain.size() + 1))},
        {"bitmap header cut short", withCursorField(plain, offsetof(spa_meta_cursor, bitmap_offset),
                                                    std::uint32_t(plain.size() - sizeof(spa_meta_bitmap) + 1))},
        {"pixels past the bitmap", withCursorField(plain, bitmapAt + offsetof(spa_meta_bitmap, offset),
                                                   std::uint32_t(plain.size()))},
        {"shorter than a cursor", std::vector<std::uint8_t>(27, 1)},
        {"one wider than the largest",
         metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, kLargestSide + 1, 1, std::int32_t(kLargestSide + 1) * 4})},
        {"one higher than the largest", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 1, kLargestSide + 1, 4}, 0, 0)},
        {"stride below width", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_BGRA, 2, 1, 7})},
        {"stride below width, bytes to spare", overlapping},
        {"hotspot outside", metadata(7, 0, 0, Bitmap{}, 2, 0)},
        {"YUV bitmap", metadata(7, 0, 0, Bitmap{SPA_VIDEO_FORMAT_NV12})},
        {"pixels past the end", truncated},
        {"bitmap inside the cursor", badOffset},
    };
    // No earlier snapshot is passed, and the name in the message tells which case was wrongly
    // accepted.
    for (const Case& c : cases) EXPECT_FALSE(read(c.bytes)) << c.name;
    // Also when a last image would make a bitmap without format acceptable.
    EXPECT_FALSE(read(badOffset, read(plain))) << "bitmap inside the cursor, after an image";
}

}  // namespace
}  // namespace platform::detail
