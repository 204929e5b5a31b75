#include "client_core/clipboard/model/clipboard_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/tests/lying_clipboard_images.h"
#include "tests/support/peak_in_child.h"

namespace client_core::clipboard {
namespace {

using namespace clipboard_test;
using namespace std::string_literals;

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
        {"a 1 x 1 PNG with 200 compressed text chunks", pngWithTextBombs(200), png, true, 64},
        {"the same as image/bmp", pngWithTextBombs(200), bmp, true, 64},
        {"a 1-bit PNG at the byte limit as image/bmp", oneBitPng(4096, 4096), bmp, true, 64 + 64},
        {"an uncompressed bitmap with too few rows", dibHeader(8192, 8192, 1, 0) + std::string(4096, '\0'), dib,
         false, 64},
        {"a 32-bit bitmap of 4096 x 4096 without its rows", dibHeader(4096, 4096, 32, 0), dib, false, 16},
        {"a 1-bit TIFF at the pixel limit", oneBitTiff(8192, 8192, 8192), tiff, true, 256 + 64},
        {"a 1-bit TIFF a row past the pixel limit", oneBitTiff(8192, 8193, 8193), tiff, false, 64},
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
// A 4 x 4 grey PNG whose pixel data holds `rows` of its rows.
std::string greyPngWithRows(int rows) {
    std::string data;
    for (int i = 0; i < rows; ++i) data += "\0\x40\x40\x40\x40"s;  // no filter, four pixels
    return detail::pngHeader(4, 4, 8) + pngChunk("IDAT", detail::zlibOf(data)) + pngChunk("IEND", "");
}

TEST(ClipboardImage, APngShortOfItsRowsGivesNothing) {
    RgbaImage image;
    const std::string whole = greyPngWithRows(4);
    ASSERT_TRUE(decodePng(whole, image));
    EXPECT_EQ(image.pixels.size(), 64u);
    EXPECT_EQ(pngToDibV5(whole).size(), 124u + 64u);

    const std::string short_ = greyPngWithRows(1);
    EXPECT_FALSE(decodePng(short_, image));
    EXPECT_TRUE(pngToDibV5(short_).empty());
    EXPECT_TRUE(pngToBmpFile(short_).empty());
}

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

uint32_t u32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// The bitmap handed to a Windows-style peer and the bitmap file handed to
// an X program say what they hold: a V5 header of 32-bit BGRA pixels with
// alpha in sRGB, the rows bottom-up.
TEST(ClipboardImage, TheBitmapsHandedOutSayWhatTheyHold) {
    const RgbaImage image{1, 2, {0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0xFF}};
    const std::string dib = rgbaToDibV5(image);
    ASSERT_EQ(dib.size(), 124u + 8u);
    const std::pair<size_t, uint32_t> fields[] = {
        {0, 124}, {4, 1}, {8, 2}, {16, 3}, {20, 8}, {40, 0x00FF0000}, {44, 0x0000FF00}, {48, 0x000000FF},
        {52, 0xFF000000}, {56, 0x73524742}};
    for (const auto& [at, value] : fields) EXPECT_EQ(u32At(dib, at), value) << "at " << at;
    EXPECT_EQ(u32At(dib, 12), 1u | 32u << 16) << "one plane of 32 bits";
    EXPECT_EQ(dib.substr(124), "\x66\x55\x44\xFF\x33\x22\x11\x80"s) << "the bottom row first, in BGRA";

    const std::string png = encodePng(image);
    EXPECT_TRUE(pngToDibV5(png) == dib);
    const std::string bmp = pngToBmpFile(png);
    ASSERT_EQ(bmp.size(), 14u + dib.size());
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32At(bmp, 2), bmp.size());
    EXPECT_EQ(u32At(bmp, 10), 14u + 124u) << "the pixels' offset";
    EXPECT_TRUE(bmp.substr(14) == dib);
}

// Pixels that do not repeat, as a photo's grain: no encoder packs them.
RgbaImage photo(uint32_t width, uint32_t height) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    uint32_t grain = 12345;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        grain = grain * 1664525u + 1013904223u;
        image.pixels[i] = i % 4 == 3 ? 255 : uint8_t(grain >> 24);
    }
    return image;
}

