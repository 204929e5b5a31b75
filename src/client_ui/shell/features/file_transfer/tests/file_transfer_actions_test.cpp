// The file-transfer window's action controls, one table per part, each row
// a real click or key and what it must bring about: this machine's pane
// (tool bar, path box, context menu) moves through a real folder tree with
// the landed presenter, and the transfer list (tool buttons, row buttons,
// their confirmations) asks for the operation on the rows it names.

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"
#include "client_ui/shell/features/file_transfer/element/file_combo_box.h"
#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"
#include "client_ui/shell/features/file_transfer/element/file_list_table_view.h"
#include "client_ui/shell/features/file_transfer/element/file_tool_bar_widget.h"
#include "client_ui/shell/features/file_transfer/element/message_box_window.h"
#include "client_ui/shell/features/file_transfer/element/table_list_loading_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_delegate.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::file_transfer {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

class LocalPaneActions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        refreshIconCache(1.0);
        fs::create_directories(dir_ / "tree" / "a" / "b");
        dir_.writeFile("tree/a/b/kept.txt", "k");
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        presenter_ = std::make_shared<::file_transfer::FileTransferPresenter>("pane-actions-dev");
        pane_ = std::make_unique<FileListContentWidget>();
        pane_->setSide(::file_transfer::FileTransferSide::Local);
        pane_->setPresenter(presenter_);
        pane_->resize(600, 480);
        pane_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
    }
    void TearDown() override {
        pane_.reset();
        presenter_.reset();
        core_.reset();
    }

    QString path(const char* relative) const { return qpath(dir_ / "tree" / relative); }
    QString current() const { return pane_->model() ? pane_->model()->currentPath() : QString(); }
    bool shows(const QString& name) const { return pane_->itemNames().contains(name); }

    // Types the tree's own folder into the path box and waits until the
    // pane lists it, with `alsoShown` among its rows when given.
    bool openTheTree(const QString& alsoShown = QString()) {
        QLineEdit* line = pane_->toolBar()->pathBox()->lineEdit();
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, path(""));
        QTest::keyClick(line, Qt::Key_Return);
        return kit_test::waitUntil([&] {
            return current() == path("") && shows("a") && (alsoShown.isEmpty() || shows(alsoShown));
        });
    }
    // A row's check box in the table's viewport, and as the screen shows it.
    QRect boxOf(int row) const {
        return FileListDelegate::checkZone(pane_->tableView()->visualRect(pane_->model()->index(row, 0)));
    }
    QImage boxOnScreen(int row) const {
        const QRect box = boxOf(row);
        return kit_test::screenImage(QRect(pane_->tableView()->viewport()->mapToGlobal(box.topLeft()), box.size()));
    }

    orvo_test::TempDir dir_{"orvo-ft-pane-actions-"};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    orvo_test::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::shared_ptr<::file_transfer::FileTransferPresenter> presenter_;
    std::unique_ptr<FileListContentWidget> pane_;
};

// The rows run in order, each from where the one before left the pane, so
// that every navigation control lands somewhere no other control would:
// Up from tree/a/b is tree/a, where Back would be tree.
TEST_F(LocalPaneActions, EveryNavigationControlTakesThePaneWhereItSays) {
    FileToolBarWidget* bar = pane_->toolBar();
    const auto typePath = [&](QString typed) {
        return [this, typed] {
            QLineEdit* line = pane_->toolBar()->pathBox()->lineEdit();
            line->setFocus();
            line->selectAll();
            QTest::keyClicks(line, typed);
            QTest::keyClick(line, Qt::Key_Return);
        };
    };
    const auto click = [](ui_kit::SvgPushButton* button) {
        return [button] { QTest::mouseClick(button, Qt::LeftButton); };
    };
    const auto fromMenu = [this](MenuActionOperate operate) {
        return [this, operate] {
            FileListTableView* table = pane_->tableView();
            table->prepareMenu(table->viewport()->rect().bottomRight() - QPoint(4, 4));
            table->menuAction(operate)->trigger();
        };
    };
    const QString newFolder = ui_text::kNewFolder2;
    struct Row {
        const char* name;
        std::function<void()> act;
        QString landsIn;
        std::function<bool()> shows;  // besides the folder: what must show, when it matters
    };
    const Row rows[] = {
        {"a path typed into the path box", typePath(path("")), path(""), [&] { return shows("a"); }},
        {"a deeper path typed", typePath(path("a/b")), path("a/b"), [&] { return shows("kept.txt"); }},
        {"Up, the folder left checked though it is the first row", click(bar->upButton()), path("a"),
         [&] {
             QVector<FileListItem> checked;
             pane_->checkedItems(checked);
             return shows("b") && checked.size() == 1 && checked.first().name == QStringLiteral("b");
         }},
        {"Back", click(bar->backButton()), path("a/b"), {}},
        {"Refresh, after a file arrived",
         [&] {
             dir_.writeFile("tree/a/b/arrived.txt", "x");
             QTest::mouseClick(bar->refreshButton(), Qt::LeftButton);
         },
         path("a/b"), [&] { return shows("arrived.txt"); }},
        {"New folder on the tool bar", click(bar->mkdirButton()), path("a/b"),
         [&] { return shows(newFolder) && fs::is_directory(dir_ / "tree" / "a" / "b" / newFolder.toStdString()); }},
        {"New folder in the context menu", fromMenu(kNewFolder), path("a/b"),
         [&] {
             const QString second = newFolder + QStringLiteral(" (1)");
             return shows(second) && fs::is_directory(dir_ / "tree" / "a" / "b" / second.toStdString());
         }},
        {"Select all in the context menu", fromMenu(kSelectAll), path("a/b"),
         [&] {
             QVector<FileListItem> checked;
             pane_->checkedItems(checked);
             return checked.size() == pane_->model()->itemCount();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_TRUE(kit_test::waitUntil([&] { return current() == row.landsIn && (!row.shows || row.shows()); }))
            << "in " << current().toStdString();
        EXPECT_EQ(bar->pathBox()->currentPath().toStdString(), row.landsIn.toStdString());
        pane_->tableView()->closeRenameEditor();
    }
}

// Back to the pane's first folder leaves nothing to go back to: the button
// turns grey, and Back from a folder opened next returns to that first
// folder, not to the one left on the way.
TEST_F(LocalPaneActions, BackToTheFirstFolderForgetsTheFolderItLeft) {
    ASSERT_TRUE(kit_test::waitUntil([&] { return current() == kVirtualRoot; })) << "the starting folder";
    ui_kit::SvgPushButton* back = pane_->toolBar()->backButton();
    EXPECT_FALSE(back->isIconEnabled());
    ASSERT_TRUE(openTheTree());
    EXPECT_TRUE(back->isIconEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return current() == kVirtualRoot; }));
    EXPECT_FALSE(back->isIconEnabled()) << "nothing before the first folder";

    QLineEdit* line = pane_->toolBar()->pathBox()->lineEdit();
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, path("a"));
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return current() == path("a"); }));
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return current() != path("a"); }));
    EXPECT_EQ(current().toStdString(), kVirtualRoot.toStdString());
}

