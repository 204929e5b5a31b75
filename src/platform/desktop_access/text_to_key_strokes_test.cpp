#include "platform/desktop_access/text_to_key_strokes.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/desktop_access/virtual_key_table.h"

namespace platform::detail {
namespace {

using Strokes = std::vector<KeyStroke>;

Strokes tap(std::uint32_t key) { return {{key, true}, {key, false}}; }

Strokes join(std::initializer_list<Strokes> parts) {
    Strokes all;
    for (const Strokes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Strokes kUnicodePrefix = join({{{0x11, true}, {0x10, true}}, tap(0x55), {{0x10, false}, {0x11, false}}});

// A US-like layout: lower-case letters and digits plain, upper case with Shift.
std::optional<LayoutKey> usLetters(char32_t c) {
    if (c >= U'a' && c <= U'z') return LayoutKey{std::uint32_t(c - U'a' + 0x41), false};
    if (c >= U'A' && c <= U'Z') return LayoutKey{std::uint32_t(c - U'A' + 0x41), true};
    if (c >= U'0' && c <= U'9') return LayoutKey{std::uint32_t(c), false};
    return std::nullopt;
}

TEST(TextToKeyStrokes, TranslatesTextByLayoutAndUnicodeEntry) {
    struct Case {
        const char* name;
        std::string text;
        bool withLayout;
        Strokes expected;
    };
    const Case cases[] = {
        {"empty", "", true, {}},
        {"e acute through the Unicode entry", "\xC3\xA9", false,
         join({kUnicodePrefix, tap(0x45), tap(0x39), tap(0x0D)})},
        {"ascii typed as keys", "ls", true, join({tap(0x4C), tap(0x53)})},
        {"upper case holds Shift", "A", true, join({{{0x10, true}}, tap(0x41), {{0x10, false}}})},
        {"character outside the layout", "l\xE2\x82\xAC", true,
         join({tap(0x4C), kUnicodePrefix, tap(0x32), tap(0x30), tap(0x41), tap(0x43), tap(0x0D)})},
        {"ascii without a layout", "1", false, join({kUnicodePrefix, tap(0x33), tap(0x31), tap(0x0D)})},
        {"tab and CR LF", "\t\r\n", true, join({tap(0x09), tap(0x0D), tap(0x0D)})},
        {"supplementary plane", "\xF0\x9F\x98\x80", true,
         join({kUnicodePrefix, tap(0x31), tap(0x46), tap(0x36), tap(0x30), tap(0x30), tap(0x0D)})},
        {"a single hex digit", "\x01", true, join({kUnicodePrefix, tap(0x31), tap(0x0D)})},
        {"largest code point", "\xF4\x8F\xBF\xBF", true,
         join({kUnicodePrefix, tap(0x31), tap(0x30), tap(0x46), tap(0x46), tap(0x46), tap(0x46), tap(0x0D)})},
    };
    for (const Case& c : cases) {
        Strokes strokes{{1, true}};
        EXPECT_TRUE(textToKeyStrokes(c.text, strokes, c.withLayout ? KeyLayoutLookup(usLetters) : KeyLayoutLookup()))
            << c.name;
        EXPECT_EQ(strokes, c.expected) << c.name;
    }
}

TEST(TextToKeyStrokes, UsLayoutPunctuationKeys) {
    // Each punctuation key with its plain and its shifted character.
    const std::tuple<char32_t, char32_t, std::uint32_t> keys[] = {
        {U'`', U'~', 0xC0}, {U'-', U'_', 0xBD},  {U'=', U'+', 0xBB}, {U'[', U'{', 0xDB},
        {U']', U'}', 0xDD}, {U'\\', U'|', 0xDC}, {U';', U':', 0xBA}, {U'\'', U'"', 0xDE},
        {U',', U'<', 0xBC}, {U'.', U'>', 0xBE},  {U'/', U'?', 0xBF}};
    for (const auto& [plain, shifted, virtualKey] : keys) {
        for (const auto& [c, shift] : {std::pair{plain, false}, std::pair{shifted, true}}) {
            const auto key = usLayoutKey(c);
            ASSERT_TRUE(key.has_value()) << std::uint32_t(c);
            EXPECT_EQ(key->virtualKey, virtualKey) << std::uint32_t(c);
            EXPECT_EQ(key->shift, shift) << std::uint32_t(c);
        }
    }
}

TEST(TextToKeyStrokes, RefusesNulAndInvalidUtf8WithoutStrokes) {
    for (const std::string& text : {std::string("a\0b", 3), std::string("\xC3"), std::string("\xED\xA0\x80")}) {
        Strokes strokes{{1, true}};
        EXPECT_FALSE(textToKeyStrokes(text, strokes, usLetters));
        EXPECT_TRUE(strokes.empty());
    }
}

TEST(VirtualKeyTable, EvdevCodes) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0x41, 30}, {0x10, 42}, {0xA0, 42}, {0xE2, 86}, {0x30, 11},
                                                           {0x6C, 0},  {0xFF, 0},  {0, 0},     {-1, 0}};
    for (const auto& [virtualKey, evdev] : cases) EXPECT_EQ(evdevCodeForVirtualKey(virtualKey), evdev) << virtualKey;
    EXPECT_EQ(kVirtualKeyTable.back().virtualKey, 0xE2u);
    for (std::size_t i = 1; i < kVirtualKeyTable.size(); ++i) {
        EXPECT_LT(kVirtualKeyTable[i - 1].virtualKey, kVirtualKeyTable[i].virtualKey) << i;
    }
}

TEST(TextToKeyStrokes, UsLayoutKeys) {
    const std::pair<char32_t, std::optional<LayoutKey>> cases[] = {
        {U'q', LayoutKey{0x51, false}}, {U'Q', LayoutKey{0x51, true}},  {U'7', LayoutKey{0x37, false}},
        {U'(', LayoutKey{0x39, true}},  {U' ', LayoutKey{0x20, false}}, {U'~', LayoutKey{0xC0, true}},
        {U'"', LayoutKey{0xDE, true}},  {U'/', LayoutKey{0xBF, false}}, {U'\u00e9', std::nullopt},
        {U'\t', std::nullopt},
        // Both ends of the letter and digit runs and of the shifted digits; U+0121
        // shares its low byte with "!" but is no key.
        {U'a', LayoutKey{0x41, false}}, {U'z', LayoutKey{0x5A, false}}, {U'A', LayoutKey{0x41, true}},
        {U'Z', LayoutKey{0x5A, true}},  {U'0', LayoutKey{0x30, false}}, {U'9', LayoutKey{0x39, false}},
        {U')', LayoutKey{0x30, true}},  {U'!', LayoutKey{0x31, true}},  {U'\x7F', std::nullopt},
        {U'\u0080', std::nullopt},      {U'\u0121', std::nullopt}};
    for (const auto& [c, expected] : cases) {
        const auto key = usLayoutKey(c);
        ASSERT_EQ(key.has_value(), expected.has_value()) << std::uint32_t(c);
        if (key) {
            EXPECT_EQ(key->virtualKey, expected->virtualKey) << std::uint32_t(c);
            EXPECT_EQ(key->shift, expected->shift) << std::uint32_t(c);
        }
    }
}

}  // namespace
}  // namespace platform::detail
