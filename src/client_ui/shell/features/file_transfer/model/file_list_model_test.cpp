// The file pane's model: rows from engine entries, cell texts, renames,
// sorting and check marks, checked against Qt's model tester.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"

namespace client_ui::file_transfer {
namespace {

::file_transfer::FileItem entry(const wchar_t* name, const wchar_t* path, int type, const wchar_t* icon = L"",
                                std::uint64_t size = 0, std::uint64_t modified = 0) {
    ::file_transfer::FileItem item;
    // Size and time default to 0 in the parameters, and a modified time of 0 is what the date
    // column shows as "--", so rows that need a date must pass one.
    item.displayName = name;
    item.filePath = path;
    item.fileType = type;
    item.iconType = icon;
    item.fileSize = size;
    item.modifiedTimestamp = modified;
    return item;
}

::file_transfer::FileAccessResult listing(const wchar_t* path, std::vector<::file_transfer::FileItem> items,
                                          int code = 0) {
    ::file_transfer::FileAccessResult result;
    // A code of 0 makes applyListing() replace the rows; the tests of failed and cancelled reads
    // pass another code and leave the items empty.
    result.path = path;
    result.code = code;
    result.items = std::move(items);
    return result;
}

TEST(FileListFormat, SizesAndRemainingTimes) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 KB"},          {1, "1.00 KB"},          {1024, "1.00 KB"},           {1025, "1.00 KB"},
        {1536, "1.50 KB"},    {1048576, "1.00 MB"},    {1073741824, "1.00 GB"},    {1099511627776ULL, "1.00 TB"},
        {1023, "1.00 KB"},    {1048575, "1024.00 KB"}, {1073741823, "1024.00 MB"}, {1099511627775ULL, "1024.00 GB"},
        {1099511627776ULL * 2048, "2048.00 TB"}};
    // EXPECT_EQ goes on after a mismatch, so the streamed byte count tells which table row failed.
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatFileSize(bytes), QLatin1String(text)) << bytes;
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, hence "01:02:05". Hours are not folded into days:
    // 360000 seconds give "100:00:00" and widen the field. Negative values are held at zero.
    const std::pair<int, const char*> times[] = {
        {59, "00:00:59"}, {3725, "01:02:05"}, {86399, "23:59:59"}, {360000, "100:00:00"},
        {0, "00:00:00"},  {-1, "00:00:00"},   {-7200, "00:00:00"}, {3600, "01:00:00"}, {60, "00:01:00"}};
    for (const auto& [seconds, text] : times) EXPECT_EQ(formatRemainingTime(seconds), QLatin1String(text)) << seconds;
}

// The task states a row counts as moving (1 to 3) or held (7 and 8).
TEST(FileListFormat, ActiveAndPausedStates) {
    // The two predicates are not opposites: 0, 4, 6, 9 and -1 are neither active nor paused, so a
    // caller can't take "not active" to mean paused.
    const struct {
        int status;
        bool active, paused;
    } states[] = {{0, false, false}, {1, true, false},  {2, true, false},  {3, true, false},  {4, false, false},
                  {6, false, false}, {7, false, true},  {8, false, true},  {9, false, false}, {-1, false, false}};
    for (const auto& c : states) {
        EXPECT_EQ(isActiveStatus(c.status), c.active) << c.status;
        EXPECT_EQ(isPausedStatus(c.status), c.paused) << c.status;
    }
}