// A name typed into a row's editor renames the row's file on this machine:
// Return commits it, and so does a press outside the editor, while a press
// inside it leaves the editor open and the file as it was.
TEST_F(LocalPaneActions, ANameTypedForARowRenamesItsFileOnReturnOrAPressOutside) {
    QLineEdit* line = pane_->toolBar()->pathBox()->lineEdit();
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, path("a/b"));
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return current() == path("a/b") && shows("kept.txt"); }));
    auto* delegate = qobject_cast<FileListDelegate*>(pane_->tableView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const fs::path folder = dir_ / "tree" / "a" / "b";
    const struct {
        const char* how;
        QString from;
        QString to;
        bool pressOutside;
    } cases[] = {{"Return", QStringLiteral("kept.txt"), QStringLiteral("first.txt"), false},
                 {"a press outside", QStringLiteral("first.txt"), QStringLiteral("second.txt"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int row = pane_->itemNames().indexOf(c.from);
        ASSERT_GE(row, 0);
        pane_->onMenuActionTrigger(pane_->model()->index(row, 0), kRename);
        ASSERT_TRUE(kit_test::waitUntil([&] { return delegate->editor() && delegate->editor()->hasFocus(); }));
        QLineEdit* editor = delegate->editor();
        editor->selectAll();
        QTest::keyClicks(editor, c.to);
        if (c.pressOutside) {
            QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(4, editor->height() / 2));
            QApplication::processEvents();
            EXPECT_EQ(delegate->editor(), editor) << "a press inside keeps the editor";
            EXPECT_TRUE(fs::exists(folder / c.from.toStdString()));
            QWidget* outside = pane_->tableView()->viewport();
            QTest::mouseClick(outside, Qt::LeftButton, {}, outside->rect().bottomRight() - QPoint(4, 4));
        } else {
            QTest::keyClick(editor, Qt::Key_Return);
        }
        EXPECT_TRUE(kit_test::waitUntil([&] { return fs::exists(folder / c.to.toStdString()); }));
        EXPECT_FALSE(fs::exists(folder / c.from.toStdString()));
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return shows(c.to) && !shows(c.from) &&
                   pane_->model()->item(pane_->itemNames().indexOf(c.to)).fullPath == qpath(folder / c.to.toStdString());
        })) << "the row stands for the renamed file";
        EXPECT_TRUE(kit_test::waitUntil([&] { return !delegate->editor(); })) << "the editor closes";
    }
}

// A new folder or a refused rename that answers after the pane went up a
// level leaves the listing now shown as it is: the new folder's row and its
// editor belong to the folder it was made in, and the name taken back after
// a refusal is no row of the parent's that happens to carry it.
TEST_F(LocalPaneActions, AnAnswerForTheFolderLeftLeavesTheParentsListingAlone) {
    dir_.writeFile("tree/a/taken.txt", "p");
    const auto openDeeper = [&] {
        QLineEdit* line = pane_->toolBar()->pathBox()->lineEdit();
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, path("a/b"));
        QTest::keyClick(line, Qt::Key_Return);
        return kit_test::waitUntil([&] { return current() == path("a/b") && shows("kept.txt"); });
    };
    // The local engine answers in the order it was asked: a listing asked
    // for last comes back after every answer asked for before it.
    const auto settle = [&] {
        bool answered = false;
        presenter_->getFolders(static_cast<std::int32_t>(::file_transfer::FileTransferSide::Local), L":/",
                               [&answered](const ::file_transfer::FileAccessResult&) { answered = true; });
        return kit_test::waitUntil([&] { return answered; });
    };
    const std::string parentRows = "b,taken.txt";
    const auto shownRows = [&] {
        QStringList names = pane_->itemNames();
        names.sort();
        return names.join(QLatin1Char(',')).toStdString();
    };
    const auto delegate = [&]() -> FileListDelegate* {
        return pane_->tableView() ? qobject_cast<FileListDelegate*>(pane_->tableView()->itemDelegate()) : nullptr;
    };

    ASSERT_TRUE(openDeeper());
    pane_->onUpBtnClicked();
    pane_->onCreateFolderBtnClicked();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fs::is_directory(dir_ / "tree" / "a" / "b" / ui_text::kNewFolder2.toStdString()));
    EXPECT_EQ(current(), path("a"));
    EXPECT_EQ(shownRows(), parentRows) << "made folder";
    ASSERT_NE(delegate(), nullptr);
    EXPECT_EQ(delegate()->editor(), nullptr) << "no editor opens in the parent";

    ASSERT_TRUE(openDeeper());
    dir_.writeFile("tree/a/b/taken.txt", "c");  // since the listing: the rename is refused
    const int row = pane_->itemNames().indexOf(QStringLiteral("kept.txt"));
    ASSERT_GE(row, 0);
    pane_->onMenuActionTrigger(pane_->model()->index(row, 0), kRename);
    ASSERT_TRUE(kit_test::waitUntil([&] { return delegate()->editor() && delegate()->editor()->hasFocus(); }));
    QLineEdit* editor = delegate()->editor();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("taken.txt"));
    QTest::keyClick(editor, Qt::Key_Return);  // the edit commits once the loop turns
    pane_->onUpBtnClicked();
    ASSERT_TRUE(settle());  // the commit has asked for the rename by now
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fs::exists(dir_ / "tree" / "a" / "b" / "kept.txt"));
    EXPECT_EQ(current(), path("a"));
    EXPECT_EQ(shownRows(), parentRows) << "refused rename";
}

