/*
 * Checks name mapping, the two format tables and the byte conversions for text, HTML and pictures,
 * largely through tables of cases with exact expected results. A converter starts out with the
 * rules for a Windows-style peer; setting peerPlatform to 4 before formats are added switches it
 * to the macOS rules. Where a channel's name matters, a test first fills remoteFormats through
 * addRemoteFormat, or sets announcedFormats, because the name found there decides what convertData
 * returns. Pictures come from gradient, and the encoders' output is fed back to the decoders.
 */
#include "client_core/clipboard/model/clipboard_converter.h"

#include <gtest/gtest.h>

#include "client_core/clipboard/model/clipboard_html.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_text.h"
#include "input_translation/input_translator.h"

namespace client_core::clipboard {
namespace {

using namespace std::string_literals;

// Each channel follows its own formula, so swapped channels or rows show up in a comparison. At 5
// x 3 nothing wraps: red reaches 160, green 100, and alpha runs from 255 down to 251, which makes
// a lost alpha channel visible.
RgbaImage gradient(uint32_t width, uint32_t height) {
    RgbaImage image{width, height, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            image.pixels.insert(image.pixels.end(), {uint8_t(x * 40), uint8_t(y * 50), uint8_t(x + y), uint8_t(255 - x)});
        }
    }
    return image;
}

// Repeats the decode and encode steps of the converter's own helper, which sits in an unnamed
// namespace and cannot be called from here. A failed decode gives an empty string.
std::string tiffToPngForTest(const std::string& tiff) {
    RgbaImage image;
    return decodeTiff(tiff, image) ? encodePng(image) : std::string();
}

TEST(ClipboardConverterTest, CanonicalTargetNames) {
    EXPECT_EQ(canonicalTargetName("TEXT"), "");
    EXPECT_EQ(canonicalTargetName("UTF8_STRING"), "");
    // The s suffix keeps the embedded NUL in the argument; a plain literal would end at "image"
    // and be returned as an ordinary name.
    EXPECT_EQ(canonicalTargetName("image\0png"s), "");
    EXPECT_EQ(canonicalTargetName("PNG"), "image/png");
    EXPECT_EQ(canonicalTargetName("image/x-MS-bmp"), "image/bmp");
    EXPECT_EQ(canonicalTargetName("text/html;charset=utf-8"), "text/html");
    EXPECT_EQ(canonicalTargetName("text/plain"), "text/plain");
}

// Every entry of the name tables, each against its own result.
TEST(ClipboardConverterTest, EveryKnownNameMapsToItsOwnEntry) {
    for (const char* target : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR", "TEXT", "STRING",
                               "UTF8_STRING", "COMPOUND_TEXT"}) {
        EXPECT_EQ(canonicalTargetName(target), "") << target;
    }
    const std::pair<const char*, const char*> aliases[] = {
        {"PNG", "image/png"},          {"image/bmp", "image/bmp"},
        {"image/x-bmp", "image/bmp"},  {"image/x-MS-bmp", "image/bmp"},
        {"TIFF", "image/tiff"},        {"public.tiff", "image/tiff"},
        {"Rich Text Format", "text/rtf"}, {"application/rtf", "text/rtf"},
        {"text/html;charset=utf-8", "text/html"}, {"text/html;charset=UTF-8", "text/html"},
        {"targets", "targets"},        {"png", "png"},
    };
    // The last two rows, "targets" and "png", come back unchanged and so pin that matching is
    // case-sensitive for both protocol targets and aliases.
    for (const auto& [name, canonical] : aliases) {
        EXPECT_EQ(canonicalTargetName(name), canonical) << name;
    }
    const std::pair<const char*, uint32_t> utis[] = {
        {"public.utf16-plain-text", kFormatUnicodeText}, {"public.utf8-plain-text", kFormatUnicodeText},
        {"public.plain-text", kFormatText},              {"public.tiff", kFormatDib},
        {"public.html", kFormatHtml},                    {"public.file-url", kFormatFileList},
        {"public.png", 0u},                              {"", 0u},
    };
    // An identifier outside the table and an empty name both give 0, the value callers treat as
    // not recognised.
    for (const auto& [name, id] : utis) {
        EXPECT_EQ(macUtiToFormatId(name), id) << name;
    }
    // A Windows-style peer's predefined names, and unnamed ids below the
    // first registered one.
    const std::tuple<uint32_t, const char*, uint32_t> remote[] = {
        {60000, "CF_TEXT", kFormatText},
        {60001, "CF_DIB", kFormatDib},
        {60002, "CF_UNICODETEXT", kFormatUnicodeText},
        {60003, "HTML Format", kFormatHtml},
        {60004, "FileGroupDescriptorW", kFormatFileList},
        {60005, "FileContents", kFormatFileContents},
        {0xBFFF, "", 0xBFFF},
        {0xC000, "", 0},
        {60006, "STRING", 0},
    };
    for (const auto& [remoteId, name, localId] : remote) {
        // A fresh converter for each row keeps ids allocated for one name from shifting those of
        // the next.
        ClipboardConverter converter;
        converter.addRemoteFormat(remoteId, name);
        // An expected id of 0 means the format is dropped, so the table has to stay empty. The
        // rows put 0xBFFF and 0xC000 side by side to pin the limit for unnamed ids, and "STRING"
        // shows a protocol target being refused despite its number.
        if (localId == 0) {
            EXPECT_TRUE(converter.remoteFormats.empty()) << remoteId << " " << name;
            continue;
        }
        ASSERT_EQ(converter.remoteFormats.size(), 1u) << remoteId << " " << name;
        EXPECT_EQ(converter.remoteFormats[0].localId, localId) << remoteId << " " << name;
        EXPECT_EQ(converter.remoteFormats[0].remoteId, remoteId) << name;
    }
}

