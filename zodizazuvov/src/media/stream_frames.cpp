/*
 * Keeps the latest picture and cursor taken from a stream's SPA buffers and merges them on demand.
 * take() feeds each buffer to takeCursor() and takePicture(), which check the producer's sizes,
 * offsets and strides before copyRows() turns the pixels into packed BGRA in picture_ and cursor_.
 * Since that state outlives a buffer, one that carries just a cursor move leaves the earlier
 * picture in place. compose() changes none of it: it blends the cursor into the caller's copy, so
 * picture_ stays free of cursor pixels.
 */
#include "stream_frames.h"

#include <algorithm>
#include <cstring>

#include <spa/buffer/meta.h>

namespace zodizazuvov::media {

namespace {

// Cursors larger than this are not drawn; it bounds what a stream can make
// us allocate.
constexpr int kMaxCursorSide = 512;

bool swapsRedAndBlue(std::uint32_t format) {
    return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

bool hasAlpha(std::uint32_t format) { return format == SPA_VIDEO_FORMAT_RGBA || format == SPA_VIDEO_FORMAT_BGRA; }

// Gate for both pictures and cursor bitmaps: copyRows() is reached with these four layouts only.
bool isFourByteRgb(std::uint32_t format) {
    return format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_BGRA || swapsRedAndBlue(format);
}

// Copies `rows` of 4-byte pixels into packed BGRA rows.
void copyRows(const std::uint8_t* source, std::size_t stride, int width, int rows, std::uint32_t format,
              std::uint8_t* target) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const bool swap = swapsRedAndBlue(format);
    // Formats without alpha leave the fourth byte undefined. It becomes 0xff, so a cursor bitmap
    // in such a format is blended as fully opaque.
    const bool opaque = !hasAlpha(format);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = target + rowBytes * y;
        std::memcpy(row, source + stride * y, rowBytes);
        if (!swap && !opaque) continue;
        for (int x = 0; x < width; ++x) {
            if (swap) std::swap(row[x * 4], row[x * 4 + 2]);
            if (opaque) row[x * 4 + 3] = 0xff;
        }
    }
}

}  // namespace

bool StreamFrames::take(const spa_buffer& buffer, const spa_video_info_raw& format) {
    // Both halves run before the results are combined; a short-circuit on the cursor would drop a
    // picture in the same buffer.
    const bool cursor = takeCursor(buffer);
    const bool picture = buffer.n_datas >= 1 && takePicture(buffer.datas[0], format);
    return cursor || picture;
}