// The list of places opens when its places arrive: not at all once the pane
// it drops from is gone from the screen, and once however often the button
// was pressed while they were on their way.
TEST_F(LocalPaneActions, ThePlacesListOpensOnlyOverItsPaneAndOnce) {
    FileComboBox* box = pane_->toolBar()->pathBox();
    const auto settle = [&] {
        bool answered = false;
        presenter_->getQuickAccessItems(static_cast<std::int32_t>(::file_transfer::FileTransferSide::Local),
                                        [&answered](const ::file_transfer::FileAccessResult&) { answered = true; });
        return kit_test::waitUntil([&] { return answered; });
    };
    const auto openPopups = [] {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<FileComboBoxView*>(widget) && widget->isVisible()) ++open;
        }
        return open;
    };
    ASSERT_TRUE(settle());  // the starting folder's places are in

    box->onComboBtnClicked();
    pane_->hide();
    ASSERT_TRUE(settle());
    EXPECT_EQ(openPopups(), 0) << "pane hidden";

    pane_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
    box->onComboBtnClicked();
    box->onComboBtnClicked();
    // The list shows from a task the answer posts, which may come after
    // another request's answer.
    ASSERT_TRUE(kit_test::waitUntil([&] { return openPopups() > 0; })) << "two presses";
    ASSERT_TRUE(settle());
    QCoreApplication::processEvents();
    EXPECT_EQ(openPopups(), 1) << "two presses";
    if (box->popup()) box->popup()->close();
}

// The path box's list of places shows the place under the pointer hovered
// on the screen; picking the current folder, checked, only closes the list,
// and picking another place reads it and closes the list.
TEST_F(LocalPaneActions, ThePlacesListHoversItsPlacesAndPicksOne) {
    FileComboBox* box = pane_->toolBar()->pathBox();
    QLineEdit* line = box->lineEdit();
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, path("a"));
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return current() == path("a"); }));
    const auto openList = [&]() -> FileComboBoxView* {
        QTest::mouseClick(box->button(), Qt::LeftButton);
        if (!kit_test::waitUntil([&] { return box->popup() && box->popup()->isVisible(); })) return nullptr;
        return box->popup();
    };
    // The pointer above the list, off its places, while it opens.
    ASSERT_TRUE(kit_test::movePointer(line->mapToGlobal(QPoint(4, 2))));
    QPointer<FileComboBoxView> list = openList();
    ASSERT_TRUE(list);
    const auto& items = list->items();
    ASSERT_GE(items.size(), 2);
    FileComboBoxViewItem* first = items.first();
    FileComboBoxViewItem* here = items.last();
    ASSERT_TRUE(here->isChecked());
    ASSERT_EQ(here->fullPath(), path("a"));
    const auto look = [](QWidget* item) {
        return kit_test::screenImage(QRect(item->mapToGlobal(QPoint(0, 0)), item->size()));
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return QTest::qWaitForWindowExposed(list.data()); }));
    const QImage firstPlain = look(first);
    const QImage herePlain = look(here);
    ASSERT_TRUE(kit_test::movePointer(first->mapToGlobal(first->rect().center())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return look(first) != firstPlain && look(here) == herePlain; }))
        << "the first place hovered";
    ASSERT_TRUE(kit_test::movePointer(here->mapToGlobal(here->rect().center())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return look(first) == firstPlain && look(here) != herePlain; }))
        << "the hover follows the pointer";

    QTest::mouseClick(here, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return list.isNull(); })) << "the list closes";
    EXPECT_EQ(current(), path("a"));

    ASSERT_TRUE(kit_test::movePointer(box->button()->mapToGlobal(box->button()->rect().center())));
    list = openList();
    ASSERT_TRUE(list);
    QTest::mouseClick(list->items().first(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return current() == kVirtualRoot; })) << "This PC is read";
    EXPECT_TRUE(kit_test::waitUntil([&] { return list.isNull(); })) << "and the list closes";
}

// The header shows the section under the pointer hovered on the screen,
// and only that one, as the pointer goes from section to section.
TEST_F(LocalPaneActions, TheHeaderShowsTheSectionUnderThePointerHovered) {
    ASSERT_TRUE(openTheTree());
    CheckBoxHeaderView* header = pane_->header();
    const auto section = [&](int index) {
        return QRect(header->sectionViewportPosition(index), 0, header->sectionSize(index), header->height());
    };
    // What the screen shows of a section, without its edges (the resize grips).
    const auto look = [&](int index) {
        const QRect inner = section(index).adjusted(6, 2, -6, -2);
        return kit_test::screenImage(QRect(header->viewport()->mapToGlobal(inner.topLeft()), inner.size()));
    };
    ASSERT_TRUE(kit_test::movePointer(pane_->tableView()->viewport()->mapToGlobal(QPoint(5, 40))));
    QApplication::processEvents();
    const QImage plain[] = {look(1), look(2), look(3)};
    for (const int under : {1, 2, 3, 2}) {
        SCOPED_TRACE(under);
        ASSERT_TRUE(kit_test::movePointer(header->viewport()->mapToGlobal(section(under).center())));
        EXPECT_TRUE(kit_test::waitUntil([&] {
            for (int other = 1; other <= 3; ++other) {
                if ((look(other) == plain[other - 1]) == (other == under)) return false;
            }
            return true;
        })) << "not the section under the pointer alone drawn hovered";
    }
}

// A row's check box shows hovered on the screen while the pointer is over
// it, and plain again once the pointer moves on to the row's name. Two
// unchecked rows' boxes look alike until one of them is hovered.
TEST_F(LocalPaneActions, ARowsCheckBoxShowsHoveredUnderThePointer) {
    dir_.writeFile("tree/z.txt", "z");
    ASSERT_TRUE(openTheTree("z.txt"));
    FileListTableView* table = pane_->tableView();
    const auto drawn = [](const QImage& image) { return image.pixel(0, 0) != image.pixel(image.rect().center()); };
    const QPoint overName(boxOf(0).right() + 40, boxOf(0).center().y());
    ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(overName)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return drawn(boxOnScreen(0)) && boxOnScreen(0) == boxOnScreen(1); }))
        << "the boxes not shown alike";
    const QImage plain = boxOnScreen(1);
    ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(boxOf(0).center())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return boxOnScreen(0) != plain; })) << "the box under the pointer drawn plain";
    ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(overName)));
    EXPECT_TRUE(kit_test::waitUntil([&] { return boxOnScreen(0) == plain; })) << "the box left drawn hovered";
}