// Six formats go in and five are stored, as "TARGETS" is dropped. The first unknown name gets
// 49408 and the next 49409; the repeated text name then takes 49408 again instead of 49410.
TEST(ClipboardConverterTest, RemoteListFromWindowsStylePeer) {
    ClipboardConverter converter;
    converter.addRemoteFormat(13, "");
    converter.addRemoteFormat(49200, "HTML Format");
    converter.addRemoteFormat(49300, "text/plain;charset=utf-8");
    converter.addRemoteFormat(5, "TARGETS");
    converter.addRemoteFormat(49301, "image/x-custom");
    converter.addRemoteFormat(49302, "text/plain;charset=utf-8");
    ASSERT_EQ(converter.remoteFormats.size(), 5u);
    EXPECT_EQ(converter.remoteFormats[0].localId, 13u);
    EXPECT_EQ(converter.remoteFormats[1].localId, 49152u);
    EXPECT_EQ(converter.remoteFormats[2].localId, 49408u);
    EXPECT_EQ(converter.remoteFormats[3].localId, 49409u);
    EXPECT_EQ(converter.remoteFormats[4].localId, 49408u) << "a name keeps its id within one list";
    EXPECT_EQ(converter.remoteIdForLocal(49152), 49200u);
    // Local id 8 has no entry in this list, so the lookup falls back to the id itself.
    EXPECT_EQ(converter.remoteIdForLocal(8), 8u);
    EXPECT_EQ(converter.formatName(49200, false), "HTML Format");
    EXPECT_EQ(converter.formatName(7, false), "");
}

// UTF-8 text arrives first and takes 13; UTF-16 text maps to the same id, finds it taken and moves
// to 49408. The unknown identifier leaves no entry, so TIFF sits at index 2.
TEST(ClipboardConverterTest, RemoteListFromMacPeer) {
    ClipboardConverter converter;
    converter.peerPlatform = 4;
    converter.addRemoteFormat(1, "public.utf8-plain-text");
    converter.addRemoteFormat(2, "public.utf16-plain-text");
    converter.addRemoteFormat(3, "com.apple.unknown");
    converter.addRemoteFormat(4, "public.tiff");
    ASSERT_EQ(converter.remoteFormats.size(), 3u);
    EXPECT_EQ(converter.remoteFormats[0].localId, 13u);
    EXPECT_EQ(converter.remoteFormats[1].localId, 49408u);
    EXPECT_EQ(converter.remoteFormats[2].localId, 8u);
    // Channel 2 is named as UTF-16 text, so the bytes are decoded, CRLF becomes LF and the text
    // after the NUL unit survives.
    EXPECT_EQ(converter.convertData(49408, 2, "a\0\r\0\n\0b\0\0\0c\0"s, false), "a\nb\0c"s) << "macOS keeps NUL units";
    EXPECT_EQ(converter.convertData(13, 9, "x", false), "") << "an unknown identifier yields nothing";
}

