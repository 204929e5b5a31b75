#include "client_ui/shell/features/drag_drop/drag_targets.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <vector>

namespace {

using client_ui::drag_drop::droppedItemName;
using client_ui::drag_drop::localDropPaths;
using client_ui::drag_drop::targetsOfferFileList;

constexpr uint32_t kUriList = 301;

TEST(DragTargets, OnlyAWholeAtomListWithTheFileListCounts) {
    const std::vector<uint32_t> withFiles = {77, kUriList, 12};
    const std::vector<uint32_t> withoutFiles = {77, 12};
    const std::vector<uint32_t> filesLast = {77, kUriList};
    std::vector<uint32_t> atCap(4096, 5);
    atCap.back() = kUriList;
    std::vector<uint32_t> overCap(4097, 5);
    overCap.back() = kUriList;
    const struct {
        const char* name;
        uint8_t format;
        uint32_t type;
        uint32_t after;
        const std::vector<uint32_t>* atoms;
        size_t trim;  // bytes cut from the end
        bool offered;
    } cases[] = {
        {"file list", 32, 4, 0, &withFiles, 0, true},
        {"no file list", 32, 4, 0, &withoutFiles, 0, false},
        {"format 8", 8, 4, 0, &withFiles, 0, false},
        {"type not ATOM", 32, 31, 0, &withFiles, 0, false},
        {"more left to read", 32, 4, 4, &withFiles, 0, false},
        {"one byte left to read", 32, 4, 1, &withFiles, 0, false},
        {"format 16", 16, 4, 0, &withFiles, 0, false},
        {"partial atom", 32, 4, 0, &withFiles, 2, false},
        {"file list just past the counted atoms", 32, 4, 0, &filesLast, 4, false},
        {"no atoms", 32, 4, 0, &filesLast, 8, false},
        {"file list as the last atom", 32, 4, 0, &filesLast, 0, true},
        {"4096 atoms", 32, 4, 0, &atCap, 0, true},
        {"4097 atoms", 32, 4, 0, &overCap, 0, false},
    };
    for (const auto& c : cases) {
        const size_t bytes = c.atoms->size() * 4 - c.trim;
        EXPECT_EQ(targetsOfferFileList(c.format, c.type, c.after, c.atoms->data(), bytes, kUriList), c.offered)
            << c.name;
    }
    EXPECT_FALSE(targetsOfferFileList(32, 4, 0, nullptr, 0, kUriList));
}

TEST(DragTargets, DropsYieldAbsoluteLocalPathsOnly) {
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("file:///tmp/a%20b.txt")), QUrl(QStringLiteral("file://LOCALHOST/tmp/c.txt")),
                  QUrl(QStringLiteral("file://fileserver/share/d.txt")), QUrl(QStringLiteral("https://example.com/e")),
                  QUrl(QStringLiteral("file:relative/f.txt")), QUrl(QStringLiteral("file:///tmp/a%20b.txt")),
                  QUrl(QStringLiteral("file:///tmp/line%0Abreak.txt"))});
    EXPECT_EQ(localDropPaths(&mime),
              QStringList({QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/c.txt"), QStringLiteral("/tmp/a b.txt"),
                           QStringLiteral("/tmp/line\nbreak.txt")}));

    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.txt"));
    EXPECT_TRUE(localDropPaths(&text).isEmpty());
    QMimeData nul;
    nul.setData(QStringLiteral("text/uri-list"), QByteArray("file:///tmp/x%00y\r\n"));
    EXPECT_TRUE(localDropPaths(&nul).isEmpty());
}

TEST(DragTargets, ADroppedItemIsNamedByItsLastComponent) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/tmp/a.txt", "a.txt"}, {"/tmp/photos/", "photos"}, {"/tmp/photos///", "photos"},
        {"/", ""},               {"b.txt", "b.txt"},         {"c/", "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(droppedItemName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

}  // namespace