// Only the box under the pointer shows hovered: a repaint of the whole
// list (a scroll, a new listing, the window uncovered) draws every other
// row's box plain.
TEST_F(LocalPaneActions, ARepaintDrawsOnlyTheBoxUnderThePointerHovered) {
    dir_.writeFile("tree/z.txt", "z");
    ASSERT_TRUE(openTheTree("z.txt"));
    FileListTableView* table = pane_->tableView();
    const auto painted = [&](int row) { return table->viewport()->grab(boxOf(row)).toImage(); };
    ASSERT_TRUE(
        kit_test::movePointer(table->viewport()->mapToGlobal(QPoint(boxOf(0).right() + 40, boxOf(0).center().y()))));
    ASSERT_TRUE(kit_test::waitUntil([&] { return boxOnScreen(0) == boxOnScreen(1); }));
    const QImage plainOnScreen = boxOnScreen(0);
    const QImage plain = painted(1);
    ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(boxOf(0).center())));
    ASSERT_TRUE(kit_test::waitUntil([&] { return boxOnScreen(0) != plainOnScreen; })) << "the box under the pointer plain";
    EXPECT_NE(painted(0), plain);
    EXPECT_EQ(painted(1), plain) << "another row's box drawn hovered";
}

// Two quick clicks (a real double click through the X server) on the pane's
// check boxes and on the header of the column it is sorted by are two
// clicks: the box is checked and unchecked again, the order turned and
// turned back, and each is painted as it was before the clicks.
TEST_F(LocalPaneActions, TwoQuickClicksOnACheckBoxOrASortAreTwoClicks) {
    ASSERT_TRUE(openTheTree());
    FileListTableView* table = pane_->tableView();
    CheckBoxHeaderView* header = pane_->header();
    const QRect firstName = table->visualRect(pane_->model()->index(0, 0));
    const QRect typeSection(header->sectionViewportPosition(2), 0, header->sectionSize(2), header->height());
    const struct {
        const char* name;
        QWidget* surface;
        QRect area;  // what shows the state, in the surface
        QPoint at;
        std::function<std::unique_ptr<QSignalSpy>()> watch;
        int changedArgument;  // the signal's argument that says the new state
    } cases[] = {
        {"a row's check box", table->viewport(), FileListDelegate::checkZone(firstName),
         FileListDelegate::checkZone(firstName).center(),
         [&] { return std::make_unique<QSignalSpy>(pane_->model(), &FileListModel::sendItemChecked); }, 1},
        {"the header's check box", header->viewport(), QRect(0, 0, 34, header->height()), QPoint(17, 13),
         [&] { return std::make_unique<QSignalSpy>(header, &CheckBoxHeaderView::signalCheckStateChanged); }, 0},
        {"a column's sort", header->viewport(), typeSection, typeSection.center(),
         [&] { return std::make_unique<QSignalSpy>(header, &CheckBoxHeaderView::signalSortStateChanged); }, 1},
    };
    // The list sorted by that column already, so that turning back shows.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, typeSection.center());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kit_test::movePointer(c.surface->mapToGlobal(c.at)));
        QApplication::processEvents();
        const auto look = [&] { return c.surface->grab(c.area).toImage(); };
        const QImage before = look();
        const auto changes = c.watch();
        ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "--repeat", "2", "--delay", "40", "1"}).exitCode, 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return changes->count() == 2; })) << changes->count() << " clicks";
        QTest::qWait(50);
        ASSERT_EQ(changes->count(), 2);
        EXPECT_NE(changes->at(0).at(c.changedArgument), changes->at(1).at(c.changedArgument)) << "not turned back";
        EXPECT_TRUE(kit_test::waitUntil([&] { return look() == before; })) << "not painted as before";
    }
}

// The transfer list inside a file-transfer window (its confirmations are
// the window's) whose peer has not said it can pause: four rows, one of
// each kind, read back from the device's history.
class TransferListActions : public ::testing::Test {
protected:
    enum Key : SharedTaskKey { kRunning = 11, kPaused = 12, kFailed = 13, kDone = 14 };

    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        refreshIconCache(1.0);
        client_core::homeframe::HomeFrameFileTransferOpenRequest request;
        request.deviceId = "list-actions-dev";
        manager_.openWindow(request, 60);
        window_ = manager_.window("list-actions-dev");
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    void TearDown() override { manager_.closeAllWindows(); }

    static TransferItem item(SharedTaskKey key, int status, TransferType type) {
        TransferItem row;
        row.taskKey = key;
        row.displayName = QStringLiteral("f%1.bin").arg(key);
        row.sendPath = QStringLiteral("/src/f%1.bin").arg(key);
        row.recvPath = QStringLiteral("/dst%1").arg(key);
        row.status = status;
        row.type = type;
        row.fileSize = 100;
        return row;
    }

