#include "utils/system/settings_format.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <fstream>
#include <sstream>

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QTextCodec>
#include <QtCore/QVariant>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace utils {
namespace detail {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace
}  // namespace detail

void PrintTo(const SettingsEntry& entry, std::ostream* os) {
    *os << entry.keyPath << "=" << entry.value;
}

namespace detail {
namespace {

QString q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

std::string u(const QString& text) {
    return text.toUtf8().toStdString();
}

TEST(SettingsFormat, StringValuesEncodeAndDecode) {
    struct Case {
        std::string text;
        bool utf8Values;
        std::string stored;
    };
    const Case cases[] = {
        {"plain", false, "plain"},
        {" lead", false, "\" lead\""},
        {"trail ", false, "\"trail \""},
        {"a,b", false, "\"a,b\""},
        {"a;b=c", false, "\"a;b=c\""},
        {"@mail", false, "@@mail"},
        {std::string("a\0z", 3), false, "@String(a\\0z)"},
        {std::string("a\0b", 3), false, "@String(a\\0\\x62)"},
        {std::string("\0" "1", 2), false, "@String(\\0\\x31)"},
        {"\xc3\xa9" "a", false, "\\xe9\\x61"},
        {"\xc3\xa9" "a", true, "\xc3\xa9" "a"},
        {"\xe4\xb8\xad", false, "\\x4e2d"},
        {"\xf0\x9f\x98\x80", false, "\\xd83d\\xde00"},
        {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
        {"\xf0\x90\x80\x80", true, "\xf0\x90\x80\x80"},  // the first pair: D800 DC00
        {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},  // the last pair: DBFF DFFF
        {"\xc2\x80", true, "\xc2\x80"},                  // the first unit kept as UTF-8
        {"q\"b\\", false, "q\\\"b\\\\"},
        {"t\tn\nr\r\x01" "g", false, "t\\tn\\nr\\r\\x1g"},
        // The ends of the printable ASCII range, in either mode.
        {"~\x1f" "g", true, "~\\x1fg"},
        {"\x7f" "g", true, "\\x7fg"},
        {"\a\b\v\f" "z", false, "\\a\\b\\v\\fz"},
        {"a;b", false, "\"a;b\""},
        {"a=b", false, "\"a=b\""},
        {"a b", false, "a b"},
        // Zeros inside the escape stay; 0x80 and U+0100 are no printable ASCII.
        {"\xc4\x80" "z", false, "\\x100z"},
        {"\xc2\x80", false, "\\x80"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeStringValue(c.text, c.utf8Values), c.stored) << c.stored;
        EXPECT_EQ(decodeStringValue(c.stored), c.text) << c.stored;
    }

    EXPECT_EQ(decodeStringValue("@Invalid()"), std::nullopt);
    EXPECT_EQ(decodeStringValue("\"@Invalid()\""), std::nullopt);
    EXPECT_EQ(decodeStringValue("\"\""), "");        // the shortest quoted text
    EXPECT_EQ(decodeStringValue("\""), "\"");         // a lone quote is text
    EXPECT_EQ(decodeStringValue("@String()"), "");  // the shortest wrapped text
    EXPECT_EQ(decodeStringValue("@String(abc"), "@String(abc");
    EXPECT_EQ(decodeStringValue("a\\xzb"), "axzb");
    EXPECT_EQ(decodeStringValue("\\x12345"), "\xe1\x88\xb4" "5");  // four digits at most
    EXPECT_EQ(decodeStringValue("\\xAf\\xaF"), "\xc2\xaf\xc2\xaf");
    EXPECT_EQ(decodeStringValue("\\q\\;"), "q;");
    EXPECT_EQ(decodeStringValue("end\\"), "end\\");
    EXPECT_EQ(decodeStringValue("caf\xe9"), "caf\xc3\xa9");  // Latin-1 bytes
    EXPECT_EQ(decodeStringValue("a,b,c"), "a,b,c");          // lists stay text
}

TEST(SettingsFormat, KeysEscapeAndUnescape) {
    struct Case {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"my key", "my%20key"},
        {"a/b", "a\\b"},
        {"Ok-._9", "Ok-._9"},
        {"\xc3\xa9", "%E9"},
        {"\xe4\xb8\xad", "%U4E2D"},
        // The ends of the plain ranges, and the characters just outside them.
        {"AZaz09", "AZaz09"},
        {"@[`{/:", "%40%5B%60%7B\\%3A"},
        {"\xc3\xbf", "%FF"},
        {"\xc4\x80", "%U0100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeKey(c.name), c.file) << c.name;
        EXPECT_EQ(unescapeKey(c.file), c.name) << c.file;
    }
    EXPECT_EQ(unescapeKey("100%"), "100%");
    EXPECT_EQ(unescapeKey("%zz"), "%zz");
    EXPECT_EQ(unescapeKey("%U12"), "%U12");
    EXPECT_EQ(unescapeKey("%af%Af%fG"), "\xc2\xaf\xc2\xaf%fG");
    EXPECT_EQ(unescapeKey("%U00e9"), "\xc3\xa9");
    EXPECT_EQ(normalizeKeyPath("//a//b/"), "a/b");
    EXPECT_EQ(normalizeKeyPath("///"), "");
    EXPECT_EQ(joinKeyPath("/g/", "k"), "g/k");
    EXPECT_EQ(joinKeyPath("", "k"), "k");
    EXPECT_EQ(joinKeyPath("g", ""), "g");
}

TEST(SettingsFormat, Utf16ConversionReplacesMalformedInput) {
    EXPECT_EQ(utf8ToUtf16("\xc3\xa9"), u"\u00e9");
    EXPECT_EQ(utf8ToUtf16("\xc0\x80"), std::u16string(1, u'\0'));  // overlong kept
    EXPECT_EQ(utf8ToUtf16("\xc3" "ab"), u"\ufffd" "b");              // offending byte consumed
    EXPECT_EQ(utf8ToUtf16("a\xe4\xb8"), u"a\ufffd");                 // cut off
    // Cut off by the end of a view into longer text: the bytes past it are not read.
    EXPECT_EQ(utf8ToUtf16(std::string_view("a\xe4\xb8\x80", 3)), u"a\ufffd");
    EXPECT_EQ(utf8ToUtf16("\xed\xa0\x80"), u"\ufffd");               // surrogate
    EXPECT_EQ(utf8ToUtf16("\xff" "a"), u"\ufffd" "a");
    // Bytes either side of the lead-byte ranges: a lone continuation byte
    // and a five-byte lead are no characters.
    EXPECT_EQ(utf8ToUtf16("\x80" "a"), u"\ufffd" "a");
    EXPECT_EQ(utf8ToUtf16("\xbf" "a"), u"\ufffd" "a");
    EXPECT_EQ(utf8ToUtf16("\xf8\x88\x80\x80\x80"), u"\ufffd\ufffd\ufffd\ufffd\ufffd");
    EXPECT_EQ(utf16ToUtf8(u"\xd800" "a"), "\xef\xbf\xbd" "a");
    EXPECT_EQ(utf16ToUtf8(u"\xdc00"), "\xef\xbf\xbd");
    EXPECT_EQ(utf16ToUtf8(u"\xdfff" "a"), "\xef\xbf\xbd" "a");  // the last low one, alone
    EXPECT_EQ(utf16ToUtf8(u"\xd800\xdbff"), "\xef\xbf\xbd\xef\xbf\xbd");  // a high one is no low one
    EXPECT_EQ(utf16ToUtf8(u"\xdc00\xdc00"), "\xef\xbf\xbd\xef\xbf\xbd");  // nor a low one a high one
    EXPECT_EQ(utf16ToUtf8(u"\xdbff\xe000"), "\xef\xbf\xbd\xee\x80\x80");  // the first unit past the low ones
    EXPECT_EQ(utf16ToUtf8(std::u16string_view(u"\xd800\xdc00", 1)), "\xef\xbf\xbd")
        << "a high one at the end of a view pairs with nothing past it";

    // Each end of each sequence length and of the surrogates, both ways.
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
    } bothWays[] = {
        {"\x7f", u"\u007f"},
        {"\xc2\x80", u"\u0080"},
        {"\xdf\xbf", u"\u07ff"},
        {"\xe0\xa0\x80", u"\u0800"},
        {"\xed\x9f\xbf", u"\ud7ff"},
        {"\xee\x80\x80", u"\ue000"},
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xf0\x90\x80\x80", u"\U00010000"},
        {"\xf4\x8f\xbf\xbf", u"\U0010ffff"},
    };
    for (const auto& c : bothWays) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
    } replaced[] = {
        {"\xed\xbf\xbf", u"\ufffd"},          // the last surrogate
        {"\xf4\x90\x80\x80", u"\ufffd"},     // past the last code point
        {"\xf7\xbf\xbf\xbf", u"\ufffd"},     // the last four-byte lead
        {"\xf8" "a", u"\ufffd" "a"},          // no lead
        {"\xbf" "a", u"\ufffd" "a"},          // a continuation byte first
        {"\xc3\xc0" "a", u"\ufffd" "a"},      // past the continuation bytes
        {"\xc3\x7f" "a", u"\ufffd" "a"},      // before them
    };
    for (const auto& c : replaced) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(SettingsFormat, TypedValueTexts) {
    EXPECT_EQ(formatDoubleText(0.5), "0.5");
    EXPECT_EQ(formatDoubleText(0.1), "0.10000000000000001");
    EXPECT_EQ(formatDoubleText(1e20), "1e+20");
    EXPECT_EQ(formatDoubleText(-3), "-3");

    struct IntCase {
        const char* text;
        std::int32_t value;
    };
    const IntCase ints[] = {
        {"2147483648", 0}, {"-2147483648", -2147483648}, {" +42\t", 42}, {"12ab", 0}, {"", 0}, {"++1", 0},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(parseInt32Text(c.text), c.value) << c.text;
    }
    EXPECT_EQ(parseInt64Text("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseInt64Text("9223372036854775808"), 0);

    EXPECT_EQ(parseDoubleText(" +2.5e1 "), 25.0);
    EXPECT_EQ(parseDoubleText("0x10"), 0.0);
    EXPECT_EQ(parseDoubleText("1.5x"), 0.0);
    EXPECT_TRUE(std::isinf(parseDoubleText("-inf")));
    EXPECT_TRUE(std::isinf(parseDoubleText("1e999")));

    for (const char* falseText : {"", "0", "false", "False", "FALSE"}) {
        EXPECT_FALSE(parseBoolText(falseText)) << falseText;
    }
    for (const char* trueText : {"true", "1", "no", " false", "2"}) {
        EXPECT_TRUE(parseBoolText(trueText)) << trueText;
    }

    EXPECT_EQ(readFloatValue("@Variant(\\0\\0\\0\\x87?\\xc0\\0\\0)"), 1.5f);
    EXPECT_EQ(readFloatValue("@Variant(\\0\\0\\0\\x87\\xC0\\0\\0\\0)"), -2.0f);
    EXPECT_EQ(readFloatValue("@Variant(\\0\\0\\0\\x87\\x3f\\xc0\\0\\0)"), 1.5f);
    // A plain character as the last byte is read too.
    const std::uint32_t lastPlainBits = 0x3fc00041;
    float lastPlain = 0;
    std::memcpy(&lastPlain, &lastPlainBits, sizeof lastPlain);
    EXPECT_EQ(readFloatValue("@Variant(\\0\\0\\0\\x87?\\xc0\\0" "A)"), lastPlain);
    // One hex digit is an escape of its own; a backslash and x without a digit
    // are two plain bytes.
    const struct {
        const char* stored;
        std::uint32_t bits;
    } escapes[] = {
        {"@Variant(\\0\\0\\0\\x87\\x3?\\xc0\\0)", 0x033fc000},
        {"@Variant(\\0\\0\\0\\x87\\xg\\0)", 0x5c786700},
        {"@Variant(\\0\\0\\0\\x87ab\\x)", 0x61625c78},
        // The toolkit writes a last byte below 0x10 as one digit at the very end.
        {"@Variant(\\0\\0\\0\\x87?\\xc0\\0\\x4)", 0x3fc00004},
        {"@Variant(\\0\\0\\0\\x87?\\xc0\\0\\x41)", 0x3fc00041},
    };
    for (const auto& c : escapes) {
        float expected = 0;
        std::memcpy(&expected, &c.bits, sizeof expected);
        EXPECT_EQ(readFloatValue(c.stored), expected) << c.stored;
    }
    EXPECT_EQ(readFloatValue("2.25"), 2.25f);
    EXPECT_EQ(readFloatValue("\"2.5\""), 2.5f);
    EXPECT_EQ(readFloatValue("abc"), 0.0f);
    // Five bytes are no float: the text is read as a string, and is no number.
    EXPECT_EQ(readFloatValue("@Variant(\\0\\0\\0\\x87\\x3f\\xc0\\0\\0\\0)"), 0.0f);
    EXPECT_EQ(readFloatValue("@Invalid()"), std::nullopt);
}

TEST(SettingsFormat, ParsesCommentsSectionsAndDuplicates) {
    const std::string text =
        "\xEF\xBB\xBF; leading comment\r\n"
        "theme=dark ; comment\r\n"
        "quoted=\"a;b\"\r\n"
        "escaped=a\\;b\r\n"
        " = empty root key is skipped\r\n"
        "[window]\r\n"
        "x=1\r\n"
        "X=2\r\n"
        "broken line\r\n"
        "[missing bracket\r\n"
        "sub\\deep=3\r\n"
        "[GENERAL]\r\n"
        "root2=r\r\n"
        "[%general]\r\n"
        "a=g\r\n"
        "[my%20section]\r\n"
        "k=v";
    const SettingsEntryList entries = parseIniText(linesOf(text));
    std::vector<std::string> flat;
    for (const SettingsEntry& e : entries) {
        flat.push_back(e.keyPath + "=" + e.value);
    }
    EXPECT_THAT(flat, ElementsAre("theme=dark", "quoted=\"a;b\"", "escaped=a\\;b", "window/X=2", "window/sub/deep=3",
                                  "root2=r", "General/a=g", "my section/k=v"));
    EXPECT_EQ(decodeStringValue(entries[1].value), "a;b");

    // Without BOM and CR LF the file reads the same.
    std::string plain = text.substr(3);
    std::string lf;
    for (char c : plain) {
        if (c != '\r') {
            lf.push_back(c);
        }
    }
    EXPECT_EQ(parseIniText(linesOf(lf)), entries);

    // A byte-order mark opens only the first line.
    const SettingsEntryList marked = parseIniText({"\xEF\xBB\xBF" "a=1", "\xEF\xBB\xBF" "b=2"});
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].keyPath, "a");
    // Later, it is three Latin-1 characters of the key, as any raw byte of a key is.
    EXPECT_EQ(marked[1].keyPath, "\xC3\xAF\xC2\xBB\xC2\xBF" "b");
}

TEST(SettingsFormat, FormatsSectionsInOrderOfFirstAppearance) {
    EXPECT_EQ(formatIniText({}), "");
    EXPECT_EQ(formatIniText({{"only", "1"}}), "[General]\r\nonly=1\r\n");
    const SettingsEntryList entries = {
        {"theme", "dark"}, {"window/x", "1"}, {"Window/y", "2"}, {"zoom", "3"}, {"general/a", "4"},
        {"my key", "5"},   {"a/b/c", "6"},
    };
    EXPECT_EQ(formatIniText(entries),
              "[General]\r\ntheme=dark\r\nzoom=3\r\nmy%20key=5\r\n"
              "\r\n[window]\r\nx=1\r\ny=2\r\n"
              "\r\n[%General]\r\na=4\r\n"
              "\r\n[a]\r\nb\\c=6\r\n");
    // Sections come back grouped; the section keeps its first spelling.
    const SettingsEntryList expected = {
        {"theme", "dark"}, {"zoom", "3"}, {"my key", "5"}, {"window/x", "1"},
        {"window/y", "2"}, {"General/a", "4"}, {"a/b/c", "6"},
    };
    EXPECT_EQ(parseIniText(linesOf(formatIniText(entries))), expected);

    // Case counts for ASCII letters only: the characters beside A-Z are no letters.
    EXPECT_TRUE(keyPathEquals("AZ/k", "az/K"));
    EXPECT_FALSE(keyPathEquals("@[", "`{"));
    EXPECT_FALSE(keyPathEquals("a", "ab"));
    EXPECT_TRUE(entryInGroup({"Window/x", ""}, "window"));
    EXPECT_TRUE(entryInGroup({"window", ""}, "window"));
    EXPECT_FALSE(entryInGroup({"windows/x", ""}, "window"));
    EXPECT_TRUE(entryInGroup({"theme", ""}, ""));
    EXPECT_FALSE(entryInGroup({"window/x", ""}, ""));
}

// The toolkit itself must read what we write and we must read what it writes.
TEST(SettingsFormat, QSettingsReadsOurFile) {
    orvo_test::TempDir dir;
    const SettingsEntryList entries = {
        {"text", encodeStringValue(" spaced, with; marks=\"q\"\\ ", false)},
        {"accent", encodeStringValue("caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", false)},
        {"at", encodeStringValue("@home", false)},
        {"nul", encodeStringValue(std::string("a\0" "1", 3), false)},
        {"controls", encodeStringValue("\t\x01" "f\n", false)},
        {"number", std::to_string(-42)},
        {"big", std::to_string(9000000000LL)},
        {"ratio", formatDoubleText(0.1)},
        {"flag", "true"},
        {"my key", encodeStringValue("v", false)},
        {"window/geometry/x", "10"},
        {"General/a", "g"},
    };
    const auto path = dir.writeFile("ours.ini", formatIniText(entries));

    QSettings settings(QString::fromStdString(path.string()), QSettings::IniFormat);
    ASSERT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(u(settings.value("text").toString()), " spaced, with; marks=\"q\"\\ ");
    EXPECT_EQ(u(settings.value("accent").toString()), "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80");
    EXPECT_EQ(u(settings.value("at").toString()), "@home");
    EXPECT_EQ(settings.value("nul").toString(), QString::fromUtf16(u"a\0" "1", 3));
    EXPECT_EQ(u(settings.value("controls").toString()), "\t\x01" "f\n");
    EXPECT_EQ(settings.value("number").toInt(), -42);
    EXPECT_EQ(settings.value("big").toLongLong(), 9000000000LL);
    EXPECT_EQ(settings.value("ratio").toDouble(), 0.1);
    EXPECT_TRUE(settings.value("flag").toBool());
    EXPECT_EQ(u(settings.value("my key").toString()), "v");
    EXPECT_EQ(settings.value("window/geometry/x").toInt(), 10);
    EXPECT_EQ(u(settings.value("General/a").toString()), "g");
    EXPECT_THAT(settings.childGroups(), ::testing::UnorderedElementsAre("window", "General"));
}

TEST(SettingsFormat, WeReadQSettingsFile) {
    orvo_test::TempDir dir;
    const std::string path = (dir / "theirs.ini").string();
    for (const bool utf8 : {false, true}) {
        {
            QSettings settings(q(path), QSettings::IniFormat);
            if (utf8) {
                settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
            }
            settings.clear();
            settings.setValue("text", q(" spaced, with; marks=\"q\"\\ "));
            // The toolkit's UTF-8 codec drops characters outside the BMP, so
            // the emoji is checked only in its escaped form.
            settings.setValue("accent", q(utf8 ? "caf\xc3\xa9 \xe4\xb8\xad" : "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"));
            settings.setValue("at", q("@home"));
            settings.setValue("controls", q("\t\x01" "f\n"));
            settings.setValue("number", -42);
            settings.setValue("big", 9000000000LL);
            settings.setValue("ratio", 0.1);
            settings.setValue("flag", false);
            settings.setValue("single", 1.5f);
            settings.setValue("my key", "v");
            settings.setValue("window/geometry/x", 10);
            settings.setValue("General/a", "g");
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
        }
        std::vector<std::string> lines;
        {
            std::ifstream in(path, std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
        }
        const SettingsEntryList entries = parseIniText(lines);
        auto stored = [&](const std::string& key) -> std::string {
            for (const SettingsEntry& e : entries) {
                if (keyPathEquals(e.keyPath, key)) {
                    return e.value;
                }
            }
            ADD_FAILURE() << "missing " << key;
            return {};
        };
        EXPECT_EQ(decodeStringValue(stored("text")), " spaced, with; marks=\"q\"\\ ");
        EXPECT_EQ(decodeStringValue(stored("accent")),
                  utf8 ? "caf\xc3\xa9 \xe4\xb8\xad" : "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80");
        EXPECT_EQ(decodeStringValue(stored("at")), "@home");
        EXPECT_EQ(decodeStringValue(stored("controls")), "\t\x01" "f\n");
        EXPECT_EQ(parseInt32Text(*decodeStringValue(stored("number"))), -42);
        EXPECT_EQ(parseInt64Text(*decodeStringValue(stored("big"))), 9000000000LL);
        EXPECT_EQ(parseDoubleText(*decodeStringValue(stored("ratio"))), 0.1);
        EXPECT_FALSE(parseBoolText(*decodeStringValue(stored("flag"))));
        EXPECT_EQ(readFloatValue(stored("single")), 1.5f);
        EXPECT_EQ(decodeStringValue(stored("my key")), "v");
        EXPECT_EQ(stored("window/geometry/x"), "10");
        EXPECT_EQ(stored("General/a"), "g");
        // Encoding the toolkit's decoded values reproduces its text.
        EXPECT_EQ(encodeStringValue(*decodeStringValue(stored("accent")), utf8), stored("accent")) << utf8;
        EXPECT_EQ(encodeStringValue(*decodeStringValue(stored("text")), utf8), stored("text"));
    }
}

}  // namespace
}  // namespace detail
}  // namespace utils