// The display name follows the icon type: a known one such as "music" gives the translated name
// even for a plain file, but "my_computer" does so only with the path ":/". The type text follows
// the file type instead, so "D:" with type 0 and a disk icon is still a folder. For a file it is
// the icon type without its leading dot, or the generic file text when that is empty.
TEST(FileListRows, BuiltFromEngineEntries) {
    struct Case {
        ::file_transfer::FileItem entry;
        // Platform 8 puts "linux_" before the icon key of a directory with a standard folder icon
        // or none. "disk", "my_computer" and unknown icons stay as they are, and so does the icon
        // of a file, even if it is "music". Platforms 0, 1 and 4 add no prefix.
        int platform;
        QString name, iconKey, typeText;
    } cases[] = {
        {entry(L"Downloads", L"/home/u/Downloads", 0, L"download"), 8, ui_text::kDownloads, "linux_download",
         ui_text::kFolder},
        {entry(L"Downloads", L"D:\\Downloads", 0, L"download"), 0, ui_text::kDownloads, "download", ui_text::kFolder},
        {entry(L"a.zip", L"/a.zip", 3, L".zip"), 8, "a.zip", ".zip", "zip"},
        {entry(L"C:", L"C:", 2, L"disk"), 0, "C:", "disk", ui_text::kDisk},
        {entry(L"noext", L"/noext", 3, L""), 8, "noext", "", ui_text::kFile},
        {entry(L"pc", L":/", 0, L"my_computer"), 8, ui_text::kThisPC, "my_computer", ui_text::kFolder},
        {entry(L"plain", L"/plain", 0, L""), 8, "plain", "linux_folder", ui_text::kFolder},
        {entry(L"plain", L"D:\\plain", 0, L""), 1, "plain", "folder", ui_text::kFolder},
        {entry(L"Music", L"/m", 0, L"music"), 8, ui_text::kMusic, "linux_music", ui_text::kFolder},
        {entry(L"Desktop", L"/d", 0, L"desktop"), 8, ui_text::kDesktop, "linux_desktop", ui_text::kFolder},
        {entry(L"Docs", L"/d", 0, L"document"), 8, ui_text::kDocuments, "linux_document", ui_text::kFolder},
        {entry(L"Pics", L"/p", 0, L"picture"), 8, ui_text::kPictures, "linux_picture", ui_text::kFolder},
        {entry(L"Vids", L"/v", 0, L"video"), 4, ui_text::kVideos, "video", ui_text::kFolder},
        {entry(L"odd", L"/odd", 0, L"other"), 8, "odd", "other", ui_text::kFolder},
        {entry(L"D:", L"D:", 0, L"disk"), 8, "D:", "disk", ui_text::kFolder},
        {entry(L"a.png", L"/a.png", 3, L"png"), 8, "a.png", "png", "png"},
        {entry(L"music", L"/music", 3, L"music"), 8, ui_text::kMusic, "music", "music"},
        {entry(L"pc", L"/pc", 0, L"my_computer"), 8, "pc", "my_computer", ui_text::kFolder},
    };
    for (const Case& c : cases) {
        const FileListItem item = makeFileListItem(c.entry, c.platform);
        EXPECT_EQ(item.name, c.name);
        EXPECT_EQ(item.iconKey, c.iconKey) << item.name.toStdString();
        EXPECT_EQ(item.typeText, c.typeText) << item.name.toStdString();
        EXPECT_FALSE(item.checked);
    }
    // The table above leaves size and time at 0, so a field that was not copied would go unnoticed
    // there; these distinct values show that each number lands in its own field.
    const FileListItem sized = makeFileListItem(entry(L"s", L"/s", 3, L"", 1234, 5678), 8);
    EXPECT_EQ(sized.size, 1234u);
    EXPECT_EQ(sized.modifiedTime, 5678u);
    EXPECT_EQ(sized.fileType, 3);
    EXPECT_EQ(sized.fullPath, QStringLiteral("/s"));
    const QVector<FileListItem> both = makeFileListItems({entry(L"x", L"/x", 3), entry(L"y", L"/y", 0)}, 8);
    // An assertion, not an expectation, because the next line indexes the vector and must not run
    // if an entry was dropped.
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[1].name, QStringLiteral("y"));
}

