#include "client_core/clipboard/model/clipboard_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace client_core::clipboard {
namespace {

using namespace std::string_literals;

TEST(ClipboardText, LineEndsChangeOnlyAtCrLfPairs) {
    struct Case {
        std::string text;
        std::string lf;    // crlfToLf
        std::string crlf;  // lfToCrlf
    };
    const Case cases[] = {
        {"a\r\nb", "a\nb", "a\r\nb"},
        {"\r\nb", "\nb", "\r\nb"},
        {"a\nb", "a\nb", "a\r\nb"},
        {"\n", "\n", "\r\n"},
        {"a\r", "a\r", "a\r"},
        {"\r", "\r", "\r"},
        {"a\rb", "a\rb", "a\rb"},
        {"\r\r\n", "\r\n", "\r\r\n"},
        {"\n\r\n\n", "\n\n\n", "\r\n\r\n\r\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crlfToLf(c.text), c.lf) << testing::PrintToString(c.text);
        EXPECT_EQ(lfToCrlf(c.text), c.crlf) << testing::PrintToString(c.text);
    }
    // A view ending in a CR whose next byte, past the view, is an LF.
    EXPECT_EQ(crlfToLf(std::string_view("a\r\n", 2)), "a\r");
    EXPECT_EQ(stripNulAndCrlf("a\r\n\0\0"s), "a\n\0"s) << "one NUL only";
    EXPECT_EQ(stripNulAndCrlf("a\r\n"), "a\n");
    EXPECT_EQ(stripNulAndCrlf(""), "");
}

TEST(ClipboardText, Utf16EndsAtTheFirstNulOnlyWhenAsked) {
    struct Case {
        const char* what;
        std::string bytes;
        bool stopAtNul;
        std::string utf8;
    };
    const Case cases[] = {
        {"stops at NUL", "a\0\0\0b\0"s, true, "a"},
        {"keeps NUL", "a\0\0\0b\0"s, false, "a\0b"s},
        {"a high byte", "\xE9\x00"s, true, "\xC3\xA9"},
        {"a unit above 0xFF", "\xAC\x20"s, true, "\xE2\x82\xAC"},
        {"a surrogate pair", "\x3D\xD8\x00\xDE"s, true, "\xF0\x9F\x98\x80"},
        {"odd length", "a\0b"s, false, ""},
        {"a lone low surrogate", "\x00\xDC"s, false, ""},
        {"CR LF", "\r\0\n\0"s, true, "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16LeToUtf8(c.bytes, c.stopAtNul), c.utf8) << c.what;
    }
    EXPECT_EQ(utf8ToUtf16LeWithNul("\xE2\x82\xAC"), "\xAC\x20\0\0"s);
    EXPECT_EQ(utf8ToUtf16LeWithNul(""), "\0\0"s);
    EXPECT_EQ(utf8ToUtf16LeWithNul("\xC3"), "");
}

TEST(ClipboardText, Latin1TakesCodePointsUpTo255) {
    struct Case {
        std::string utf8;
        std::optional<std::string> latin1;  // none: refused
    };
    const Case cases[] = {
        {"A", "A"},
        {"\xC2\x80", "\x80"},
        {"\xC3\xBF", "\xFF"},
        {"\xC4\x80", std::nullopt},
        {"a\xE2\x82\xAC", std::nullopt},
        {"\xC3", std::nullopt},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(utf8ToLatin1(c.utf8, out), c.latin1.has_value()) << testing::PrintToString(c.utf8);
        if (c.latin1) {
            EXPECT_EQ(out, *c.latin1);
            EXPECT_EQ(latin1ToUtf8(out), c.utf8);
        }
    }
}

}  // namespace
}  // namespace client_core::clipboard