// Past what any small input may decode to, a picture whose bytes carry its
// pixels (a camera's photo, a screenshot of several screens) still passes
// every road both ways.
TEST(ClipboardImage, ALargePictureThatCarriesItsPixelsPassesBothWays) {
    const RgbaImage shot = photo(4100, 4100);
    ASSERT_GT(shot.pixels.size(), kMaxDecodedImageBytes);
    RgbaImage back;
    {
        const std::string dib = rgbaToDibV5(shot);
        ASSERT_FALSE(dib.empty()) << "to a Windows-style peer";
        ASSERT_TRUE(decodeDib(dib, back)) << "from a Windows-style peer";
        EXPECT_TRUE(back.pixels == shot.pixels);
    }
    back = {};
    const std::string png = encodePng(shot);
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(decodePng(png, back));
    EXPECT_TRUE(back.pixels == shot.pixels);
    back = {};
    EXPECT_FALSE(pngToDibV5(png).empty()) << "a local PNG to a Windows-style peer";
    EXPECT_FALSE(pngToBmpFile(png).empty()) << "a peer's PNG to an X program as image/bmp";
    {
        const std::string tiff = encodeTiff(shot);
        ASSERT_FALSE(tiff.empty()) << "to a macOS peer";
        ASSERT_TRUE(decodeTiff(tiff, back)) << "from a macOS peer";
        EXPECT_TRUE(back.pixels == shot.pixels);
    }
}

// A 40-byte bitmap header with its fields as given, the palette it
// announces (`used` entries, 0: all of its depth) and `pixelBytes` zero
// bytes of pixels.
struct DibFields {
    int32_t width = 2;
    int32_t height = 2;
    uint16_t planes = 1;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t used = 2;
    int64_t pixelBytes = -1;  // -1: exactly the rows of an uncompressed one
};