    // A new list in the window with the four rows, and what it asks for.
    struct Requests {
        QVector<SharedTaskKey> terminated;
        QVector<SharedTaskKey> paused;
        QVector<ResumeTaskItems> resumed;
        struct Retry {
            SharedTaskKey key;
            TransferType type;
            QString file;
            QString target;
            bool resume;
        };
        QVector<Retry> retried;
    };
    TransferListMainWindow* makeList(Requests& requests, QWidget* parent) {
        auto* list = new TransferListMainWindow(parent);
        list->setGeometry(0, 0, 914, 424);
        list->show();
        list->raise();
        EXPECT_TRUE(kit_test::waitUntil([&] { return list->model() && !list->loadingCover()->isVisible(); }));
        list->model()->appendHistoryItems({item(kRunning, 8, kUpload), item(kPaused, 8, kDownload),
                                           item(kFailed, 6, kUpload), item(kDone, 4, kUpload)});
        // The first row is running: a history row can only be paused, so it
        // is made running as the engine would report it.
        ::file_transfer::TaskStateChange running;
        running.key = kRunning;
        running.oldState = ::file_transfer::Paused;
        running.newState = ::file_transfer::Running;
        running.resume = true;
        list->onTaskStateChanged(running, "test");
        QObject::connect(list, &TransferListMainWindow::sendTerminateTask, list,
                         [&requests](SharedTaskKey key) { requests.terminated.push_back(key); });
        QObject::connect(list, &TransferListMainWindow::sendPauseTask, list,
                         [&requests](SharedTaskKey key) { requests.paused.push_back(key); });
        QObject::connect(list, &TransferListMainWindow::sendResumeTask, list,
                         [&requests](const ResumeTaskItems& items) { requests.resumed.push_back(items); });
        QObject::connect(list, &TransferListMainWindow::sendRetryTask, list,
                         [&requests](SharedTaskKey key, TransferType type, const QString& file,
                                     const QString& target, bool resume) {
                             requests.retried.push_back({key, type, file, target, resume});
                         });
        QApplication::processEvents();
        list->refreshButtons();
        return list;
    }
    static int rowOf(TransferListMainWindow* list, SharedTaskKey key) {
        const auto& items = list->model()->items();
        for (int row = 0; row < items.size(); ++row) {
            if (items.at(row).taskKey == key) return row;
        }
        return -1;
    }
    static void clickRowButton(TransferListMainWindow* list, SharedTaskKey key, bool left) {
        QTableView* table = list->tableView();
        const QRect cell = table->visualRect(list->model()->index(rowOf(list, key), TransferListModel::kActionColumn));
        const QRect button =
            left ? TransferListDelegate::leftButtonRect(cell) : TransferListDelegate::rightButtonRect(cell);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button.center());
    }
    // Whether `button` of the table's viewport shows `icon` (none: nothing)
    // on the row's background.
    static bool buttonShows(QTableView* table, const QRect& button, const QIcon& icon) {
        return looksLike(table->viewport()->grab(button).toImage(), icon);
    }
    // The same, read from the screen: what the viewport last painted there.
    static bool buttonOnScreen(QTableView* table, const QRect& button, const QIcon& icon) {
        return looksLike(kit_test::screenImage(QRect(table->viewport()->mapToGlobal(button.topLeft()), button.size())),
                         icon);
    }
    static bool looksLike(const QImage& image, const QIcon& icon) {
        const QImage shown = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(QColor::fromRgba(shown.pixel(0, 0)));
        QPainter painter(&expected);
        icon.paint(&painter, expected.rect(), Qt::AlignCenter);
        painter.end();
        return shown == expected;
    }
    static QRect rowButton(TransferListMainWindow* list, SharedTaskKey key, bool left) {
        const QRect cell = list->tableView()->visualRect(
            list->model()->index(rowOf(list, key), TransferListModel::kActionColumn));
        return left ? TransferListDelegate::leftButtonRect(cell) : TransferListDelegate::rightButtonRect(cell);
    }
    // Answers the window's confirmation: button 1 accepts, button 2 cancels.
    bool answer(const QString& question, int button) {
        if (!kit_test::waitUntil([&] { return window_->messageBox() && window_->messageBox()->isVisible(); })) {
            return false;
        }
        MessageBoxCard* card = window_->messageBox()->card();
        EXPECT_EQ(card->contentLabel()->text().remove(QLatin1Char('\n')).toStdString(), question.toStdString());
        QTest::mouseClick(card->button(button), Qt::LeftButton);
        return true;
    }

    HomeFileTransferWindowManager manager_;
    FileTransferMainWindow* window_ = nullptr;
};

TEST_F(TransferListActions, EveryActionAsksForItsOperationOnItsRows) {
    using Act = std::function<void(TransferListMainWindow*)>;
    const auto tool = [](ui_kit::SvgPushButton* (TransferListMainWindow::*button)() const) {
        return [button](TransferListMainWindow* list) { QTest::mouseClick((list->*button)(), Qt::LeftButton); };
    };
    const auto confirmed = [this](Act act, QString question, int button) {
        return [this, act, question, button](TransferListMainWindow* list) {
            act(list);
            EXPECT_TRUE(answer(question, button)) << "no confirmation";
        };
    };
    const auto rowButton = [](SharedTaskKey key, bool left) {
        return [key, left](TransferListMainWindow* list) { clickRowButton(list, key, left); };
    };
    const Act clearAll = tool(&TransferListMainWindow::clearAllButton);
    const Act removeDone = tool(&TransferListMainWindow::removeCompleteButton);
    struct Row {
        const char* name;
        Act act;
        QVector<SharedTaskKey> terminated;
        QVector<SharedTaskKey> paused;
        // Each resumed row as key and whether it continues where it stopped.
        QVector<std::pair<SharedTaskKey, bool>> resumed;
        SharedTaskKey retried;
        QVector<SharedTaskKey> left;  // the rows that stay
    };
    const QVector<SharedTaskKey> all = {kRunning, kPaused, kFailed, kDone};
    const Row rows[] = {
        {"Start all", tool(&TransferListMainWindow::startAllButton), {}, {}, {{kPaused, true}, {kFailed, false}}, 0,
         all},
        {"Pause all, the peer cannot pause", tool(&TransferListMainWindow::pauseAllButton), {}, {}, {}, 0, all},
        {"Clear all, confirmed", confirmed(clearAll, ui_text::kCancelAllFileTransfers, 1), {kRunning, kPaused}, {},
         {}, 0, {kFailed, kDone}},
        {"Clear all, cancelled", confirmed(clearAll, ui_text::kCancelAllFileTransfers, 2), {}, {}, {}, 0, all},
        {"Remove finished, confirmed", confirmed(removeDone, ui_text::kClearAllCompletedTasks, 1), {kFailed, kDone},
         {}, {}, 0, {kRunning, kPaused}},
        {"Remove finished, cancelled", confirmed(removeDone, ui_text::kClearAllCompletedTasks, 2), {}, {}, {}, 0, all},
        {"a paused row's resume", rowButton(kPaused, true), {}, {}, {{kPaused, true}}, 0, all},
        {"a failed row's retry", rowButton(kFailed, true), {}, {}, {}, kFailed, all},
        {"a running row's pause, the peer cannot pause", rowButton(kRunning, true), {}, {}, {}, 0, all},
        {"a running row's stop, confirmed",
         confirmed(rowButton(kRunning, false), ui_text::kCancelTheCurrentFileTransfer, 1), {kRunning}, {}, {}, 0,
         {kPaused, kFailed, kDone}},
        {"a paused row's stop, cancelled",
         confirmed(rowButton(kPaused, false), ui_text::kCancelTheCurrentFileTransfer, 2), {}, {}, {}, 0, all},
        {"a finished row's remove", rowButton(kDone, false), {}, {}, {}, 0, {kRunning, kPaused, kFailed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Requests requests;
        TransferListMainWindow* list = makeList(requests, window_);
        row.act(list);
        QTest::qWait(30);  // the row buttons' clicks are queued
        EXPECT_EQ(requests.terminated, row.terminated);
        EXPECT_EQ(requests.paused, row.paused);
        QVector<std::pair<SharedTaskKey, bool>> resumed;
        for (const ResumeTaskItems& items : requests.resumed) {
            for (const ResumeTaskItem& resume : items) {
                resumed.push_back({resume.taskKey, resume.resume});
                const TransferItem shown = item(resume.taskKey, 0, kUpload);
                EXPECT_EQ(resume.sendPath.toStdString(), shown.sendPath.toStdString());
                EXPECT_EQ(resume.recvPath.toStdString(), shown.recvPath.toStdString());
                EXPECT_EQ(resume.taskType, resume.taskKey == kPaused ? kDownload : kUpload);
            }
        }
        EXPECT_EQ(resumed, row.resumed);
        if (row.retried == 0) {
            EXPECT_TRUE(requests.retried.isEmpty());
        } else {
            ASSERT_EQ(requests.retried.size(), 1);
            const auto& retry = requests.retried.first();
            const TransferItem shown = item(row.retried, 0, kUpload);
            EXPECT_EQ(retry.key, row.retried);
            EXPECT_EQ(retry.type, kUpload);
            EXPECT_EQ(retry.file.toStdString(), shown.sendPath.toStdString());
            EXPECT_EQ(retry.target.toStdString(), shown.recvPath.toStdString());
            EXPECT_FALSE(retry.resume);
        }
        QVector<SharedTaskKey> left;
        for (const TransferItem& stays : list->model()->items()) left.push_back(stays.taskKey);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, row.left);
        if (window_->messageBox()) window_->messageBox()->closeWithoutReturn();
        delete list;
    }
}

// A task that starts reports a start, one that resumes a continue, and a
// pause a pause.
TEST_F(TransferListActions, EachTaskStateChangeIsReportedUnderItsOwnEvent) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, nullptr);
    shared::reporting::testing::RecordedReportNames recorded(
        [](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
            out.push_back(call.name);
        });
    const struct {
        const char* what;
        int oldState;
        int newState;
        bool resume;
        const char* report;
    } cases[] = {
        {"a queued task starts", ::file_transfer::Waiting, ::file_transfer::Running, false, "files_FTP_task_start"},
        {"it pauses", ::file_transfer::Running, ::file_transfer::Paused, false, "files_FTP_task_pause"},
        {"it resumes", ::file_transfer::Paused, ::file_transfer::Running, true, "files_FTP_task_continue"},
    };
    for (const auto& c : cases) {
        const std::size_t before = recorded.names().size();
        ::file_transfer::TaskStateChange change;
        change.key = kPaused;
        change.oldState = c.oldState;
        change.newState = c.newState;
        change.resume = c.resume;
        list->onTaskStateChanged(change, "test");
        const std::vector<std::string> names = recorded.names();
        EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(before), names.end()),
                  std::vector<std::string>{c.report})
            << c.what;
    }
    delete list;
}

