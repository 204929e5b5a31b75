// The widgets of the file-transfer window on a real X display: the loading
// page, path helpers, the file table's columns and menu, the header, the
// prompts, the pane title rows, the path box and the window manager's
// registry.

#include <QAction>
#include <QTextDocument>
#include <QStackedWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <functional>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"
#include "client_ui/shell/features/file_transfer/element/file_combo_box.h"
#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"
#include "client_ui/shell/features/file_transfer/element/file_list_table_view.h"
#include "client_ui/shell/features/file_transfer/element/file_tool_bar_widget.h"
#include "client_ui/shell/features/file_transfer/element/message_box_window.h"
#include "client_ui/shell/features/file_transfer/element/side_main_windows.h"
#include "client_ui/shell/features/file_transfer/element/table_list_loading_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_content_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_title.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/file_transfer/loading_widget/loading_widget.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_history.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"
#include "client_ui/uikit/boxes/kit_texts.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_core/connection/guest_text_message_handler.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "tests/support/qt_ui_delegate.h"
#include "utils/system/settings_store.h"

namespace client_ui::file_transfer {
namespace {

void shoot(QWidget* window, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QTest::qWait(150);
    window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class FileTransferWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        refreshIconCache(1.0);
    }
};

TEST_F(FileTransferWidgets, LoadingPageFollowsConnectionSteps) {
    LoadingWidget page;
    EXPECT_EQ(page.stepLabel()->text(), ui_text::kConnectingToServer);
    const std::pair<int, const QString*> table[] = {{1, &ui_text::kSettingUpRemoteSession},
                                                    {3, &ui_text::kSettingUpRemoteSession},
                                                    {2, &ui_text::kSyncingConnectionInfo},
                                                    {5, &ui_text::kSyncingConnectionInfo},
                                                    {-1, &ui_text::kSyncingConnectionInfo},
                                                    {4, &ui_text::kOptimizingRoute}};
    for (const auto& [step, text] : table) {
        page.setStep(step);
        EXPECT_EQ(page.stepLabel()->text(), *text) << step;
    }
}

// A name that fits to the pixel shows whole; a cut keeps the first two
// characters and a bracketed last word such as "(1).pdf" whole when that
// is all the room there is; a name that starts with its only dot still
// keeps its last word, not everything after its first two characters.
TEST(FileTransferPaths, ElidingInTheMiddleKeepsTheLastWord) {
    QFont font;
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const QString ellipsis(QChar(0x2026));
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };

    const QString copy = QStringLiteral("quarterly-report (1).pdf");
    EXPECT_EQ(elideFileNameInMiddle(metrics, copy, width(copy)), copy);
    const QString lastWord = QStringLiteral("(1).pdf");
    ASSERT_LT(width(QStringLiteral("qu")), width(lastWord));
    const int tight = width(QStringLiteral("qu")) + width(ellipsis) + width(lastWord);
    EXPECT_EQ(elideFileNameInMiddle(metrics, copy, tight), QStringLiteral("qu") + ellipsis + lastWord);

    const QString dotName = QStringLiteral(".bash-history-of-the-server");
    const QString afterHead = QStringLiteral("of-the-server");
    const QString shown =
        elideFileNameInMiddle(metrics, dotName, width(QStringLiteral(".b")) + width(ellipsis) + width(afterHead));
    const int cut = shown.indexOf(ellipsis);
    ASSERT_GT(cut, 0) << shown.toStdString();
    EXPECT_GT(cut, 2) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("server"))) << shown.toStdString();
    EXPECT_LT(shown.size() - cut - 1, afterHead.size()) << shown.toStdString();

    // Each of the four separators starts the last word: a short last word
    // leaves the tail half the room and the head the other half, not just
    // the first two characters.
    for (const QChar separator : {QLatin1Char(' '), QLatin1Char('-'), QLatin1Char('_'), QLatin1Char('(')}) {
        const QString name = QStringLiteral("abcdefghijklmnopqrstuv") + separator + QStringLiteral("word.pdf");
        const QString cutShort = elideFileNameInMiddle(metrics, name, width(name) - width(QStringLiteral("ghij")));
        SCOPED_TRACE(cutShort.toStdString());
        EXPECT_GT(cutShort.indexOf(ellipsis), 2);
        EXPECT_TRUE(cutShort.endsWith(QStringLiteral("word.pdf")));
    }
}

// Names from either side may hold characters outside the basic plane (an
// emoji takes two UTF-16 units): a shortened name or a broken prompt line
// keeps each of them whole at every width.
TEST(FileTransferPaths, ShorteningNeverSplitsACharacterInTwo) {
    const auto whole = [](const QString& text) {
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
                return false;
            if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate())) return false;
        }
        return true;
    };
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QFont font;
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const QString name = smile.repeated(12) + QStringLiteral(" photo ") + smile.repeated(5) + QStringLiteral(".png");
    for (int width = 1; width <= metrics.horizontalAdvance(name); ++width) {
        const QString shown = elideFileNameInMiddle(metrics, name, width);
        ASSERT_TRUE(whole(shown)) << "width " << width;
    }
    const QString prompt = QStringLiteral("abcdefghijklmno") + smile.repeated(30);
    for (int width = 1; width <= 400; ++width) {
        bool broken = false;
        const QString lines = breakContentLine(prompt, width, &broken);
        ASSERT_TRUE(whole(lines)) << "width " << width;
        ASSERT_EQ(lines.size(), prompt.size() + (broken ? 1 : 0));
    }
}

TEST(FileTransferPaths, ParentsAndSplits) {
    const struct {
        const char* path;
        const char* parent;
        const char* child;
    } parents[] = {{"/home/user", "/home", "user"}, {"/home", "/", "home"}, {"/", ":/", ""},
                   {"D:", ":/", ""},                {"D:\\", ":/", ""},    {":/", ":/", ""},
                   {"\\tmp\\x\\", "\\tmp", "x"},    {"name", "name", ""}};
    for (const auto& c : parents) {
        QString child;
        EXPECT_EQ(parentPath(QLatin1String(c.path), &child), QLatin1String(c.parent)) << c.path;
        EXPECT_EQ(child, QLatin1String(c.child)) << c.path;
    }
    const struct {
        const char* path;
        bool ok;
        const char* folder;
        const char* name;
    } splits[] = {{"/a.txt", true, "/", "a.txt"},          {"/x/y/a.txt", true, "/x/y", "a.txt"},
                  {"C:\\d\\a.txt", true, "C:\\d", "a.txt"}, {"\\tmp\\a", true, "\\tmp", "a"},
                  {"/x/", false, "", ""},                  {"bare", false, "", ""},
                  {"/x\\y", true, "/", "x\\y"},         {"C:/d/a.txt", true, "C:/d", "a.txt"},
                  {"C:\\d/e\\a", true, "C:\\d/e", "a"},   {"a\\", false, "", ""},
                  {"\\a", true, "", "a"}};
    for (const auto& c : splits) {
        QString folder, name;
        EXPECT_EQ(splitFilePath(QLatin1String(c.path), &folder, &name), c.ok) << c.path;
        EXPECT_EQ(folder, QLatin1String(c.folder)) << c.path;
        EXPECT_EQ(name, QLatin1String(c.name)) << c.path;
    }
    // The device's paths arrive with backslashes; a device that is not
    // Windows reads them with its own '/'.
    const struct {
        const char* wire;
        int platform;
        const char* shown;
    } peerPaths[] = {{"\\home\\a b\\c", 8, "/home/a b/c"},    {"\\", 8, "/"},
                     {"\\Users\\x", 4, "/Users/x"},          {"C:\\Users\\x", 1, "C:\\Users\\x"},
                     {"\\tmp\\x", 0, "/tmp/x"},              {"D:\\x", 0, "D:\\x"},
                     {"\\\\srv\\share", 0, "\\\\srv\\share"}, {":/", 8, ":/"}};
    for (const auto& c : peerPaths) {
        EXPECT_EQ(peerDisplayPath(QLatin1String(c.wire), c.platform), QLatin1String(c.shown)) << c.wire;
    }
}

TEST(FileTransferIcons, AliasesAndRatioRefresh) {
    refreshIconCache(1.0);
    EXPECT_EQ(iconAlias(QStringLiteral(".jpg")), QStringLiteral("file_picture"));
    EXPECT_EQ(iconAlias(QStringLiteral(".mp3")), QStringLiteral("file_video"));
    EXPECT_FALSE(cachedIcon(QStringLiteral("folder")).isNull());
    EXPECT_FALSE(fileIcon(QStringLiteral(".unknown")).isNull()) << "falls back to other";
    EXPECT_EQ(cachedIcon(QStringLiteral("folder")).availableSizes().value(0), QSize(22, 22));
    refreshIconCache(2.0);
    EXPECT_EQ(iconCacheRatio(), 2.0);
    EXPECT_EQ(cachedIcon(QStringLiteral("folder")).availableSizes().value(0), QSize(44, 44));
    refreshIconCache(1.0);
}