// Two input formats become three, so positions in the two lists no longer match: the HTML format
// moves from index 1 to index 2. Its local id must come from its identifier and not from its
// position.
TEST(ClipboardConverterTest, MacAnnouncementUsesTranslatedNames) {
    // Both devices have to exist while translateFormatList runs, as their handles are passed to
    // the name mapping; they are destroyed once the results are checked.
    const int32_t local = createInputDevice(true, 0);
    const int32_t remote = createInputDevice(false, 3);
    ClipboardConverter converter;
    converter.peerPlatform = 4;
    converter.localDevice = local;
    converter.remoteDevice = remote;
    qz_pb::ClipboardFormatListRequest list;
    auto* text = list.add_formats();
    text->set_id(13);
    auto* html = list.add_formats();
    html->set_id(49152);
    html->set_name("HTML Format");
    converter.translateFormatList(list);
    ASSERT_EQ(list.formats_size(), 3);
    EXPECT_EQ(list.formats(0).name(), "public.utf16-plain-text");
    // Channel ids are the position plus one, whatever ids the input carried: index 2 becomes 3
    // although the format came in as 49152.
    EXPECT_EQ(list.formats(2).id(), 3u);
    EXPECT_EQ(list.formats(2).name(), "public.html");
    ASSERT_EQ(converter.announcedFormats.size(), 3u);
    EXPECT_EQ(converter.announcedFormats[2].localId, 49152u);
    EXPECT_EQ(converter.formatName(3, true), "public.html");
    destroyInputDevice(local);
    destroyInputDevice(remote);

    // Between devices of one kind the names stay: a format without an
    // identifier of its own keeps this side's id.
    const int32_t macLocal = createInputDevice(true, 3);
    const int32_t macRemote = createInputDevice(false, 3);
    ClipboardConverter same;
    same.peerPlatform = 4;
    same.localDevice = macLocal;
    same.remoteDevice = macRemote;
    qz_pb::ClipboardFormatListRequest custom;
    auto* own = custom.add_formats();
    own->set_id(49408);
    own->set_name("com.example.custom");
    auto* known = custom.add_formats();
    known->set_id(49152);
    known->set_name("public.html");
    same.translateFormatList(custom);
    ASSERT_EQ(same.announcedFormats.size(), 2u);
    // "com.example.custom" is not in the identifier table, so its id is found through the input
    // entry of the same name. "public.html" takes the table's id instead.
    EXPECT_EQ(same.announcedFormats[0].localId, 49408u);
    EXPECT_EQ(same.announcedFormats[1].localId, kFormatHtml);
    destroyInputDevice(macLocal);
    destroyInputDevice(macRemote);

    // With peerPlatform left at its default the call returns at once; comparing the serialised
    // messages shows that neither names nor ids nor their order changed.
    ClipboardConverter windows;
    qz_pb::ClipboardFormatListRequest unchanged = list;
    windows.translateFormatList(unchanged);
    EXPECT_EQ(unchanged.SerializeAsString(), list.SerializeAsString());
}

// Each row registers its format under the given name, asks for the matching channel id and
// converts in one direction. Outgoing rows find an empty name, because the announced table they
// are looked up in has no entries here.
TEST(ClipboardConverterTest, TextConversions) {
    struct Case {
        const char* what;
        uint32_t localId;
        std::string name;
        std::string input;
        bool toRemote;
        std::string expected;
    };
    // The first row ends at the NUL unit and loses the "z" behind it. Three bytes cannot hold
    // whole UTF-16 units and 0xD800 alone is half a pair, so both give an empty string. In the
    // outgoing CRLF row the existing CR must not be doubled.
    const std::vector<Case> cases = {
        {"utf16 in, stops at NUL", 13, "", "a\0\r\0\n\0b\0\0\0z\0"s, false, "a\nb"},
        {"utf16 odd length", 13, "", "a\0b"s, false, ""},
        {"utf16 lone surrogate", 13, "", "\x00\xD8"s, false, ""},
        {"utf16 out", 13, "", "a\nb", true, "a\0\r\0\n\0b\0\0\0"s},
        {"utf16 out keeps CRLF single", 13, "", "a\r\nb", true, "a\0\r\0\n\0b\0\0\0"s},
        {"utf16 out invalid utf8", 13, "", "\xFF", true, ""},
        {"CF_TEXT in", 1, "CF_TEXT", "a\r\nb\0"s, false, "a\nb"},
        {"CF_TEXT out", 1, "", "a\r\nb", true, "a\r\nb"},
        {"other format copied", 49408, "text/rtf", "{\\rtf}", false, "{\\rtf}"},
        {"format 0", 0, "", "x", false, ""},
    };
    for (const Case& c : cases) {
        ClipboardConverter converter;
        // An unnamed format 0 would be dropped, so its row registers format 1 instead.
        // remoteIdForLocal(0) then finds no entry and returns 0, which takes convertData to the
        // branch that yields nothing.
        converter.addRemoteFormat(c.localId == 0 ? 1 : c.localId, c.name);
        const uint32_t channelId = converter.remoteIdForLocal(c.localId);
        EXPECT_EQ(converter.convertData(c.localId, channelId, c.input, c.toRemote), c.expected) << c.what;
    }
    // A lone LF gains a CR, while the LF that already follows one is left alone.
    EXPECT_EQ(lfToCrlf("\nx\r\n"), "\r\nx\r\n");
    std::string latin;
    // These three bytes encode U+20AC, which lies above 0xFF and has no Latin-1 byte. U+00E9 below
    // fits, and becomes the single byte 0xE9.
    EXPECT_FALSE(utf8ToLatin1("\xE2\x82\xAC", latin));
    EXPECT_TRUE(utf8ToLatin1("\xC3\xA9", latin));
    EXPECT_EQ(latin, "\xE9");
    EXPECT_EQ(latin1ToUtf8("A\xE9"), "A\xC3\xA9");
}

