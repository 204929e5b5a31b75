#include "client_core/clipboard/model/paste_report.h"

#include <gtest/gtest.h>

namespace client_core::clipboard {
namespace {

qz_pb::ClipboardFileDescriptor entry(const std::string& name, uint32_t attributes = 0x20) {
    qz_pb::ClipboardFileDescriptor descriptor;
    descriptor.set_file_name(name);
    descriptor.set_file_attributes(attributes);
    return descriptor;
}

TEST(PasteReport, CountsTopLevelFoldersAndExtensions) {
    const PasteReport report = makePasteReport({entry("d", 0x10), entry("d\\x.txt"), entry("a.txt"), entry("b.TXT"),
                                                entry(".profile"), entry("noext"), entry("trail."), entry("r", 0x11),
                                                entry("d/y.txt"), entry("")});
    EXPECT_EQ(report.count, 7);
    EXPECT_EQ(report.typeString.rfind("folder:1", 0), 0u) << report.typeString;
    for (const char* item : {"txt:1", "TXT:1", "profile:1", "unknown:3"}) {
        EXPECT_NE(report.typeString.find(item), std::string::npos) << item << " in " << report.typeString;
    }
}

// Extensions are cut to 10 characters, and never inside a character:
// the report must stay valid UTF-8.
TEST(PasteReport, CutsLongExtensionsAtCharacters) {
    const struct {
        std::string name;
        std::string extension;
    } cases[] = {
        {"report.verylongextension", "verylongex"},
        {"x.a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"y."
         "\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87"
         "\xE6\x96\x87\xE6\x96\x87",
         "\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87"
         "\xE6\x96\x87"},
        {"ten.abcdefghij", "abcdefghij"},
        // Not UTF-8: cut at ten bytes.
        {"z.\xFF" + std::string(12, 'b'), "\xFF" + std::string(9, 'b')},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(makePasteReport({entry(test.name)}).typeString, test.extension + ":1") << test.name;
    }
}

}  // namespace
}  // namespace client_core::clipboard