// Google Test builds a new fixture for each test, so rows, marks and the missing presenter start
// afresh. Most tests feed listings straight into applyListing(), which needs neither a presenter
// nor an event loop.
class FileListModelTest : public ::testing::Test {
protected:
    FileListModel model;
    // Declared after the model because it holds a pointer to it: members are destroyed in reverse
    // order, so the tester goes first. It follows the model's signals during each test, and in
    // Fatal mode a row change announced wrongly ends the test program even where no expectation
    // looks at it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    void load(const wchar_t* path, std::vector<::file_transfer::FileItem> items, const QString& select = {}) {
        // Loads as platform 8, without refresh and with kNavigate as the source; a test that needs
        // another platform, code or source calls applyListing() itself.
        model.applyListing(listing(path, std::move(items)), 8, select, false, kNavigate);
    }

    // The rows' names in their order, joined by commas, once sorted by `column`.
    QString namesSortedBy(int column, Qt::SortOrder order) {
        // The sort reorders the model's own rows, so the next call starts from this result. Tests
        // of ties depend on that: the order of their calls is part of what they expect.
        model.sortItems(column, order);
        return model.itemNames().join(QLatin1Char(','));
    }
};

TEST_F(FileListModelTest, ListingReplacesRowsAndNamesTheRowToSelect) {
    QSignalSpy read(&model, &FileListModel::sendReadFolder);
    QSignalSpy count(&model, &FileListModel::sendCheckStateChanged);
    load(L"/home", {entry(L"a", L"/home/a", 0), entry(L"user", L"/home/user", 0), entry(L"user", L"/home/user2", 3)},
         QStringLiteral("user"));
    EXPECT_EQ(model.currentPath(), QStringLiteral("/home"));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0][1].toInt(), 1) << "the first row of that name";
    // With a name to select that is found, the signal carries 1 although no row is marked yet; the
    // mark itself is set later through applySelection(). A listing with nothing to select
    // announces 0 instead.
    ASSERT_EQ(count.size(), 1);
    EXPECT_EQ(count[0][0].toInt(), 1) << "announced before the row is checked";
    EXPECT_EQ(model.checkedCount(), 0);

    load(L"/home", {entry(L"a", L"/home/a", 0), entry(L"last", L"/home/last", 3)}, QStringLiteral("last"));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1][1].toInt(), 1) << "the last row is found too";
}

// An entry is dropped when three things meet: the listing is of ":/", the entry is the first, and
// its path is ":/" too. The second load breaks the condition on place and the third the one on the
// folder, and both keep the entry.
TEST_F(FileListModelTest, RootEntryOfTheRootListingIsHiddenOnlyInFirstPlace) {
    load(L":/", {entry(L"pc", L":/", 0, L"my_computer"), entry(L"/", L"/", 2, L"disk")});
    ASSERT_EQ(model.itemCount(), 1);
    EXPECT_EQ(model.item(0).fullPath, QStringLiteral("/"));
    load(L":/", {entry(L"/", L"/", 2, L"disk"), entry(L"pc", L":/", 0, L"my_computer")});
    EXPECT_EQ(model.itemCount(), 2);
    load(L"/x", {entry(L"pc", L":/", 0, L"my_computer")});
    EXPECT_EQ(model.itemCount(), 1);
}

TEST_F(FileListModelTest, FailedAndCancelledReadsKeepTheRows) {
    load(L"/home", {entry(L"a", L"/home/a", 3)});
    QSignalSpy failed(&model, &FileListModel::sendReadFolderFailed);
    // A cancelled read is silent, while a failed one reports its code together with the source of
    // the request. Neither touches the rows or the current path, so the pane goes on showing the
    // folder it had.
    model.applyListing(listing(L"/x", {}, ::file_transfer::kCallbackCanceled), 8, {}, false, kNavigate);
    EXPECT_EQ(failed.size(), 0);
    // The source differs from the kNavigate used by load(), so the check below shows that the
    // signal passes on the source of this very request.
    model.applyListing(listing(L"/x", {}, ::file_transfer::kCallbackListFailed), 8, {}, false, kInputPath);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toInt(), int(::file_transfer::kCallbackListFailed));
    EXPECT_EQ(failed[0][1].value<ReadFolderSourceType>(), kInputPath);
    EXPECT_EQ(model.itemCount(), 1);
    EXPECT_EQ(model.currentPath(), QStringLiteral("/home"));
}