TEST(ClipboardConverterTest, HtmlFormatOutgoing) {
    const std::string bold = "<b>word</b>";
    const std::string out = htmlToHtmlFormat(bold);
    ASSERT_FALSE(out.empty());
    // The header is 105 bytes long, since its numbers have a fixed width of ten digits. The
    // fragment starts after "<HTML><BODY>" (12 bytes) and the start marker (20), at 137; with 11
    // bytes of input it ends at 148, and the document at 180.
    EXPECT_EQ(*parseHtmlHeaderValue(out, "StartHTML:"), 105);
    EXPECT_EQ(*parseHtmlHeaderValue(out, "StartFragment:"), 137);
    EXPECT_EQ(*parseHtmlHeaderValue(out, "EndFragment:"), 137 + int64_t(bold.size()));
    EXPECT_EQ(*parseHtmlHeaderValue(out, "EndHTML:"), int64_t(out.size()));
    EXPECT_EQ(out.substr(105), "<HTML><BODY><!--StartFragment--><b>word</b><!--EndFragment--></BODY></HTML>");

    struct Case {
        std::string input;
        std::string document;
    };
    // Each row pairs an input with the document expected after the header. Missing html or body
    // tags are added in upper case, existing ones keep their case and attributes, and UTF-16 input
    // in either byte order comes out as UTF-8 without its mark.
    const std::vector<Case> cases = {
        {"<html><body class=x>hi</body></html>",
         "<html><body class=x><!--StartFragment-->hi<!--EndFragment--></body></html>"},
        {"<body>hi</body>", "<HTML><body><!--StartFragment-->hi<!--EndFragment--></body></HTML>"},
        {"<html>hi</html>", "<html><BODY><!--StartFragment-->hi<!--EndFragment--></BODY></html>"},
        {"<!--StartFragment--><html><body>x</body></html><!--EndFragment-->",
         "<html><body><!--StartFragment-->x<!--EndFragment--></body></html>"},
        {"<html><body><!--StartFragment-->x<!--EndFragment--></body></html>",
         "<html><body><!--StartFragment-->x<!--EndFragment--></body></html>"},
        {"\xEF\xBB\xBFhi", "<HTML><BODY><!--StartFragment-->hi<!--EndFragment--></BODY></HTML>"},
        {"\xFF\xFEh\0i\0"s, "<HTML><BODY><!--StartFragment-->hi<!--EndFragment--></BODY></HTML>"},
        {"<html x", "<HTML><BODY><!--StartFragment--><html x<!--EndFragment--></BODY></HTML>"},
        {"\xFE\xFF\0h\0i"s, "<HTML><BODY><!--StartFragment-->hi<!--EndFragment--></BODY></HTML>"},
        {"<BODY\n>hi</BODY>", "<HTML><BODY\n><!--StartFragment-->hi<!--EndFragment--></BODY></HTML>"},
        {"<body\tid=a>hi</body>", "<HTML><body\tid=a><!--StartFragment-->hi<!--EndFragment--></body></HTML>"},
        {"<bodyx>hi</bodyx>", "<HTML><BODY><!--StartFragment--><bodyx>hi</bodyx><!--EndFragment--></BODY></HTML>"},
        // A closing tag before the opening one is not its pair.
        {"</body><body>x</body>", "<HTML></body><body><!--StartFragment-->x<!--EndFragment--></body></HTML>"},
        // Markers side by side are in order: an empty fragment, kept.
        {"a<!--StartFragment--><!--EndFragment-->b",
         "<HTML><BODY>a<!--StartFragment--><!--EndFragment-->b</BODY></HTML>"},
        // Markers the wrong way round are no fragment: the whole becomes one.
        {"<!--EndFragment-->x<!--StartFragment-->",
         "<HTML><BODY><!--StartFragment--><!--EndFragment-->x<!--StartFragment--><!--EndFragment--></BODY></HTML>"},
        // Markers inside a document without a body get one around them.
        {"<html><!--StartFragment-->x<!--EndFragment--></html>",
         "<html><BODY><!--StartFragment-->x<!--EndFragment--></BODY></html>"},
        // Only markers that stand both outside the document are moved in.
        {"<!--StartFragment--><html><body>x<!--EndFragment--></body></html>",
         "<!--StartFragment--><html><body>x<!--EndFragment--></body></html>"},
        {"<html><body><!--StartFragment-->x</body></html><!--EndFragment-->",
         "<html><body><!--StartFragment-->x</body></html><!--EndFragment-->"},
        // Markers moved in from around a document without a body.
        {"<!--StartFragment--><html>x</html><!--EndFragment-->",
         "<html><BODY><!--StartFragment-->x<!--EndFragment--></BODY></html>"},
        // An end marker alone is no fragment.
        {"<p>a lone end marker</p><!--EndFragment-->",
         "<HTML><BODY><!--StartFragment--><p>a lone end marker</p><!--EndFragment--><!--EndFragment--></BODY></HTML>"},
        // NULs in 8-bit text are dropped.
        {"h\0i"s, "<HTML><BODY><!--StartFragment-->hi<!--EndFragment--></BODY></HTML>"},
    };
    for (const Case& c : cases) {
        const std::string format = htmlToHtmlFormat(c.input);
        // The length is asserted first because substr throws when its start lies beyond the end of
        // the string, as it would for an empty result.
        ASSERT_GT(format.size(), 105u) << c.input;
        EXPECT_EQ(format.substr(105), c.document) << c.input;
        const auto start = *parseHtmlHeaderValue(format, "StartFragment:");
        const auto end = *parseHtmlHeaderValue(format, "EndFragment:");
        // StartFragment points just behind the 20-byte start marker and EndFragment at the first
        // byte of the 18-byte end marker, so the markers themselves are outside the fragment. An
        // empty fragment has both offsets equal.
        EXPECT_EQ(format.substr(start - 20, 20), "<!--StartFragment-->") << c.input;
        EXPECT_EQ(format.substr(end, 18), "<!--EndFragment-->") << c.input;
        EXPECT_EQ(htmlFormatToHtml(format), c.document) << "round trip of " << c.input;
    }
    EXPECT_EQ(htmlToHtmlFormat(""), "");
    EXPECT_EQ(htmlToHtmlFormat("\xEF\xBB\xBF"), "") << "a byte-order mark alone";
    EXPECT_EQ(htmlToHtmlFormat("\xFF\xFEh"), "") << "odd UTF-16";
    EXPECT_EQ(htmlToHtmlFormat("\xC3"), "") << "invalid UTF-8";
    EXPECT_EQ(htmlToHtmlFormat("\xFF\xFE\x00\xD8"s), "") << "a lone UTF-16 surrogate";
    // Compare "<html x" in the cases above, which is taken as plain text: here a matching closing
    // tag is present as well, and the result is empty.
    for (const char* unclosed :
         {"<html/</html>", "<body/</body>", "<!--StartFragment-->x<!--EndFragment--><html/</html>"}) {
        EXPECT_EQ(htmlToHtmlFormat(unclosed), "") << "an opening tag that never ends: " << unclosed;
    }
}

