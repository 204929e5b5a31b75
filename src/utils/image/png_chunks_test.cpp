/*
 * Checks the chunk filter and the pixel size on PNGs assembled in memory. bigEndian32 and chunk
 * build the input, while chunkTypes reads the result back with a parser of its own rather than the
 * code under test. Each test runs a table of cases and names a failing one by its text. The
 * pictures need not be decodable, since the code under test looks only at frames and one header
 * byte.
 */
#include "utils/image/png_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace utils::image {
namespace {

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

std::string bigEndian32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A chunk framed as in a file; its CRC is four zero bytes (nothing here
// judges it), and `announced` may lie about the data's length.
std::string chunk(const std::string& type, const std::string& data, int64_t announced = -1) {
    // The signed 64-bit parameter lets a test announce 0xffffffff, the largest length, without it
    // being taken for the -1 that stands for the true size.
    return bigEndian32(uint32_t(announced < 0 ? data.size() : announced)) + type + data + std::string(4, '\0');
}

// The chunk types of `png` in order, read back from their frames.
std::vector<std::string> chunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Fewer than 12 bytes cannot hold a frame, so the walk ends there; a length that runs past the
    // end stops it too.
    for (size_t at = kSignature.size(); at + 12 <= png.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.data() + at);
        const size_t length = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | size_t(b[3]);
        types.push_back(png.substr(at + 4, 4));
        at += 12 + length;
    }
    return types;
}

TEST(PngChunks, OnlyCriticalChunksAndTheFirstOfEachPixelChunkAreKept) {
    const std::string ihdr = chunk("IHDR", std::string(13, '\1'));
    const std::string idat = chunk("IDAT", "pixels");
    const std::string iend = chunk("IEND", "");
    struct Case {
        const char* what;
        std::string middle;  // between the header and the data
        std::vector<std::string> kept;
    };
    // For unknown types the case of the first letter alone decides, hence ABCD against abCD; tRNs
    // shows that all four letters must match for a pixel chunk.
    const Case cases[] = {
        {"nothing else", "", {"IHDR", "IDAT", "IEND"}},
        {"text and time dropped", chunk("tEXt", "a\0b") + chunk("zTXt", "zz") + chunk("iTXt", "i") + chunk("tIME", "t"),
         {"IHDR", "IDAT", "IEND"}},
        {"each pixel chunk kept once",
         chunk("tRNS", "1") + chunk("gAMA", "2") + chunk("cHRM", "3") + chunk("sRGB", "4") + chunk("iCCP", "5") +
             chunk("sBIT", "6") + chunk("pHYs", "7"),
         {"IHDR", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "pHYs", "IDAT", "IEND"}},
        {"repeats of pixel chunks dropped",
         chunk("tRNS", "1") + chunk("tRNS", "2") + chunk("gAMA", "3") + chunk("pHYs", "4") + chunk("gAMA", "5") +
             chunk("pHYs", "6") + chunk("sBIT", "7") + chunk("sBIT", "8"),
         {"IHDR", "tRNS", "gAMA", "pHYs", "sBIT", "IDAT", "IEND"}},
        {"a palette and an unknown critical chunk kept", chunk("PLTE", "rgb") + chunk("ABCD", "x"),
         {"IHDR", "PLTE", "ABCD", "IDAT", "IEND"}},
        {"an unknown ancillary chunk dropped", chunk("abCD", "x") + chunk("tRNs", "x"), {"IHDR", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        const std::string kept = pngWithoutMetadata(kSignature + ihdr + c.middle + idat + iend);
        EXPECT_EQ(kept.substr(0, 8), kSignature) << c.what;
        EXPECT_EQ(chunkTypes(kept), c.kept) << c.what;
    }
    // The kept chunks are whole, the first of a repeated kind with its data.
    EXPECT_EQ(pngWithoutMetadata(kSignature + ihdr + chunk("gAMA", "first") + chunk("gAMA", "second") + idat + iend),
              kSignature + ihdr + chunk("gAMA", "first") + idat + iend);
}

TEST(PngChunks, AChunkLongerThanTheBytesLeftEmptiesTheResultAndTheEndEndsIt) {
    const std::string head = kSignature + chunk("IHDR", std::string(13, '\1'));
    const std::string idat = chunk("IDAT", "pixels");
    const std::string iend = chunk("IEND", "");
    struct Case {
        const char* what;
        std::string png;
        std::string kept;
    };
    // In the one-byte cases the last chunk holds 6 data bytes, so 18 bytes are left and 18 - 12 =
    // 6: a length of 6 passes and 7 empties the result, even for a chunk that would be dropped
    // anyway. The 11 stray digits are one short of a frame and are copied as they stand, while the
    // 12 bytes of an empty tEXt count as a chunk and go.
    const Case cases[] = {
        {"a last chunk exactly as long as the bytes left", head + idat, head + idat},
        {"a last chunk one byte longer", head + chunk("IDAT", "pixels", 7), ""},
        {"a dropped chunk one byte longer", head + chunk("tEXt", "pixels", 7), ""},
        {"a chunk announcing 2 GB", head + chunk("tEXt", "date", 2046820389) + idat + iend, ""},
        {"the largest announced length", head + chunk("tEXt", "", 0xffffffffu) + iend, ""},
        {"bytes after the end dropped", head + idat + iend + chunk("tEXt", "after") + "junk", head + idat + iend},
        {"bytes short of a frame after the last chunk stay", head + idat + "12345678901", head + idat + "12345678901"},
        {"a frame's worth after the last chunk is read as a chunk", head + idat + chunk("tEXt", ""), head + idat},
        {"shorter than a signature", std::string("\x89PN", 3), std::string("\x89PN", 3)},
        {"a signature alone", kSignature, kSignature},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pngWithoutMetadata(c.png), c.kept) << c.what;
    }
}

TEST(PngChunks, SixteenBitPicturesTakeEightBytesAPixel) {
    // The depth lands at offset 24: 8 bytes of signature, 4 of length, 4 of type, then 4 each of
    // width and height. The colour type follows at 25.
    const auto withDepth = [](char depth, char colourType) {
        return kSignature + chunk("IHDR", bigEndian32(4) + bigEndian32(4) + depth + colourType + std::string(3, '\0'));
    };
    struct Case {
        const char* what;
        std::string png;
        int bytes;
    };
    // Cutting to 25 bytes keeps offset 24 as the last byte; cutting to 24 loses it and gives the
    // fallback of 4. Colour type 16 shows that the neighbouring byte is not the one read.
    const Case cases[] = {
        {"16 bits, RGBA", withDepth(16, 6), 8},
        {"16 bits, grey", withDepth(16, 0), 8},
        {"8 bits", withDepth(8, 6), 4},
        {"1 bit", withDepth(1, 0), 4},
        {"colour type 16 at 8 bits", withDepth(8, 16), 4},
        {"cut just after the depth", withDepth(16, 6).substr(0, 25), 8},
        {"cut just before the depth", withDepth(16, 6).substr(0, 24), 4},
        {"nothing", "", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pngDecodedBytesPerPixel(c.png), c.bytes) << c.what;
    }
}

}  // namespace
}  // namespace utils::image