TEST(FileTransferIcons, ButtonStatesCheckBoxesAndPaths) {
    refreshIconCache(1.0);
    const auto same = [](const QIcon& a, const QIcon& b) { return a.cacheKey() == b.cacheKey(); };
    const char* const suffixes[] = {"_normal", "_hover", "_clicked"};
    for (int state = 0; state < 3; ++state) {
        EXPECT_TRUE(same(buttonIcon(QStringLiteral("open"), state), cachedIcon(QStringLiteral("open") + suffixes[state])))
            << state;
    }
    EXPECT_TRUE(buttonIcon(QStringLiteral("open"), 3).isNull()) << "no disabled picture is made";
    EXPECT_TRUE(buttonIcon(QStringLiteral("open"), 4).isNull()) << "past the last state: the bare name";
    EXPECT_TRUE(same(buttonIcon(QStringLiteral("folder"), -1), cachedIcon(QStringLiteral("folder"))));
    EXPECT_TRUE(same(buttonIcon(QStringLiteral("folder"), 4), cachedIcon(QStringLiteral("folder"))));
    EXPECT_TRUE(buttonIcon(QStringLiteral("folder"), 3).isNull()) << "the disabled state keeps its suffix, not the bare name";
    EXPECT_TRUE(same(checkBoxIcon(true, true), cachedIcon(QStringLiteral("checked_hover"))));
    EXPECT_TRUE(same(checkBoxIcon(true, false), cachedIcon(QStringLiteral("checked_normal"))));
    EXPECT_TRUE(same(checkBoxIcon(false, true), cachedIcon(QStringLiteral("unchecked_hover"))));
    EXPECT_TRUE(same(checkBoxIcon(false, false), cachedIcon(QStringLiteral("unchecked_normal"))));
    EXPECT_TRUE(same(fileIcon(QStringLiteral("pdf")), cachedIcon(QStringLiteral("pdf")))) << "a key that is an icon";
    EXPECT_TRUE(same(fileIcon(QStringLiteral(".docx")), cachedIcon(QStringLiteral("word")))) << "a known suffix";
    EXPECT_TRUE(same(fileIcon(QStringLiteral(".zzz")), cachedIcon(QStringLiteral("other"))));
    EXPECT_EQ(iconAlias(QStringLiteral(".xls")), QStringLiteral("excel"));
    EXPECT_EQ(iconAlias(QStringLiteral(".lnk")), QStringLiteral("link"));
    EXPECT_EQ(iconAlias(QStringLiteral(".log")), QStringLiteral("text"));
    EXPECT_EQ(itemIconPath(QStringLiteral("file_video")), QStringLiteral(":/file_transfer/item/file_transfer_item_video.svg"));
    EXPECT_EQ(itemIconPath(QStringLiteral("pdf")), QStringLiteral(":/file_transfer/item/file_transfer_item_pdf.svg"));
    EXPECT_EQ(cachedIcon(QStringLiteral("open_normal")).availableSizes().value(0), QSize(28, 22));
    EXPECT_EQ(cachedIcon(QStringLiteral("checked_normal")).availableSizes().value(0), QSize(16, 16));
    EXPECT_EQ(cachedIcon(QStringLiteral("header_ascending")).availableSizes().value(0), QSize(6, 4));
}

// The name column takes the free width, at least 45 %: two names of one
// family read apart at a pane's width, and long names keep their ends.
TEST_F(FileTransferWidgets, FileTableColumnsAndMenu) {
    FileListTableView table;
    FileListModel model;
    table.setModel(&model);
    table.setItemDelegate(new FileListDelegate(&table));
    table.initTableView();
    // The header would stretch the last column to the hidden table's width.
    table.horizontalHeader()->setStretchLastSection(false);
    for (const int width : {1000, 470, 333}) {
        table.setColumnWidths(width);
        int sum = 0;
        for (int column = 0; column < 4; ++column) sum += table.columnWidth(column);
        EXPECT_EQ(sum, width);
        // The name keeps at least 28 % (it shortens in its middle); a narrow
        // pane keeps the header's smallest sections for the others.
        if (width >= 470) { EXPECT_GE(table.columnWidth(0), width * 28 / 100) << width; }
    }
    table.setColumnWidths(1000);
    table.horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics metrics(table.font());
    EXPECT_GE(table.columnWidth(1), metrics.horizontalAdvance(QStringLiteral("2026/12/28 06:11"))) << "whole dates";

    const QString tail(40, QLatin1Char('x'));
    const QStringList names = {QStringLiteral("upload-test.bin"), QStringLiteral("upload-test (1).bin"),
                               QStringLiteral("report-") + tail + QStringLiteral("-1.pdf"),
                               QStringLiteral("report-") + tail + QStringLiteral("-2.pdf")};
    for (const QString& name : names) model.addNewFolder(QStringLiteral("/tmp/") + name);
    table.resize(470, 260);  // a pane of the window at its first size
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // At the window's first size dates and sizes stay whole: cut at their
    // end they lose the time or the unit.
    // A cell's text starts 10 in, within the style's text margins.
    const int cellPadding = 10 + 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1);
    EXPECT_GE(table.columnWidth(1) - cellPadding, metrics.horizontalAdvance(QStringLiteral("2026/12/28 06:11")))
        << "whole dates";
    EXPECT_GE(table.columnWidth(3) - cellPadding, metrics.horizontalAdvance(model.index(0, 3).data().toString()))
        << "whole sizes";
    table.resize(700, 260);  // a pane of a wider window: names shorten in the middle
    const auto nameCell = [&](int row) {
        return table.viewport()->grab(table.visualRect(model.index(row, 0))).toImage();
    };
    EXPECT_TRUE(kit_test::waitUntil([&] { return table.columnWidth(0) - 70 >= metrics.horizontalAdvance(names[1]); }))
        << "the whole name fits";
    EXPECT_NE(nameCell(0), nameCell(1)) << "two names of one family read apart";
    EXPECT_NE(nameCell(2), nameCell(3)) << "a long name is shortened in its middle";
    EXPECT_EQ(model.index(3, 0).data(Qt::ToolTipRole).toString(), Qt::convertFromPlainText(names[3]));
    shoot(&table, "file_table_names");
    // On a row: Delete, and Rename only while one row is selected.
    const QPoint onRow = table.visualRect(model.index(0, 0)).center();
    for (const int selected : {1, 2}) {
        SCOPED_TRACE(selected);
        table.clearSelection();
        for (int row = 0; row < selected; ++row) {
            table.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        table.prepareMenu(onRow);
        EXPECT_TRUE(table.menuAction(kDelete)->isVisible());
        EXPECT_EQ(table.menuAction(kRename)->isVisible(), selected == 1);
        EXPECT_FALSE(table.menuAction(kNewFolder)->isVisible());
    }
    // An entry picked on a row is asked for that row.
    table.prepareMenu(table.visualRect(model.index(2, 0)).center());
    QSignalSpy picked(&table, &FileListTableView::menuActionTrigger);
    table.menuAction(kDelete)->trigger();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toModelIndex(), model.index(2, 0));
    EXPECT_EQ(picked[0][1].value<MenuActionOperate>(), kDelete);
    table.clearSelection();
    table.hide();
    for (const QString& name : names) model.removeItem(QStringLiteral("/tmp/") + name);
    ASSERT_EQ(model.rowCount(), 0);
    table.prepareMenu(QPoint(5, 5));  // an empty table: empty space
    EXPECT_FALSE(table.menuAction(kDelete)->isVisible());
    EXPECT_FALSE(table.menuAction(kRename)->isVisible());
    EXPECT_TRUE(table.menuAction(kNewFolder)->isVisible());
    EXPECT_TRUE(table.menuAction(kSelectAll)->isVisible());
    QSignalSpy trigger(&table, &FileListTableView::menuActionTrigger);
    table.menuAction(kNewFolder)->trigger();
    ASSERT_EQ(trigger.size(), 1);
    EXPECT_FALSE(trigger[0][0].toModelIndex().isValid());
    EXPECT_EQ(trigger[0][1].value<MenuActionOperate>(), kNewFolder);
}

// The menu waits for the user while listings still arrive (a finished
// transfer refreshes the folder): an entry picked after the rows were
// replaced names no row, rather than whatever file took the row's place.
TEST_F(FileTransferWidgets, AMenuEntryPickedAfterTheRowsChangedNamesNoRow) {
    FileListTableView table;
    FileListModel model;
    table.setModel(&model);
    table.setItemDelegate(new FileListDelegate(&table));
    table.initTableView();
    const auto listing = [&](const std::vector<std::wstring>& names) {
        ::file_transfer::FileAccessResult result;
        result.path = L"/tmp";
        for (const std::wstring& name : names) {
            ::file_transfer::FileItem entry;
            entry.displayName = name;
            entry.filePath = L"/tmp/" + name;
            entry.fileType = kEntryFile;
            result.items.push_back(entry);
        }
        model.applyListing(result, 8, QString(), true, kNavigate);
    };
    listing({L"a.txt", L"b.txt", L"c.txt"});
    table.resize(470, 260);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.prepareMenu(table.visualRect(model.index(1, 0)).center());
    ASSERT_TRUE(table.menuAction(kRename)->isVisible());
    QSignalSpy picked(&table, &FileListTableView::menuActionTrigger);
    table.menuAction(kRename)->trigger();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toModelIndex(), model.index(1, 0)) << "an unchanged listing keeps the row";

    table.prepareMenu(table.visualRect(model.index(1, 0)).center());
    listing({L"0-new.txt", L"a.txt", L"b.txt", L"c.txt"});
    table.menuAction(kRename)->trigger();
    ASSERT_EQ(picked.size(), 2);
    EXPECT_FALSE(picked[1][0].toModelIndex().isValid()) << "row 1 is a.txt now, not the b.txt asked about";
}

