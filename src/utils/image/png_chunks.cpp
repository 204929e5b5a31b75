/*
 * Copies a PNG chunk by chunk into a new string, checking each announced length against the bytes
 * left but neither verifying CRCs nor inflating data. pngWithoutMetadata walks the frames, asks
 * isCritical and pixelChunkBit about each type, and collects the bits of the pixel chunks it has
 * already copied. pngDecodedBytesPerPixel needs no walk, as it reads one byte at a fixed place.
 */
#include "utils/image/png_chunks.h"

#include <cstdint>
#include <cstring>

namespace utils::image {
namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkFrame = 12;  // length, type and CRC around the data

uint32_t readBigEndian32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// Bit 0x20 is the ASCII case bit: "IHDR" starts with a capital and is critical, "tEXt" does not
// and is ancillary.
bool isCritical(const char* type) { return (type[0] & 0x20) == 0; }

// The ancillary chunks that change how the pixels look, by their order in
// kPixelChunks, as a bit.
int pixelChunkBit(const char* type) {
    static constexpr const char* kPixelChunks[] = {"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "pHYs"};
    for (int i = 0; i < int(std::size(kPixelChunks)); ++i) {
        if (std::memcmp(type, kPixelChunks[i], 4) == 0) return 1 << i;
    }
    return 0;
}

}  // namespace

std::string pngWithoutMetadata(std::string_view png) {
    if (png.size() < kSignatureBytes) return std::string(png);
    std::string kept(png.substr(0, kSignatureBytes));
    int keptPixelChunks = 0;
    size_t at = kSignatureBytes;
    while (png.size() - at >= kChunkFrame) {
        const char* chunk = png.data() + at;
        const uint64_t length = readBigEndian32(chunk);
        // Comparing with what remains after the frame, before any copy, keeps both the append and
        // the next position within the input.
        if (length > png.size() - at - kChunkFrame) return {};
        const char* type = chunk + 4;
        const int bit = pixelChunkBit(type);
        // Critical types have bit 0, so every IDAT is kept, however many there are.
        if (isCritical(type) || (bit != 0 && (keptPixelChunks & bit) == 0)) {
            keptPixelChunks |= bit;
            kept.append(chunk, kChunkFrame + length);
        }
        if (std::memcmp(type, "IEND", 4) == 0) return kept;
        at += kChunkFrame + length;
    }
    kept.append(png.substr(at));
    return kept;
}

int pngDecodedBytesPerPixel(std::string_view png) {
    constexpr size_t kBitDepthAt = kSignatureBytes + 8 + 8;  // IHDR's frame, width and height
    return png.size() > kBitDepthAt && static_cast<unsigned char>(png[kBitDepthAt]) == 16 ? 8 : 4;
}

}  // namespace utils::image