TEST_F(FileListModelTest, WithoutPresenterAReadFailsAtOnceAsDisconnected) {
    QSignalSpy failed(&model, &FileListModel::sendReadFolderFailed);
    // No presenter was ever set, so the weak pointer is empty. The failure is emitted inside
    // readItems() itself, which is why the spy can be read on the next line without running an
    // event loop; callers must be ready for the signal before the call returns.
    model.readItems(QStringLiteral("/"), {}, false, kPresetPath);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toInt(), int(::file_transfer::kCallbackDisconnected));
}

TEST_F(FileListModelTest, CellTexts) {
    load(L"/d", {entry(L"dir", L"/d/dir", 0, L"", 4096, 0), entry(L"link", L"/d/link", 1, L"", 7, 0),
                 entry(L"f.txt", L"/d/f.txt", 3, L".txt", 1536, 1700000000)});
    // Builds a new index at each call, as the listings loaded below replace the rows and would
    // make a stored index stale. Calling data() without a role asks for the display text.
    const auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    // The two trailing spaces belong to the text of the size column, which is right-aligned;
    // comparisons and copies of the cell text have to reckon with them.
    EXPECT_EQ(text(0, 3), QStringLiteral("--  "));
    EXPECT_EQ(text(1, 3), QStringLiteral("1.00 KB  ")) << "a directory link shows its size";
    EXPECT_EQ(text(2, 3), QStringLiteral("1.50 KB  "));
    EXPECT_EQ(text(0, 1), QStringLiteral("--"));
    // A time of 1 is the nearest neighbour of the 0 that means "no date". Depending on the local
    // time zone it falls in 1969 or 1970, so just the "19" is compared.
    load(L"/d", {entry(L"old", L"/d/old", 3, L"", 1, 1)});
    EXPECT_TRUE(text(0, 1).startsWith(QStringLiteral("19"))) << "the first second is a date: " << text(0, 1).toStdString();
    load(L"/d", {entry(L"dir", L"/d/dir", 0, L"", 4096, 0), entry(L"link", L"/d/link", 1, L"", 7, 0),
                 entry(L"f.txt", L"/d/f.txt", 3, L".txt", 1536, 1700000000)});
    // 1700000000 is 14 November 2023, 22:13 UTC, which is already the 15th in zones further east.
    // The prefix stops after the first digit of the day so that it holds in any zone.
    EXPECT_TRUE(text(2, 1).startsWith(QStringLiteral("2023/11/1")));
    EXPECT_EQ(model.index(2, 0).data(Qt::DecorationRole).toString(), QStringLiteral(".txt"));
    EXPECT_EQ(model.index(1, 0).data(Qt::DecorationRole).toString(), QStringLiteral("file"));
    EXPECT_EQ(model.index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // A drive is sized like a folder but, without an icon of its own, drawn
    // with the file icon: only a directory takes the folder icon.
    load(L":/", {entry(L"E:", L"E:", 2, L"", 4096, 0)});
    EXPECT_EQ(text(0, 3), QStringLiteral("--  "));
    EXPECT_EQ(model.index(0, 0).data(Qt::DecorationRole).toString(), QStringLiteral("file"));
}

// A new folder's icon follows the platform of the pane's side: this machine
// is Linux, a peer that has told nothing of itself is not.
TEST_F(FileListModelTest, ANewFoldersIconFollowsThePlatformOfItsSide) {
    // The model keeps just a weak pointer, so this local variable is what keeps the presenter
    // alive through both halves of the test.
    const auto presenter = std::make_shared<::file_transfer::FileTransferPresenter>("new-folder-dev");
    model.setPresenter(presenter, ::file_transfer::FileTransferSide::Local);
    // addNewFolder() returns the row it made, which is passed straight to item(). The platform is
    // looked up when the row is added, so switching the side below affects the next folder.
    EXPECT_EQ(model.item(model.addNewFolder(QStringLiteral("/home/u/new"))).iconKey, folderIconKey("folder", 8));
    model.setPresenter(presenter, ::file_transfer::FileTransferSide::Remote);
    EXPECT_EQ(model.item(model.addNewFolder(QStringLiteral("D:\\new"))).iconKey, folderIconKey("folder", 0));
    // Without a difference between the two keys, the expectations above would pass even if the
    // side were ignored.
    EXPECT_NE(folderIconKey("folder", 8), folderIconKey("folder", 0));
}

TEST_F(FileListModelTest, NamesWithMarkupShowLiterallyInToolTips) {
    // Two names look like tags, one like an entity, and the last has two spaces in a row, which
    // HTML would fold into one.
    const std::wstring names[] = {L"<b>bold</b>", L"<img src=\"/etc/hostname\">", L"a &amp; b", L"x  y"};
    std::vector<::file_transfer::FileItem> items;
    for (const std::wstring& name : names) items.push_back(entry(name.c_str(), (L"/d/" + name).c_str(), 3));
    load(L"/d", std::move(items));
    ASSERT_EQ(model.itemCount(), 4);
    for (int row = 0; row < model.itemCount(); ++row) {
        // A tool tip is rendered as rich text when it looks like markup.
        QTextDocument shown;
        // Rendering the tool tip as HTML and reading back the plain text gives what a user would
        // see; an unescaped "<b>bold</b>" would come back as "bold".
        shown.setHtml(model.index(row, 0).data(Qt::ToolTipRole).toString());
        // Runs of spaces survive HTML as non-breaking ones, so these are turned back into ordinary
        // spaces before comparing.
        EXPECT_EQ(shown.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')), model.item(row).name);
        // The edit role must stay unescaped: the editor starts from this text, and an escaped name
        // would be written back as the new file name.
        EXPECT_EQ(model.index(row, 0).data(Qt::EditRole).toString(), model.item(row).name) << "edited as it is";
    }
}

TEST_F(FileListModelTest, RenamesAreChecked) {
    load(L"/d", {entry(L"a.txt", L"/d/a.txt", 3), entry(L"C:", L"C:", 2), entry(L"D:\\", L"D:\\", 2),
                 entry(L"deep", L"D:\\deep", 0)});
    QSignalSpy refused(&model, &FileListModel::sendRenameFolderError);
    QSignalSpy accepted(&model, &FileListModel::sendRenameFolderSuccess);
    // The unchanged name returns true before the checks are reached; otherwise it would be refused
    // as a duplicate of itself.
    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("a.txt"), Qt::EditRole));
    EXPECT_EQ(refused.size() + accepted.size(), 0) << "an unchanged name emits nothing";
    for (const char* bad : {"", ".", "..", ":/", "x/y", "x\\y"}) {
        model.setData(model.index(0, 0), QString::fromLatin1(bad), Qt::EditRole);
    }
    // "E" is a valid name, so these two refusals come from the row: a drive can't be renamed,
    // whether its path is written "C:" or "D:\".
    model.setData(model.index(1, 0), QStringLiteral("E"), Qt::EditRole);
    model.setData(model.index(2, 0), QStringLiteral("E"), Qt::EditRole);
    // Six bad names and two drives make eight refusals; the duplicate name below is the ninth.
    EXPECT_EQ(refused.size(), 8);
    EXPECT_EQ(accepted.size(), 0);
    // Another entry's name: the rename would replace that entry.
    model.setData(model.index(0, 0), QStringLiteral("deep"), Qt::EditRole);
    EXPECT_EQ(refused.size(), 9);
    EXPECT_EQ(model.item(0).name, QStringLiteral("a.txt"));
    EXPECT_TRUE(model.setData(model.index(3, 0), QStringLiteral("deeper"), Qt::EditRole));
    ASSERT_EQ(accepted.size(), 1);
    // The signal carries the new name first and the old full path second. The path is what
    // identifies the entry, since the row's own path changes later through updateItemPath().
    EXPECT_EQ(accepted[0][1].toString(), QStringLiteral("D:\\deep"));
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("x"), Qt::EditRole));
}

