#include "media/tile_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <zlib.h>

#include "wire_protocol.h"

namespace zodizazuvov::media {
namespace {

Picture noise(int width, int height, std::uint32_t seed) {
    Picture p;
    p.resize(width, height);
    std::mt19937 random(seed);
    for (auto& byte : p.pixels) byte = static_cast<std::uint8_t>(random());
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 0;  // X of BGRX
    return p;
}

void fill(Picture& p, const Rect& r, std::uint32_t colour) {
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) std::memcpy(p.row(y) + x * 4, &colour, 4);
    }
}

// A changed area without width or height adds nothing to a union of them.
TEST(TileCodec, ARectWithoutWidthOrHeightIsEmptyAndAddsNothingToAUnion) {
    const Rect other{20, 20, 4, 4};
    const struct {
        Rect rect;
        bool empty;
    } cases[] = {{{5, 5, 0, 10}, true}, {{5, 5, 10, 0}, true}, {{5, 5, -1, 10}, true}, {{5, 5, 1, 1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.width << "x" << c.rect.height);
        EXPECT_EQ(c.rect.empty(), c.empty);
        const Rect united = c.rect.united(other);
        EXPECT_EQ(united.x, c.empty ? 20 : 5);
        EXPECT_EQ(united.y, c.empty ? 20 : 5);
        EXPECT_EQ(united.width, c.empty ? 4 : 19);
        EXPECT_EQ(united.height, c.empty ? 4 : 19);
    }
}

// Sizes that are and are not multiples of the tile side, with both methods.
TEST(TileCodec, ChangesArriveExactlyAndOnlyChangedTilesTravel) {
    struct Case {
        int width, height, level;
    };
    for (const auto& c : {Case{700, 300, 1}, Case{65, 63, 0}, Case{1, 1, 1}, Case{130, 200, 6}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TileEncoder encoder;
        TileDecoder decoder;
        Picture picture = noise(c.width, c.height, 7);
        auto first = encoder.encode(picture, false, c.level);
        EXPECT_TRUE(first.key) << "no reference yet";
        encoder.commit(picture);
        Rect damaged;
        EXPECT_FALSE(decoder.hasPicture());
        ASSERT_EQ(decoder.decode(first.bitstream, &damaged), TileDecoder::Result::kOk);
        EXPECT_TRUE(decoder.hasPicture());
        EXPECT_EQ(decoder.picture().pixels, picture.pixels);
        EXPECT_EQ(damaged.width, c.width);

        const Rect change{c.width / 2, c.height / 2, std::min(10, c.width - c.width / 2), 1};
        fill(picture, change, 0x00ff00);
        auto second = encoder.encode(picture, false, c.level);
        EXPECT_FALSE(second.key);
        EXPECT_EQ(second.tiles, 1);
        encoder.commit(picture);
        ASSERT_EQ(decoder.decode(second.bitstream, &damaged), TileDecoder::Result::kOk);
        EXPECT_EQ(decoder.picture().pixels, picture.pixels);
        EXPECT_LE(damaged.width, kTileSide);
        EXPECT_EQ(encoder.encode(picture, false, c.level).tiles, 0);
    }
}

// With a changed area, tiles outside it are taken as they are; changes
// inside it still arrive exactly, also across a tile border.
TEST(TileCodec, OnlyTilesTouchingTheChangedAreaAreCompared) {
    TileEncoder encoder;
    TileDecoder decoder;
    Picture picture = noise(300, 200, 3);
    ASSERT_EQ(decoder.decode(encoder.encode(picture, true, 1).bitstream, nullptr), TileDecoder::Result::kOk);
    encoder.commit(picture);
    struct Case {
        Rect change;
        Rect within;
        int tiles;
    };
    std::uint32_t colour = 0;
    for (const auto& c : {Case{{60, 60, 10, 10}, {60, 60, 10, 10}, 4},  // four tiles meet there
                          Case{{0, 0, 1, 1}, {0, 0, 300, 200}, 1},
                          Case{{290, 130, 10, 10}, {280, 120, 20, 20}, 1},
                          // The area ends one pixel into the next tile on both sides.
                          Case{{64, 64, 1, 1}, {60, 60, 5, 5}, 1},
                          // Areas reaching past the picture's edges are cut to it.
                          Case{{0, 0, 1, 1}, {-100, -100, 150, 150}, 1},
                          Case{{299, 199, 1, 1}, {-100, -100, 500, 400}, 1},
                          Case{{256, 192, 44, 8}, {250, 150, 400, 400}, 1}}) {
        SCOPED_TRACE(colour);
        fill(picture, c.change, 0x123456 + colour++);
        const auto out = encoder.encode(picture, false, 1, &c.within);
        EXPECT_EQ(out.tiles, c.tiles);
        encoder.commit(picture);
        ASSERT_EQ(decoder.decode(out.bitstream, nullptr), TileDecoder::Result::kOk);
        EXPECT_EQ(decoder.picture().pixels, picture.pixels);
    }
    // A change outside the area is not looked for; an empty area finds nothing.
    fill(picture, {200, 10, 5, 5}, 0xabcdef);
    const Rect elsewhere{0, 128, 64, 64};
    EXPECT_EQ(encoder.encode(picture, false, 1, &elsewhere).tiles, 0);
    const Rect none;
    EXPECT_EQ(encoder.encode(picture, false, 1, &none).tiles, 0);
    // Committed, so that no earlier area is compared again.
    encoder.commit(picture);
    const Rect emptyOnTheChange{200, 10, 0, 0};
    EXPECT_EQ(encoder.encode(picture, false, 1, &emptyOnTheChange).tiles, 0);
    const Rect beyondTheRightEdge{400, 0, 64, 64};
    EXPECT_EQ(encoder.encode(picture, false, 1, &beyondTheRightEdge).tiles, 0);
}

// A frame that was encoded but not sent leaves the reference alone, so the
// next frame still carries the change.
TEST(TileCodec, AnUncommittedFrameLeavesTheReference) {
    TileEncoder encoder;
    TileDecoder decoder;
    Picture picture = noise(256, 256, 3);
    ASSERT_EQ(decoder.decode(encoder.encode(picture, true, 1).bitstream, nullptr), TileDecoder::Result::kOk);
    encoder.commit(picture);
    fill(picture, {0, 0, 40, 40}, 0x112233);
    encoder.encode(picture, false, 1);  // dropped
    const auto next = encoder.encode(picture, false, 1);
    EXPECT_EQ(next.tiles, 1);
    ASSERT_EQ(decoder.decode(next.bitstream, nullptr), TileDecoder::Result::kOk);
    EXPECT_EQ(decoder.picture().pixels, picture.pixels);
}

// The next frame may name another changed area: what the dropped frame
// carried still travels; after a dropped key frame the next is a key frame.
TEST(TileCodec, ADroppedFramesTilesTravelOutsideTheNextChangedAreaToo) {
    TileEncoder encoder;
    TileDecoder decoder;
    Picture picture = noise(256, 256, 4);
    encoder.encode(picture, true, 1);  // dropped key frame
    const auto key = encoder.encode(picture, false, 1);
    EXPECT_TRUE(key.key);
    ASSERT_EQ(decoder.decode(key.bitstream, nullptr), TileDecoder::Result::kOk);
    encoder.commit(picture);
    fill(picture, {0, 0, 40, 40}, 0x445566);
    const Rect first{0, 0, 40, 40};
    encoder.encode(picture, false, 1, &first);  // dropped
    fill(picture, {200, 200, 20, 20}, 0x778899);
    const Rect second{200, 200, 20, 20};
    const auto next = encoder.encode(picture, false, 1, &second);
    EXPECT_EQ(next.tiles, 2);
    ASSERT_EQ(decoder.decode(next.bitstream, nullptr), TileDecoder::Result::kOk);
    encoder.commit(picture);
    EXPECT_EQ(decoder.picture().pixels, picture.pixels);
    EXPECT_EQ(encoder.encode(picture, false, 1).tiles, 0);
}

// Committed by swapping, the picture sent becomes the reference and the
// caller gets the one sent before it back, to bring up to date and encode.
TEST(TileCodec, ACommitBySwapHandsBackThePictureSentBefore) {
    TileEncoder encoder;
    TileDecoder decoder;
    Picture picture = noise(200, 130, 5);
    const Picture first = picture;
    ASSERT_EQ(decoder.decode(encoder.encode(picture, false, 1).bitstream, nullptr), TileDecoder::Result::kOk);
    encoder.commitBySwap(picture);
    EXPECT_EQ(picture.width, 0) << "no reference before the first commit";
    picture = first;
    fill(picture, {120, 70, 20, 20}, 0x0000ff);
    const Picture second = picture;
    const Rect area{120, 70, 20, 20};  // across a tile border
    const auto delta = encoder.encode(picture, false, 1, &area);
    EXPECT_EQ(delta.tiles, 2);
    ASSERT_EQ(decoder.decode(delta.bitstream, nullptr), TileDecoder::Result::kOk);
    EXPECT_EQ(decoder.picture().pixels, second.pixels);
    encoder.commitBySwap(picture);
    EXPECT_EQ(picture.pixels, first.pixels);
    // Brought up to date and changed again: compared against the second.
    picture = second;
    fill(picture, {0, 0, 1, 1}, 0x00ff00);
    const auto third = encoder.encode(picture, false, 1);
    EXPECT_EQ(third.tiles, 1);
    ASSERT_EQ(decoder.decode(third.bitstream, nullptr), TileDecoder::Result::kOk);
    EXPECT_EQ(decoder.picture().pixels, picture.pixels);
}

// A tile is sent as one colour only when every pixel has it: a single
// other pixel in its last row, or in its last column, keeps its pixels,
// whichever of its three colour bytes differs.
TEST(TileCodec, ATileOfOneColourButForOnePixelArrivesExactly) {
    for (const std::uint32_t oddColour : {0x336698u, 0x336799u, 0x346699u}) {
        for (const auto& odd :
             {std::pair{5, 63}, std::pair{63, 30}, std::pair{129, 69}, std::pair{7, 1}, std::pair{70, 65}}) {
            SCOPED_TRACE(std::to_string(odd.first) + "," + std::to_string(odd.second) + " colour " +
                         std::to_string(oddColour));
            Picture picture;
            picture.resize(130, 70);
            fill(picture, {0, 0, 130, 70}, 0x336699);
            fill(picture, {odd.first, odd.second, 1, 1}, oddColour);
            TileEncoder encoder;
            TileDecoder decoder;
            ASSERT_EQ(decoder.decode(encoder.encode(picture, true, 1).bitstream, nullptr), TileDecoder::Result::kOk);
            EXPECT_EQ(decoder.picture().pixels, picture.pixels);
        }
    }
}

TEST(TileCodec, DamagedBitstreamsAreRejected) {
    TileEncoder encoder;
    Picture picture = noise(200, 100, 9);
    const std::string key = encoder.encode(picture, true, 1).bitstream;
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string s = key;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* name;
        std::string bitstream;
        TileDecoder::Result expected;
    };
    const Case cases[] = {
        {"empty", "", TileDecoder::Result::kMalformed},
        {"cut in a tile", key.substr(0, key.size() - 5), TileDecoder::Result::kMalformed},
        {"trailing bytes", key + "x", TileDecoder::Result::kMalformed},
        {"zero width", patched(0, std::string(4, '\0')), TileDecoder::Result::kMalformed},
        {"huge width", patched(0, "\xff\xff\x00\x00"), TileDecoder::Result::kMalformed},
        {"more tiles than the frame has", patched(9, "\xff\x00\x00\x00"), TileDecoder::Result::kMalformed},
        {"tile column outside", patched(13, "\x63\x00"), TileDecoder::Result::kMalformed},
        {"unknown method", patched(17, "\x07"), TileDecoder::Result::kMalformed},
        {"delta before any key frame", patched(8, std::string(1, '\0')), TileDecoder::Result::kNeedKeyFrame},
        {"only the key bit makes a key frame", patched(8, std::string(1, '\x02')), TileDecoder::Result::kNeedKeyFrame},
        {"other bits beside the key bit", patched(8, std::string(1, '\x03')), TileDecoder::Result::kOk},
        {"header without its tile count", key.substr(0, 9), TileDecoder::Result::kMalformed},
        {"header cut in the tile count", key.substr(0, 12), TileDecoder::Result::kMalformed},
        {"zero height", patched(4, std::string(4, '\0')), TileDecoder::Result::kMalformed},
        // With no tiles the count cannot give a side of 0 away.
        {"zero width and no tiles", std::string("\0\0\0\0\x40\0\0\0\x01\0\0\0\0", 13), TileDecoder::Result::kMalformed},
        {"zero height and no tiles", std::string("\x40\0\0\0\0\0\0\0\x01\0\0\0\0", 13), TileDecoder::Result::kMalformed},
        {"no tiles", std::string("\x40\0\0\0\x40\0\0\0\x01\0\0\0\0", 13), TileDecoder::Result::kOk},
    };
    for (const auto& c : cases) {
        TileDecoder decoder;
        EXPECT_EQ(decoder.decode(c.bitstream, nullptr), c.expected) << c.name;
    }
    // A deflated tile whose stream inflates to more than one tile.
    std::vector<std::uint8_t> zeros(64 * 64 * 4 * 8, 1);
    uLongf packedSize = compressBound(zeros.size());
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, zeros.data(), zeros.size(), 9), Z_OK);
    packed.resize(packedSize);
    std::string bomb;
    wire::appendU32(bomb, 64);
    wire::appendU32(bomb, 64);
    bomb.push_back(1);
    wire::appendU32(bomb, 1);
    bomb.append(std::string("\0\0\0\0\x02", 5));
    wire::appendU32(bomb, static_cast<std::uint32_t>(packed.size()));
    bomb += packed;
    TileDecoder decoder;
    EXPECT_EQ(decoder.decode(bomb, nullptr), TileDecoder::Result::kMalformed);
}