// In a font whose digits differ in width (the dingbat font's '2' is its
// widest), a date made of that digit stays whole. The table's style sheet
// sets its font family over any font set on the view, so the font is named
// there.
TEST_F(FileTransferWidgets, FileTableDatesFitTheWidestDigitOfTheFont) {
    const QString family = QStringLiteral("D050000L");
    if (!QFontInfo(QFont(family)).family().startsWith(family))
        GTEST_SKIP() << family.toStdString() << " is not installed";
    FileListTableView table;
    FileListModel model;
    table.setModel(&model);
    table.initTableView();
    table.setStyleSheet(table.styleSheet() + QStringLiteral("QTableView{font-family:%1;}").arg(family));
    table.ensurePolished();
    table.horizontalHeader()->setStretchLastSection(false);
    table.setColumnWidths(1000);
    const QFontMetrics metrics(table.font());
    ASSERT_GT(metrics.horizontalAdvance(QLatin1Char('2')), metrics.horizontalAdvance(QLatin1Char('0')))
        << "the digits of " << table.font().family().toStdString() << " share one width";
    const int cellPadding = 10 + 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1);
    EXPECT_GE(table.columnWidth(1) - cellPadding, metrics.horizontalAdvance(QStringLiteral("2222/02/22 22:22")))
        << "whole dates";
}

// Each of the date, type and size columns is as wide as its widest text
// (sizes: the widest listed, at most "1023.99 MB") 10 in between the
// style's text margins and a pixel more, or as its title with room for the
// arrow; the name takes the rest, and when the three need more than 72 %
// they share 72 % in proportion, each at least 60.
TEST_F(FileTransferWidgets, FileTableColumnsTakeWhatTheirTextsNeed) {
    FileListTableView table;
    FileListModel model;
    table.setModel(&model);
    table.initTableView();
    table.horizontalHeader()->setStretchLastSection(false);
    const QFontMetrics cell(table.font());
    const QFontMetrics title(table.horizontalHeader()->font());
    QChar digit = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d) {
        if (cell.horizontalAdvance(QLatin1Char(d)) > cell.horizontalAdvance(digit)) digit = QLatin1Char(d);
    }
    const auto widest = [&](const QStringList& texts) {
        int most = 0;
        for (QString text : texts) most = std::max(most, cell.horizontalAdvance(text.replace(QLatin1Char('0'), digit)));
        return most;
    };
    const int margins = 10 + 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1) + 1;
    const auto need = [&](int column, int text) {
        return std::max(text + margins, title.horizontalAdvance(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) + 24);
    };
    const int date = need(1, widest({QStringLiteral("0000/00/00 00:00")}));
    const int type = need(2, widest({ui_text::kFolder, ui_text::kFile, ui_text::kDisk, QStringLiteral("docx")}));
    const int sizes = need(3, widest({QStringLiteral("0000.00 MB  ")}));
    EXPECT_EQ(table.horizontalHeader()->height(), 28);
    EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), 36);
    const auto expectShown = [&](int width, int size) {
        SCOPED_TRACE(width);
        const int others = date + type + size;
        const int room = std::max(0, std::min(others, width - width * 28 / 100));
        const int wanted[] = {date * room / others, type * room / others, size * room / others};
        int rest = width;
        for (int column = 1; column < 4; ++column) {
            const int expected = std::max(60, wanted[column - 1]);
            EXPECT_EQ(table.columnWidth(column), expected) << column;
            rest -= expected;
        }
        EXPECT_EQ(table.columnWidth(0), rest);
    };
    const auto expectWidths = [&](int width, int size) {
        table.setColumnWidths(width);
        expectShown(width, size);
    };
    for (const int width : {1000, 470, 333}) expectWidths(width, sizes);
    // Once rows are listed, the size column needs only their widest size,
    // and the columns follow at once.
    table.setColumnWidths(table.viewport()->width());
    model.addNewFolder(QStringLiteral("/tmp/one"));
    const int listed = need(3, std::min(widest({QStringLiteral("0000.00 MB  ")}),
                                        cell.horizontalAdvance(model.index(0, 3).data().toString())));
    ASSERT_NE(listed, sizes);
    expectShown(table.viewport()->width(), listed);
    // A width the user set stays through a listing whose sizes need no
    // other width; a new width of the view fits the columns again.
    table.setColumnWidth(1, 200);
    model.addNewFolder(QStringLiteral("/tmp/two"));
    EXPECT_EQ(table.columnWidth(1), 200) << "a user's width lost to a listing";
    table.resize(640, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    expectShown(table.viewport()->width(), listed);
    for (const int width : {1000, 333}) expectWidths(width, listed);
}

// The table says which row the pointer is over and which one was pressed,
// and the view's own press handling goes on: the row pressed is selected.
TEST_F(FileTransferWidgets, FileTableFollowsThePointerAndThePresses) {
    FileListTableView table;
    FileListModel model;
    table.setModel(&model);
    table.setItemDelegate(new FileListDelegate(&table));
    table.initTableView();
    for (const char* name : {"/tmp/a", "/tmp/b", "/tmp/c", "/tmp/d"}) model.addNewFolder(QLatin1String(name));
    table.resize(500, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QSignalSpy hovers(&table, &FileListTableView::hoverIndexChanged);
    QSignalSpy presses(&table, &FileListTableView::rowClicked);
    const auto at = [&](int row) { return table.visualRect(model.index(row, 1)).center(); };
    const auto send = [&](QEvent::Type type, const QPoint& where) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, where, button, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(table.viewport(), &event);
    };
    send(QEvent::MouseMove, at(2));
    ASSERT_EQ(hovers.size(), 1);
    EXPECT_EQ(hovers[0][0].toModelIndex(), model.index(2, 1));
    send(QEvent::MouseMove, QPoint(5, table.viewport()->height() - 5));
    ASSERT_EQ(hovers.size(), 2);
    EXPECT_FALSE(hovers[1][0].toModelIndex().isValid()) << "below the rows";

    send(QEvent::MouseButtonPress, at(1));
    send(QEvent::MouseButtonRelease, at(1));
    ASSERT_EQ(presses.size(), 1);
    EXPECT_EQ(presses[0][0].toModelIndex(), model.index(1, 1));
    const QModelIndexList selected = table.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1) << "the view's own press handling left out";
    EXPECT_EQ(selected[0].row(), 1);
}

TEST_F(FileTransferWidgets, HeaderChecksAndSorts) {
    QTableView table;
    FileListModel model;
    table.setModel(&model);
    auto* header = new CheckBoxHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.resize(600, 200);
    for (int i = 0; i < 4; ++i) table.setColumnWidth(i, 120);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QSignalSpy checks(header, &CheckBoxHeaderView::signalCheckStateChanged);
    QSignalSpy sorts(header, &CheckBoxHeaderView::signalSortStateChanged);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(17, 13));
    ASSERT_EQ(checks.size(), 1);
    EXPECT_TRUE(checks[0][0].toBool());
    EXPECT_EQ(sorts.size(), 0) << "the check box does not sort";
    const QPoint typeSection(2 * 120 + 60, 13);
    // Clicks apart, as a user makes them: two quick ones would be a double click.
    const auto click = [&](const QPoint& at) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at,
                          QApplication::doubleClickInterval() + 20);
    };
    click(typeSection);
    click(typeSection);
    click(QPoint(120 + 60, 13));
    ASSERT_EQ(sorts.size(), 3);
    EXPECT_EQ(sorts[0][0].toInt(), 2);
    EXPECT_EQ(sorts[0][1].toInt(), int(Qt::AscendingOrder));
    EXPECT_EQ(sorts[1][1].toInt(), int(Qt::DescendingOrder));
    EXPECT_EQ(sorts[2][0].toInt(), 1);
    EXPECT_EQ(sorts[2][1].toInt(), int(Qt::AscendingOrder));
    click(QPoint(2 * 120 + 1, 13));
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, typeSection);
    EXPECT_EQ(sorts.size(), 3) << "section edges and right clicks do not sort";
    EXPECT_EQ(checks.size(), 1);
}