TEST_F(FileListModelTest, SortingIsStableAndSizeTiesGoByName) {
    load(L"/d", {entry(L"b", L"/d/b", 3, L"", 5), entry(L"A", L"/d/A", 3, L"", 5), entry(L"a", L"/d/a", 3, L"", 1),
                 entry(L"c", L"/d/c", 0, L"", 9)});
    // a has size 1 and c has 9; A and b share size 5 and are ordered by name. Descending turns the
    // tie round as well, giving the exact reverse.
    EXPECT_EQ(namesSortedBy(3, Qt::AscendingOrder), QStringLiteral("a,A,b,c"));
    EXPECT_EQ(namesSortedBy(3, Qt::DescendingOrder), QStringLiteral("c,b,A,a"));
    EXPECT_EQ(namesSortedBy(0, Qt::AscendingOrder), QStringLiteral("A,a,b,c"))
        << "case-only differences keep their order";
    // A stays before a in both directions, because names that differ only in case count as equal
    // and a stable sort leaves them in place. Descending is therefore a reversed comparison and
    // not a reversed list.
    EXPECT_EQ(namesSortedBy(0, Qt::DescendingOrder), QStringLiteral("c,b,A,a"));
    EXPECT_EQ(namesSortedBy(7, Qt::AscendingOrder), QStringLiteral("c,b,A,a"));
    // -1 and 4 are the nearest values outside the four columns 0 to 3; such a request leaves the
    // rows in the order they had.
    for (int outside : {-1, 4}) {
        EXPECT_EQ(namesSortedBy(outside, Qt::AscendingOrder), QStringLiteral("c,b,A,a")) << outside;
    }
}