// Outside a window nothing can say the peer cannot pause: Pause all asks to
// pause every running row and nothing else.
TEST_F(TransferListActions, PauseAllPausesTheRunningRows) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, nullptr);
    QTest::mouseClick(list->pauseAllButton(), Qt::LeftButton);
    EXPECT_EQ(requests.paused, (QVector<SharedTaskKey>{kRunning}));
    EXPECT_TRUE(requests.terminated.isEmpty());
    EXPECT_TRUE(requests.resumed.isEmpty());
    delete list;
}

// The tool buttons light up for the rows they act on, one row of each kind
// alone: Start all for a paused or failed row, Pause all for an active one,
// Clear all for an unfinished one, Remove finished for a failed or done one;
// the title counts the done rows.
TEST_F(TransferListActions, TheToolButtonsLightUpForTheRowsTheyActOn) {
    const struct {
        const char* name;
        QVector<int> statuses;
        bool start, pause, clear, remove;
        int transferred;
    } cases[] = {
        {"no rows", {}, false, false, false, false, 0},
        {"waiting", {1}, false, true, true, false, 0},
        {"paused", {8}, true, false, true, false, 0},
        {"failed", {6}, true, false, false, true, 0},
        {"done", {4}, false, false, false, true, 1},
        {"two done and a paused", {4, 8, 4}, true, false, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferListMainWindow list(window_);
        list.show();
        ASSERT_TRUE(kit_test::waitUntil([&] { return list.model() && !list.loadingCover()->isVisible(); }));
        QVector<TransferItem> rows;
        for (int status : c.statuses) rows.push_back(item(20 + static_cast<SharedTaskKey>(rows.size()), status, kUpload));
        list.model()->appendHistoryItems(rows);
        list.refreshButtons();
        EXPECT_EQ(list.startAllButton()->isIconEnabled(), c.start);
        EXPECT_EQ(list.pauseAllButton()->isIconEnabled(), c.pause);
        EXPECT_EQ(list.clearAllButton()->isIconEnabled(), c.clear);
        EXPECT_EQ(list.removeCompleteButton()->isIconEnabled(), c.remove);
        const auto* count = list.titleWidget()->selectedLabel();
        EXPECT_EQ(count->isVisibleTo(&list), c.transferred != 0);
        if (c.transferred != 0) {
            EXPECT_EQ(count->text(), ui_text::kTransferred1FileS.arg(c.transferred));
        }
    }
}

// Start all and Pause all ask once for a burst of clicks, and again once
// the burst has passed.
TEST_F(TransferListActions, StartAllAndPauseAllAskOncePerBurstOfClicks) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, nullptr);
    const auto resumedRows = [&] {
        int rows = 0;
        for (const ResumeTaskItems& items : requests.resumed) rows += items.size();
        return rows;
    };
    QTest::mouseClick(list->startAllButton(), Qt::LeftButton);
    QTest::mouseClick(list->startAllButton(), Qt::LeftButton);
    QTest::mouseClick(list->pauseAllButton(), Qt::LeftButton);
    QTest::mouseClick(list->pauseAllButton(), Qt::LeftButton);
    EXPECT_EQ(resumedRows(), 2) << "Start all asked for more than once";
    EXPECT_EQ(requests.paused, (QVector<SharedTaskKey>{kRunning}));

    QTest::mouseClick(list->startAllButton(), Qt::LeftButton);
    QTest::mouseClick(list->pauseAllButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        if (resumedRows() == 2) QTest::mouseClick(list->startAllButton(), Qt::LeftButton);
        if (requests.paused.size() == 1) QTest::mouseClick(list->pauseAllButton(), Qt::LeftButton);
        return resumedRows() > 2 && requests.paused.size() > 1;
    })) << "a later click is not asked for";
    delete list;
}

