/*
 * Checks the text helpers through their public functions, mostly with tables of inputs and
 * expected results, and each test builds its own data. The edge cases carry most of the weight:
 * empty input, views that end before their text does, characters just outside a range, and sizes
 * right at a limit. Failed conversions are checked for an emptied output as well as for the
 * returned false. The last test runs narrow and wide forms side by side, so a change to one of
 * them alone shows up.
 */
#include "utils/string/string_utils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace us = utils::string;
using Parts = std::vector<std::string>;

TEST(StringUtilsTest, TrimsOnlyTheFourBlanks) {
    EXPECT_EQ(us::trimCopy(" \t\r\n "), "");
    // Vertical tab and form feed stay, and they also shield the spaces behind them from being
    // trimmed.
    EXPECT_EQ(us::trimCopy("\v x \f"), "\v x \f");
    EXPECT_EQ(us::trimLeftCopy("  a b  "), "a b  ");
    EXPECT_EQ(us::trimRightCopy("  a b  "), "  a b");
    EXPECT_EQ(us::trimRightCopy(" \t "), "");
    EXPECT_EQ(us::trimLeftCopy(" \t "), "");
    // A view into longer text ends where the view ends.
    EXPECT_EQ(us::trimLeftCopy(std::string_view("  x", 1)), "");
    EXPECT_EQ(us::trimRightCopy(std::string_view("x  ", 1)), "x");
    // The given set replaces the default blanks and does not add to them, so the line end stays
    // while the space goes.
    EXPECT_EQ(us::trimCopy(" line\r\n", " \t"), "line\r\n");
    EXPECT_EQ(us::trimCopy("xxyxx", "x"), "y");
    // An empty set must not fall back to the default blanks.
    EXPECT_EQ(us::trimCopy(" a ", ""), " a ");
    EXPECT_EQ(us::trimCopy(std::wstring_view(L"\t w \n")), L"w");
    EXPECT_EQ(us::trimRightCopy(std::wstring_view(L"ab--"), std::wstring_view(L"-")), L"ab");
}