// The pane's header box shows checked only while every row of a folder
// that has rows is checked: clicking it over an empty folder leaves it clear,
// and emptying the folder or opening an empty one clears it.
TEST_F(FileTransferWidgets, ThePanesHeaderBoxStaysClearOverAnEmptyFolder) {
    FileListContentWidget pane;
    pane.setSide(::file_transfer::FileTransferSide::Local);
    pane.resize(600, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.onSelectPath(QStringLiteral("/tmp"), kNavigate);  // no presenter: the folder lists nothing
    ASSERT_NE(pane.model(), nullptr);
    const auto clickBox = [&] {
        QTest::mouseClick(pane.header()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(17, 13),
                          QApplication::doubleClickInterval() + 20);
    };
    clickBox();
    EXPECT_FALSE(pane.header()->isChecked()) << "an empty folder";

    ::file_transfer::FileAccessResult result;
    result.path = L"/tmp";
    for (const wchar_t* name : {L"/tmp/a", L"/tmp/b"}) {
        ::file_transfer::FileItem entry;
        entry.displayName = std::wstring(name).substr(5);
        entry.filePath = name;
        entry.fileType = kEntryFile;
        result.items.push_back(entry);
    }
    pane.model()->applyListing(result, 8, QString(), false, kNavigate);
    clickBox();
    EXPECT_TRUE(pane.header()->isChecked());
    EXPECT_EQ(pane.model()->checkedCount(), 2);
    clickBox();
    EXPECT_FALSE(pane.header()->isChecked());
    EXPECT_EQ(pane.model()->checkedCount(), 0);

    // Every row checked, then the last one goes or an empty folder is
    // opened: no rows are left to be all checked.
    clickBox();
    ASSERT_TRUE(pane.header()->isChecked());
    pane.model()->removeItem(QStringLiteral("/tmp/a"));
    EXPECT_TRUE(pane.header()->isChecked()) << "the one row left is still checked";
    pane.model()->removeItem(QStringLiteral("/tmp/b"));
    EXPECT_FALSE(pane.header()->isChecked()) << "the last row removed";
    ::file_transfer::FileAccessResult empty;
    empty.path = L"/tmp/empty";
    pane.model()->applyListing(empty, 8, QString(), false, kNavigate);
    EXPECT_FALSE(pane.header()->isChecked()) << "an empty folder opened";
}

TEST_F(FileTransferWidgets, ContentLinesBreakOnce) {
    const QString shortText = QString(16, QChar(0x6587));
    EXPECT_EQ(breakContentLine(shortText, 10), shortText) << "16 characters never break";
    bool broken = false;
    const QString longText = QString(40, QChar(0x6587));
    const QString result = breakContentLine(longText, 224, &broken);
    EXPECT_TRUE(broken);
    EXPECT_EQ(result.count(QLatin1Char('\n')), 1);
    // Only one character overflowing at the very last moves the break back
    // a character, so that line two keeps two of them.
    const int perChar = textWidthForFont(QString(QChar(0x6587)), 14, QFont::Normal);
    const struct {
        int length;
        int fitting;
        int breakAt;
    } edges[] = {{20, 19, 18}, {20, 18, 18}, {20, 17, 17}, {17, 16, 15}};
    for (const auto& c : edges) {
        const QString edgeBroken =
            breakContentLine(QString(c.length, QChar(0x6587)), perChar * c.fitting + perChar / 2);
        EXPECT_EQ(edgeBroken.indexOf(QLatin1Char('\n')), c.breakAt) << c.length << " long, " << c.fitting << " fit";
    }
    // So it does when that last character lies outside the basic plane.
    const QString smileLast = QString(19, QChar(0x6587)) + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(breakContentLine(smileLast, perChar * 19 + perChar / 2).indexOf(QLatin1Char('\n')), 18);
    // A lone high surrogate at the end (a name from a UTF-16 peer) is one
    // unit like any other, not the first half of a pair.
    const QString loneLast = QString(19, QChar(0x6587)) + QChar(0xD83D);
    EXPECT_EQ(breakContentLine(loneLast, perChar * 19 + perChar / 2).indexOf(QLatin1Char('\n')), 18);
}

TEST_F(FileTransferWidgets, ConflictPromptAnswersEachNameOrAllRemaining) {
    QWidget host;
    host.resize(800, 500);
    auto* box = new MultiMessageBoxWindow(&host);
    box->setFileNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QSignalSpy answers(box, &MultiMessageBoxWindow::sendReturnBtnClicked);
    host.show();
    box->show();
    QTest::mouseClick(box->card()->button(2), Qt::LeftButton);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->card()->contentLabel()->text().startsWith(QLatin1Char('b')));
    QTest::mouseClick(box->card()->checkAllButton(), Qt::LeftButton);
    QTest::mouseClick(box->card()->button(3), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0][0].value<QVector<int>>(), (QVector<int>{1, 2, 2}));

    // A prompt for no names closes at its first answer with none.
    auto* empty = new MultiMessageBoxWindow(&host);
    empty->setFileNames({});
    QSignalSpy emptyAnswer(empty, &MultiMessageBoxWindow::sendReturnBtnClicked);
    empty->show();
    empty->onRightBtn2Clicked(false);
    ASSERT_EQ(emptyAnswer.size(), 1);
    EXPECT_TRUE(emptyAnswer[0][0].value<QVector<int>>().isEmpty());
    EXPECT_FALSE(empty->isVisible());

    auto* single = new MultiMessageBoxWindow(&host);
    single->setFileNames({QStringLiteral("only")});
    EXPECT_TRUE(single->card()->checkAllButton()->isHidden());
    EXPECT_EQ(single->card()->iconLabel()->pos(), QPoint(24, 64));
    QSignalSpy none(single, &MultiMessageBoxWindow::sendReturnBtnClicked);
    single->closeWithoutReturn();
    EXPECT_EQ(none.size(), 0);

    auto* named = new MultiMessageBoxWindow(&host);
    named->setFileNames({QStringLiteral("<img src=x>")});
    EXPECT_EQ(named->card()->contentLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(named->card()->contentLabel()->text().startsWith(QStringLiteral("<img src=x>")));

    auto* prompt = new MessageBoxWindow(&host);
    prompt->setButtonTexts(QString(), QStringLiteral("no"), QString());
    EXPECT_FALSE(prompt->card()->button(1)->isHidden());
    EXPECT_EQ(prompt->card()->button(1)->text(), QStringLiteral("ok"));
    EXPECT_FALSE(prompt->card()->button(2)->isHidden());
    EXPECT_TRUE(prompt->card()->button(3)->isHidden());
}

TEST_F(FileTransferWidgets, TitleRowsCountAndElide) {
    LocalTitleWidget title;
    title.setSelectedCount(0);
    EXPECT_TRUE(title.selectedLabel()->isHidden());
    EXPECT_FALSE(title.sendButton()->isIconEnabled());
    title.setSelectedCount(1000);
    EXPECT_FALSE(title.selectedLabel()->isHidden());
    EXPECT_EQ(title.selectedLabel()->text(), ui_text::kSelected1FileS.arg(QStringLiteral("999+")));
    EXPECT_TRUE(title.sendButton()->isIconEnabled());
    title.setSelectedCount(999);
    EXPECT_EQ(title.selectedLabel()->text(), ui_text::kSelected1FileS.arg(QStringLiteral("999")));
    title.setSelectedCount(1);
    EXPECT_EQ(title.selectedLabel()->text(), ui_text::kSelected1FileS.arg(QStringLiteral("1")));
    EXPECT_FALSE(title.selectedLabel()->isHidden());
    EXPECT_TRUE(title.sendButton()->isIconEnabled());
    title.setTitle(QString(60, QLatin1Char('w')));
    EXPECT_LE(title.titleLabel()->maximumWidth(), 222);
    EXPECT_TRUE(title.titleLabel()->text().contains(QChar(0x2026)));
    // A name as wide as the room shows whole; one pixel wider, it is cut.
    const QFontMetrics metrics(title.titleLabel()->font());
    const auto nameOfWidth = [&](int width) {
        for (int wide = 0; wide <= width; ++wide) {
            for (int narrow = 0; narrow <= width; ++narrow) {
                const QString name = QString(wide, QLatin1Char('w')) + QString(narrow, QLatin1Char('i'));
                const int advance = metrics.horizontalAdvance(name);
                if (advance == width) return name;
                if (advance > width) break;
            }
        }
        return QString();
    };
    for (const int width : {222, 223}) {
        const QString name = nameOfWidth(width);
        ASSERT_FALSE(name.isEmpty()) << width;
        title.setTitle(name);
        EXPECT_EQ(title.titleLabel()->text() == name, width == 222) << width;
        EXPECT_EQ(title.titleLabel()->maximumWidth(), 222) << width;
    }
    title.setTitle(QStringLiteral("pc"));
    EXPECT_EQ(title.titleLabel()->text(), QStringLiteral("pc"));
    title.setTitle(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(title.titleLabel()->textFormat(), Qt::PlainText) << "a peer's name with markup shows as text";
}

TEST_F(FileTransferWidgets, PathBoxTypedPaths) {
    FileComboBox box;
    box.setSide(1);
    QSignalSpy chosen(&box, &FileComboBox::sendSelectPath);
    box.lineEdit()->setText(QStringLiteral("  D:/data  "));
    box.onLineEditReturn();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("D:\\data")) << "the peer's separator, no existence check";
    EXPECT_EQ(chosen[0][1].value<ReadFolderSourceType>(), kInputPath);
    box.setPath(QStringLiteral("C:"));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("C:\\"));
    EXPECT_EQ(box.currentPath(), QStringLiteral("C:"));
    box.lineEdit()->setText(QStringLiteral("C:"));
    box.onLineEditReturn();
    EXPECT_EQ(chosen.size(), 1) << "the current path again emits nothing";

    FileComboBox local;
    local.setSide(0);
    QSignalSpy localChosen(&local, &FileComboBox::sendSelectPath);
    local.lineEdit()->setText(QStringLiteral("/proc/self/status"));
    local.onLineEditReturn();
    ASSERT_EQ(localChosen.size(), 1);
    EXPECT_EQ(localChosen[0][0].toString(), QStringLiteral("/proc/self")) << "a file names its folder";
    local.lineEdit()->setText(QStringLiteral("/no/such/folder"));
    local.onLineEditReturn();
    EXPECT_EQ(localChosen.size(), 1);
}

