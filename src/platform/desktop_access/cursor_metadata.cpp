/*
 * Decodes one cursor metadata block into a snapshot with tightly packed BGRA pixels. The cursor
 * header leads by offset to a bitmap header, and that by a second offset to the pixels; each step
 * is bounds-checked before the next read. Work happens on a copy of the previous snapshot, so
 * updates without an image keep the old one, and the output is assigned only when the whole block
 * is accepted.
 */
#include "platform/desktop_access/cursor_metadata.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstddef>
#include <cstring>

namespace platform::detail {
namespace {

// Copies the bytes instead of casting the pointer, because offsets taken from the stream need not
// be aligned. Does no bounds check; the caller must have proved that the field lies inside the
// data.
template <typename T>
T readAt(const std::uint8_t* base, std::size_t offset) {
    T value{};
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

bool supportedFormat(std::uint32_t format) {
    return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_RGBA ||
           format == SPA_VIDEO_FORMAT_BGRA;
}

// One source pixel as blue, green, red, alpha.
void convertPixel(std::uint32_t format, const std::uint8_t* p, char* out) {
    // RGBx bytes 1, 2, 3, 4 come out as 3, 2, 1, 255: red and blue trade places, and the x byte is
    // replaced because it carries no alpha.
    const bool rgbOrder = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
    const bool opaque = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_BGRx;
    out[0] = static_cast<char>(rgbOrder ? p[2] : p[0]);
    out[1] = static_cast<char>(p[1]);
    out[2] = static_cast<char>(rgbOrder ? p[0] : p[2]);
    out[3] = static_cast<char>(opaque ? 255 : p[3]);
}

}  // namespace

bool cursorSnapshotFromMetadata(const std::uint8_t* metadata, std::size_t size,
                                const std::optional<LinuxCursorSnapshot>& last, LinuxCursorSnapshot& snapshot) {
    if (!metadata || size < sizeof(spa_meta_cursor)) return false;
    const auto id = readAt<std::uint32_t>(metadata, offsetof(spa_meta_cursor, id));
    if (id == 0) return false;
    // Starting from the last snapshot is what carries its image, size, hotspot and visibility into
    // updates that bring only a position.
    LinuxCursorSnapshot result = last.value_or(LinuxCursorSnapshot{});
    result.x = readAt<std::int32_t>(metadata, offsetof(spa_meta_cursor, position) + offsetof(spa_point, x));
    result.y = readAt<std::int32_t>(metadata, offsetof(spa_meta_cursor, position) + offsetof(spa_point, y));
    result.serial = id;
    const auto bitmapOffset = readAt<std::uint32_t>(metadata, offsetof(spa_meta_cursor, bitmap_offset));
    if (bitmapOffset == 0) {
        if (!last) return false;
        snapshot = std::move(result);
        return true;
    }
    // The comparison with size must come before the subtraction, which would wrap for an offset
    // past the end. An offset inside the cursor header is refused too.
    if (bitmapOffset < sizeof(spa_meta_cursor) || bitmapOffset > size || size - bitmapOffset < sizeof(spa_meta_bitmap)) {
        return false;
    }
    // From here on offsets count from the bitmap header, so the limit shrinks with them.
    const std::uint8_t* bitmap = metadata + bitmapOffset;
    const std::size_t bitmapSize = size - bitmapOffset;
    const auto format = readAt<std::uint32_t>(bitmap, offsetof(spa_meta_bitmap, format));
    if (format == 0) {
        if (!last) return false;
        snapshot = std::move(result);
        return true;
    }
    const auto pixelOffset = readAt<std::uint32_t>(bitmap, offsetof(spa_meta_bitmap, offset));
    // A format with no pixel offset means a hidden cursor. It needs no previous snapshot, and
    // clears the copied image and its geometry.
    if (pixelOffset == 0) {
        result.bgra.clear();
        result.width = result.height = result.hotspotX = result.hotspotY = 0;
        result.visible = false;
        snapshot = std::move(result);
        return true;
    }
    const auto width = readAt<std::uint32_t>(bitmap, offsetof(spa_meta_bitmap, size) + offsetof(spa_rectangle, width));
    const auto height =
        readAt<std::uint32_t>(bitmap, offsetof(spa_meta_bitmap, size) + offsetof(spa_rectangle, height));
    const auto stride = readAt<std::int32_t>(bitmap, offsetof(spa_meta_bitmap, stride));
    const auto hotspotX = readAt<std::int32_t>(metadata, offsetof(spa_meta_cursor, hotspot) + offsetof(spa_point, x));
    const auto hotspotY = readAt<std::int32_t>(metadata, offsetof(spa_meta_cursor, hotspot) + offsetof(spa_point, y));
    // The sign of stride is tested before its cast to unsigned, where a negative value would pass
    // as a huge one.
    if (width < 1 || width > kMaxCursorSide || height < 1 || height > kMaxCursorSide || stride <= 0 ||
        std::uint64_t(stride) < std::uint64_t(width) * 4 || !supportedFormat(format)) {
        return false;
    }
    // The last row needs no padding: width 2, height 2 and stride 12 take 12 + 8 = 20 bytes.
    // Height is at least 1 here, so height - 1 cannot wrap.
    const std::uint64_t pixelBytes = std::uint64_t(stride) * (height - 1) + std::uint64_t(width) * 4;
    if (pixelOffset > bitmapSize || bitmapSize - pixelOffset < pixelBytes) return false;
    if (hotspotX < 0 || std::uint32_t(hotspotX) >= width || hotspotY < 0 || std::uint32_t(hotspotY) >= height) {
        return false;
    }
    result.width = width;
    result.height = height;
    result.hotspotX = static_cast<std::uint32_t>(hotspotX);
    result.hotspotY = static_cast<std::uint32_t>(hotspotY);
    // The side limit keeps this at or below 256 * 256 * 4 = 262144 bytes.
    result.bgra.resize(std::size_t(width) * height * 4);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* source = bitmap + pixelOffset + std::size_t(row) * std::size_t(stride);
        for (std::uint32_t column = 0; column < width; ++column) {
            convertPixel(format, source + column * 4, &result.bgra[(std::size_t(row) * width + column) * 4]);
        }
    }
    result.visible = true;
    snapshot = std::move(result);
    return true;
}

}  // namespace platform::detail
