#include "utils/string/compression_zlib.h"

#include <algorithm>
#include <limits>

#include <sys/mman.h>
#include <zlib.h>

#include <cstdint>

#include "utils/log/log.h"

namespace utils::string {
namespace {

constexpr const char* kTag = "";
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

namespace {

// deflate cannot expand data by more than about 1032:1, so a trailer that
// claims more than that is not believed.
constexpr std::size_t kMaxDeflateRatio = 1032;
constexpr std::size_t kGzipTrailerSize = 8;
constexpr std::size_t kMinInflateBuffer = 16384;

// The output size to start with: the trailer's ISIZE (the length modulo
// 2^32, little-endian in the last four bytes), bounded by what deflate can
// produce from this input and by `bound` (the limit plus one byte, so that
// output past the limit shows).
std::size_t initialInflateSize(std::string_view compressed, std::size_t bound) {
    std::size_t claimed = kMinInflateBuffer;
    if (compressed.size() >= kGzipTrailerSize) {
        const auto* tail = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
        const std::size_t isize = static_cast<std::size_t>(tail[0]) | (static_cast<std::size_t>(tail[1]) << 8) |
                                  (static_cast<std::size_t>(tail[2]) << 16) |
                                  (static_cast<std::size_t>(tail[3]) << 24);
        const std::size_t plausible =
            compressed.size() > std::numeric_limits<std::size_t>::max() / kMaxDeflateRatio
                ? std::numeric_limits<std::size_t>::max()
                : compressed.size() * kMaxDeflateRatio;
        claimed = std::max(std::min(isize, plausible), claimed);
    }
    return std::min(claimed, bound);
}

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Gives `text` `size` bytes of room. A large buffer asks for huge pages
// before its first touch: filling hundreds of MiB page by page costs more
// page faults than the inflation itself on virtual machines.
void reserveOutput(std::string& text, std::size_t size) {
    text.reserve(size);
    if (size >= 2 * kHugePage) {
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (begin + size) & ~(kHugePage - 1);
        if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
    text.resize(size);
}

}  // namespace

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
    // One byte of room past the limit tells "exactly at the limit" from
    // "over it" without a second pass.
    const std::size_t bound =
        maxOutputBytes == std::numeric_limits<std::size_t>::max() ? maxOutputBytes : maxOutputBytes + 1;
    // Inflate straight into the result, sized once from the trailer; a
    // trailer that lies (or a stream with more members) only costs regrowth.
    std::string out;
    reserveOutput(out, initialInflateSize(compressed, bound));
    std::size_t produced = 0;
    // zlib's input pointer is not const in older headers; it is only read.
    // Its counts are 32 bits wide, so larger buffers are handed over in parts.
    auto* next = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    std::size_t remaining = compressed.size();
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            const std::size_t part = std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max());
            stream.next_in = next;
            stream.avail_in = static_cast<uInt>(part);
            next += part;
            remaining -= part;
        }
        if (produced == out.size()) {
            if (out.size() >= bound) break;  // over the limit
            reserveOutput(out, std::min(std::max(2 * out.size(), kMinInflateBuffer), bound));
        }
        const std::size_t room = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (result == Z_STREAM_END) {
            if (produced > maxOutputBytes) break;
            inflateEnd(&stream);
            out.resize(produced);
            // A trailer that claimed far more (a lie, or a later member's
            // length) must not leave the caller holding the difference.
            if (out.capacity() / 2 > produced) out.shrink_to_fit();
            return out;
        }
        if (result != Z_OK) {
            ORVO_LOG_ERROR(kTag) << "gzip_decompress result=failed stage=inflate code=" << result
                                 << " input_bytes=" << compressed.size();
            inflateEnd(&stream);
            return {};
        }
    }
    ORVO_LOG_ERROR(kTag) << "gzip_decompress result=failed reason=output_limit limit_bytes=" << maxOutputBytes
                         << " input_bytes=" << compressed.size();
    inflateEnd(&stream);
    return {};
}

}  // namespace utils::string