// A header value: spaces, then a decimal number up to the end of its line,
// no larger than the data; -1 stands for "none".
TEST(ClipboardConverterTest, HtmlHeaderValues) {
    // Twenty filler bytes raise the size of the data so that small values pass the upper limit.
    // "K:7" with CRLF is 5 bytes, which alone would make 7 too large; with the filler it is 25.
    const std::string tail(20, '.');
    const struct {
        std::string data;
        std::optional<int64_t> value;
    } cases[] = {
        {"K:7\r\n" + tail, 7},
        {"K:   7\n" + tail, 7},
        {"K:-1", -1},
        {"K:-2\n" + tail, std::nullopt},
        {"K:-\n" + tail, std::nullopt},
        {"K:\n" + tail, std::nullopt},
        {"K: 7x\n" + tail, std::nullopt},
        {"K:0010\n" + tail, 10},
        {"K:1" + std::string(19, '0'), std::nullopt},
        {"K:3", 3},  // the data's size
        {"K:4", std::nullopt},
        {"k:7\n" + tail, std::nullopt},
    };
    // The comparison is between optionals, so a parsed -1 stays distinct from no value. "K:-1" is
    // accepted at the end of the data without a line break, while -2, a bare sign and trailing
    // letters are refused.
    for (const auto& c : cases) EXPECT_EQ(parseHtmlHeaderValue(c.data, "K:"), c.value) << c.data;

    // Each of the four keys left out alone leaves no document.
    const std::string body = "<p>x</p>";
    // The body is 8 bytes and starts at 105, so the fragment ends at 113. Both document offsets
    // are 0, which leaves the fragment alone to be returned.
    const std::string whole = "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
                              "StartFragment:0000000105\r\nEndFragment:0000000113\r\n" + body;
    ASSERT_EQ(htmlFormatToHtml(whole), body);
    for (const char* key : {"StartHTML:", "EndHTML:", "StartFragment:", "EndFragment:"}) {
        std::string without = whole;
        // Overwriting one letter hides the key but keeps the length, so the remaining offsets
        // still point at the right bytes and the lost key is the sole difference.
        without[without.find(key)] = 'X';
        EXPECT_EQ(htmlFormatToHtml(without), "") << key;
    }
}