TEST_F(FileTransferWidgets, PathBoxFillShowsWhileThePathIsEdited) {
    FileComboBox box;
    box.resize(300, 32);
    const auto fill = [&box] {
        QImage image(box.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        box.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // without the line edit
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const auto sendFocus = [&box](QEvent::Type type) {
        QFocusEvent event(type);
        QApplication::sendEvent(box.lineEdit(), &event);
    };
    const QColor idle = ui_kit::themeColor(client::theme::kFillWhiteAlpha179);
    const QColor editing = ui_kit::themeColor(client::theme::kBorderWhite);
    ASSERT_NE(idle.alpha(), editing.alpha());

    EXPECT_EQ(fill().alpha(), idle.alpha());
    sendFocus(QEvent::FocusIn);
    EXPECT_EQ(fill().alpha(), editing.alpha());
    sendFocus(QEvent::FocusOut);
    EXPECT_EQ(fill().alpha(), idle.alpha());
}

TEST_F(FileTransferWidgets, ManagerKeepsOneWindowPerDevice) {
    HomeFileTransferWindowManager manager;
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.source = "device_page";
    manager.openWindow(request, 60);
    EXPECT_FALSE(manager.hasWindow(""));
    for (const char* id : {"d1", "d2", "d3"}) {
        request.deviceId = id;
        manager.openWindow(request, 60);
    }
    FileTransferMainWindow* first = manager.window("d1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("FileTransferMainWindow"));
    request.deviceId = "d1";
    manager.openWindow(request, 60);
    EXPECT_EQ(manager.window("d1"), first) << "a second request raises the same window";
    // Closing one device's window leaves the others'.
    manager.closeWindow("no-such-device");
    manager.closeWindow("d2");
    EXPECT_FALSE(manager.hasWindow("d2"));
    EXPECT_EQ(manager.window("d2"), nullptr);
    EXPECT_TRUE(manager.hasWindow("d3"));
    first->close();
    EXPECT_FALSE(manager.hasWindow("d1")) << "gone from the registry as it closes";
    manager.openWindow(request, 60);
    EXPECT_TRUE(manager.hasWindow("d1"));
    manager.closeAllWindows();
    EXPECT_FALSE(manager.hasWindow("d1"));
    EXPECT_FALSE(manager.hasWindow("d2"));
    EXPECT_FALSE(manager.hasWindow("d3"));
}

// Opened from a session's control page the window comes up a moment later,
// at its first size, over the session window.
TEST_F(FileTransferWidgets, AWindowOpenedFromTheControlPageComesUpLater) {
    HomeFileTransferWindowManager manager;
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.source = "control_page";
    request.deviceId = "from-session";
    manager.openWindow(request, 60);
    FileTransferMainWindow* window = manager.window("from-session");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible()) << "not before the event loop runs the delayed raise";
    window->resize(1200, 800);  // the raise brings it back to its first size
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->isVisible() && window->size() == QSize(962, 616); }));
    manager.closeAllWindows();
}

// A window that is closing gives its device up; when it goes after a newer
// window took the device, the newer one stays registered.
TEST_F(FileTransferWidgets, AnOlderWindowGoingLeavesTheNewerOneRegistered) {
    HomeFileTransferWindowManager manager;
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.source = "device_page";
    request.deviceId = "d1";
    manager.openWindow(request, 60);
    QPointer<FileTransferMainWindow> older = manager.window("d1");
    ASSERT_NE(older, nullptr);
    Q_EMIT older->windowClosing(older);
    EXPECT_FALSE(manager.hasWindow("d1"));
    manager.openWindow(request, 60);
    FileTransferMainWindow* newer = manager.window("d1");
    ASSERT_NE(newer, nullptr);
    ASSERT_NE(newer, older.data());
    Q_EMIT older->windowClosing(older);
    EXPECT_EQ(manager.window("d1"), newer) << "the older window's closing is not the newer one's";
    delete older.data();
    EXPECT_EQ(manager.window("d1"), newer) << "nor is its end";
    EXPECT_TRUE(manager.hasWindow("d1"));
    manager.closeAllWindows();
}

// The manager going closes each of its windows the way the user's close
// does, where the window winds its session up, and none of them outlives it.
TEST_F(FileTransferWidgets, TheManagerGoingClosesItsWindows) {
    std::vector<QPointer<FileTransferMainWindow>> windows;
    std::vector<std::unique_ptr<QSignalSpy>> closings;
    {
        HomeFileTransferWindowManager manager;
        client_core::homeframe::HomeFrameFileTransferOpenRequest request;
        request.source = "device_page";
        for (const char* id : {"d1", "d2"}) {
            request.deviceId = id;
            manager.openWindow(request, 60);
            FileTransferMainWindow* window = manager.window(id);
            ASSERT_NE(window, nullptr);
            windows.emplace_back(window);
            closings.push_back(std::make_unique<QSignalSpy>(window, &FileTransferMainWindow::windowClosing));
        }
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(closings[i]->count(), 1) << "closed as the user closes it";
        EXPECT_TRUE(kit_test::waitUntil([&] { return windows[i].isNull(); })) << "outlives the manager";
        delete windows[i].data();
    }
}

TEST(FileTransferSessionWindows, AskedOnlyForADeviceAndOnlyWithAQuery) {
    EXPECT_FALSE(hasSessionWindowFor(QStringLiteral("d")));
    setSessionWindowQuery([](const QString& id) { return id == QLatin1String("d"); });
    EXPECT_TRUE(hasSessionWindowFor(QStringLiteral("d")));
    EXPECT_FALSE(hasSessionWindowFor(QStringLiteral("e")));
    setSessionWindowQuery([](const QString&) { return true; });
    EXPECT_FALSE(hasSessionWindowFor(QString())) << "no device, no session window";
    setSessionWindowQuery({});
}

// A new window opens centred on the window it was opened from, and stays
// on the screen when that window sits in a corner; openbox keeps it there.
TEST_F(FileTransferWidgets, OpensCentredOnTheWindowItWasOpenedFromAndOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* device;
        QRect opener;
    } cases[] = {{"c1", QRect(100, 60, 1200, 800)}, {"c2", QRect(screen.right() - 299, screen.bottom() - 199, 300, 200)}};
    HomeFileTransferWindowManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        QWidget opener;
        opener.setWindowFlags(Qt::FramelessWindowHint);
        opener.setGeometry(c.opener);
        opener.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));
        opener.activateWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return QApplication::activeWindow() == &opener; }));
        client_core::homeframe::HomeFrameFileTransferOpenRequest request;
        request.source = "device_page";
        request.deviceId = c.device;
        manager.openWindow(request, 60);
        FileTransferMainWindow* window = manager.window(c.device);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect placed = window->frameGeometry();
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        if (screen.contains(c.opener.adjusted(-400, -200, 400, 200))) {
            EXPECT_LE((placed.center() - c.opener.center()).manhattanLength(), 2)
                << placed.x() << "," << placed.y();
        }
    }
    manager.closeAllWindows();
}

TEST_F(FileTransferWidgets, WindowShowsOnePromptAtATime) {
    HomeFileTransferWindowManager manager;
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.deviceId = "prompt-dev";
    manager.openWindow(request, 60);
    FileTransferMainWindow* window = manager.window("prompt-dev");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(findFileTransferWindow(window->loadingWidget()), window);
    EXPECT_EQ(controlledDeviceIdOf(window->loadingWidget()), QStringLiteral("prompt-dev"));
    QWidget outside;
    EXPECT_TRUE(controlledDeviceIdOf(&outside).isEmpty());
    showToastIn(&outside, 3, QStringLiteral("nothing"));

    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->stackedWidget()->currentIndex(), 0) << "no session: the loading page stays";
    shoot(window, "file_transfer_loading_page");
    int firstAnswers = 0;
    window->showMessageBox([&](MessageBoxReturnButtonType) { ++firstAnswers; }, QStringLiteral("t"),
                           QStringLiteral("c"), QStringLiteral("ok"), QString(), QString());
    QPointer<MessageBoxWindow> first = window->messageBox();
    MessageBoxReturnButtonType answer = kNoButton;
    window->showMessageBox([&](MessageBoxReturnButtonType a) { answer = a; }, QStringLiteral("t2"),
                           QStringLiteral("c2"), QStringLiteral("ok"), QStringLiteral("no"), QString());
    EXPECT_TRUE(first->isHidden()) << "the older prompt is closed";
    EXPECT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "and deleted";
    EXPECT_EQ(firstAnswers, 0) << "without an answer";
    QTest::mouseClick(window->messageBox()->card()->button(2), Qt::LeftButton);
    EXPECT_EQ(answer, kRightBtn2);
    window->showMessageBox({}, ui_text::kNotice, ui_text::kExitingWillInterruptOngoingTransfersLeaveFile,
                           ui_text::kConfirm3, ui_text::kCancel3, QString());
    shoot(window, "file_transfer_close_prompt");
    EXPECT_EQ(window->messageBox()->geometry(), QRect(QPoint(0, 0), window->size()));
    window->resize(1100, 700);
    EXPECT_EQ(window->messageBox()->size(), QSize(1100, 700)) << "prompts follow the window";
    // One toast at a time: a new one takes the place of the last.
    window->showToast(3, QStringLiteral("first"), QString(), 3);
    QPointer<ui_kit::ToastWidget> firstToast = window->toast();
    ASSERT_NE(firstToast, nullptr);
    window->showToast(3, QStringLiteral("second"), QString(), 3);
    EXPECT_TRUE(firstToast.isNull());
    ASSERT_NE(window->toast(), nullptr);
    EXPECT_EQ(window->toast()->textLabel()->text(), QStringLiteral("second"));
    window->close();
}

}  // namespace
}  // namespace client_ui::file_transfer