TEST_F(FileListModelTest, EachColumnSortsByItsOwnValue) {
    // Times in another order than names and sizes; one folder among files.
    load(L"/d", {entry(L"b", L"/d/b", 3, L"", 5, 10), entry(L"A", L"/d/A", 3, L"", 7, 40),
                 entry(L"a", L"/d/a", 3, L"", 1, 30), entry(L"c", L"/d/c", 0, L"", 9, 20)});
    EXPECT_EQ(namesSortedBy(1, Qt::AscendingOrder), QStringLiteral("b,c,a,A"));
    EXPECT_EQ(namesSortedBy(1, Qt::DescendingOrder), QStringLiteral("A,a,c,b"));
    EXPECT_EQ(namesSortedBy(3, Qt::AscendingOrder), QStringLiteral("a,b,A,c"));

    // The size sort just above left the order a,b,A,c, so row 3 is the folder and row 0 a file.
    const QString folder = model.item(3).typeText;
    const QString file = model.item(0).typeText;
    ASSERT_NE(folder.compare(file, Qt::CaseInsensitive), 0);
    // Type texts come from the interface language, so whether folders sort before files is worked
    // out here rather than fixed. In either case the three files keep the order a,b,A from the
    // size sort, also when descending.
    const bool folderFirst = folder.compare(file, Qt::CaseInsensitive) < 0;
    EXPECT_EQ(namesSortedBy(2, Qt::AscendingOrder), folderFirst ? QStringLiteral("c,a,b,A") : QStringLiteral("a,b,A,c"))
        << "ties keep their order";
    EXPECT_EQ(namesSortedBy(2, Qt::DescendingOrder),
              folderFirst ? QStringLiteral("a,b,A,c") : QStringLiteral("c,a,b,A"));
}

TEST_F(FileListModelTest, SortingByDateGoesByTheModifiedTimeAndKeepsTies) {
    load(L"/d", {entry(L"b", L"/d/b", 3, L"", 1, 300), entry(L"A", L"/d/A", 3, L"", 9, 100),
                 entry(L"a", L"/d/a", 3, L"", 5, 200), entry(L"c", L"/d/c", 3, L"", 7, 100)});
    // A and c share the time 100 and keep their listed order, A first, in both directions. Unlike
    // the size column, the date column does not settle ties by name: descending gives b,a,A,c, not
    // b,a,c,A.
    EXPECT_EQ(namesSortedBy(1, Qt::AscendingOrder), QStringLiteral("A,c,a,b"));
    EXPECT_EQ(namesSortedBy(1, Qt::DescendingOrder), QStringLiteral("b,a,A,c"));
}