TEST(ClipboardConverterTest, HtmlFormatIncoming) {
    const std::string body = "<p>x</p>";
    // Every value ten characters wide, so the body's offset is fixed.
    auto pad = [](int64_t v) {
        std::string digits = std::to_string(v < 0 ? -v : v);
        // The sign counts towards the width: 105 becomes "0000000105" and -1 becomes "-000000001",
        // both ten characters.
        return (v < 0 ? "-" : "") + std::string((v < 0 ? 9 : 10) - digits.size(), '0') + digits;
    };
    // Arguments are the document's start and end, then the fragment's start and end, in header
    // order. The header is 105 bytes for values that fit the width, so s and e can be fixed below.
    auto document = [&](int64_t sh, int64_t eh, int64_t sf, int64_t ef) {
        return "Version:0.9\r\nStartHTML:" + pad(sh) + "\r\nEndHTML:" + pad(eh) + "\r\nStartFragment:" + pad(sf) +
               "\r\nEndFragment:" + pad(ef) + "\r\n" + body;
    };
    const int64_t s = 105, e = 105 + int64_t(body.size());
    EXPECT_EQ(htmlFormatToHtml(document(-1, -1, s, e)), body) << "fragment only";
    // The "x" stands 3 bytes into "<p>x</p>", so this range cuts out one character. The same
    // fragment with a valid document range returns the whole body instead.
    EXPECT_EQ(htmlFormatToHtml(document(-1, -1, s + 3, s + 4)), "x");
    EXPECT_EQ(htmlFormatToHtml(document(0, 0, s + 3, s + 4)), "x");
    EXPECT_EQ(htmlFormatToHtml(document(s, e, s + 3, s + 4)), body) << "document around the fragment";
    EXPECT_EQ(htmlFormatToHtml(document(s, e, -1, e)), "") << "negative fragment";
    EXPECT_EQ(htmlFormatToHtml(document(-1, -1, -1, e)), "") << "negative fragment without a document";
    EXPECT_EQ(htmlFormatToHtml(document(s, e, e, s)), "") << "fragment reversed";
    EXPECT_EQ(htmlFormatToHtml(document(s + 4, e, s + 3, s + 4)), "") << "fragment outside the document";
    EXPECT_EQ(htmlFormatToHtml(document(s, 99999, s, e)), "") << "beyond the data";
    // The data ends at 113, so an end of 114 is refused; with a NUL appended further down the same
    // offset is valid and the NUL is removed from the result.
    EXPECT_EQ(htmlFormatToHtml(document(-1, -1, s, e + 1)), "") << "a byte beyond the data";
    EXPECT_EQ(htmlFormatToHtml(document(s, e, s, e)), body) << "fragment as large as the document";
    EXPECT_EQ(htmlFormatToHtml(document(s, s + 4, s + 3, s + 5)), "") << "fragment past the document's end";
    EXPECT_EQ(htmlFormatToHtml(document(-1, e, s, e)), "") << "only the document's end said";
    // A start of 0 with a real end is a document range, unlike 0 and 0, so the header lines are
    // returned along with the body.
    EXPECT_EQ(htmlFormatToHtml(document(0, e, s + 3, s + 4)), document(0, e, s + 3, s + 4))
        << "a document from the first byte";
    EXPECT_EQ(htmlFormatToHtml(document(-1, -1, s, e) + std::string(1, '\0')), body) << "trailing NUL";
    EXPECT_EQ(htmlFormatToHtml(document(-1, -1, s, e + 1) + std::string(1, '\0')), body)
        << "a fragment that ends in a NUL";
    EXPECT_EQ(htmlFormatToHtml("StartHTML:-1\nEndHTML:-1\nStartFragment:1x\nEndFragment:1"), "") << "not a number";
    EXPECT_EQ(htmlFormatToHtml("StartHTML:-1\nEndHTML:-1\nStartFragment:0\nEndFragment:99999999999999999999"), "")
        << "overflow";
    EXPECT_EQ(htmlFormatToHtml("StartHTML:-1\nEndHTML:-1\nStartFragment:0"), "") << "missing key";
}

TEST(ClipboardConverterTest, ImagesRoundTrip) {
    const RgbaImage image = gradient(5, 3);
    const std::string png = encodePng(image);
    ASSERT_FALSE(png.empty());
    RgbaImage back;
    ASSERT_TRUE(decodePng(png, back));
    EXPECT_EQ(back.pixels, image.pixels);

    ClipboardConverter converter;
    const std::string dib = converter.convertData(8, 8, png, true);
    // A DIB V5 header takes 124 bytes and the 15 pixels 4 bytes each, 184 in all, with no room for
    // a file header in front.
    ASSERT_EQ(dib.size(), 124u + 5 * 3 * 4);
    EXPECT_EQ(converter.convertData(8, 8, dib, false), png) << "DIB V5 keeps alpha";
    // Channel 49500 has no name and is not an image id, so the picture is withheld even though the
    // local id is 8.
    EXPECT_EQ(converter.convertData(8, 49500, png, true), "") << "image under a foreign channel id";

    // The same pixels under a 40-byte BI_RGB header decode opaque.
    std::string plain = dib.substr(0, 40) + dib.substr(124);
    // Byte 0 is the low byte of the header size and byte 16 that of the compression field. Both
    // must change: the size to match the shortened header, the compression to stop the data from
    // being read with channel masks.
    plain[0] = 40;
    plain[16] = 0;
    RgbaImage opaque;
    ASSERT_TRUE(decodeDib(plain, opaque));
    // Starting at 3 and stepping by 4 visits the alpha bytes. The gradient's alpha drops to 251,
    // so 255 everywhere shows that the stored fourth byte was ignored.
    for (size_t i = 3; i < opaque.pixels.size(); i += 4) ASSERT_EQ(opaque.pixels[i], 255);
    EXPECT_EQ(opaque.pixels[0], image.pixels[0]);

    const std::string tiff = encodeTiff(image);
    ASSERT_FALSE(tiff.empty());
    RgbaImage fromTiff;
    ASSERT_TRUE(decodeTiff(tiff, fromTiff));
    EXPECT_EQ(fromTiff.width, 5u);
    // A channel may differ by 1 after the TIFF round trip, whereas the PNG round trip above has to
    // be exact.
    for (size_t i = 0; i < image.pixels.size(); ++i) EXPECT_NEAR(fromTiff.pixels[i], image.pixels[i], 1) << i;

    const std::string bmp = pngToBmpFile(png);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(imageToPng(bmp, "image/bmp"), png);
    EXPECT_EQ(imageToPng(tiff, "image/tiff").empty(), false);
    EXPECT_EQ(imageToPng("x", "image/gif"), "");
    // Dropping the last byte leaves the size recorded in the file header one larger than the data,
    // and the picture is refused.
    EXPECT_EQ(imageToPng(bmp.substr(0, bmp.size() - 1), "image/bmp"), "") << "size field mismatch";
}

