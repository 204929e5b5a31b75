#include "client_core/clipboard/model/clipboard_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "tests/support/peak_in_child.h"

namespace client_core::clipboard {
namespace {

using namespace std::string_literals;

void putLe(std::string& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = char((value >> (8 * i)) & 0xff);
}

void putBe(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) out += char((value >> (8 * i)) & 0xff);
}

// A 40-byte DIB header of a palette of two.
std::string dibHeader(uint32_t width, uint32_t height, uint16_t bits, uint32_t compression) {
    std::string dib(40, '\0');
    putLe(dib, 0, 40, 4);
    putLe(dib, 4, width, 4);
    putLe(dib, 8, height, 4);
    putLe(dib, 12, 1, 2);
    putLe(dib, 14, bits, 2);
    putLe(dib, 16, compression, 4);
    putLe(dib, 32, 2, 4);
    return dib + "\0\0\0\0\xff\xff\xff\0"s;
}

// A run-length bitmap whose few bytes end it at once: every pixel is left
// in the palette's first colour.
std::string runLengthEndingAtOnce(uint32_t width, uint32_t height) {
    return dibHeader(width, height, 8, 1) + "\x00\x01"s + std::string(2, '\0');
}

// An uncompressed 1-bit TIFF that announces `width` x `height` and carries
// `rows` of them in its one strip.
std::string oneBitTiff(uint32_t width, uint32_t height, uint32_t rows = 1) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 1}, {262, 3, 1},
                             {273, 4, 0},     {277, 3, 1},      {278, 4, height}, {279, 4, (width + 7) / 8 * rows}};
    const size_t count = std::size(entries);
    const size_t dataAt = 8 + 2 + count * 12 + 4;
    std::string tiff = "II*\0"s + std::string(4, '\0');
    putLe(tiff, 4, 8, 4);
    tiff += std::string(2 + count * 12 + 4, '\0');
    putLe(tiff, 8, uint32_t(count), 2);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 10 + i * 12;
        putLe(tiff, at, entries[i].tag, 2);
        putLe(tiff, at + 2, entries[i].type, 2);
        putLe(tiff, at + 4, 1, 4);
        putLe(tiff, at + 8, entries[i].tag == 273 ? uint32_t(dataAt) : entries[i].value, 4);
    }
    return tiff + std::string(size_t(width + 7) / 8 * rows, '\0');
}

std::string pngChunk(const char* type, const std::string& data) {
    std::string chunk;
    putBe(chunk, uint32_t(data.size()));
    chunk += std::string(type, 4) + data;
    putBe(chunk, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4))));
    return chunk;
}

// A whole 1-bit grey PNG of `width` x `height`, all black: a few kilobytes
// for millions of pixels.
std::string oneBitPng(uint32_t width, uint32_t height) {
    std::string header;
    putBe(header, width);
    putBe(header, height);
    header += "\x01\x00\x00\x00\x00"s;
    const std::string rows(size_t(1 + (width + 7) / 8) * height, '\0');
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), 9);
    packed.resize(packedSize);
    return "\x89PNG\r\n\x1a\n"s + pngChunk("IHDR", header) + pngChunk("IDAT", packed) + pngChunk("IEND", "");
}

RgbaImage screenshot(uint32_t width, uint32_t height) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : uint8_t((i * 7) >> 10);
    return image;
}

// Small images from a peer or an X program that announce far more pixels
// than they carry: refused before the pixels are allocated, each read in a
// child of its own. On the way in, at most 64 MB; an accepted one at most
// its decoded bytes besides.
TEST(ClipboardImage, SmallImagesAnnouncingHugeOnesAreRefusedBeforeTheyAllocate) {
    RgbaImage image;
    struct Case {
        const char* what;
        std::string bytes;
        std::function<bool(const std::string&)> convert;
        bool accepted;
        double maxMb;
    };
    const auto dib = [&image](const std::string& bytes) { return decodeDib(bytes, image); };
    const auto tiff = [&image](const std::string& bytes) { return decodeTiff(bytes, image); };
    const auto bmp = [](const std::string& bytes) { return !pngToBmpFile(bytes).empty(); };
    const auto png = [&image](const std::string& bytes) { return decodePng(bytes, image); };
    const Case cases[] = {
        {"a 50-byte run-length bitmap of 8192 x 8192", runLengthEndingAtOnce(8192, 8192), dib, false, 64},
        {"a 50-byte run-length bitmap within the byte limit", runLengthEndingAtOnce(2048, 2048), dib, false, 64},
        {"a run-length bitmap whose data could paint it", runLengthEndingAtOnce(16, 16), dib, true, 64},
        {"a 1-bit TIFF of 8192 x 8192", oneBitTiff(8192, 8192), tiff, false, 64},
        {"a 1-bit TIFF past the byte limit by a row", oneBitTiff(4096, 4097), tiff, false, 64},
        {"a 1-bit TIFF at the byte limit", oneBitTiff(4096, 4096, 4096), tiff, true, 64 + 64},
        {"a 1-bit PNG of 8192 x 8192 asked for as image/bmp", oneBitPng(8192, 8192), bmp, false, 64},
        {"the same decoded", oneBitPng(8192, 8192), png, false, 64},
        {"a 1-bit PNG at the byte limit as image/bmp", oneBitPng(4096, 4096), bmp, true, 64 + 64},
        {"an uncompressed bitmap with too few rows", dibHeader(8192, 8192, 1, 0) + std::string(4096, '\0'), dib,
         false, 64},
    };
    for (const Case& c : cases) {
        const orvo_test::ChildPeak peak = orvo_test::peakInChild(1024, [&c] { return int(c.convert(c.bytes)); });
        if (!peak.survived) {
            ADD_FAILURE() << c.what << ": the conversion ended the process";
            continue;
        }
        EXPECT_EQ(peak.result, int(c.accepted)) << c.what;
        EXPECT_LT(peak.peakMb, c.maxMb) << c.what << " (" << c.bytes.size() << " bytes)";
    }
}

// A 4K screenshot passes every road both ways, pixel for pixel.
TEST(ClipboardImage, AScreenshotOf4KPassesBothWays) {
    const RgbaImage shot = screenshot(3840, 2160);
    const std::string png = encodePng(shot);
    ASSERT_FALSE(png.empty());
    RgbaImage back;

    ASSERT_TRUE(decodeDib(pngToDibV5(png), back)) << "to a Windows-style peer and back";
    EXPECT_TRUE(back.pixels == shot.pixels);
    EXPECT_TRUE(pngToDibV5(png) == rgbaToDibV5(shot));

    back = {};
    ASSERT_TRUE(decodeTiff(encodeTiff(shot), back)) << "to a macOS peer and back";
    EXPECT_TRUE(back.pixels == shot.pixels);

    const std::string bmp = pngToBmpFile(png);
    ASSERT_FALSE(bmp.empty()) << "to an X program as image/bmp";
    EXPECT_TRUE(imageToPng(bmp, "image/bmp") == png) << "and back";
}

}  // namespace
}  // namespace client_core::clipboard