bool StreamFrames::takePicture(const spa_data& plane, const spa_video_info_raw& format) {
    // A buffer that only moves the cursor carries no picture (size 0).
    if (!plane.data || !plane.chunk || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        return false;
    }
    // A size above the int range turns negative here and is refused below.
    const int width = static_cast<int>(format.size.width);
    const int height = static_cast<int>(format.size.height);
    if (!isFourByteRgb(format.format) || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t stride = plane.chunk->stride > 0 ? static_cast<std::size_t>(plane.chunk->stride) : rowBytes;
    const std::size_t offset = plane.chunk->offset;
    // The offset is compared first so that the subtraction cannot wrap. The last row needs only
    // its pixels, not a full stride: 100x10 with stride 512 needs 512 * 9 + 400 = 5008 bytes.
    if (stride < rowBytes || offset > plane.maxsize || stride * (height - 1) + rowBytes > plane.maxsize - offset) {
        return false;  // a buffer shorter than its picture
    }
    if (picture_.width != width || picture_.height != height) picture_.resize(width, height);
    copyRows(static_cast<const std::uint8_t*>(plane.data) + offset, stride, width, height, format.format,
             picture_.pixels.data());
    return true;
}

bool StreamFrames::takeCursor(const spa_buffer& buffer) {
    const auto* meta = static_cast<const spa_meta_cursor*>(
        spa_buffer_find_meta_data(&buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (!meta) return false;
    const spa_meta* whole = spa_buffer_find_meta(&buffer, SPA_META_Cursor);
    if (!spa_meta_cursor_is_valid(meta)) {
        const bool changed = cursor_.visible;
        // The bitmap is kept, so a cursor that returns without a new one is drawn with the old.
        cursor_.visible = false;  // the cursor left the picture
        return changed;
    }
    bool changed = !cursor_.visible || cursor_.x != meta->position.x || cursor_.y != meta->position.y;
    cursor_.visible = true;
    cursor_.x = meta->position.x;
    cursor_.y = meta->position.y;
    // An offset below the cursor struct's size, such as 0, means no new bitmap: only the position
    // is updated.
    if (meta->bitmap_offset >= sizeof(spa_meta_cursor) &&
        meta->bitmap_offset + sizeof(spa_meta_bitmap) <= whole->size) {
        // The producer chooses the offset, which need not be aligned: the header is read by copy.
        const auto* bitmapStart = static_cast<const std::uint8_t*>(SPA_PTROFF(meta, meta->bitmap_offset, void));
        spa_meta_bitmap header;
        std::memcpy(&header, bitmapStart, sizeof header);
        const spa_meta_bitmap* const bitmap = &header;
        const int width = static_cast<int>(bitmap->size.width);
        const int height = static_cast<int>(bitmap->size.height);
        // The max() keeps a height of 0 from wrapping the row count; such a bitmap is then refused
        // by the checks below, and the previous one stays.
        const std::size_t stride = bitmap->stride > 0 ? static_cast<std::size_t>(bitmap->stride) : width * 4u;
        const std::size_t end = meta->bitmap_offset + static_cast<std::size_t>(bitmap->offset) +
                                stride * (static_cast<std::size_t>(std::max(height, 1)) - 1) + width * 4u;
        if (isFourByteRgb(bitmap->format) && width > 0 && height > 0 && width <= kMaxCursorSide &&
            height <= kMaxCursorSide && stride >= width * 4u && bitmap->offset >= sizeof(spa_meta_bitmap) &&
            end <= whole->size) {
            cursor_.width = width;
            cursor_.height = height;
            cursor_.hotX = meta->hotspot.x;
            cursor_.hotY = meta->hotspot.y;
            cursor_.bgra.resize(static_cast<std::size_t>(width) * height * 4);
            copyRows(bitmapStart + bitmap->offset, stride, width, height, bitmap->format, cursor_.bgra.data());
            changed = true;
        }
    }
    return changed;
}

void StreamFrames::compose(Picture& out, bool withCursor) const {
    out = picture_;
    // A cursor can be visible before any bitmap has arrived.
    if (!withCursor || !cursor_.visible || cursor_.bgra.empty()) return;
    // 64 bits: position and hotspot are the producer's, any 32-bit values.
    const std::int64_t left = std::int64_t{cursor_.x} - cursor_.hotX;
    const std::int64_t top = std::int64_t{cursor_.y} - cursor_.hotY;
    // Starts at the first cursor row inside the picture: with y 5 and hotspot 8, top is -3, so row
    // 3 lands on picture row 0. Columns are clipped the same way.
    for (std::int64_t cy = std::max<std::int64_t>(0, -top); cy < cursor_.height && top + cy < out.height; ++cy) {
        const std::uint8_t* source = cursor_.bgra.data() + static_cast<std::size_t>(cy) * cursor_.width * 4;
        std::uint8_t* target = out.row(static_cast<int>(top + cy));
        for (std::int64_t cx = std::max<std::int64_t>(0, -left); cx < cursor_.width && left + cx < out.width; ++cx) {
            const std::uint8_t* s = source + cx * 4;
            std::uint8_t* t = target + (left + cx) * 4;
            const unsigned alpha = s[3];
            // Colour 200 at alpha 128 over 100 gives (25600 + 12700) / 255 = 150. The picture's
            // own fourth byte is left alone.
            for (int c = 0; c < 3; ++c) t[c] = static_cast<std::uint8_t>((s[c] * alpha + t[c] * (255 - alpha)) / 255);
        }
    }
}

}  // namespace zodizazuvov::media