// What each kind of data becomes under the name its channel carries: a
// picture or a document under another kind's name becomes nothing.
TEST(ClipboardConverterTest, DataIsConvertedOnlyUnderItsOwnChannelName) {
    const std::string png = encodePng(gradient(5, 3));
    ClipboardConverter windows;
    const std::string dib = windows.convertData(kFormatDib, kFormatDib, png, true);
    ASSERT_FALSE(dib.empty());
    const std::string tiff = encodeTiff(gradient(5, 3));

    ClipboardConverter mac;
    mac.peerPlatform = 4;
    mac.addRemoteFormat(1, "public.utf16-plain-text");
    mac.addRemoteFormat(2, "public.utf8-plain-text");  // a second text: a named id
    mac.addRemoteFormat(3, "public.tiff");
    mac.addRemoteFormat(4, "public.html");
    // The announced table is set directly, so no input devices or list translation are needed.
    // Rows sending to the macOS peer look up their channel ids here; rows receiving from it use
    // remoteFormats.
    mac.announcedFormats = {{1, kFormatDib, L"public.tiff"},
                            {2, kFormatDib, L"public.html"},
                            {3, kFirstNamedFormat, L"com.example.custom"}};
    // The cases below rely on the second text type holding the first named id, so a different id
    // stops the test here with a clear cause.
    ASSERT_EQ(mac.remoteFormats[1].localId, kFirstNamedFormat);

    ClipboardConverter namedBmp;
    // The entry keeps remote id 8 but its local id is a named one. Looking up channel 8 therefore
    // finds "image/bmp", and a non-empty name other than "CF_DIB" keeps the bytes from being
    // decoded as a DIB.
    namedBmp.addRemoteFormat(kFormatDib, "image/bmp");  // id 8 under a name of its own

    ClipboardConverter namedText;
    namedText.addRemoteFormat(60002, "CF_UNICODETEXT");
    namedText.addRemoteFormat(49300, "text/plain;charset=utf-8");
    const std::string htmlFormat = htmlToHtmlFormat("<b>x</b>");

    struct Case {
        const char* what;
        // Held by reference, so the converters have to be declared before the table and stay
        // unchanged while it is read.
        const ClipboardConverter& converter;
        uint32_t localId;
        uint32_t channelId;
        std::string data;
        bool toRemote;
        std::string expected;
    };
    // Local id and channel id are chosen separately, so a row can pair a format with a channel of
    // another kind. HTML on channel 3, named "public.tiff", must give nothing, while the same
    // bytes on channel 4 pass unchanged.
    const Case cases[] = {
        {"UTF-8 text of a second channel, line ends made LF", mac, kFirstNamedFormat, 2, "a\r\nb", false, "a\nb"},
        {"invalid UTF-8 of a second channel", mac, kFirstNamedFormat, 2, "\xC3", false, ""},
        {"a TIFF from the peer", mac, kFormatDib, 3, tiff, false, tiffToPngForTest(tiff)},
        {"a picture under the HTML name", mac, kFormatHtml, 3, "<b>x</b>", false, ""},
        {"HTML under its name", mac, kFormatHtml, 4, "<b>x</b>", false, "<b>x</b>"},
        {"a picture sent as TIFF", mac, kFormatDib, 1, png, true, tiff},
        {"a picture sent under the HTML name", mac, kFormatDib, 2, png, true, ""},
        {"a format of this side's own sent as it is", mac, kFirstNamedFormat, 3, "raw", true, "raw"},
        {"a named format from the peer under a known name taken as it is", mac, kFirstNamedFormat + 1, 4, "raw",
         false, "raw"},
        {"text from the peer taken as it is", mac, kFormatUnicodeText, 1, "a\r\nb", false, "a\r\nb"},
        {"a DIB from an image channel", windows, kFormatDib, kFormatDib, dib, false, png},
        {"a DIB from a channel named otherwise", namedBmp, kFormatDib, kFormatDib, dib, false, ""},
        {"UTF-16 text from the channel named CF_UNICODETEXT", namedText, kFormatUnicodeText, 60002,
         "a\0\r\0\n\0b\0\0\0"s, false, "a\nb"},
        {"text from a channel of another name taken as it is", namedText, kFormatUnicodeText, 49300, "a\r\nb", false,
         "a\r\nb"},
        {"HTML sent to a Windows-style peer", windows, kFormatHtml, kFormatHtml, "<b>x</b>", true, htmlFormat},
        {"HTML Format from a Windows-style peer", windows, kFormatHtml, kFormatHtml, htmlFormat, false,
         htmlFormatToHtml(htmlFormat)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.converter.convertData(c.localId, c.channelId, c.data, c.toRemote), c.expected) << c.what;
    }
}