// The rows cover an empty text, an empty separator, touching cuts, cuts at both ends, and a
// separator longer than the text. In the row with "aaa" and "aa" the first cut takes two letters,
// and the single one left is too short for another.
TEST(StringUtilsTest, SplitsByTable) {
    struct Case {
        const char* text;
        const char* separator;
        us::SplitMode mode;
        Parts expected;
    };
    const Case cases[] = {
        {"", ",", us::SplitMode::KeepEmpty, {}},
        {"", ",", us::SplitMode::SkipEmpty, {}},
        {"a,b", "", us::SplitMode::SkipEmpty, {"a,b"}},
        {"a,,b", ",", us::SplitMode::SkipEmpty, {"a", "b"}},
        {"a,,b", ",", us::SplitMode::KeepEmpty, {"a", "", "b"}},
        {",a,", ",", us::SplitMode::SkipEmpty, {"a"}},
        {",a,", ",", us::SplitMode::KeepEmpty, {"", "a", ""}},
        {"ab", "abc", us::SplitMode::SkipEmpty, {"ab"}},
        {"aaa", "aa", us::SplitMode::KeepEmpty, {"", "a"}},
        {"k=v;;x", ";;", us::SplitMode::KeepEmpty, {"k=v", "x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(us::split(c.text, c.separator, c.mode), c.expected) << c.text << " / " << c.separator;
    }
    // The comma and the space after it are two cuts with an empty part between them, which
    // SkipEmpty drops.
    EXPECT_EQ(us::splitAny("a, b;c", ",; ", us::SplitMode::SkipEmpty), (Parts{"a", "b", "c"}));
    EXPECT_EQ(us::splitAny("a,;b", ",;", us::SplitMode::KeepEmpty), (Parts{"a", "", "b"}));
    EXPECT_EQ(us::splitAny("a,b", "", us::SplitMode::KeepEmpty), (Parts{"a,b"}));
    // An empty text gives no parts even with KeepEmpty, not a single empty one.
    EXPECT_EQ(us::splitAny("", ",", us::SplitMode::KeepEmpty), Parts{});
    EXPECT_EQ(us::split(std::wstring_view(L"x|y"), std::wstring_view(L"|")),
              (std::vector<std::wstring>{L"x", L"y"}));
}

TEST(StringUtilsTest, JoinsAndReplaces) {
    // The braces alone would fit both vector types; the narrow separator picks the overload.
    EXPECT_EQ(us::join({}, ","), "");
    EXPECT_EQ(us::join({"a"}, ","), "a");
    EXPECT_EQ(us::join({"a", "", "b"}, ", "), "a, , b");
    // The new text contains the pattern itself. If inserted text were searched again, this would
    // not end.
    EXPECT_EQ(us::replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(us::replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(us::replaceAll("a-b-c", "-", ""), "abc");
    EXPECT_EQ(us::replaceAll(std::wstring_view(L"aXa"), std::wstring_view(L"X"), std::wstring_view(L"yy")),
              L"ayya");
}

TEST(StringUtilsTest, CaseHelpersFoldAsciiOnly) {
    // The last two bytes are a capital letter outside ASCII in UTF-8, and they must come through
    // unchanged.
    EXPECT_EQ(us::toLowerCopy("AbC-\xC3\x89"), "abc-\xC3\x89");
    EXPECT_EQ(us::toUpperCopy("abc1"), "ABC1");
    EXPECT_TRUE(us::equalsIgnoreCase("Hello", "hELLO"));
    EXPECT_FALSE(us::equalsIgnoreCase("Hell", "hello"));
    EXPECT_FALSE(us::equalsIgnoreCase("hello", "Hell"));
    // The ends of the letters, and the characters just outside them.
    EXPECT_EQ(us::toLowerCopy("AZ@[az"), "az@[az");
    EXPECT_EQ(us::toUpperCopy("az`{AZ"), "AZ`{AZ");
    // These pairs differ by 0x20, just as the two cases of a letter do. A fold that flips that bit
    // without a range check would call them equal.
    EXPECT_FALSE(us::equalsIgnoreCase("@[", "`{"));
    // The two cases of an accented letter count as different, since folding covers ASCII letters
    // only.
    EXPECT_FALSE(us::equalsIgnoreCase(std::wstring_view(L"\u00E9"), std::wstring_view(L"\u00C9")));
    // The needle at either end of the text, as all of it, and one byte too long.
    const struct {
        const char* text;
        const char* needle;
        bool found;
        bool starts;
        bool ends;
    } searches[] = {
        {"Some TEXT here", "text", true, false, false}, {"TEXT here", "text", true, true, false},
        {"Some TEXT", "text", true, false, true},       {"TEXT", "text", true, true, true},
        {"TEX", "text", false, false, false},           {"Some TEX", "text", false, false, false},
        {"", "", true, true, true},
    };
    // Each row goes through all three searches, so a match at the start or end is also checked as
    // a plain match.
    for (const auto& c : searches) {
        EXPECT_EQ(us::containsIgnoreCase(c.text, c.needle), c.found) << c.text;
        EXPECT_EQ(us::startsWithIgnoreCase(c.text, c.needle), c.starts) << c.text;
        EXPECT_EQ(us::endsWithIgnoreCase(c.text, c.needle), c.ends) << c.text;
    }
    EXPECT_TRUE(us::containsIgnoreCase(std::wstring_view(L"some TEXT"), std::wstring_view(L"text")));
    EXPECT_TRUE(us::startsWithIgnoreCase("HTTP/1.1", "http"));
    EXPECT_TRUE(us::endsWithIgnoreCase("file.SLOG", ".slog"));
    // The suffix is longer than the text, where an unchecked subtraction of the sizes would wrap
    // around.
    EXPECT_FALSE(us::endsWithIgnoreCase("g", "slog"));
    // An empty needle or prefix matches any text.
    EXPECT_TRUE(us::contains("abc", ""));
    EXPECT_TRUE(us::startsWith("abc", ""));
    EXPECT_FALSE(us::startsWith("ab", "abc"));
    EXPECT_TRUE(us::endsWith(std::wstring_view(L"abc"), std::wstring_view(L"bc")));
}

TEST(StringUtilsTest, UrlDecodeKeepsMalformedEscapes) {
    // Both sides are std::string, so the row for "%00" can hold a NUL byte with its length. The
    // "%252B" row checks that decoding runs once: its result still looks like an escape.
    const std::pair<std::string, std::string> cases[] = {
        {"%41", "A"},   {"a+b", "a b"},   {"x%4", "x%4"}, {"%zz", "%zz"},
        {"%2B", "+"},   {"%252B", "%2B"}, {"%", "%"},     {"%0a%0A", "\n\n"},
        {"%00", std::string(1, '\0')},
        // Each end of the three ranges of hex digits, and the characters just past them.
        {"%9f%Fa", "\x9f\xfa"}, {"%/0", "%/0"}, {"%0:", "%0:"}, {"%`1", "%`1"}, {"%1g", "%1g"},
        {"%@1", "%@1"}, {"%1G", "%1G"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(us::urlDecode(input), expected) << input;
    // An escape cut by the end of a view is not completed from the text beyond it.
    EXPECT_EQ(us::urlDecode(std::string_view("%41", 2)), "%4");
    // The view ends behind the '4', so the escape has one digit and is kept, although a '1'
    // follows in the literal.
    EXPECT_EQ(us::urlDecode(std::string_view("x%41", 3)), "x%4");
}

TEST(StringUtilsTest, HexSizeAndSecretMask) {
    EXPECT_EQ(us::toHex(std::vector<uint8_t>{0x00, 0xAB, 0xFF}), "00abff");
    // A null pointer gives an empty text whatever the length says.
    EXPECT_EQ(us::toHex(nullptr, 3), "");
    const uint8_t one = 0x5A;
    EXPECT_EQ(us::toHex(&one, 0), "");
    EXPECT_EQ(us::toHex(&one, 1), "5a");

    EXPECT_EQ(us::formatByteSize(512, 2), "512 B");
    // Sizes below 1024 are whole bytes, so the five decimals asked for do not appear.
    EXPECT_EQ(us::formatByteSize(1023, 5), "1023 B");
    EXPECT_EQ(us::formatByteSize(1024, 0), "1 KB");
    EXPECT_EQ(us::formatByteSize(1536, 2), "1.50 KB");
    // One byte short of a megabyte is 1023.999 KB. That is below 1024, so the unit stays KB, and
    // only the printing rounds it up.
    EXPECT_EQ(us::formatByteSize(1048575, 2), "1024.00 KB");
    // A precision of 12 is held to 9 decimals, and the negative one in the next check to none.
    EXPECT_EQ(us::formatByteSize(1024, 12), "1.000000000 KB");
    EXPECT_EQ(us::formatByteSize(1024, -3), "1 KB");
    // TB is the last unit, so the number keeps growing instead of moving to another one.
    EXPECT_EQ(us::formatByteSize(uint64_t(2048) << 40, 0), "2048 TB");
    EXPECT_EQ(us::formatByteSize(uint64_t(1) << 20, 0), "1 MB");
    EXPECT_EQ(us::formatByteSize(uint64_t(1) << 40, 0), "1 TB");

    EXPECT_EQ(us::maskSecretForLog(""), "<empty>");
    EXPECT_EQ(us::maskSecretForLog("12345678"), "len=8");
    EXPECT_EQ(us::maskSecretForLog("abcdXefgh"), "len=9");
    // Sixteen bytes is the longest secret hidden whole. The next check has 17 and shows four bytes
    // from each end.
    EXPECT_EQ(us::maskSecretForLog("0123456789abcdef"), "len=16");
    EXPECT_EQ(us::maskSecretForLog("abcd123456789efgh"), "len=17, prefix=abcd, suffix=efgh");
}

TEST(StringUtilsTest, NaturalOrder) {
    EXPECT_TRUE(us::naturalLess(L"file9", L"file10"));
    EXPECT_FALSE(us::naturalLess(L"file10", L"file9"));
    // Both numbers are 1, so nothing decides until the end, where the shorter name goes first.
    EXPECT_TRUE(us::naturalLess(L"a1", L"a01"));
    EXPECT_TRUE(us::naturalLess(L"a", L"a1"));
    // At the first position one name has a digit and the other a letter, and the name with the
    // digit goes first.
    EXPECT_TRUE(us::naturalLess(L"1a", L"a"));
    // Neither name is less in either direction, so the two are equivalent to a sort and not
    // ordered by case.
    EXPECT_FALSE(us::naturalLess(L"File", L"file"));
    EXPECT_FALSE(us::naturalLess(L"file", L"File"));
    // A name must not be less than itself, which std::sort requires of its comparison.
    EXPECT_FALSE(us::naturalLess(L"", L""));
    EXPECT_TRUE(us::naturalLess(L"", L"x"));
    EXPECT_FALSE(us::naturalLess(L"x", L""));
    // Leading zeros do not count, so the long run is just 2. Without dropping them, its length
    // would make it the larger number.
    EXPECT_TRUE(us::naturalLess(L"x00000000000000000000002", L"x3"));

    std::vector<std::wstring> names{L"img12.png", L"IMG2.png", L"img1.png", L"img10.png"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return us::naturalLess(a, b); });
    // The numbers 1, 2, 10, 12 decide the order, and the capitals of the second name do not move
    // it.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"img1.png", L"IMG2.png", L"img10.png", L"img12.png"}));
}

TEST(StringUtilsTest, Utf8Validity) {
    // The texts are std::string so that the row with a NUL inside keeps all three bytes; a plain
    // pointer would end at the NUL.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"\xC0\x80", false},              // overlong NUL
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\x80", false},                  // stray continuation byte
        {"\xF8\x88\x80\x80\x80", false},  // five-byte form
        {"\xE4\xB8", false},              // cut off
    };
    // The bytes are printed as hex on failure, because most of these texts are not valid UTF-8 and
    // could not be read in the log.
    for (const auto& [text, valid] : cases) EXPECT_EQ(us::isValidUtf8(text), valid) << us::toHex(
        reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(StringUtilsTest, Utf8WideRoundTripAndFailures) {
    const std::string text = "ab\xC3\xA9\xF0\x9F\x98\x80";
    std::wstring wide;
    ASSERT_TRUE(us::utf8ToWide(text, wide));
    // The two bytes C3 A9 become 0xE9 and the last four become 0x1F600. Each code point takes one
    // wchar_t, so this needs a wchar_t of more than 16 bits, as on Linux.
    EXPECT_EQ(wide, (std::wstring{L'a', L'b', wchar_t(0xE9), wchar_t(0x1F600)}));
    EXPECT_EQ(us::wideToUtf8(wide), text);

    // The output starts with old content, so the check below can tell an emptied output from one
    // left alone. The valid "ok" before the cut-off character must not remain in it either.
    wide = L"stale";
    EXPECT_FALSE(us::utf8ToWide("ok\xE4\xB8", wide));
    EXPECT_TRUE(wide.empty());

    std::string out = "stale";
    EXPECT_FALSE(us::wideToUtf8(std::wstring{L'a', wchar_t(0xD800)}, out));
    EXPECT_TRUE(out.empty());
    // The returning form has no flag, so a refused code point shows as an empty result.
    EXPECT_EQ(us::wideToUtf8(std::wstring{wchar_t(0x110000)}), "");
    // Where wchar_t is signed this value is negative, so a test against the upper limit alone
    // would let it through.
    EXPECT_EQ(us::wideToUtf8(std::wstring{wchar_t(-1)}), "");

    // An empty text converts with success. The output is empty as after a failure, so only the
    // returned flag tells the two apart.
    EXPECT_TRUE(us::utf8ToWide("", wide));
    EXPECT_TRUE(wide.empty());
}

// The edges of the surrogate block and of the code space.
TEST(StringUtilsTest, WideToUtf8TakesEveryCodePointOutsideTheSurrogates) {
    // The rows sit on both sides of each edge: 0xD7FF and 0xE000 enclose the refused block, and
    // 0x10FFFF is the last value accepted.
    const struct {
        std::uint32_t codePoint;
        const char* utf8;  // nullptr: refused
    } cases[] = {
        {0xD7FF, "\xED\x9F\xBF"}, {0xD800, nullptr},          {0xDFFF, nullptr},
        {0xE000, "\xEE\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, nullptr},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(us::wideToUtf8(std::wstring(1, static_cast<wchar_t>(c.codePoint)), out), c.utf8 != nullptr)
            << std::hex << c.codePoint;
        // A refused value must leave the output empty, which is why the null entry is compared as
        // an empty text.
        EXPECT_EQ(out, c.utf8 != nullptr ? c.utf8 : "") << std::hex << c.codePoint;
    }
}

// Each wide form gives what its narrow twin gives, widened: the same ends
// trimmed, the same cuts, the same case rules.
TEST(StringUtilsTest, EachWideFormMatchesItsNarrowTwin) {
    // Widens byte by byte, which is right for ASCII only, where a byte and its code point are the
    // same number. Inputs added to this test must therefore stay ASCII.
    const auto wide = [](std::string_view text) { return std::wstring(text.begin(), text.end()); };
    const auto wideParts = [&](const Parts& parts) {
        std::vector<std::wstring> out;
        for (const std::string& part : parts) out.push_back(wide(part));
        return out;
    };
    for (const std::string text : {"  a-b ", "--x,,y--", "", " \t", "AbC,aBc;;", "x"}) {
        SCOPED_TRACE(text);
        // Owns the wide characters that the views in the checks below point into.
        const std::wstring w = wide(text);
        EXPECT_EQ(us::trimLeftCopy(std::wstring_view(w)), wide(us::trimLeftCopy(text)));
        EXPECT_EQ(us::trimRightCopy(std::wstring_view(w)), wide(us::trimRightCopy(text)));
        EXPECT_EQ(us::trimCopy(std::wstring_view(w)), wide(us::trimCopy(text)));
        EXPECT_EQ(us::trimLeftCopy(std::wstring_view(w), std::wstring_view(L"- ")), wide(us::trimLeftCopy(text, "- ")));
        EXPECT_EQ(us::trimRightCopy(std::wstring_view(w), std::wstring_view(L"- ")), wide(us::trimRightCopy(text, "- ")));
        EXPECT_EQ(us::trimCopy(std::wstring_view(w), std::wstring_view(L"- ")), wide(us::trimCopy(text, "- ")));
        // Both modes run on each text, since touching cuts and cuts at the ends differ only
        // between them.
        for (const us::SplitMode mode : {us::SplitMode::KeepEmpty, us::SplitMode::SkipEmpty}) {
            EXPECT_EQ(us::split(std::wstring_view(w), std::wstring_view(L","), mode), wideParts(us::split(text, ",", mode)));
            EXPECT_EQ(us::splitAny(std::wstring_view(w), std::wstring_view(L",;"), mode),
                      wideParts(us::splitAny(text, ",;", mode)));
        }
        // Splits with KeepEmpty so that empty parts reach join as well, and joins with another
        // separator than the one cut at.
        EXPECT_EQ(us::join(wideParts(us::split(text, ",", us::SplitMode::KeepEmpty)), std::wstring_view(L"+")),
                  wide(us::join(us::split(text, ",", us::SplitMode::KeepEmpty), "+")));
        EXPECT_EQ(us::replaceAll(std::wstring_view(w), std::wstring_view(L"-"), std::wstring_view(L"==")),
                  wide(us::replaceAll(text, "-", "==")));
        EXPECT_EQ(us::toLowerCopy(std::wstring_view(w)), wide(us::toLowerCopy(text)));
        EXPECT_EQ(us::toUpperCopy(std::wstring_view(w)), wide(us::toUpperCopy(text)));
        // The second texts include an empty one, one that equals an input as a whole, and one that
        // is only the end of that input, so both results of the comparisons occur.
        for (const std::string other : {"abc", "x", "", "-", "a-b", "AbC,aBc;;", "c;;"}) {
            const std::wstring o = wide(other);
            EXPECT_EQ(us::equalsIgnoreCase(std::wstring_view(w), std::wstring_view(o)), us::equalsIgnoreCase(text, other))
                << other;
            EXPECT_EQ(us::contains(std::wstring_view(w), std::wstring_view(o)), us::contains(text, other)) << other;
            EXPECT_EQ(us::startsWith(std::wstring_view(w), std::wstring_view(o)), us::startsWith(text, other)) << other;
            EXPECT_EQ(us::endsWith(std::wstring_view(w), std::wstring_view(o)), us::endsWith(text, other)) << other;
            EXPECT_EQ(us::containsIgnoreCase(std::wstring_view(w), std::wstring_view(o)),
                      us::containsIgnoreCase(text, other))
                << other;
            EXPECT_EQ(us::startsWithIgnoreCase(std::wstring_view(w), std::wstring_view(o)),
                      us::startsWithIgnoreCase(text, other))
                << other;
            EXPECT_EQ(us::endsWithIgnoreCase(std::wstring_view(w), std::wstring_view(o)),
                      us::endsWithIgnoreCase(text, other))
                << other;
        }
    }
}