// A row button's click arrives queued: one for a row that is gone by then
// (past the end of the list) asks for nothing.
TEST_F(TransferListActions, AClickForARowThatIsGoneAsksForNothing) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, nullptr);
    for (const int row : {list->model()->rowCount(), -1}) {
        list->onLeftBtnClicked(row, TransferListDelegate::kRetryFileTransfer);
        list->onLeftBtnClicked(row, TransferListDelegate::kResumeTask);
    }
    EXPECT_TRUE(requests.retried.isEmpty());
    EXPECT_TRUE(requests.resumed.isEmpty());
    delete list;
}

// The folder button of a finished download opens the folder holding the
// file, or says the path cannot be found once the file is gone.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(TransferListActions, AFinishedDownloadsFolderButtonOpensItsFolderOrSaysItIsGone) {
    orvo_test::TempDir dir{"orvo-ft-open-folder-"};
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "the file is there" : "the file is gone");
        Requests requests;
        TransferListMainWindow* list = makeList(requests, window_);
        TransferItem done = item(kDone + 1, 4, kDownload);
        const fs::path folder = dir / (present ? "kept" : "emptied");
        done.recvPath = qpath(folder);
        if (present) dir.writeFile("kept/" + done.displayName.toStdString(), "x");
        list->model()->appendHistoryItems({done});
        delete window_->toast();
        catcher.opened.clear();
        clickRowButton(list, done.taskKey, true);
        if (present) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return !catcher.opened.isEmpty(); })) << "nothing opened";
            ASSERT_EQ(catcher.opened.size(), 1);
            EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(qpath(folder)));
            EXPECT_EQ(window_->toast(), nullptr);
        } else {
            EXPECT_TRUE(kit_test::waitUntil([&] {
                return window_->toast() && window_->toast()->isVisible() &&
                       window_->toast()->textLabel()->text() == ui_text::kWindowsCantFindThePath;
            })) << "no toast";
            EXPECT_TRUE(catcher.opened.isEmpty());
        }
        delete list;
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Two quick clicks on a row button (a real double click through the X
// server) ask twice, the second press paints the button pressed (not merely
// hovered) as the first does, and once let go it is painted as before the
// clicks.
TEST_F(TransferListActions, TwoQuickClicksOnARowButtonActTwiceAndLeaveItReleased) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, window_);
    QTableView* table = list->tableView();
    const QRect cell = table->visualRect(list->model()->index(rowOf(list, kFailed), TransferListModel::kActionColumn));
    const QRect retry = TransferListDelegate::leftButtonRect(cell);
    const auto look = [&] { return table->viewport()->grab(retry).toImage(); };
    ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(cell.topLeft() - QPoint(40, 0))));
    const QImage untouched = look();
    ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(retry.center())));

    ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "1", "mousedown", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return requests.retried.size() == 1; }));
    const QIcon pressed = buttonIcon(QStringLiteral("retry"), 2);
    EXPECT_TRUE(kit_test::waitUntil([&] { return buttonShows(table, retry, pressed); }))
        << "the second press is not painted pressed";
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return requests.retried.size() == 2; })) << requests.retried.size();
    EXPECT_TRUE(kit_test::waitUntil([&] { return look() == untouched; })) << "still painted pressed";
    QTest::qWait(50);
    EXPECT_EQ(requests.retried.size(), 2);
    for (const auto& asked : requests.retried) EXPECT_EQ(asked.key, kFailed);
    delete list;
}

// A list longer than it shows, with its scroll bar: the columns fill the
// view beside the bar (no sideways scrolling) and two names that differ
// only at their end read apart.
TEST_F(TransferListActions, ColumnsFitBesideTheScrollBarAndTwinNamesReadApart) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, nullptr);
    QVector<TransferItem> rows;
    for (SharedTaskKey key = 100; key < 120; ++key) rows.push_back(item(key, 4, kUpload));
    rows[0].displayName = QStringLiteral("quarterly-report-final-version-2026-12-for-review-of-the-board.pdf");
    rows[1].displayName = QStringLiteral("quarterly-report-final-version-2026-12-for-review-of-the-board (1).pdf");
    list->model()->appendHistoryItems(rows);
    QTableView* table = list->tableView();
    ASSERT_TRUE(kit_test::waitUntil([&] { return table->verticalScrollBar()->isVisible(); }));
    QApplication::processEvents();
    int sum = 0;
    for (int column = 0; column < table->model()->columnCount(); ++column) sum += table->columnWidth(column);
    EXPECT_EQ(sum, table->viewport()->width());
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());

    QStringList names;
    for (const SharedTaskKey key : {SharedTaskKey{100}, SharedTaskKey{101}}) {
        const int row = rowOf(list, key);
        table->scrollTo(list->model()->index(row, 0));
        for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(table->viewport())) {
            const QModelIndex index = table->indexAt(drawn.rect.center().toPoint());
            if (index.row() == row && index.column() == 0 && drawn.text.startsWith(QStringLiteral("qu"))) names << drawn.text;
        }
    }
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);
    EXPECT_TRUE(names[1].endsWith(QStringLiteral("(1).pdf"))) << names[1].toStdString();
    delete list;
}

// Each row's buttons show the pictures of the operations they ask for:
// pause or resume and stop while a transfer is unfinished, retry and remove
// once it failed, remove alone once it is done.
TEST_F(TransferListActions, EachRowsButtonsShowTheirOperations) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, window_);
    QTableView* table = list->tableView();
    ASSERT_TRUE(kit_test::movePointer(list->mapToGlobal(QPoint(-40, -40))));
    const auto shows = [table](const QRect& button, const QIcon& icon) { return buttonShows(table, button, icon); };
    const struct {
        SharedTaskKey key;
        const char* left;  // nullptr: no button
        const char* right;
    } rows[] = {{kRunning, "pause", "terminate"},
                {kPaused, "resume", "terminate"},
                {kFailed, "retry", "remove"},
                {kDone, nullptr, "remove"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << row.key);
        const QRect cell =
            table->visualRect(list->model()->index(rowOf(list, row.key), TransferListModel::kActionColumn));
        const QIcon left = row.left ? buttonIcon(QLatin1String(row.left), 0) : QIcon();
        ASSERT_TRUE(!row.left || !left.isNull()) << row.left;
        EXPECT_TRUE(shows(TransferListDelegate::leftButtonRect(cell), left)) << (row.left ? row.left : "no button");
        const QIcon right = buttonIcon(QLatin1String(row.right), 0);
        ASSERT_FALSE(right.isNull()) << row.right;
        EXPECT_TRUE(shows(TransferListDelegate::rightButtonRect(cell), right)) << row.right;
    }
    delete list;
}

