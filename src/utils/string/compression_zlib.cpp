#include "utils/string/compression_zlib.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

#include "utils/log/log.h"

namespace utils::string {
namespace {

constexpr const char* kTag = "";
constexpr std::size_t kInflatePiece = 16384;
constexpr int kGzipOnlyWindowBits = 15 + 16;

}  // namespace

std::vector<std::uint8_t> zlibCompress(std::string_view bytes) {
    const auto* source = reinterpret_cast<const Bytef*>(bytes.data());
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(bytes.size())));
    for (;;) {
        uLongf length = static_cast<uLongf>(out.size());
        const int result = compress(out.data(), &length, source, static_cast<uLong>(bytes.size()));
        if (result == Z_BUF_ERROR) {
            // Not expected with compressBound's size, but never give up on room.
            out.resize(std::max<std::size_t>(2 * static_cast<std::size_t>(length), 2 * out.size()));
            continue;
        }
        if (result != Z_OK) {
            ORVO_LOG_ERROR(kTag) << "zlib_compress result=failed code=" << result << " input_bytes=" << bytes.size();
            return {};
        }
        out.resize(length);
        return out;
    }
}

std::string zlibDecompress(const std::vector<std::uint8_t>& compressed, std::size_t maxOutputBytes) {
    if (compressed.empty()) {
        return {};
    }
    // The buffer doubles until the data fits, but never past the limit; a
    // stream that still does not fit at the limit is refused.
    const std::size_t limit = std::max<std::size_t>(maxOutputBytes, 1);
    std::string out(std::min(2 * compressed.size(), limit), '\0');
    for (;;) {
        uLongf length = static_cast<uLongf>(out.size());
        const int result = uncompress(reinterpret_cast<Bytef*>(out.data()), &length, compressed.data(),
                                      static_cast<uLong>(compressed.size()));
        if (result == Z_BUF_ERROR) {
            if (out.size() >= limit) {
                ORVO_LOG_ERROR(kTag) << "zlib_decompress result=failed reason=output_limit limit_bytes="
                                     << maxOutputBytes << " input_bytes=" << compressed.size();
                return {};
            }
            const std::size_t grown = std::max<std::size_t>(2 * static_cast<std::size_t>(length), 2 * out.size());
            out.assign(std::min(grown, limit), '\0');
            continue;
        }
        if (result != Z_OK) {
            ORVO_LOG_ERROR(kTag) << "zlib_decompress result=failed code=" << result
                                 << " input_bytes=" << compressed.size();
            return {};
        }
        if (length > maxOutputBytes) {
            // Only possible for a limit of 0 with a non-empty output.
            ORVO_LOG_ERROR(kTag) << "zlib_decompress result=failed reason=output_limit limit_bytes="
                                 << maxOutputBytes << " input_bytes=" << compressed.size();
            return {};
        }
        out.resize(length);
        return out;
    }
}

std::string gzipDecompress(std::string_view compressed, std::size_t maxOutputBytes) {
    if (compressed.empty()) {
        return {};
    }
    z_stream stream{};
    int result = inflateInit2(&stream, kGzipOnlyWindowBits);
    if (result != Z_OK) {
        ORVO_LOG_ERROR(kTag) << "gzip_decompress result=failed stage=initialize code=" << result
                             << " input_bytes=" << compressed.size();
        return {};
    }
    // zlib's input pointer is not const in older headers; it is only read.
    // Its count is 32 bits wide, so larger inputs are handed over in parts.
    auto* next = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    std::size_t remaining = compressed.size();
    std::string out;
    Bytef piece[kInflatePiece];
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            const std::size_t part = std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max());
            stream.next_in = next;
            stream.avail_in = static_cast<uInt>(part);
            next += part;
            remaining -= part;
        }
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            ORVO_LOG_ERROR(kTag) << "gzip_decompress result=failed stage=inflate code=" << result
                                 << " input_bytes=" << compressed.size();
            inflateEnd(&stream);
            return {};
        }
        const std::size_t produced = sizeof piece - stream.avail_out;
        if (produced > maxOutputBytes - out.size()) {
            ORVO_LOG_ERROR(kTag) << "gzip_decompress result=failed reason=output_limit limit_bytes="
                                 << maxOutputBytes << " input_bytes=" << compressed.size();
            inflateEnd(&stream);
            return {};
        }
        out.append(reinterpret_cast<const char*>(piece), produced);
        if (result == Z_STREAM_END) {
            inflateEnd(&stream);
            return out;
        }
    }
}

}  // namespace utils::string