TEST_F(FileListModelTest, SelectionSetsMarksAndRowEditsFollowAnswers) {
    load(L"/d", {entry(L"a", L"/d/a", 3), entry(L"b", L"/d/b", 3), entry(L"c.txt", L"/d/c.txt", 3)});
    QSignalSpy count(&model, &FileListModel::sendCheckStateChanged);
    // Deselection is applied over selection, so row 2, which is in both lists, ends unmarked and
    // two rows remain.
    model.applySelection({0, 1, 2}, {2});
    EXPECT_EQ(count.last()[0].toInt(), 2);
    // Rows outside the folder's, from a view a listing just replaced, mark nothing.
    model.applySelection({-1, 3, 99}, {-1, 3});
    EXPECT_EQ(count.last()[0].toInt(), 2);
    QVector<FileListItem> checked;
    model.checkedItems(checked);
    ASSERT_EQ(checked.size(), 2);
    EXPECT_EQ(checked[1].name, QStringLiteral("b"));

    model.removeItem(QStringLiteral("/d/none"));
    EXPECT_EQ(count.last()[0].toInt(), 2) << "an unknown path still reports the count";
    model.removeItem(QStringLiteral("/d/a"));
    // The removed row was marked, so the count falls from 2 to 1; the mark goes with the item and
    // the rows below move up.
    EXPECT_EQ(count.last()[0].toInt(), 1);

    // renameItem() finds the row by its display name and changes name and icon but not the path.
    // The row still answers to "/d/c.txt", which is what updateItemPath() searches for next.
    model.renameItem(QStringLiteral("c.txt"), QStringLiteral("c.pdf"));
    EXPECT_EQ(model.item(1).iconKey, QStringLiteral(".pdf"));
    model.updateItemPath(QStringLiteral("/d/c.txt"), QStringLiteral("/d/c.pdf"));
    EXPECT_EQ(model.item(1).fullPath, QStringLiteral("/d/c.pdf"));
    const int row = model.addNewFolder(QStringLiteral("/d/New"));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(model.item(row).name, QStringLiteral("New"));
    EXPECT_EQ(model.item(row).iconKey, QStringLiteral("folder")) << "no presenter: platform 0";
    // The name is what follows the last separator, and both kinds count: "D:\x\Neu" gives "Neu"
    // even though no presenter tells the platform.
    EXPECT_EQ(model.addNewFolder(QStringLiteral("D:\\x\\Neu")), 3);
    EXPECT_EQ(model.item(3).name, QStringLiteral("Neu"));
    EXPECT_EQ(model.item(model.addNewFolder(QStringLiteral("/top"))).name, QStringLiteral("top")) << "made in /";
}

// Roles that belong to the name column only, and the edges of a listing.
TEST_F(FileListModelTest, NameColumnRolesAndEmptyOrOddListings) {
    QSignalSpy count(&model, &FileListModel::sendCheckStateChanged);
    model.applySelection({}, {});  // nothing listed yet: no row to repaint
    EXPECT_EQ(count.last()[0].toInt(), 0);
    load(L":/", {});
    EXPECT_EQ(model.itemCount(), 0) << "an empty root listing";
    load(L"/d", {entry(L"f.txt", L"/d/f.txt", 3, L".txt"), entry(L"pc", L":/", 0, L"my_computer"),
                 entry(L"blank", L"", 3), entry(L"dir", L"/d/dir", 0, L"linux_folder")});
    // The check state is a plain bool and not a Qt::CheckState, so a delegate that draws it has to
    // read it as one.
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole), QVariant(false));
    EXPECT_FALSE(model.index(0, 1).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
    QSignalSpy checked(&model, &FileListModel::sendItemChecked);
    EXPECT_FALSE(model.setData(model.index(0, 1), true, Qt::CheckStateRole));
    EXPECT_EQ(checked.size(), 0);
    // Neither the computer's own entry nor one without a path is renamed.
    QSignalSpy refused(&model, &FileListModel::sendRenameFolderError);
    model.setData(model.index(1, 0), QStringLiteral("mine"), Qt::EditRole);
    model.setData(model.index(2, 0), QStringLiteral("named"), Qt::EditRole);
    EXPECT_EQ(refused.size(), 2);
    // A folder keeps its own icon when renamed; a file takes its new suffix's.
    model.renameItem(QStringLiteral("dir"), QStringLiteral("dir.v2"));
    // "dir.v2" would give the key ".v2" if the suffix rule applied to folders.
    EXPECT_EQ(model.item(3).iconKey, QStringLiteral("linux_folder"));
    model.renameItem(QStringLiteral("f.txt"), QStringLiteral("f"));
    EXPECT_EQ(model.item(0).iconKey, QString());
}

