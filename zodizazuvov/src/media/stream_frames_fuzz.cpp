// A screen cast's buffers come from another process: whatever their chunk
// and cursor metadata claim, taking and composing them must stay inside the
// buffer and the frame limit. Input: a 12-byte header (width, height and
// stride as u16, format index, chunk offset u16, cursor-metadata length
// u8 in 8-byte units, flags), the cursor metadata, then the plane.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <spa/buffer/meta.h>

#include "media/stream_frames.h"

namespace {
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zodizazuvov::media;
    if (size < 12) return 0;
    static constexpr std::array<spa_video_format, 5> kFormats = {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBA,
                                                                 SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                                                 SPA_VIDEO_FORMAT_I420};
    spa_video_info_raw format{};
    format.size = {u16(data) % 1024u, u16(data + 2) % 1024u};
    format.format = kFormats[data[6] % kFormats.size()];
    const std::size_t metaLength = std::min<std::size_t>(data[9] * 8u, size - 12);
    // Copies, aligned as PipeWire's own memory is.
    std::vector<std::uint64_t> meta((metaLength + 7) / 8 + 1);
    std::memcpy(meta.data(), data + 12, metaLength);
    const std::size_t planeLength = size - 12 - metaLength;
    std::vector<std::uint8_t> plane(data + 12 + metaLength, data + size);

    spa_chunk chunk{u16(data + 7), static_cast<std::uint32_t>(planeLength), static_cast<std::int32_t>(u16(data + 4)),
                    static_cast<std::int32_t>(data[10] & 1)};
    spa_data plane0{};
    plane0.type = SPA_DATA_MemPtr;
    plane0.maxsize = static_cast<std::uint32_t>(planeLength);
    plane0.data = plane.empty() ? nullptr : plane.data();
    plane0.chunk = &chunk;
    spa_meta cursor{SPA_META_Cursor, static_cast<std::uint32_t>(metaLength), meta.data()};
    spa_buffer buffer{};
    buffer.n_datas = 1;
    buffer.datas = &plane0;
    if (data[11] & 1) {
        buffer.n_metas = 1;
        buffer.metas = &cursor;
    }
    StreamFrames frames;
    Picture out;
    for (int round = 0; round < 2; ++round) {
        frames.take(buffer, format);
        if (frames.hasPicture()) frames.compose(out, true);
    }
    return 0;
}