// Each tile goes by the cheapest method that carries it exactly: one colour
// (whatever its pixels' unused byte), deflated where that shrinks it at a
// level from 1 on (levels above 9 deflate at 9), raw pixels otherwise.
TEST(TileCodec, EachTileTravelsByTheMethodItsPixelsAndLevelCallFor) {
    Picture gradient;
    gradient.resize(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) fill(gradient, {x, y, 1, 1}, static_cast<std::uint32_t>(x * 4 + (y << 8)));
    }
    Picture oneColour;
    oneColour.resize(64, 64);
    fill(oneColour, {0, 0, 64, 64}, 0x00445566);
    fill(oneColour, {10, 40, 1, 1}, 0xff445566);  // differs in the unused byte only
    Picture markedFirst;  // the same, with the unused byte set in the tile's first pixel
    markedFirst.resize(64, 64);
    fill(markedFirst, {0, 0, 64, 64}, 0x00445566);
    fill(markedFirst, {0, 0, 1, 1}, 0xff445566);
    Picture random = noise(64, 64, 11);  // every byte random, the unused ones too
    std::mt19937 bytes(12);
    for (std::size_t i = 3; i < random.pixels.size(); i += 4) random.pixels[i] = static_cast<std::uint8_t>(bytes());
    struct Case {
        const char* name;
        Picture picture;
        int level;
        char method;
        std::size_t length;  // 0: smaller than a raw tile
    };
    const Case cases[] = {
        {"level 0 sends raw pixels", gradient, 0, '\1', 64 * 64 * 4},
        {"level 1 deflates", gradient, 1, '\2', 0},
        {"level 12 deflates as 9 does", gradient, 12, '\2', 0},
        {"noise does not shrink", random, 6, '\1', 64 * 64 * 4},
        {"one colour but for the unused byte", oneColour, 1, '\0', 4},
        {"one colour but for the first pixel's unused byte", markedFirst, 1, '\0', 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileEncoder encoder;
        const std::string bitstream = encoder.encode(c.picture, true, c.level).bitstream;
        ASSERT_GE(bitstream.size(), 22u);
        EXPECT_EQ(bitstream[17], c.method);
        wire::Reader lengthField(std::string_view(bitstream).substr(18, 4));
        const std::size_t length = *lengthField.u32();
        if (c.length) {
            EXPECT_EQ(length, c.length);
        } else {
            EXPECT_LT(length, 64u * 64 * 4);
        }
        EXPECT_EQ(bitstream.size(), 22 + length);
        TileDecoder decoder;
        ASSERT_EQ(decoder.decode(bitstream, nullptr), TileDecoder::Result::kOk);
        if (c.method != '\0') {
            EXPECT_TRUE(decoder.picture().pixels == c.picture.pixels);
        }
    }
    // A level asked for after another one is the level used.
    TileEncoder fast, strong, switched;
    const std::string atOne = fast.encode(gradient, true, 1).bitstream;
    const std::string atNine = strong.encode(gradient, true, 9).bitstream;
    ASSERT_NE(atOne, atNine);
    EXPECT_EQ(switched.encode(gradient, true, 1).bitstream, atOne);
    EXPECT_EQ(switched.encode(gradient, true, 9).bitstream, atNine);
}