TEST_F(FileListModelTest, CheckBoxAndDoubleClickRoles) {
    load(L"/d", {entry(L"f", L"/d/f", 3), entry(L"l", L"/d/l", 1)});
    QSignalSpy checked(&model, &FileListModel::sendItemChecked);
    // Ticking the box changes nothing in the model by itself: it emits sendItemChecked and returns
    // true. The view is expected to select the row, and applySelection() then sets the mark.
    EXPECT_TRUE(model.setData(model.index(0, 0), true, Qt::CheckStateRole));
    ASSERT_EQ(checked.size(), 1);
    EXPECT_FALSE(model.index(0, 0).data(Qt::CheckStateRole).toBool()) << "the mark comes back through the selection";
    EXPECT_FALSE(model.setData(model.index(1, 0), true, Qt::DisplayRole));
    EXPECT_EQ(checked.size(), 1) << "only the check-state role marks a row";
    QSignalSpy failed(&model, &FileListModel::sendReadFolderFailed);
    // The user role stands for a double-click. Row 0 is a file and row 1 a directory link, type 1,
    // and neither starts a read.
    EXPECT_FALSE(model.setData(model.index(0, 0), 0, Qt::UserRole));
    EXPECT_FALSE(model.setData(model.index(1, 0), 0, Qt::UserRole));
    EXPECT_EQ(failed.size(), 0) << "files and directory links open nothing";
}

// The header names each column; only the size column is right-aligned;
// a name that starts with its only dot has no suffix icon; a folder or a
// drive opens on double-click; a listing with no row to select announces
// no check.
TEST_F(FileListModelTest, HeadersAlignmentDotNamesAndOpeningFolders) {
    const QString headers[] = {ui_text::kName2, ui_text::kDateModified, ui_text::kType, ui_text::kSize};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]) << column;
        EXPECT_FALSE(model.headerData(column, Qt::Vertical, Qt::DisplayRole).isValid()) << column;
        EXPECT_FALSE(model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid()) << column;
    }
    // 4 is the first section past the last column and yields an invalid QVariant rather than an
    // empty string.
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).isValid());

    QSignalSpy count(&model, &FileListModel::sendCheckStateChanged);
    load(L"/d", {entry(L"dir", L"/d/dir", 0), entry(L"C:", L"C:", 2), entry(L".bashrc", L"/d/.bashrc", 3)});
    ASSERT_EQ(count.size(), 1);
    EXPECT_EQ(count[0][0].toInt(), 0);
    for (int column = 0; column < 4; ++column) {
        const int expected = column == 3 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_EQ(model.index(0, column).data(Qt::TextAlignmentRole).toInt(), expected) << column;
    }

    model.renameItem(QStringLiteral(".bashrc"), QStringLiteral(".profile"));
    EXPECT_EQ(model.item(2).iconKey, QString()) << "a leading dot is no suffix";

    QSignalSpy failed(&model, &FileListModel::sendReadFolderFailed);
    // setData() returns false here even though it opens the folder, as no cell value changes. The
    // result can't tell an opened row from an ignored one, so the test counts the failures of the
    // reads instead.
    EXPECT_FALSE(model.setData(model.index(0, 0), 0, Qt::UserRole));
    EXPECT_FALSE(model.setData(model.index(1, 0), 0, Qt::UserRole));
    ASSERT_EQ(failed.size(), 2) << "each opening read the folder (and, with no presenter, failed)";
    EXPECT_EQ(failed[0][0].toInt(), int(::file_transfer::kCallbackDisconnected));
}

}  // namespace
}  // namespace client_ui::file_transfer