namespace client_ui::file_transfer {
namespace {

FileTransferMainWindow* openWindow(HomeFileTransferWindowManager& manager, const char* id) {
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.deviceId = id;
    manager.openWindow(request, 60);
    return manager.window(id);
}

TEST_F(FileTransferWidgets, DisconnectionPromptClosesTheWindow) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "lost-dev");
    ASSERT_NE(window, nullptr);
    window->onDeviceDisconnected();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
    EXPECT_TRUE(window->isTerminated());
    int answered = 0;
    window->showMessageBox([&](MessageBoxReturnButtonType) { ++answered; }, QStringLiteral("t"), QStringLiteral("c"),
                           QStringLiteral("ok"), QString(), QString());
    ASSERT_NE(window->messageBox(), nullptr) << "a later prompt does not replace the disconnection prompt";
    EXPECT_TRUE(window->messageBox()->isVisible());
    // Nor does the error box of a device that no longer lets itself be
    // controlled, nor a notice.
    SystemMetricsData metrics;
    metrics.controlAllowed = 1;
    window->onSystemMetrics(metrics);
    EXPECT_EQ(window->errorFrame(), nullptr);
    window->showFileAccessNotice(true);
    EXPECT_EQ(window->commandFrame(), nullptr);
    ASSERT_NE(window->messageBox(), nullptr);
    EXPECT_TRUE(window->messageBox()->isVisible());
    shoot(window, "file_transfer_disconnected");
    QPointer<FileTransferMainWindow> guard(window);
    QTest::mouseClick(window->messageBox()->card()->button(1), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); })) << "closing the prompt closes the window";
    EXPECT_FALSE(manager.hasWindow("lost-dev"));
    EXPECT_EQ(answered, 0);
}

TEST_F(FileTransferWidgets, NotControllableBoxWinsOverALaterDisconnection) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "refusing-dev");
    ASSERT_NE(window, nullptr);
    SystemMetricsData metrics;
    metrics.controlAllowed = 2;
    window->onSystemMetrics(metrics);
    EXPECT_EQ(window->errorFrame(), nullptr) << "allowed: nothing";
    metrics.controlAllowed = 1;
    window->onSystemMetrics(metrics);
    ASSERT_NE(window->errorFrame(), nullptr);
    ui_kit::GlobalMessageFrame* frame = window->errorFrame();
    window->onSystemMetrics(metrics);
    EXPECT_EQ(window->errorFrame(), frame) << "shown once";
    window->onDeviceDisconnected();
    QTest::qWait(50);
    EXPECT_EQ(window->messageBox(), nullptr) << "no disconnection prompt over the error box";
    EXPECT_FALSE(window->isTerminated());
    window->resize(1200, 700);
    EXPECT_EQ(frame->size(), QSize(1200, 700)) << "the error frame follows the window";
    // Its box stays in the middle.
    const auto* box = frame->findChild<ui_kit::CommonContentBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry().center(), frame->rect().center());
    shoot(window, "file_transfer_not_controllable");
    window->close();
}

TEST_F(FileTransferWidgets, UpgradePanelCoversUntilTheSessionIsBack) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "upgrading-dev");
    ASSERT_NE(window, nullptr);
    setSessionWindowQuery([](const QString& id) { return id == QLatin1String("with-session"); });
    window->showToast(0, QStringLiteral("t"), QString(), 3);
    window->onControlledUpgradeStarted();
    ASSERT_NE(window->upgradePanel(), nullptr);
    EXPECT_TRUE(window->upgradePanel()->isVisible());
    EXPECT_EQ(window->upgradePanel()->pos(), QPoint(0, 36));
    EXPECT_EQ(window->toast(), nullptr) << "the toast goes";
    shoot(window, "file_transfer_upgrading");
    ui_kit::UpgradeLoadingWidget* panel = window->upgradePanel();
    ASSERT_NE(panel, nullptr);
    window->onControlledUpgradeResult(1);
    EXPECT_EQ(panel->titleLabel()->text(), ui_kit::kit_texts::upgradeResult(1)) << "the panel tells the result";
    EXPECT_TRUE(panel->countdownLabel()->isHidden());
    window->onPbConnected();
    EXPECT_FALSE(window->upgradePanel()->isVisible()) << "hidden when the session is back";
    window->onControlledUpgradeResult(2);
    EXPECT_EQ(panel->titleLabel()->text(), ui_kit::kit_texts::upgradeResult(1)) << "a hidden panel keeps its text";
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->contentWindow() != nullptr; }));

    FileTransferMainWindow* other = openWindow(manager, "with-session");
    QPointer<FileTransferMainWindow> guard(other);
    other->onControlledUpgradeStarted();
    EXPECT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); })) << "the session window deals with it";
    setSessionWindowQuery({});
    window->close();
}

// A peer too old to pause: the window asks whether to update it, and
// Update now says the update is on its way while Later says nothing.
TEST_F(FileTransferWidgets, APeerTooOldToPauseIsOfferedAnUpdate) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "old-peer-dev");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const int button : {1, 2}) {
        SCOPED_TRACE(button == 1 ? "Update now" : "Later");
        delete window->toast();
        EXPECT_FALSE(window->supportResumableTransfer(QStringLiteral("too old"), QStringLiteral("update it")));
        ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
        MessageBoxCard* card = window->messageBox()->card();
        EXPECT_EQ(card->button(1)->text(), ui_text::kUpdateNow6);
        EXPECT_EQ(card->button(2)->text(), ui_text::kLater4);
        QTest::mouseClick(card->button(button), Qt::LeftButton);
        if (button == 1) {
            ASSERT_TRUE(kit_test::waitUntil([&] { return window->toast() && window->toast()->isVisible(); }));
            EXPECT_EQ(window->toast()->textLabel()->text(), ui_text::kControlledClientIsDownloadingTheUpdatePlease);
        } else {
            QApplication::processEvents();
            EXPECT_EQ(window->toast(), nullptr) << "Later shows nothing";
        }
    }
    window->close();
}

TEST_F(FileTransferWidgets, PermissionNoticeOffersTheDesktop) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "guarded-dev");
    ASSERT_NE(window, nullptr);
    window->showFileAccessNotice(true);
    ASSERT_NE(window->commandFrame(), nullptr);
    EXPECT_TRUE(window->commandFrame()->isVisible());
    auto* box = window->commandFrame()->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->cancelButton()->text(), ui_text::kGotIt4);
    EXPECT_EQ(box->okButton()->text(), ui_text::kEnterDesktop);
    // The warning icon sits left of the text, and the text still ends where
    // the buttons do, inside the box.
    auto* icon = box->findChild<ui_kit::SvgLabel*>(QStringLiteral("iconLabel"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    const QRect text = box->contentLabel()->geometry();
    EXPECT_GT(text.left(), icon->geometry().right());
    EXPECT_EQ(text.right(), box->cancelButton()->geometry().right());
    shoot(window, "file_transfer_permission");
    const QPointer<ui_kit::GlobalMessageFrame> notice = window->commandFrame();
    window->showMessageBox({}, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("ok"), QString(), QString());
    EXPECT_EQ(window->commandFrame(), nullptr) << "one prompt at a time";
    EXPECT_TRUE(kit_test::waitUntil([&] { return notice.isNull() || !notice->isVisible(); }))
        << "the notice stays beside the newer prompt";
    window->close();
}

// A window closed while its list's history is still being read leaves the
// device's history file as it was: the list it would write lacks the rows
// not yet read back. Once the read has answered, saving writes every row.
TEST_F(FileTransferWidgets, SavingBeforeTheHistoryIsReadKeepsTheFile) {
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    const QString device = QStringLiteral("early-close-dev");
    const QString path = historyFilePath(device);
    ASSERT_FALSE(path.isEmpty());
    TransferItem stored;
    stored.taskKey = 41;
    stored.displayName = QStringLiteral("kept.bin");
    stored.status = 4;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeHistory({stored}));
    }
    const auto drainControl = [&] {
        std::promise<void> done;
        core->postControlTask([&done] { done.set_value(); });
        done.get_future().wait();
    };
    // The read waits on the control thread behind this task.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    core->postControlTask([released] { released.wait(); });

    auto* window = new FileTransferMainWindow(device, "", nullptr);
    auto* list = new TransferListMainWindow(window);
    ASSERT_TRUE(kit_test::waitUntil([&] { return list->model() != nullptr; }));
    list->saveHistory(device);
    release.set_value();
    drainControl();
    EXPECT_EQ(readHistoryFile(path).size(), 1) << "the unread history was overwritten";

    ASSERT_TRUE(kit_test::waitUntil([&] { return list->model()->rowCount() == 1; }));
    list->model()->addTransferTasks({42}, {FileListItem{}}, QStringLiteral("/dst"), kUpload);
    list->saveHistory(device);
    drainControl();
    EXPECT_EQ(readHistoryFile(path).size(), 2);
    delete window;
    QFile::remove(path);
}

// The panes' share of the height comes back from the settings only when it
// lies strictly between 0 and 1; any other stored text, "nan" included,
// leaves the default split.
TEST_F(FileTransferWidgets, OnlyAStoredShareBetweenZeroAndOneMovesTheSplitter) {
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    core->configStore()->setUserIdProvider([] { return std::string("split-user"); });
    utils::SettingsStore* settings = core->configStore()->userSettingsFile();
    ASSERT_NE(settings, nullptr);
    ASSERT_FALSE(settings->path().empty());
    const std::filesystem::path file = settings->path();
    const auto splitWith = [&](const char* stored) {
        const std::string device = std::string("split-dev-") + (stored ? stored : "none");
        if (stored) settings->setString(device, "top_strench_factor", stored);
        FileTransferContentWindow content;
        content.resize(900, 600);
        content.show();
        QApplication::processEvents();
        content.initialize(QString(), QString::fromStdString(device), QString(), {});
        return content.splitter()->sizes();
    };
    const QList<int> plain = splitWith(nullptr);
    ASSERT_EQ(plain.size(), 2);
    for (const char* refused : {"nan", "-nan", "0", "1", "inf", "-0.5"}) {
        EXPECT_EQ(splitWith(refused), plain) << refused;
    }
    const QList<int> half = splitWith("0.5");
    EXPECT_EQ(half.value(0), (600 - 39) / 2);
    EXPECT_NE(half, plain);
    core.reset();
    std::filesystem::remove(file);
}

