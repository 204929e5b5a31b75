#pragma once

// Clipboard images that announce far more pixels than they carry, for the
// tests and the benchmark of the clipboard's image conversions.

#include <zlib.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace clipboard_test {

using namespace std::string_literals;

namespace detail {

inline void putLe(std::string& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = char((value >> (8 * i)) & 0xff);
}

inline void putBe(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) out += char((value >> (8 * i)) & 0xff);
}

}  // namespace detail

// A 40-byte DIB header of a palette of two.
inline std::string dibHeader(uint32_t width, uint32_t height, uint16_t bits, uint32_t compression) {
    std::string dib(40, '\0');
    detail::putLe(dib, 0, 40, 4);
    detail::putLe(dib, 4, width, 4);
    detail::putLe(dib, 8, height, 4);
    detail::putLe(dib, 12, 1, 2);
    detail::putLe(dib, 14, bits, 2);
    detail::putLe(dib, 16, compression, 4);
    detail::putLe(dib, 32, 2, 4);
    return dib + "\0\0\0\0\xff\xff\xff\0"s;
}

// A run-length bitmap whose few bytes end it at once: every pixel is left
// in the palette's first colour.
inline std::string runLengthEndingAtOnce(uint32_t width, uint32_t height) {
    return dibHeader(width, height, 8, 1) + "\x00\x01"s + std::string(2, '\0');
}

// An uncompressed 1-bit TIFF that announces `width` x `height` and carries
// `rows` of them in its one strip.
inline std::string oneBitTiff(uint32_t width, uint32_t height, uint32_t rows = 1) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 1}, {262, 3, 1},
                             {273, 4, 0},     {277, 3, 1},      {278, 4, height}, {279, 4, (width + 7) / 8 * rows}};
    const size_t count = std::size(entries);
    const size_t dataAt = 8 + 2 + count * 12 + 4;
    std::string tiff = "II*\0"s + std::string(4, '\0');
    detail::putLe(tiff, 4, 8, 4);
    tiff += std::string(2 + count * 12 + 4, '\0');
    detail::putLe(tiff, 8, uint32_t(count), 2);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 10 + i * 12;
        detail::putLe(tiff, at, entries[i].tag, 2);
        detail::putLe(tiff, at + 2, entries[i].type, 2);
        detail::putLe(tiff, at + 4, 1, 4);
        detail::putLe(tiff, at + 8, entries[i].tag == 273 ? uint32_t(dataAt) : entries[i].value, 4);
    }
    return tiff + std::string(size_t(width + 7) / 8 * rows, '\0');
}

// A PNG chunk with its length and CRC.
inline std::string pngChunk(const char* type, const std::string& data) {
    std::string chunk;
    detail::putBe(chunk, uint32_t(data.size()));
    chunk += std::string(type, 4) + data;
    detail::putBe(chunk, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4))));
    return chunk;
}

namespace detail {

inline std::string zlibOf(const std::string& data) {
    uLongf packedSize = compressBound(uLong(data.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 9);
    packed.resize(packedSize);
    return packed;
}

inline std::string pngHeader(uint32_t width, uint32_t height, int bitDepth) {
    std::string header;
    putBe(header, width);
    putBe(header, height);
    header += char(bitDepth);
    header += "\x00\x00\x00\x00"s;
    return "\x89PNG\r\n\x1a\n"s + pngChunk("IHDR", header);
}

}  // namespace detail

// A whole 1-bit grey PNG of `width` x `height`, all black: a few kilobytes
// for millions of pixels.
inline std::string oneBitPng(uint32_t width, uint32_t height) {
    const std::string rows(size_t(1 + (width + 7) / 8) * height, '\0');
    return detail::pngHeader(width, height, 1) + pngChunk("IDAT", detail::zlibOf(rows)) + pngChunk("IEND", "");
}

// A 1 x 1 grey PNG carrying `count` compressed text chunks of nearly 8 MB
// of text each, some 8 KB apiece.
inline std::string pngWithTextBombs(int count) {
    const std::string text = "Comment\0\0"s + detail::zlibOf(std::string(7900000, 'a'));
    std::string png = detail::pngHeader(1, 1, 8);
    for (int i = 0; i < count; ++i) png += pngChunk("zTXt", text);
    return png + pngChunk("IDAT", detail::zlibOf(std::string(2, '\0'))) + pngChunk("IEND", "");
}

}  // namespace clipboard_test