TEST(ClipboardConverterTest, DibVariants) {
    // 2x2, 8 bits, palette of 2, bottom-up: the bottom row is index 1 (white).
    std::string pal(40, '\0');
    // Fields of a 40-byte header, set through their low bytes: width 2, height 2, one plane, 8
    // bits per pixel and 2 palette colours. The two palette entries, black and white, follow the
    // header directly.
    pal[0] = 40, pal[4] = 2, pal[8] = 2, pal[12] = 1, pal[14] = 8, pal[32] = 2;
    pal += std::string("\0\0\0\0\xFF\xFF\xFF\0"s);
    const std::string rows = "\x00\x00\x00\x00\x01\x01\x00\x00"s;
    RgbaImage image;
    // Rows are padded to 4 bytes, so two pixels take 2 bytes plus 2 of padding. The first stored
    // row is the bottom one: byte 0 of the result is the black top left, and byte 8, after two
    // 4-byte pixels, the white bottom left.
    ASSERT_TRUE(decodeDib(pal + std::string("\x01\x01\x00\x00\x00\x00\x00\x00"s), image));
    EXPECT_EQ(image.pixels[0], 0);
    EXPECT_EQ(image.pixels[8], 255);
    std::string badIndex = pal + std::string("\x02\x00\x00\x00\x00\x00\x00\x00"s);
    EXPECT_FALSE(decodeDib(badIndex, image)) << "index beyond the palette";
    // Two padded rows need 8 bytes; 7 must fail even though the missing byte is only padding.
    EXPECT_FALSE(decodeDib(pal + rows.substr(0, 7), image)) << "short pixel data";
    // The same image run-length encoded (BI_RLE8): row 0 = two 1s, row 1 = two 0s.
    std::string rle = pal;
    rle[16] = 1;
    // Read in pairs: 02 01 is a run of two 1s, 00 00 ends the row, 02 00 is a run of two 0s and 00
    // 01 ends the bitmap. The result has to match the uncompressed picture.
    ASSERT_TRUE(decodeDib(rle + std::string("\x02\x01\x00\x00\x02\x00\x00\x01"s), image));
    EXPECT_EQ(image.pixels[0], 0);
    EXPECT_EQ(image.pixels[8], 255);
    // 16-bit default masks: 0x7C00 red.
    std::string sixteen(40, '\0');
    sixteen[0] = 40, sixteen[4] = 1, sixteen[8] = 1, sixteen[12] = 1, sixteen[14] = 16;
    // Little-endian 00 7C is 0x7C00, all five red bits set, followed by 2 bytes of row padding.
    // The five-bit maximum of 31 has to be scaled up to 255.
    ASSERT_TRUE(decodeDib(sixteen + std::string("\x00\x7C\x00\x00"s), image));
    EXPECT_EQ(image.pixels[0], 255);
    EXPECT_EQ(image.pixels[1], 0);
    std::string overlapping = sixteen;
    // Compression 3 is BI_BITFIELDS, where three 4-byte masks follow the header. Red and green are
    // both 0x7C00 here, so the same bits would belong to two channels.
    overlapping[16] = 3;
    overlapping += std::string("\x00\x7C\x00\x00\x00\x7C\x00\x00\x1F\x00\x00\x00"s);
    EXPECT_FALSE(decodeDib(overlapping + std::string("\x00\x7C\x00\x00"s), image)) << "overlapping masks";
    std::string zeroWidth = sixteen;
    zeroWidth[4] = 0;
    EXPECT_FALSE(decodeDib(zeroWidth + std::string(4, '\0'), image));
}

TEST(ClipboardConverterTest, OversizedImagesAreRefused) {
    // A 10000 x 10000 PNG header (100 million pixels) is refused before decoding.
    RgbaImage small = gradient(1, 1);
    std::string png = encodePng(small);
    ASSERT_GT(png.size(), 24u);
    // Width and height stand at bytes 16 and 20 of a PNG, behind the 8-byte signature and the
    // chunk's length and type. They are big-endian, so 00 00 27 10 is 10000.
    png[16] = 0, png[17] = 0, png[18] = 0x27, png[19] = 0x10;
    png[20] = 0, png[21] = 0, png[22] = 0x27, png[23] = 0x10;
    RgbaImage image;
    EXPECT_FALSE(decodePng(png, image));
    std::string dib(40, '\0');
    // DIB fields are little-endian: 0x40 in the second byte of a field is 0x4000, or 16384. The
    // header thus claims about 268 million pixels, with 16 bytes of data behind it.
    dib[0] = 40, dib[5] = 0x40, dib[9] = 0x40, dib[12] = 1, dib[14] = 32;  // 16384 x 16384
    EXPECT_FALSE(decodeDib(dib + std::string(16, '\0'), image));
}

}  // namespace
}  // namespace client_core::clipboard