std::string dibOf(const DibFields& f) {
    std::string dib(40, '\0');
    const auto put = [&dib](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) dib[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(0, 40, 4);
    put(4, uint32_t(f.width), 4);
    put(8, uint32_t(f.height), 4);
    put(12, f.planes, 2);
    put(14, f.bits, 2);
    put(16, f.compression, 4);
    put(32, f.used, 4);
    const uint32_t entries = f.used != 0 ? f.used : (f.bits <= 8 ? 1u << f.bits : 0u);
    dib += std::string(size_t(entries) * 4, '\0');
    if (f.compression == 3 || f.compression == 6) {
        for (const uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) {
            if (mask == 0xFF000000u && f.compression != 6) break;
            dib += std::string{char(mask), char(mask >> 8), char(mask >> 16), char(mask >> 24)};
        }
    }
    const uint64_t stride = (uint64_t(f.bits) * uint64_t(std::max(f.width, 0)) + 31) / 32 * 4;
    const int64_t rows = f.pixelBytes >= 0 ? f.pixelBytes : int64_t(stride * uint64_t(std::abs(int64_t(f.height))));
    return dib + std::string(size_t(rows), '\0');
}

// Each header field at the values a reader takes and the first it refuses.
TEST(ClipboardImage, ABitmapHeaderIsTakenOnlyWithinItsFieldsRanges) {
    struct Case {
        const char* what;
        DibFields fields;
        bool decoded;
    };
    const auto with = [](auto change) {
        DibFields f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"a plain 8-bit one", {}, true},
        {"width 1", with([](DibFields& f) { f.width = 1; }), true},
        {"width 0", with([](DibFields& f) { f.width = 0; }), false},
        {"width -1", with([](DibFields& f) { f.width = -1; }), false},
        {"top-down, height -1", with([](DibFields& f) { f.height = -1; }), true},
        {"height 0", with([](DibFields& f) { f.height = 0; }), false},
        {"the lowest height", with([](DibFields& f) { f.height = INT32_MIN; f.pixelBytes = 4; }), false},
        {"no planes", with([](DibFields& f) { f.planes = 0; }), false},
        {"two planes", with([](DibFields& f) { f.planes = 2; }), false},
        {"1 bit", with([](DibFields& f) { f.bits = 1; }), true},
        {"2 bits", with([](DibFields& f) { f.bits = 2; }), false},
        {"4 bits", with([](DibFields& f) { f.bits = 4; }), true},
        {"16 bits", with([](DibFields& f) { f.bits = 16; f.used = 0; }), true},
        {"24 bits", with([](DibFields& f) { f.bits = 24; f.used = 0; }), true},
        {"32 bits", with([](DibFields& f) { f.bits = 32; f.used = 0; }), true},
        {"64 bits", with([](DibFields& f) { f.bits = 64; f.used = 0; }), false},
        {"masks at 32 bits", with([](DibFields& f) { f.bits = 32; f.used = 0; f.compression = 3; }), true},
        {"masks at 24 bits", with([](DibFields& f) { f.bits = 24; f.used = 0; f.compression = 3; }), false},
        {"alpha masks at 32 bits", with([](DibFields& f) { f.bits = 32; f.used = 0; f.compression = 6; }), true},
        {"run-length 8 at 4 bits", with([](DibFields& f) { f.bits = 4; f.compression = 1; f.pixelBytes = 2; }),
         false},
        {"run-length 8, top-down", with([](DibFields& f) { f.height = -2; f.compression = 1; f.pixelBytes = 2; }),
         false},
        {"run-length 4 at 8 bits", with([](DibFields& f) { f.compression = 2; f.pixelBytes = 2; }), false},
        {"run-length 4, top-down",
         with([](DibFields& f) { f.bits = 4; f.height = -2; f.compression = 2; f.pixelBytes = 2; }), false},
        // Run-length data may announce at most 128 pixels a byte.
        {"run-length 8 of 128 pixels a byte",
         with([](DibFields& f) { f.width = 256; f.height = 1; f.compression = 1; f.pixelBytes = 2; }), true},
        {"run-length 8 of more",
         with([](DibFields& f) { f.width = 257; f.height = 1; f.compression = 1; f.pixelBytes = 2; }), false},
        {"run-length 4 of 128 pixels a byte",
         with([](DibFields& f) { f.width = 256; f.height = 1; f.bits = 4; f.compression = 2; f.pixelBytes = 2; }),
         true},
        {"run-length 4 of more",
         with([](DibFields& f) { f.width = 257; f.height = 1; f.bits = 4; f.compression = 2; f.pixelBytes = 2; }),
         false},
        {"a palette of one entry", with([](DibFields& f) { f.used = 1; }), true},
        {"a JPEG inside", with([](DibFields& f) { f.compression = 4; }), false},
        {"a JPEG inside at 32 bits", with([](DibFields& f) { f.bits = 32; f.used = 0; f.compression = 4; }), false},
        {"a PNG inside", with([](DibFields& f) { f.compression = 5; }), false},
        {"the whole palette", with([](DibFields& f) { f.bits = 1; f.used = 2; }), true},
        {"one entry past the palette", with([](DibFields& f) { f.bits = 1; f.used = 3; }), false},
        {"a byte short of its rows", with([](DibFields& f) { f.pixelBytes = 7; }), false},
        {"its rows and a byte more", with([](DibFields& f) { f.pixelBytes = 9; }), true},
    };
    // The header's own size: 40 is the smallest, a larger one (a V4 or V5
    // header) moves the palette, one past the data is no header.
    const auto withHeaderSize = [](uint32_t size, std::string dib) {
        for (int i = 0; i < 4; ++i) dib[size_t(i)] = char((size >> (8 * i)) & 0xFF);
        return dib;
    };
    RgbaImage sized;
    EXPECT_FALSE(decodeDib(withHeaderSize(39, dibOf({})), sized)) << "a header of 39 bytes";
    EXPECT_FALSE(decodeDib(withHeaderSize(0, dibOf({})), sized)) << "a header of 0 bytes";
    EXPECT_TRUE(decodeDib(withHeaderSize(40, dibOf({})), sized));
    const std::string plain = dibOf({});
    EXPECT_TRUE(decodeDib(withHeaderSize(48, plain.substr(0, 40) + std::string(8, '\0') + plain.substr(40)), sized))
        << "a longer header and the palette after it";
    EXPECT_FALSE(decodeDib(withHeaderSize(uint32_t(plain.size() + 1), plain), sized)) << "a header past the data";
    // The palette is where the header says, of as many entries as it says.
    const auto paletted = [](uint32_t used, char firstIndex) {
        DibFields fields;
        fields.used = used;
        std::string dib = dibOf(fields);
        dib[40 + 2] = '\x42';  // entry 0 is red 0x42
        dib[40 + (used ? used : 256) * 4] = firstIndex;
        return dib;
    };
    RgbaImage colours;
    ASSERT_TRUE(decodeDib(paletted(0, 0), colours)) << "8 bits, the whole palette implied";
    EXPECT_EQ(colours.pixels[2 * 4], 0x42) << "the bottom row's first pixel";
    ASSERT_TRUE(decodeDib(paletted(1, 0), colours));
    EXPECT_EQ(colours.pixels[2 * 4], 0x42);
    EXPECT_FALSE(decodeDib(paletted(1, 1), colours)) << "an index past a palette of one";
    for (const Case& c : cases) {
        RgbaImage image;
        EXPECT_EQ(decodeDib(dibOf(c.fields), image), c.decoded) << c.what;
        if (c.decoded) {
            EXPECT_EQ(image.width, uint32_t(c.fields.width)) << c.what;
            EXPECT_EQ(image.height, uint32_t(std::abs(c.fields.height))) << c.what;
        }
    }
}