// A device too old to pause transfers is named once: its notice comes with
// the first connection, and the settings keep it from the windows after.
TEST_F(FileTransferWidgets, TheOutdatedDeviceNoticeComesOnlyWithTheFirstConnection) {
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    core->configStore()->setUserIdProvider([] { return std::string("outdated-user"); });
    utils::SettingsStore* settings = core->configStore()->userSettingsFile();
    ASSERT_NE(settings, nullptr);
    ASSERT_FALSE(settings->path().empty());
    const std::filesystem::path file = settings->path();
    for (const bool first : {true, false}) {
        HomeFileTransferWindowManager manager;
        FileTransferMainWindow* window = openWindow(manager, "outdated-dev");
        ASSERT_NE(window, nullptr);
        window->onPbConnected();
        const MessageBoxWindow* box = window->messageBox();
        EXPECT_EQ(box && box->card()->button(1)->text() == ui_text::kUpdateNow6, first) << first;
        manager.closeAllWindows();
    }
    core.reset();
    std::filesystem::remove(file);
}

// The transfer list's frame turns blue while the pointer is on the splitter
// above it or presses it, and grey again when the pointer leaves.
TEST_F(FileTransferWidgets, TheListFrameIsBlueWhileThePointerIsOnTheSplitter) {
    FileTransferContentWindow content;
    content.resize(900, 600);
    content.show();
    QSplitterHandle* handle = content.splitter()->handle(1);
    ASSERT_NE(handle, nullptr);
    const auto frameIsBlue = [&] {
        const QString style = content.transferList()->contentWidget()->styleSheet();
        EXPECT_NE(style.contains(QLatin1String("rgb(58,123,252)")), style.contains(QLatin1String("rgb(217, 217, 217)")))
            << style.toStdString();
        return style.contains(QLatin1String("rgb(58,123,252)"));
    };
    const auto send = [&](QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(handle, &event);
    };
    const struct {
        const char* step;
        std::function<void()> act;
        bool blue;
    } steps[] = {
        {"enter", [&] { send(QEvent::Enter); }, true},
        {"leave", [&] { send(QEvent::Leave); }, false},
        {"press", [&] { QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center()); }, true},
        {"release", [&] { QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center()); }, true},
        {"leave after the press", [&] { send(QEvent::Leave); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        EXPECT_EQ(frameIsBlue(), step.blue);
    }
}

// The path box opens at the folder stored for its side only when both its
// name and its path were stored; the peer's root in either spelling, or
// half a record, opens at this PC.
TEST_F(FileTransferWidgets, ThePathBoxOpensAtTheStoredFolderOnlyWhenItsNameAndPathWereStored) {
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    core->configStore()->setUserIdProvider([] { return std::string("path-box-user"); });
    utils::SettingsStore* settings = core->configStore()->userSettingsFile();
    ASSERT_NE(settings, nullptr);
    const std::filesystem::path file = settings->path();
    const struct {
        const char* name;
        const char* path;
        QString shownText;
        QString openedPath;
    } cases[] = {
        {"Docs", "/home/u/Docs", QStringLiteral("Docs"), QStringLiteral("/home/u/Docs")},
        {"", "/home/u/Docs", ui_text::kThisPC, kVirtualRoot},
        {"Docs", "", ui_text::kThisPC, kVirtualRoot},
        {"Root", ":\\", ui_text::kThisPC, kVirtualRoot},
        {"Root", ":/", ui_text::kThisPC, kVirtualRoot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.path);
        core->configStore()->fileTransferWindowPreferences().setLastFolder("local", {c.name, c.path});
        FileComboBox box;
        box.setSide(0);
        EXPECT_EQ(box.currentPath(), c.openedPath);
        EXPECT_EQ(box.lineEdit()->text(), c.shownText);
    }
    core.reset();
    std::filesystem::remove(file);
}

// A root listing of thousands of places, as any peer may send, drops a list
// of a bounded number of rows; the current folder still shows, checked, at
// its end.
TEST_F(FileTransferWidgets, ThePlacesListShowsABoundedNumberOfRows) {
    QWidget owner;
    auto* view = new FileComboBoxView(&owner);
    QVector<FileListItem> places(5000);
    for (int n = 0; n < places.size(); ++n) {
        places[n].name = QStringLiteral("place %1").arg(n);
        places[n].fullPath = QStringLiteral("D:\\place%1").arg(n);
    }
    view->showItems(places, 400, QPoint(0, 0), QStringLiteral("D:\\elsewhere"), QStringLiteral("D:\\elsewhere"),
                    QStringLiteral("folder"));
    ASSERT_EQ(view->items().size(), FileComboBoxView::kMaxRows + 1);
    EXPECT_EQ(view->items().first()->fullPath(), places.first().fullPath);
    EXPECT_TRUE(view->items().last()->isChecked());
    EXPECT_EQ(view->items().last()->fullPath(), QStringLiteral("D:\\elsewhere"));
    EXPECT_EQ(view->height(), 6 + 26 * (FileComboBoxView::kMaxRows + 1) + 8);
    view->close();
}

struct ControlRequests {
    std::vector<client_core::homeframe::HomeFrameDeviceControlRequest> seen;
    void onControl(const client_core::homeframe::HomeFrameDeviceControlRequest& request) { seen.push_back(request); }
};

// The notice's Enter desktop asks for the device's desktop, once the click
// is done; Got it asks for nothing. (The client core comes after the
// window: the window's own session would fail against no backend and end
// the window's prompts.)
TEST_F(FileTransferWidgets, EnterDesktopOnThePermissionNoticeAsksForTheDevicesDesktop) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "guarded-dev");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    core->modelContext()->createModels();
    const auto frame = core->modelContext()->homeFrameModel();
    ASSERT_NE(frame, nullptr);
    ControlRequests requests;
    const auto slot = utils::makeSignalSlot<const client_core::homeframe::HomeFrameDeviceControlRequest>(
        &requests, &ControlRequests::onControl);
    frame->deviceControlRequested.connect(slot);
    for (const bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter desktop" : "Got it");
        window->showFileAccessNotice(false);
        ASSERT_NE(window->commandFrame(), nullptr);
        auto* box = window->commandFrame()->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        QTextDocument shown;
        shown.setHtml(box->contentLabel()->text());
        EXPECT_EQ(shown.toPlainText(), ui_text::kTheControlledDeviceDoesNotHaveAccess2);
        QTest::mouseClick(enter ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        if (enter) {
            ASSERT_TRUE(kit_test::waitUntil([&] { return !requests.seen.empty(); }));
            EXPECT_EQ(requests.seen.front().deviceId, "guarded-dev");
            EXPECT_EQ(requests.seen.front().source, "desktop");
        }
        QApplication::processEvents();  // the answer acts from the event loop
        QApplication::processEvents();
        EXPECT_EQ(requests.seen.size(), enter ? 1u : 0u);
    }
    manager.closeAllWindows();
    frame->deviceControlRequested.disconnect(slot);
}

// A pushed change of the peer from connected with this machine to anything
// else brings up the window's disconnection prompt, but only while a desktop
// session shares the connection; other changes leave the window alone. (The
// window is made without its own session, which would fail against no
// backend; the device list has not loaded, so this machine's id is empty.)
TEST_F(FileTransferWidgets, APushedEndOfTheDesktopSessionBringsUpTheDisconnectionPrompt) {
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    core->modelContext()->createModels();
    const auto devices = core->modelContext()->myDeviceModel();
    ASSERT_NE(devices, nullptr);
    auto* window = new FileTransferMainWindow(QStringLiteral("pushed-dev"), "", nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto connection = core->modelContext()->findConnectionModel("pushed-dev", false);
    ASSERT_NE(connection, nullptr);

    client_core::my_device::MyDeviceInfo online;
    online.deviceId = "pushed-dev";
    online.status = "CONNECTED";
    online.participants.push_back({});
    online.participants.back().deviceId = devices->localDeviceId();
    client_core::my_device::MyDeviceInfo offline = online;
    offline.status = "OFFLINE";
    const auto change = [&](client_core::my_device::MyDeviceInfo device,
                            std::optional<client_core::my_device::MyDeviceInfo> previous, int32_t pushed) {
        devices->deviceChangedSignal.emit(devices.get(),
                                          client_core::my_device::MyDeviceChangedEvent{device, 3, pushed, previous});
    };
    const auto settle = [&] {
        bool ran = false;
        core->postMainThreadTask([&ran] { ran = true; });
        ASSERT_TRUE(kit_test::waitUntil([&] { return ran; }));
    };

    change(offline, online, 1);
    settle();
    EXPECT_EQ(window->messageBox(), nullptr) << "the connection carries no desktop session";
    connection->addConnectFlags(kConnectFlagDesktop);
    client_core::my_device::MyDeviceInfo otherDevice = offline;
    otherDevice.deviceId = "other-dev";
    client_core::my_device::MyDeviceInfo otherParticipant = online;
    otherParticipant.participants.back().deviceId = "someone-else";
    change(offline, online, 0);
    change(otherDevice, online, 1);
    change(offline, std::nullopt, 1);
    change(online, online, 1);
    change(offline, otherParticipant, 1);
    settle();
    EXPECT_EQ(window->messageBox(), nullptr) << "not pushed, another device, no previous record, still connected, "
                                                "or not connected with this machine before";

    change(offline, online, 1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
    EXPECT_TRUE(window->isTerminated());
    shoot(window, "file_transfer_pushed_disconnect");
    QPointer<FileTransferMainWindow> guard(window);
    QTest::mouseClick(window->messageBox()->card()->button(1), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); }));
}