// Hand-made key frames of one 64 x 64 tile, to reach each check alone.
TEST(TileCodec, TileCountsPlacesAndSolidColoursStopAtTheirEnds) {
    struct Tile {
        std::uint16_t column;
        std::uint16_t row;
        std::string data;
        char method = '\0';  // solid
    };
    auto keyFrame = [](std::initializer_list<Tile> tiles) {
        std::string s;
        wire::appendU32(s, 64);
        wire::appendU32(s, 64);
        s.push_back(1);
        wire::appendU32(s, static_cast<std::uint32_t>(tiles.size()));
        for (const Tile& tile : tiles) {
            s.append({static_cast<char>(tile.column), '\0', static_cast<char>(tile.row), '\0', tile.method});
            wire::appendU32(s, static_cast<std::uint32_t>(tile.data.size()));
            s += tile.data;
        }
        return s;
    };
    const std::string red("\x00\x00\xff\x00", 4);
    const std::string rawTile(64 * 64 * 4, '\x7f');
    auto deflated = [](const std::string& bytes) {
        uLongf size = compressBound(bytes.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  bytes.size(), 9);
        packed.resize(size);
        return packed;
    };
    struct Case {
        const char* name;
        std::string bitstream;
        TileDecoder::Result expected;
    };
    const Case cases[] = {
        {"one tile", keyFrame({{0, 0, red}}), TileDecoder::Result::kOk},
        {"one tile more than the frame has", keyFrame({{0, 0, red}, {0, 0, red}}), TileDecoder::Result::kMalformed},
        {"column one past the last", keyFrame({{1, 0, red}}), TileDecoder::Result::kMalformed},
        {"row one past the last", keyFrame({{0, 1, red}}), TileDecoder::Result::kMalformed},
        {"solid colour of 3 bytes", keyFrame({{0, 0, red.substr(0, 3)}}), TileDecoder::Result::kMalformed},
        {"solid colour of 5 bytes", keyFrame({{0, 0, red + "x"}}), TileDecoder::Result::kMalformed},
        {"raw tile", keyFrame({{0, 0, rawTile, '\1'}}), TileDecoder::Result::kOk},
        {"raw tile one byte short", keyFrame({{0, 0, rawTile.substr(1), '\1'}}), TileDecoder::Result::kMalformed},
        {"raw tile one byte long", keyFrame({{0, 0, rawTile + "x", '\1'}}), TileDecoder::Result::kMalformed},
        {"deflated tile", keyFrame({{0, 0, deflated(rawTile), '\2'}}), TileDecoder::Result::kOk},
        {"deflated tile one byte short", keyFrame({{0, 0, deflated(rawTile.substr(1)), '\2'}}),
         TileDecoder::Result::kMalformed},
        {"deflated tile one byte long", keyFrame({{0, 0, deflated(rawTile + "x"), '\2'}}),
         TileDecoder::Result::kMalformed},
    };
    for (const auto& c : cases) {
        TileDecoder decoder;
        EXPECT_EQ(decoder.decode(c.bitstream, nullptr), c.expected) << c.name;
    }
}