// Each row's status column says what became of it, in the words of its
// direction and cause.
TEST_F(TransferListActions, EachRowsStatusSaysWhatBecameOfIt) {
    TransferListMainWindow* list = new TransferListMainWindow(window_);
    list->setGeometry(0, 0, 914, 424);
    list->show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return list->model() && !list->loadingCover()->isVisible(); }));
    TransferItem diskFull = item(25, 6, kDownload);
    diskFull.failed_code = 5;
    TransferItem paused = item(26, 8, kUpload);
    paused.progressPercent = 40;
    const struct {
        TransferItem row;
        QString says;
    } rows[] = {{item(21, 4, kUpload), ui_text::kSent},
                {item(22, 4, kDownload), ui_text::kReceived},
                {item(23, 6, kUpload), ui_text::kFileSendFailedPleaseRetry},
                {item(24, 6, kDownload), ui_text::kFileReceiveFailedPleaseRetry},
                {diskFull, ui_text::kInsufficientDiskSpacePleaseCleanUpAnd},
                {paused, ui_text::kPaused + QStringLiteral(" - 40%")}};
    QVector<TransferItem> items;
    for (const auto& row : rows) items.push_back(row.row);
    list->model()->appendHistoryItems(items);
    QApplication::processEvents();
    QTableView* table = list->tableView();
    QMap<int, QStringList> shown;
    for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(table->viewport())) {
        const QModelIndex index = table->indexAt(drawn.rect.center().toPoint());
        if (index.column() == TransferListModel::kStatusColumn) shown[index.row()] << drawn.text;
    }
    for (int n = 0; n < int(std::size(rows)); ++n) {
        SCOPED_TRACE(testing::Message() << "row " << rows[n].row.taskKey);
        // A text of two scripts is drawn in runs.
        EXPECT_EQ(shown.value(n).join(QString()), rows[n].says) << shown.value(n).join(QLatin1Char('|')).toStdString();
    }
    // The paused row's short label beside its arrow is painted whole: its
    // ink reaches as far right as the label's 12-pixel font draws it alone.
    const QString label = rows[5].says;
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(12);
    QImage alone(QFontMetrics(font).horizontalAdvance(label) + 20, 20, QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    QPainter painter(&alone);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(alone.rect(), Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.end();
    const auto inkRight = [](const QImage& image, int top, int bottom, const std::function<bool(QRgb, int)>& ink) {
        int right = -1;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (ink(image.pixel(x, y), y)) right = std::max(right, x);
            }
        }
        return right;
    };
    const int labelRight = inkRight(alone, 0, alone.height(), [](QRgb pixel, int) { return qAlpha(pixel) != 0; });
    const QImage cell =
        table->viewport()->grab(table->visualRect(list->model()->index(5, TransferListModel::kStatusColumn))).toImage();
    // The label's line, below the progress bar, starts 32 in, after its
    // arrow; what differs from the line's far end is ink.
    const int shownRight =
        inkRight(cell, 12, 28, [&](QRgb pixel, int y) { return pixel != cell.pixel(cell.width() - 3, y); });
    ASSERT_GT(labelRight, 0);
    EXPECT_GE(shownRight, 32 + labelRight - 1) << "the label " << label.toStdString() << " cut at its end";
    delete list;
}

// The pointer over a row button shows that button hovered on the screen and
// no other: not the row's other button, not the same button of another row,
// and none once the pointer has left the list.
TEST_F(TransferListActions, OnlyTheRowButtonUnderThePointerShowsHovered) {
    Requests requests;
    TransferListMainWindow* list = makeList(requests, window_);
    QTableView* table = list->tableView();
    struct Button {
        SharedTaskKey key;
        bool left;
        const char* name;
    };
    const Button buttons[] = {{kRunning, true, "pause"},
                              {kRunning, false, "terminate"},
                              {kPaused, true, "resume"},
                              {kPaused, false, "terminate"}};
    enum Place { kOnButton, kBesideTheButtons, kOverTheName, kOutside };
    const struct {
        const char* where;
        int hovered;  // index into buttons, -1: none
        Place place;
    } steps[] = {{"running row's pause", 0, kOnButton},
                 {"running row's action cell beside its buttons", -1, kBesideTheButtons},
                 {"running row's stop", 1, kOnButton},
                 {"running row's name", -1, kOverTheName},
                 {"paused row's resume", 2, kOnButton},
                 {"running row's pause again", 0, kOnButton},
                 {"outside the list", -1, kOutside}};
    const QRect runningPause = rowButton(list, kRunning, true);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.where);
        QPoint target;
        switch (step.place) {
            case kOnButton:
                target = table->viewport()->mapToGlobal(
                    rowButton(list, buttons[step.hovered].key, buttons[step.hovered].left).center());
                break;
            case kBesideTheButtons:
                target = table->viewport()->mapToGlobal(QPoint(runningPause.left() - 6, runningPause.center().y()));
                break;
            case kOverTheName:
                target = table->viewport()->mapToGlobal(QPoint(10, runningPause.center().y()));
                break;
            case kOutside:
                target = list->mapToGlobal(QPoint(-40, -40));
                break;
        }
        ASSERT_TRUE(kit_test::movePointer(target));
        QString wrong;
        const bool painted = kit_test::waitUntil([&] {
            wrong.clear();
            for (int n = 0; n < 4; ++n) {
                const Button& b = buttons[n];
                const QIcon icon = buttonIcon(QLatin1String(b.name), n == step.hovered ? 1 : 0);
                if (!buttonOnScreen(table, rowButton(list, b.key, b.left), icon)) {
                    wrong += QStringLiteral("%1 of row %2 ").arg(QLatin1String(b.name)).arg(b.key);
                }
            }
            return wrong.isEmpty();
        });
        EXPECT_TRUE(painted) << "drawn in the wrong state: " << wrong.toStdString();
    }
    EXPECT_TRUE(requests.paused.isEmpty() && requests.terminated.isEmpty() && requests.resumed.isEmpty());
    delete list;
}

}  // namespace
}  // namespace client_ui::file_transfer

#include "file_transfer_actions_test.moc"