// The title row and a pane's tool bar as laid out: a 256-wide title and
// three 46 x 32 window buttons at the right end; the pane's 36-pixel
// buttons 6 apart, a rule, and the path field 28 past the last button up
// to 14 from the right.
TEST(FileTransferBars, TitleAndToolBarKeepTheirSizes) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    FileTransferTitle title;
    title.resize(800, 32);
    title.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
    EXPECT_EQ(title.findChild<QWidget*>(QStringLiteral("titleLabel"))->geometry(), QRect(16, 0, 256, 32));
    EXPECT_EQ(title.minButton()->geometry(), QRect(800 - 3 * 46, 0, 46, 32));
    EXPECT_EQ(title.maxButton()->geometry(), QRect(800 - 2 * 46, 0, 46, 32));
    EXPECT_EQ(title.closeButton()->geometry(), QRect(800 - 46, 0, 46, 32));

    FileToolBarWidget bar;
    bar.resize(800, 46);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    kit_test::expectChildGeometries(bar, {{"backBtn", QRect(2, 6, 36, 36)},     {"upBtn", QRect(44, 6, 36, 36)},
                 {"refreshBtn", QRect(86, 6, 36, 36)}, {"splitWidget", QRect(128, 6, 1, 36)},
                 {"mkdirBtn", QRect(135, 6, 36, 36)},  {"pathEdit", QRect(205, 6, 800 - 14 - 205, 36)}});
    EXPECT_EQ(bar.sizeHint().height(), 46) << "6 above, 4 below";
}

// A placement gives a window its size and place; the window is inside a
// screen only while the screen's free area holds all of it.
TEST(FileTransferBars, APlacedWindowIsInsideItsScreenUntilItCrossesTheEdge) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget window;
    applyWindowPlacement(&window, {QSize(300, 200), area.topLeft() + QPoint(10, 20), screen});
    EXPECT_EQ(window.geometry(), QRect(area.topLeft() + QPoint(10, 20), QSize(300, 200)));
    EXPECT_TRUE(isInsideScreen(&window, screen));
    applyWindowPlacement(&window, {QSize(300, 200), area.bottomRight() - QPoint(299, 199), screen});
    EXPECT_TRUE(isInsideScreen(&window, screen)) << "edges included";
    window.move(window.pos() + QPoint(1, 0));
    EXPECT_FALSE(isInsideScreen(&window, screen));
    EXPECT_FALSE(isInsideScreen(&window, nullptr));

    bool elided = false;
    const QString shortened = elideText(QString(200, QLatin1Char('w')), Qt::ElideRight, 12, 80, &elided);
    EXPECT_TRUE(elided);
    EXPECT_TRUE(shortened.endsWith(QChar(0x2026))) << shortened.toStdString();
    EXPECT_EQ(elideText(QStringLiteral("ab"), Qt::ElideRight, 12, 80, &elided), QStringLiteral("ab"));
    EXPECT_FALSE(elided);
}

// The transfer list's header row is 48 high whatever room the window has,
// its 300-wide title 10 in from the left and the four 36-high tool buttons
// 2 apart at the right end; a squeezed window shrinks the table, never the
// header.
TEST(FileTransferBars, TheTransferListsHeaderKeepsItsRowOfButtons) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    TransferListMainWindow list;
    list.resize(914, 424);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    auto* header = list.findChild<QWidget*>(QStringLiteral("headerWidet"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->geometry(), QRect(1, 0, 912, 48));
    kit_test::expectChildGeometries(*header, {{"titleWidget", {10, 6, 300, 36}},
                                              {"pauseAllBtn", {518, 6, 90, 36}},
                                              {"startAllBtn", {610, 6, 90, 36}},
                                              {"clearAllBtn", {702, 6, 90, 36}},
                                              {"removeComplete", {794, 6, 118, 36}}});
    // The title's count follows its words, 6 down; the table's fixed
    // columns keep their widths and the name and the two paths share the
    // rest half and quarters, below a header 28 high, rows 36 high.
    auto* title = list.findChild<QWidget*>(QStringLiteral("titleWidget"));
    auto* words = title->findChild<QWidget*>(QStringLiteral("titleLabel"));
    const int a = words->fontMetrics().horizontalAdvance(ui_text::kTransferList);
    kit_test::expectChildGeometries(*title, {{"titleLabel", {0, 0, a + 8, 36}}, {"selectedLabel", {a + 8, 6, 300, 24}}});
    ASSERT_TRUE(kit_test::waitUntil([&] { return list.model() != nullptr; }));
    QTableView* view = list.tableView();
    const int rest = view->viewport()->width() - 430;
    const int widths[] = {rest / 2, 240, 104, rest / 4, rest / 4, 86};
    for (int column = 0; column < 6; ++column) EXPECT_EQ(view->columnWidth(column), widths[column]) << column;
    EXPECT_EQ(view->horizontalHeader()->height(), 28);
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), 36);
    list.resize(914, 1);
    auto* table = list.findChild<QWidget*>(QStringLiteral("tableView"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return list.height() < 424 && table->geometry().bottom() < 424 - 4; }));
    EXPECT_EQ(header->height(), 48) << "squeezed to " << list.height();
}

// Each pane's title row is 32 high across the whole pane, and the list
// starts 14 below it and takes the rest but for a 1-pixel foot.
TEST(FileTransferBars, APanesTitleRowSpansThePaneAboveItsList) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    LocalMainWindow local;
    RemoteMainWindow remote;
    for (SideMainWindow* pane : {static_cast<SideMainWindow*>(&local), static_cast<SideMainWindow*>(&remote)}) {
        pane->resize(620, 480);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
        EXPECT_EQ(pane->titleWidget()->geometry(), QRect(0, 0, 620, 32)) << "side " << pane->side();
        EXPECT_EQ(pane->contentWidget()->geometry(), QRect(0, 46, 620, 480 - 46 - 1)) << "side " << pane->side();
    }
}

// The loading page puts its 52-pixel spinner and the step's 28-high line
// in the middle above a 40-pixel foot; a list's cover centres a 28-pixel
// one and follows the window's size only while it shows.
TEST(FileTransferBars, LoadingSpinnersAreCentredAndStop) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    LoadingWidget page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.spinner()->geometry(), QRect(174, 90, 52, 52));
    EXPECT_EQ(page.stepLabel()->geometry(), QRect(0, 142, 400, 28));
    EXPECT_TRUE(page.spinner()->isRunning());
    page.stopLoading();
    EXPECT_FALSE(page.spinner()->isRunning());

    TableListLoadingWidget cover;
    cover.resize(400, 300);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_EQ(cover.spinner()->geometry(), QRect(186, 136, 28, 28));
    cover.onMainWindowResized(QSize(500, 320));
    EXPECT_EQ(cover.size(), QSize(500, 320));
    cover.hide();
    cover.onMainWindowResized(QSize(200, 100));
    EXPECT_EQ(cover.size(), QSize(500, 320)) << "a hidden cover keeps its size";
    EXPECT_TRUE(cover.spinner()->isRunning());
    cover.stopLoading();
    EXPECT_FALSE(cover.spinner()->isRunning());
}

// The title row's maximise button fills the screen with the window; the
// same button, now drawn as restore, gives the window its size back.
TEST_F(FileTransferWidgets, TheMaximiseButtonMaximisesAndThenRestores) {
    HomeFileTransferWindowManager manager;
    FileTransferMainWindow* window = openWindow(manager, "max-dev");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QSize normal = window->size();
    FileTransferTitle* title = window->titleWidget();
    QTest::mouseClick(title->maxButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->isMaximized() && title->isMaximizedShown(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->width() > normal.width(); })) << "fills the screen";
    QTest::mouseClick(title->maxButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window->isMaximized() && !title->isMaximizedShown(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->size() == normal; })) << window->width();
    window->close();
}

// With nothing being sent the title's close button closes the window at
// once, before the session is up and after it, and asks nothing.
TEST_F(FileTransferWidgets, TheCloseButtonClosesAtOnceWhileNothingIsSent) {
    HomeFileTransferWindowManager manager;
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "session up" : "still loading");
        FileTransferMainWindow* window = openWindow(manager, "idle-dev");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (connected) {
            window->onPbConnected();
            ASSERT_TRUE(kit_test::waitUntil([&] { return window->contentWindow() != nullptr; }));
        }
        QPointer<FileTransferMainWindow> guard(window);
        QTest::mouseClick(window->titleWidget()->closeButton(), Qt::LeftButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); })) << "still open";
        EXPECT_FALSE(manager.hasWindow("idle-dev"));
    }
}

}  // namespace
}  // namespace client_ui::file_transfer