// A 1 x 1 bitmap of `bits` whose header of `headerSize` bytes (or, for a
// 40-byte one, what follows it) holds the four masks.
std::string maskedDib(uint16_t bits, uint32_t compression, uint32_t headerSize, std::array<uint32_t, 4> masks,
                      uint32_t pixel) {
    DibFields fields;
    fields.width = 1;
    fields.height = 1;
    fields.bits = bits;
    fields.used = 0;
    fields.pixelBytes = 0;
    std::string dib = dibOf(fields).substr(0, 40);
    const auto putAt = [&dib](size_t at, uint32_t value) {
        if (dib.size() < at + 4) dib.resize(at + 4, '\0');
        for (int i = 0; i < 4; ++i) dib[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    putAt(0, headerSize);
    putAt(16, compression);
    const size_t maskBytes = headerSize > 40 ? std::min<size_t>(headerSize - 40, 16) : (compression == 6 ? 16 : 12);
    for (size_t i = 0; i * 4 < maskBytes; ++i) putAt(40 + i * 4, masks[i]);
    if (headerSize > 40) dib.resize(headerSize, '\0');
    putAt(dib.size(), pixel);
    return dib;
}

// The header's length: its own size, the masks after a 40-byte one and the
// palette, all within the bytes given; 0 where they do not fit.
TEST(ClipboardImage, BitmapHeaderLengthCountsOnlyWhatTheBytesHold) {
    const auto header = [](DibFields fields, size_t size, uint32_t headerSize = 40) {
        std::string dib = dibOf(fields);
        for (int i = 0; i < 4; ++i) dib[i] = char((headerSize >> (8 * i)) & 0xFF);
        dib.resize(size, '\0');
        return dib;
    };
    const DibFields trueColour{.bits = 24, .used = 0, .pixelBytes = 0};
    struct Case {
        const char* what;
        std::string dib;
        size_t size;
        size_t length;
    };
    const std::vector<Case> cases = {
        {"40 bytes, no palette", header(trueColour, 40), 40, 40},
        {"39 bytes", header(trueColour, 40), 39, 0},
        {"39 bytes at hand", header(trueColour, 39), 40, 0},
        {"header size 39", header(trueColour, 40, 39), 40, 0},
        {"header size 41 of 41 bytes", header(trueColour, 41, 41), 41, 41},
        {"header size past the bytes", header(trueColour, 41, 41), 40, 0},
        {"three masks", header({.bits = 32, .compression = 3, .used = 0, .pixelBytes = 0}, 52), 52, 52},
        {"three masks cut short", header({.bits = 32, .compression = 3, .used = 0, .pixelBytes = 0}, 51), 51, 0},
        {"four masks", header({.bits = 32, .compression = 6, .used = 0, .pixelBytes = 0}, 56), 56, 56},
        {"two palette entries", header({.bits = 8, .used = 2, .pixelBytes = 0}, 48), 48, 48},
        {"the whole 8-bit palette", header({.bits = 8, .used = 0, .pixelBytes = 0}, 1064), 1064, 1064},
        {"palette cut short", header({.bits = 8, .used = 0, .pixelBytes = 0}, 1063), 1063, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dibHeaderLength(c.size, c.dib), c.length);
    }
}

// Masks that split the pixel into channels, read from where the header
// says; others refuse the bitmap.
TEST(ClipboardImage, BitmapMasksAreTakenOnlyWhenTheySplitThePixel) {
    constexpr uint32_t R = 0x00FF0000, G = 0x0000FF00, B = 0x000000FF, A = 0xFF000000;
    struct Case {
        const char* what;
        std::string dib;
        std::optional<std::array<int, 4>> rgba;
    };
    const Case cases[] = {
        {"masks after a 40-byte header", maskedDib(32, 3, 40, {R, G, B, 0}, 0x80112233), std::array{0x11, 0x22, 0x33, 255}},
        {"alpha masks after a 40-byte header", maskedDib(32, 6, 40, {R, G, B, A}, 0x80112233),
         std::array{0x11, 0x22, 0x33, 0x80}},
        {"red and green overlapping", maskedDib(32, 3, 40, {0x00FFFF00, 0x0000FF00, B, 0}, 0), std::nullopt},
        {"red and blue overlapping", maskedDib(32, 3, 40, {0x000000F0, G, B, 0}, 0), std::nullopt},
        {"green and blue overlapping", maskedDib(32, 3, 40, {R, 0x0000FFFF, B, 0}, 0), std::nullopt},
        {"alpha overlapping red", maskedDib(32, 6, 40, {R, G, B, 0x00FF0000}, 0), std::nullopt},
        {"alpha in pieces", maskedDib(32, 6, 40, {R, G, B, 0xA0000000}, 0), std::nullopt},
        {"16-bit masks of 5-6-5", maskedDib(16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}, 0xF800), std::array{255, 0, 0, 255}},
        {"16-bit masks past 16 bits", maskedDib(16, 3, 40, {0x1F0000, 0x07E0, 0x001F, 0}, 0), std::nullopt},
        {"16-bit masks a bit past 16 bits", maskedDib(16, 3, 40, {0x1F000, 0x07E0, 0x001F, 0}, 0), std::nullopt},
        // A header of 52 bytes holds three masks, one of 56 the alpha one too.
        {"three masks in a 52-byte header", maskedDib(32, 3, 52, {R, G, B, A}, 0x80112233),
         std::array{0x11, 0x22, 0x33, 255}},
        {"four masks in a 56-byte header", maskedDib(32, 3, 56, {R, G, B, A}, 0x80112233),
         std::array{0x11, 0x22, 0x33, 0x80}},
        // Each channel's mask with a gap, alone.
        {"a red mask with a gap", maskedDib(32, 3, 40, {0x00F70000, G, B, 0}, 0), std::nullopt},
        {"a green mask with a gap", maskedDib(32, 3, 40, {R, 0x0000F700, B, 0}, 0), std::nullopt},
        {"a blue mask with a gap", maskedDib(32, 3, 40, {R, G, 0x000000F7, 0}, 0), std::nullopt},
        {"an alpha mask with a gap", maskedDib(32, 6, 40, {R, G, B, 0xF7000000}, 0), std::nullopt},
        {"a 44-byte header too short for its masks", maskedDib(32, 3, 44, {R, G, B, 0}, 0), std::nullopt},
        {"a 48-byte header too short for its masks", maskedDib(32, 3, 48, {R, G, B, 0}, B), std::nullopt},
        {"a 51-byte header a byte short of its masks", maskedDib(32, 3, 51, {R, G, B, 0}, 0), std::nullopt},
        {"a 52-byte header too short for an alpha mask", maskedDib(32, 6, 52, {R, G, B, A}, 0), std::nullopt},
        {"a 55-byte header a byte short of an alpha mask", maskedDib(32, 6, 55, {R, G, B, A}, 0), std::nullopt},
        // Plain 32-bit pixels: alpha only from a V4 header (108 bytes) on.
        {"plain pixels of a 56-byte header", maskedDib(32, 0, 56, {R, G, B, A}, 0x80112233),
         std::array{0x11, 0x22, 0x33, 255}},
        {"plain pixels of a header a byte short of V4", maskedDib(32, 0, 107, {R, G, B, A}, 0x80112233),
         std::array{0x11, 0x22, 0x33, 255}},
        {"plain pixels of a V4 header", maskedDib(32, 0, 108, {R, G, B, A}, 0x80112233),
         std::array{0x11, 0x22, 0x33, 0x80}},
    };
    for (const Case& c : cases) {
        RgbaImage image;
        const bool decoded = decodeDib(c.dib, image);
        ASSERT_EQ(decoded, c.rgba.has_value()) << c.what;
        if (!decoded) continue;
        ASSERT_EQ(image.pixels.size(), 4u) << c.what;
        EXPECT_EQ((std::array<int, 4>{image.pixels[0], image.pixels[1], image.pixels[2], image.pixels[3]}), *c.rgba)
            << c.what;
    }
}

// Run-length pixels of a 4 x 2 bitmap whose palette entry i is red i: runs,
// line and bitmap ends, jumps and literal runs, each cut short once. The
// rows are read bottom-up; pixels no code reaches keep entry 0.
TEST(ClipboardImage, RunLengthCodesPlaceTheirPixels) {
    using Rows = std::vector<std::vector<int>>;  // top row first
    struct Case {
        const char* what;
        uint32_t compression;  // 1: 8 bits a pixel, 2: 4 bits
        std::string codes;
        std::optional<Rows> rows;
    };
    const Case cases[] = {
        {"runs and a line end", 1, "\x02\x01\x00\x00\x03\x02"s, Rows{{2, 2, 2, 0}, {1, 1, 0, 0}}},
        {"the bitmap's end stops", 1, "\x01\x03\x00\x01\x04\x02"s, Rows{{0, 0, 0, 0}, {3, 0, 0, 0}}},
        {"a jump", 1, "\x00\x02\x02\x01\x01\x03"s, Rows{{0, 0, 3, 0}, {0, 0, 0, 0}}},
        {"a jump cut short", 1, "\x00\x02\x02"s, std::nullopt},
        {"a jump that ends the data", 1, "\x01\x01\x00\x02\x01\x01"s, Rows{{0, 0, 0, 0}, {1, 0, 0, 0}}},
        {"a literal run and its pad byte", 1, "\x00\x03\x01\x02\x03\x00\x01\x01"s, Rows{{0, 0, 0, 0}, {1, 2, 3, 1}}},
        {"a literal run cut short", 1, "\x00\x03\x01\x02"s, std::nullopt},
        {"a literal run that ends the data", 1, "\x00\x03\x01\x02\x03"s, Rows{{0, 0, 0, 0}, {1, 2, 3, 0}}},
        {"a literal run of nibbles cut short", 2, "\x00\x03\x12"s, std::nullopt},
        {"a lone byte after the codes", 1, "\x01\x01\x02"s, Rows{{0, 0, 0, 0}, {1, 0, 0, 0}}},
        {"an index past the palette", 1, "\x01\x05"s, std::nullopt},
        {"the palette's last index", 1, "\x01\x04"s, Rows{{0, 0, 0, 0}, {4, 0, 0, 0}}},
        {"a run past the row's end", 1, "\x06\x01"s, Rows{{0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"nibbles alternate", 2, "\x03\x12"s, Rows{{0, 0, 0, 0}, {1, 2, 1, 0}}},
        {"a literal run of nibbles", 2, "\x00\x03\x12\x30\x01\x40"s, Rows{{0, 0, 0, 0}, {1, 2, 3, 4}}},
        {"an odd literal run padded to a word", 2, "\x00\x05\x12\x34\x50\x00\x00\x00\x02\x11"s,
         Rows{{1, 1, 0, 0}, {1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DibFields fields;
        fields.width = 4;
        fields.bits = c.compression == 1 ? 8 : 4;
        fields.compression = c.compression;
        fields.used = 5;
        fields.pixelBytes = 0;
        std::string dib = dibOf(fields);
        for (uint32_t i = 0; i < fields.used; ++i) dib[40 + i * 4 + 2] = char(i);
        // A byte beyond the data that no code may read.
        const std::string bytes = dib + c.codes + "\x03";
        RgbaImage image;
        const bool decoded = decodeDib(std::string_view(bytes).substr(0, bytes.size() - 1), image);
        ASSERT_EQ(decoded, c.rows.has_value());
        if (!decoded) continue;
        ASSERT_EQ(image.pixels.size(), 4u * 2 * 4);
        Rows rows(2, std::vector<int>(4));
        for (size_t y = 0; y < 2; ++y) {
            for (size_t x = 0; x < 4; ++x) rows[y][x] = image.pixels[(y * 4 + x) * 4];
        }
        EXPECT_EQ(rows, *c.rows);
    }
}

// A bitmap file as X programs offer it: the file header's size and pixel
// offset must agree with the bytes, and the pixels may not start inside
// the bitmap header or its palette (2 entries here: 54 + 8 bytes).
TEST(ClipboardImage, ABitmapFileIsTakenOnlyWhenItsFileHeaderAgreesWithItsBytes) {
    const std::string dib = dibOf({});
    const auto bmpFile = [&dib](uint32_t size, uint32_t pixelOffset, char second = 'M') {
        std::string file = std::string{'B', second} + std::string(12, '\0') + dib;
        for (int i = 0; i < 4; ++i) {
            file[2 + i] = char((size >> (8 * i)) & 0xFF);
            file[10 + i] = char((pixelOffset >> (8 * i)) & 0xFF);
        }
        return file;
    };
    const auto total = uint32_t(14 + dib.size());
    const struct {
        const char* what;
        std::string bytes;
        bool taken;
    } cases[] = {
        {"pixels right after the palette", bmpFile(total, 62), true},
        {"pixels starting inside the palette", bmpFile(total, 61), false},
        {"pixels starting at the end", bmpFile(total, total), false},
        {"pixels starting past the end", bmpFile(total, total + 1), false},
        {"a size a byte short", bmpFile(total - 1, 62), false},
        {"a size a byte long", bmpFile(total + 1, 62), false},
        {"another signature", bmpFile(total, 62, 'A'), false},
        {"the file header alone", bmpFile(total, 62).substr(0, 14), false},
    };
    for (const auto& c : cases) EXPECT_EQ(imageToPng(c.bytes, "image/bmp").empty(), !c.taken) << c.what;
}

// Uncompressed pixels of each depth: indices packed from a byte's high
// bits, the rows bottom-up unless the height is negative, 16-bit pixels of
// 5 bits a channel scaled to the nearest byte, 24-bit ones in B, G, R.
TEST(ClipboardImage, UncompressedBitmapPixelsLandWhereTheirRowsSay) {
    using Pixel = std::array<int, 4>;
    const auto entry = [](int i) { return Pixel{0x10 + i, 0x20 + i, 0x30 + i, 255}; };
    struct Case {
        const char* what;
        uint16_t bits;
        int32_t height;
        std::string rows;              // as stored, the first row first, each padded to 4 bytes
        std::vector<Pixel> topDown;    // 3 x |height| pixels, the top row first
    };
    const std::string pad3(3, '\0');
    const Case cases[] = {
        {"1 bit, bottom-up", 1, 2, "\xA0"s + pad3 + "\x40"s + pad3,
         {entry(0), entry(1), entry(0), entry(1), entry(0), entry(1)}},
        {"1 bit, top-down", 1, -2, "\xA0"s + pad3 + "\x40"s + pad3,
         {entry(1), entry(0), entry(1), entry(0), entry(1), entry(0)}},
        {"4 bits", 4, 1, "\x12\x30\x00\x00"s, {entry(1), entry(2), entry(3)}},
        {"8 bits, bottom-up", 8, 2, "\x01\x02\x03\x00\x03\x00\x01\x00"s,
         {entry(3), entry(0), entry(1), entry(1), entry(2), entry(3)}},
        {"16 bits of 5-5-5", 16, 1, "\x00\x7C\x00\x02\x10\x42\x00\x00"s,
         {Pixel{255, 0, 0, 255}, Pixel{0, 132, 0, 255}, Pixel{132, 132, 132, 255}}},
        {"24 bits", 24, 1, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x00\x00"s,
         {Pixel{3, 2, 1, 255}, Pixel{6, 5, 4, 255}, Pixel{9, 8, 7, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DibFields fields;
        fields.width = 3;
        fields.height = c.height;
        fields.bits = c.bits;
        fields.used = c.bits == 1 ? 2 : c.bits <= 8 ? 4 : 0;
        fields.pixelBytes = 0;
        std::string dib = dibOf(fields);
        for (int i = 0; i < int(fields.used); ++i) {
            const Pixel colour = entry(i);
            dib[40 + i * 4] = char(colour[2]);
            dib[40 + i * 4 + 1] = char(colour[1]);
            dib[40 + i * 4 + 2] = char(colour[0]);
        }
        RgbaImage image;
        ASSERT_TRUE(decodeDib(dib + c.rows, image));
        ASSERT_EQ(image.pixels.size(), c.topDown.size() * 4);
        std::vector<Pixel> got;
        for (size_t at = 0; at < image.pixels.size(); at += 4) {
            got.push_back({image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]});
        }
        EXPECT_EQ(got, c.topDown);
    }
}

// An image whose pixels are not its width by its height is no image to
// any encoder.
TEST(ClipboardImage, EncodersRefuseAnImageWhosePixelsDoNotFitItsSize) {
    const struct {
        const char* what;
        RgbaImage image;
    } cases[] = {
        {"no width", RgbaImage{0, 2, {}}},
        {"no height", RgbaImage{2, 0, {}}},
        {"a pixel short", RgbaImage{2, 2, std::vector<uint8_t>(12)}},
        {"a pixel more", RgbaImage{2, 2, std::vector<uint8_t>(20)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodePng(c.image), "") << c.what;
        EXPECT_EQ(encodeTiff(c.image), "") << c.what;
        EXPECT_EQ(rgbaToDibV5(c.image), "") << c.what;
    }
    EXPECT_NE(encodePng(RgbaImage{2, 2, std::vector<uint8_t>(16)}), "") << "the same image of the right pixels";
}

// A TIFF's translucent pixels come back with their own colour: the reader's
// premultiplied channels are divided by alpha to the nearest value, and a
// fully transparent pixel is black.
TEST(ClipboardImage, TranslucentTiffPixelsComeBackWithTheirColour) {
    const RgbaImage translucent{4, 1, {2, 2, 2, 128, 3, 3, 3, 200, 4, 4, 4, 64, 9, 9, 9, 0}};
    RgbaImage back;
    ASSERT_TRUE(decodeTiff(encodeTiff(translucent), back));
    EXPECT_EQ(back.pixels, (std::vector<uint8_t>{2, 2, 2, 128, 3, 3, 3, 200, 4, 4, 4, 64, 0, 0, 0, 0}));
}

// Only the three image types become PNG; a PNG is passed on as it is.
TEST(ClipboardImage, OnlyImageTypesBecomePng) {
    const std::string png = encodePng(screenshot(2, 2));
    const std::string tiff = encodeTiff(screenshot(2, 2));
    EXPECT_EQ(imageToPng(png, "image/png"), png);
    EXPECT_EQ(imageToPng(tiff, "image/tiff"), png);
    EXPECT_EQ(imageToPng(png, "image/gif"), "");
    EXPECT_EQ(imageToPng(tiff, "image/bmp"), "");
}

}  // namespace
}  // namespace client_core::clipboard