// A delta frame applies to a picture of its own size only; a key frame of
// another size replaces the picture.
TEST(TileCodec, OnlyAKeyFrameChangesThePicturesSize) {
    TileEncoder encoder;
    const Picture picture = noise(200, 100, 6);
    const std::string key = encoder.encode(picture, true, 1).bitstream;
    struct Case {
        int width;
        int height;
        TileDecoder::Result expected;
    };
    for (const Case& c : {Case{200, 100, TileDecoder::Result::kOk}, Case{199, 100, TileDecoder::Result::kNeedKeyFrame},
                          Case{201, 100, TileDecoder::Result::kNeedKeyFrame},
                          Case{200, 99, TileDecoder::Result::kNeedKeyFrame},
                          Case{200, 101, TileDecoder::Result::kNeedKeyFrame}}) {
        SCOPED_TRACE(::testing::Message() << "delta " << c.width << "x" << c.height);
        TileDecoder decoder;
        ASSERT_EQ(decoder.decode(key, nullptr), TileDecoder::Result::kOk);
        EXPECT_EQ(decoder.decode(TileEncoder::unchanged(c.width, c.height), nullptr), c.expected);
        EXPECT_EQ(decoder.picture().width, 200);
        EXPECT_EQ(decoder.picture().height, 100);
        EXPECT_TRUE(decoder.picture().pixels == picture.pixels);
    }
    for (const auto& [width, height] : {std::pair{200, 60}, std::pair{150, 100}}) {
        SCOPED_TRACE(::testing::Message() << "key " << width << "x" << height);
        // An encoder whose reference has another size sends a key frame.
        TileEncoder resized;
        resized.encode(picture, true, 1);
        resized.commit(picture);
        EXPECT_TRUE(resized.encode(noise(width, height, 8), false, 1).key);
        TileDecoder decoder;
        ASSERT_EQ(decoder.decode(key, nullptr), TileDecoder::Result::kOk);
        TileEncoder other;
        const Picture smaller = noise(width, height, 8);
        ASSERT_EQ(decoder.decode(other.encode(smaller, true, 1).bitstream, nullptr), TileDecoder::Result::kOk);
        EXPECT_EQ(decoder.picture().width, width);
        EXPECT_EQ(decoder.picture().height, height);
        EXPECT_TRUE(decoder.picture().pixels == smaller.pixels);
    }
}

// A key frame may be 8192 pixels on either side; one more on either side is
// refused, whatever the tiles that follow.
TEST(TileCodec, FrameSidesStopAt8192) {
    struct Case {
        int width;
        int height;
        TileDecoder::Result expected;
    };
    for (const Case& c : {Case{8192, 1, TileDecoder::Result::kOk}, Case{8193, 1, TileDecoder::Result::kMalformed},
                          Case{1, 8192, TileDecoder::Result::kOk}, Case{1, 8193, TileDecoder::Result::kMalformed}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        TileEncoder encoder;
        const Picture picture = noise(c.width, c.height, 3);
        const std::string key = encoder.encode(picture, true, 1).bitstream;
        TileDecoder decoder;
        ASSERT_EQ(decoder.decode(key, nullptr), c.expected);
        if (c.expected == TileDecoder::Result::kOk) { EXPECT_TRUE(decoder.picture().pixels == picture.pixels); }
    }
}

}  // namespace
}  // namespace zodizazuvov::media
