#include "input_translation/clipboard_formats.h"

#include <gtest/gtest.h>

#include "input_translation/device_kind.h"

namespace {

struct MapCase {
    const char* name;
    int32_t from;
    int32_t to;
    ClipboardFormatList input;
    ClipboardFormatList expected;
};

const ClipboardFormatItem kUtf16{"public.utf16-plain-text", 0};
const ClipboardFormatItem kUtf8{"public.utf8-plain-text", 0};
const ClipboardFormatItem kUnicodeText{"CF_UNICODETEXT", 13};

TEST(ClipboardFormatMapperTest, MapsOfferedListsBetweenKinds) {
    const MapCase cases[] = {
        {"text formats",
         kDeviceKindWindows,
         kDeviceKindMac,
         {kUnicodeText, {"CF_TEXT", 1}},
         {kUtf16, kUtf8, {"public.plain-text", 0}}},
        {"predefined by number", kDeviceKindWindows, kDeviceKindMac, {{"", 13}}, {kUtf16, kUtf8}},
        {"unknown predefined number", kDeviceKindWindows, kDeviceKindMac, {{"", 2}}, {}},
        {"negative predefined number", kDeviceKindWindows, kDeviceKindMac, {{"", -13}}, {}},
        {"name and number of one format once",
         kDeviceKindWindows,
         kDeviceKindMac,
         {kUnicodeText, {"", 13}},
         {kUtf16, kUtf8}},
        {"predefined text and bitmap",
         kDeviceKindWindows,
         kDeviceKindMac,
         {{"", 8}, {"", 1}},
         {{"public.tiff", 0}, {"public.plain-text", 0}}},
        {"file descriptor alone", kDeviceKindWindows, kDeviceKindMac, {{"FileGroupDescriptorW", 5001}}, {}},
        {"file contents alone", kDeviceKindWindows, kDeviceKindMac, {{"FileContents", 5002}}, {}},
        {"both file formats, file URL last",
         kDeviceKindWindows,
         kDeviceKindMac,
         {{"FileContents", 5002}, {"CF_DIB", 8}, {"FileGroupDescriptorW", 5001}},
         {{"public.tiff", 0}, {"public.file-url", 0}}},
        {"Mac texts to one Windows text", kDeviceKindMac, kDeviceKindWindows, {kUtf16, kUtf8}, {kUnicodeText}},
        {"Mac file URL",
         kDeviceKindMac,
         kDeviceKindWindows,
         {{"public.file-url", 0}},
         {{"FileGroupDescriptorW", 5001}, {"FileContents", 5002}}},
        {"Mac name without row", kDeviceKindMac, kDeviceKindWindows, {{"public.jpeg", 0}}, {}},
        {"Mac names are case-sensitive", kDeviceKindMac, kDeviceKindWindows, {{"PUBLIC.HTML", 0}}, {}},
        {"same kind keeps repeats",
         kDeviceKindWindows,
         kDeviceKindWindows,
         {kUnicodeText, kUnicodeText},
         {kUnicodeText, kUnicodeText}},
        {"Android to Windows", kDeviceKindAndroid, kDeviceKindWindows, {kUnicodeText}, {}},
        {"Windows to iOS", kDeviceKindWindows, kDeviceKindIOS, {kUnicodeText}, {}},
    };
    const ClipboardFormatMapper mapper;
    for (const MapCase& c : cases) {
        EXPECT_EQ(mapper.mapFormats(c.from, c.to, c.input), c.expected) << c.name;
    }
}

TEST(ClipboardFormatMapperTest, EveryOfferedFormatMapsToTheOtherKind) {
    const ClipboardFormatMapper mapper;
    const ClipboardFormatList windows = mapper.supportedFormats(kDeviceKindWindows);
    const ClipboardFormatList mac = mapper.supportedFormats(kDeviceKindMac);
    ASSERT_EQ(windows.size(), 6u);
    EXPECT_EQ(windows.front(), kUnicodeText);
    EXPECT_EQ(mapper.mapFormats(kDeviceKindWindows, kDeviceKindMac, windows), mac);
    EXPECT_EQ(mapper.mapFormats(kDeviceKindMac, kDeviceKindWindows, mac), windows);
    EXPECT_TRUE(mapper.supportedFormats(kDeviceKindAndroid).empty());
    EXPECT_TRUE(mapper.supportedFormats(kDeviceKindIOS).empty());
}

}  // namespace
