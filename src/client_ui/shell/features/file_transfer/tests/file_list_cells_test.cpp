// A file table's rows as its delegate paints and edits them, each cell
// alone, and its header: where the check boxes, the entry's icon, the names
// and titles sit, to the pixel, where the boxes and sections take presses,
// and the name editor's place and selection.

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/tests/painted_cells.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/drawn_texts.h"

namespace client_ui::file_transfer {
namespace {

using test::edgeWidths;
using test::PaintHost;
using test::showsIcon;

// One row of two columns in a plain model, its cells 36 high at (20, 36)
// of a white picture, so that a position taken from the picture's corner
// rather than the cell's shows.
class FileListCells : public ::testing::Test {
protected:
    static constexpr int kLeft = 20;
    static constexpr int kTop = 36;
    static constexpr int kWidth = 300;

    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        refreshIconCache(1.0);
        model_.setRowCount(1);
        model_.setColumnCount(2);
        model_.setData(name(), QStringLiteral("a-quite-long-name-of-a-quarterly-report-for-the-board.pdf"));
        model_.setData(name(), QStringLiteral(".pdf"), Qt::DecorationRole);
        model_.setData(name(), false, Qt::CheckStateRole);
        model_.setData(model_.index(0, 1), QStringLiteral("2026/12/28 06:11"));
    }
    QModelIndex name() const { return model_.index(0, 0); }
    static QRect cellRect(int width = kWidth) { return QRect(kLeft, kTop, width, 36); }
    QStyleOptionViewItem option(int width = kWidth, QStyle::State extra = {}) const {
        QStyleOptionViewItem option;
        option.rect = cellRect(width);
        option.state = QStyle::State_Enabled | extra;
        return option;
    }
    std::unique_ptr<PaintHost> painted(const QModelIndex& index, int width = kWidth, QStyle::State extra = {}) {
        return std::make_unique<PaintHost>(
            [this, index, width, extra](QPainter* painter) { delegate_.paint(painter, option(width, extra), index); },
            QSize(kLeft + width + 20, kTop + 56));
    }
    bool mouse(QEvent::Type type, const QModelIndex& index, const QPoint& at) {
        QMouseEvent event(type, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        return delegate_.editorEvent(&event, &model_, option(), index);
    }
    bool checked() const { return name().data(Qt::CheckStateRole).toBool(); }

    QStandardItemModel model_;
    FileListDelegate delegate_;
};

// The box takes clicks in a square of 24 around it, in the row's first
// cell alone; two quick clicks there are two clicks, elsewhere they open
// the row.
TEST_F(FileListCells, TheCheckBoxTakesClicksInItsZoneAlone) {
    EXPECT_EQ(FileListDelegate::checkZone(cellRect()), QRect(kLeft + 6, kTop + 6, 24, 24));
    EXPECT_EQ(FileListDelegate::checkZone(QRect(0, 0, 100, 40)), QRect(6, 8, 24, 24));
    const QRect zone = FileListDelegate::checkZone(cellRect());
    const struct {
        const char* where;
        int column;
        QPoint at;
        bool toggles;
    } presses[] = {{"the zone's top left", 0, zone.topLeft(), true},
                   {"the zone's bottom right", 0, zone.bottomRight(), true},
                   {"left of the zone", 0, zone.topLeft() - QPoint(1, 0), false},
                   {"right of the zone", 0, zone.bottomRight() + QPoint(1, 0), false},
                   {"above the zone", 0, zone.topLeft() - QPoint(0, 1), false},
                   {"below the zone", 0, zone.bottomRight() + QPoint(0, 1), false},
                   {"the same place in the second column", 1, zone.center(), false}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.where);
        const bool before = checked();
        EXPECT_EQ(mouse(QEvent::MouseButtonPress, model_.index(0, press.column), press.at), press.toggles);
        EXPECT_EQ(checked(), press.toggles ? !before : before);
    }
    model_.setData(name(), false, Qt::CheckStateRole);
    EXPECT_TRUE(mouse(QEvent::MouseButtonDblClick, name(), zone.center()));
    EXPECT_TRUE(checked()) << "a double click on the box toggles it";
    EXPECT_FALSE(name().data(Qt::UserRole).isValid()) << "and opens nothing";
    EXPECT_TRUE(mouse(QEvent::MouseButtonDblClick, model_.index(0, 1), zone.center()));
    EXPECT_TRUE(checked()) << "the second column has no box";
    EXPECT_EQ(name().data(Qt::UserRole), QVariant(0)) << "a double click off the box opens the row";
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, name(), zone.center()));
    EXPECT_TRUE(checked()) << "a release does nothing";
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(delegate_.editorEvent(&space, &model_, option(), name())) << "a key is the view's";
    EXPECT_TRUE(checked());
}

// The first cell: the box 10 in, the entry's icon 36 in, the name 68 in,
// shortened in its middle to the room left; the box shows hovered only
// while the pointer is in its zone, and a selected row is filled.
TEST_F(FileListCells, TheNameCellShowsItsBoxIconAndNameInPlace) {
    const QRect box(kLeft + 10, kTop + 10, 16, 16);
    const QRect icon(kLeft + 36, kTop + 7, 22, 22);
    const QRect zone = FileListDelegate::checkZone(cellRect());
    const struct {
        const char* name;
        bool checked;
        QPoint pointer;
        bool hovered;
    } looks[] = {{"plain", false, QPoint(kLeft + 200, kTop + 18), false},
                 {"checked", true, QPoint(kLeft + 200, kTop + 18), false},
                 {"hovered", false, zone.bottomRight(), true},
                 {"checked and hovered", true, zone.topLeft(), true}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        model_.setData(name(), look.checked, Qt::CheckStateRole);
        EXPECT_TRUE(mouse(QEvent::MouseMove, name(), look.pointer));
        const QImage picture = painted(name())->grab().toImage();
        EXPECT_TRUE(showsIcon(picture, box, checkBoxIcon(look.checked, look.hovered)));
        EXPECT_TRUE(showsIcon(picture, icon, fileIcon(QStringLiteral(".pdf"))));
    }
    mouse(QEvent::MouseMove, model_.index(0, 1), zone.center());
    EXPECT_TRUE(showsIcon(painted(name())->grab().toImage(), box, checkBoxIcon(true, true)))
        << "a move over another column leaves the box as it was";

    const QString full = name().data().toString();
    const QFontMetrics metrics(PaintHost([](QPainter*) {}, QSize(1, 1)).font());
    for (const int width : edgeWidths(200, [&](int w) { return elideFileNameInMiddle(metrics, full, w - 68); })) {
        SCOPED_TRACE(width);
        auto cell = painted(name(), width);
        const QString shown = elideFileNameInMiddle(metrics, full, width - 68);
        ASSERT_NE(shown, full) << "the name fits whole";
        PaintHost alone(
            [&](QPainter* painter) {
                painter->setPen(ui_kit::themeColor(client::theme::kTextBlackAlpha230));
                painter->drawText(QRect(QPoint(kLeft + 68, kTop), QPoint(kLeft + width - 1, kTop + 35)),
                                  Qt::AlignLeft | Qt::AlignVCenter, shown);
            },
            cell->size());
        const QVector<ui_kit::DrawnText> drawn = ui_kit::drawnTexts(cell.get());
        const QVector<ui_kit::DrawnText> wanted = ui_kit::drawnTexts(&alone);
        ASSERT_EQ(drawn.size(), wanted.size());
        QRectF covered;
        for (int n = 0; n < drawn.size(); ++n) {
            EXPECT_EQ(drawn[n].text, wanted[n].text);
            EXPECT_EQ(drawn[n].rect, wanted[n].rect);
            covered |= wanted[n].rect;
        }
        const QRect area = covered.toAlignedRect();
        EXPECT_EQ(cell->grab().toImage().copy(area), alone.grab().toImage().copy(area)) << "the name cut or recoloured";

        const QPoint blank(kLeft + width - 2, kTop + 34);
        EXPECT_TRUE(kit_test::paintedAs(cell->grab().toImage(), blank, {}));
        EXPECT_TRUE(kit_test::paintedAs(painted(name(), width, QStyle::State_Selected)->grab().toImage(), blank,
                                        {client::theme::kFillGray220}));
    }
}

// Another column is painted as a plain cell 10 in, never in the selection's
// colours: a selected row shows only its fill beneath.
TEST_F(FileListCells, AnotherColumnIsPaintedTenInAndNeverAsSelected) {
    const QModelIndex date = model_.index(0, 1);
    QStyledItemDelegate plain;
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        auto cell = painted(date, kWidth, selected ? QStyle::State_Selected : QStyle::State_None);
        PaintHost alone(
            [&](QPainter* painter) {
                if (selected) painter->fillRect(cellRect(), ui_kit::themeColor(client::theme::kFillGray220));
                QStyleOptionViewItem shifted = option();
                shifted.rect.setLeft(kLeft + 10);
                plain.paint(painter, shifted, date);
            },
            cell->size());
        EXPECT_EQ(cell->grab().toImage(), alone.grab().toImage());
    }
}

// The name editor covers the name's place less 5 above and below and 2 at
// the end; it opens with the name up to its suffix selected, takes the
// typed name without its outer spaces and says which row it edited.
TEST_F(FileListCells, TheEditorSitsOverTheNameAndSelectsItUpToItsSuffix) {
    QWidget parent;
    parent.resize(kLeft + kWidth + 20, kTop + 56);
    QWidget* editor = delegate_.createEditor(&parent, option(), model_.index(0, 0));
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(delegate_.editor(), line);
    delegate_.updateEditorGeometry(editor, option(), name());
    EXPECT_EQ(editor->geometry(), QRect(QPoint(kLeft + 68, kTop + 5), QPoint(kLeft + kWidth - 3, kTop + 30)));

    const struct {
        const char* name;
        int selectedFrom, selectedLength;
    } names[] = {{"report.final.pdf", 0, 12}, {".bashrc", 0, 7}, {"notes", 0, 5}, {"", -1, 0}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        model_.setData(name(), QString::fromLatin1(n.name), Qt::EditRole);
        delegate_.setEditorData(editor, name());
        EXPECT_EQ(line->text(), QString::fromLatin1(n.name));
        QApplication::processEvents();
        EXPECT_EQ(line->selectionStart(), n.selectedFrom);
        EXPECT_EQ(line->selectedText().size(), n.selectedLength);
    }
    line->setText(QStringLiteral("  new name.txt  "));
    delegate_.setModelData(editor, &model_, name());
    EXPECT_EQ(name().data(Qt::EditRole).toString(), QStringLiteral("new name.txt"));

    QSignalSpy finished(&delegate_, &FileListDelegate::sendEditDataFinished);
    model_.insertRows(0, 3);
    QWidget* fourth = delegate_.createEditor(&parent, option(), model_.index(3, 0));
    QMetaObject::invokeMethod(fourth, "editingFinished");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 3);
}

// A press outside the open editor commits it; one inside does not; with no
// editor open there is nothing to keep.
TEST_F(FileListCells, APressOutsideTheEditorCommitsIt) {
    EXPECT_TRUE(delegate_.commitEditorOnOutsideClick(QPoint(0, 0))) << "no editor";
    QWidget parent;
    parent.resize(400, 120);
    QWidget* editor = delegate_.createEditor(&parent, option(), name());
    editor->setGeometry(100, 40, 120, 26);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy commits(&delegate_, &QAbstractItemDelegate::commitData);
    EXPECT_FALSE(delegate_.commitEditorOnOutsideClick(editor->mapToGlobal(QPoint(0, 0))));
    EXPECT_FALSE(delegate_.commitEditorOnOutsideClick(editor->mapToGlobal(QPoint(119, 25))));
    EXPECT_EQ(commits.size(), 0) << "a press inside commits";
    EXPECT_TRUE(delegate_.commitEditorOnOutsideClick(editor->mapToGlobal(QPoint(120, 10))));
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0][0].value<QWidget*>(), editor);
}

// The file table's header alone over a table of four sections 120 wide,
// 28 high: its words, its box and its sort arrow where it paints them, and
// the places that take a press.
class FileTableHeader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        refreshIconCache(1.0);
        model_.setColumnCount(4);
        model_.setRowCount(1);
        header_ = new CheckBoxHeaderView(Qt::Horizontal, &table_);
        table_.setModel(&model_);
        table_.setHorizontalHeader(header_);
        header_->setStretchLastSection(false);
        header_->setFixedHeight(28);
        header_->setMinimumSectionSize(20);
        for (int i = 0; i < 4; ++i) table_.setColumnWidth(i, 120);
        table_.resize(600, 200);
        table_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table_));
        // No section shows hovered under a pointer left over the window.
        ASSERT_TRUE(kit_test::movePointer(table_.mapToGlobal(QPoint(table_.width() + 40, table_.height() + 40))));
    }
    void press(const QPoint& at, QEvent::Type type = QEvent::MouseButtonPress,
               Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(type, at, button, button, Qt::NoModifier);
        QApplication::sendEvent(header_->viewport(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header_->viewport(), &release);
    }
    QImage picture() const { return header_->viewport()->grab().toImage(); }

    QStandardItemModel model_;
    QTableView table_;
    CheckBoxHeaderView* header_ = nullptr;
};

// The box is a square of 16 at (10, 6) and takes presses there alone;
// anywhere else in a section but its edges (4 at each end) a press sorts.
TEST_F(FileTableHeader, TheBoxAndTheSectionsTakePressesWhereTheyShow) {
    QSignalSpy checks(header_, &CheckBoxHeaderView::signalCheckStateChanged);
    QSignalSpy sorts(header_, &CheckBoxHeaderView::signalSortStateChanged);
    const struct {
        const char* where;
        QPoint at;
        bool checks, sorts;
    } presses[] = {{"the box's top left", {10, 6}, true, false},
                   {"the box's bottom right", {25, 21}, true, false},
                   {"left of the box", {9, 12}, false, true},
                   {"right of the box", {26, 12}, false, true},
                   {"above the box", {15, 5}, false, true},
                   {"below the box", {15, 22}, false, true},
                   {"the first section's first pixel", {0, 12}, false, false},
                   {"the first section's last pixel", {119, 12}, false, false},
                   {"a section's first pixels", {240, 12}, false, false},
                   {"a section's fourth pixel", {243, 12}, false, false},
                   {"a section's fifth pixel", {244, 12}, false, true},
                   {"5 before a section's end", {355, 12}, false, true},
                   {"4 before a section's end", {356, 12}, false, false},
                   {"a section's last pixel", {359, 12}, false, false}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.where);
        const int checksBefore = checks.size();
        const int sortsBefore = sorts.size();
        press(p.at);
        EXPECT_EQ(checks.size() - checksBefore, p.checks ? 1 : 0);
        EXPECT_EQ(sorts.size() - sortsBefore, p.sorts ? 1 : 0);
    }
    ASSERT_EQ(checks.size(), 2);
    EXPECT_TRUE(checks[0][0].toBool());
    EXPECT_FALSE(checks[1][0].toBool()) << "the second press unchecks";
    // A double click is a press, except on an edge.
    press({15, 12}, QEvent::MouseButtonDblClick);
    ASSERT_EQ(checks.size(), 3);
    const int sortsBefore = sorts.size();
    press({300, 12}, QEvent::MouseButtonDblClick);
    EXPECT_EQ(sorts.size(), sortsBefore + 1);
    press({header_->length() + 20, 12});
    EXPECT_EQ(sorts.size(), sortsBefore + 1) << "a press past the last section sorts";
    press({300, 12}, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(sorts.size(), sortsBefore + 1) << "a right press sorts";
    press({241, 12}, QEvent::MouseButtonDblClick);
    EXPECT_EQ(sorts.size(), sortsBefore + 1) << "a double click on an edge sorts";
    EXPECT_EQ(checks.size(), 3);
}

// The first section shows its box at (10, 6) and its title 36 in; the
// others their titles 10 in; the sorted section an arrow of 6 by 4 in its
// middle, 2 below the top, up while ascending, down once turned.
TEST_F(FileTableHeader, TitlesBoxAndSortArrowSitInPlace) {
    const QColor beneath = picture().pixelColor(3, 3);
    const auto shows = [&](const QImage& image, const QRect& at, const QIcon& icon) {
        QImage alone(at.size(), QImage::Format_ARGB32_Premultiplied);
        alone.fill(beneath);
        QPainter painter(&alone);
        icon.paint(&painter, QRect(QPoint(), at.size()));
        painter.end();
        return image.copy(at).convertToFormat(alone.format()) == alone;
    };
    // What the screen shows of `area`: a change must also be repainted there.
    const auto onScreen = [&](const QRect& area) {
        return kit_test::screenImage(QRect(header_->viewport()->mapToGlobal(area.topLeft()), area.size()));
    };
    const auto screenShows = [&](const QRect& area, const QIcon& icon) {
        return kit_test::waitUntil([&] { return shows(onScreen(area), QRect(QPoint(), area.size()), icon); });
    };
    const auto screenShowsAsIn = [&](const QRect& area, const QImage& before) {
        return kit_test::waitUntil([&] {
            return onScreen(area).convertToFormat(QImage::Format_RGB32) ==
                   before.copy(area).convertToFormat(QImage::Format_RGB32);
        });
    };
    const QRect box(10, 6, 16, 16);
    EXPECT_TRUE(shows(picture(), box, checkBoxIcon(false, false)));
    header_->setChecked(true);
    EXPECT_TRUE(shows(picture(), box, checkBoxIcon(true, false)));
    EXPECT_TRUE(screenShows(box, checkBoxIcon(true, false))) << "the box not repainted";

    const QString titles[] = {ui_text::kName2, ui_text::kDateModified, ui_text::kType, ui_text::kSize};
    QStringList drawn;
    QVector<qreal> lefts;
    for (const ui_kit::DrawnText& text : ui_kit::drawnTexts(header_->viewport())) {
        drawn << text.text;
        lefts << text.rect.left();
    }
    QStringList wanted;
    QVector<qreal> wantedLefts;
    PaintHost alone(
        [&](QPainter* painter) {
            painter->setFont(header_->font());
            for (int section = 0; section < 4; ++section) {
                const int left = section * 120 + (section == 0 ? 36 : 10);
                painter->drawText(QRect(QPoint(left, 0), QPoint(section * 120 + 119, 27)),
                                  Qt::AlignLeft | Qt::AlignVCenter, titles[section]);
            }
        },
        header_->viewport()->size());
    for (const ui_kit::DrawnText& text : ui_kit::drawnTexts(&alone)) {
        wanted << text.text;
        wantedLefts << text.rect.left();
    }
    EXPECT_EQ(drawn, wanted);
    EXPECT_EQ(lefts, wantedLefts);

    // A line at the start of every section but the first.
    const QImage lines = picture();
    for (const int x : {120, 240, 360}) {
        EXPECT_NE(lines.pixelColor(x, 14), beneath) << x;
        EXPECT_EQ(lines.pixelColor(x + 1, 14), beneath) << x;
    }
    EXPECT_EQ(lines.pixelColor(0, 14), beneath) << "a line before the first section";

    const QRect arrow(240 + 57, 2, 6, 4);
    const QImage unsorted = picture();
    press({300, 12});
    EXPECT_TRUE(shows(picture(), arrow, cachedIcon(QStringLiteral("header_ascending"))));
    EXPECT_TRUE(screenShows(arrow, cachedIcon(QStringLiteral("header_ascending")))) << "the arrow not repainted";
    press({300, 12});
    EXPECT_TRUE(shows(picture(), arrow, cachedIcon(QStringLiteral("header_descending"))));
    EXPECT_TRUE(screenShows(arrow, cachedIcon(QStringLiteral("header_descending")))) << "the arrow not repainted";
    press({180, 12});
    EXPECT_TRUE(screenShowsAsIn(arrow, unsorted)) << "the arrow left in the section sorted before";
    press({300, 12});
    EXPECT_EQ(picture().copy(QRect(120 + 57, 2, 6, 4)), unsorted.copy(QRect(120 + 57, 2, 6, 4))) << "another arrow";
    header_->clearSortIndicator();
    EXPECT_EQ(picture(), unsorted);
    EXPECT_TRUE(screenShowsAsIn(arrow, unsorted)) << "the arrow left on the screen";

    // The section under the pointer alone is filled, until the pointer leaves.
    QMouseEvent move(QEvent::MouseMove, QPoint(300, 12), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header_->viewport(), &move);
    const QImage hovered = picture();
    EXPECT_TRUE(kit_test::paintedAs(hovered, QPoint(350, 25), {client::theme::kBorderHeaderBlue}, 12, beneath));
    EXPECT_EQ(hovered.pixelColor(230, 25), beneath) << "another section filled";
    const auto moveTo = [&](const QPoint& at) {
        QMouseEvent event(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header_->viewport(), &event);
        return picture().copy(box);
    };
    header_->setChecked(false);  // a checked box looks the same hovered
    EXPECT_TRUE(screenShows(box, checkBoxIcon(false, false))) << "the box not repainted once cleared";
    const QImage onBox = moveTo(QPoint(15, 12));
    EXPECT_NE(onBox, moveTo(QPoint(60, 12))) << "the box under the pointer not shown hovered";
    EXPECT_EQ(onBox, moveTo(QPoint(12, 8)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header_, &leave);
    EXPECT_EQ(picture().pixelColor(100, 25), beneath) << "still filled once the pointer left";

    table_.setColumnWidth(0, 36);
    EXPECT_FALSE(ui_kit::drawnTexts(header_->viewport()).value(0).text == ui_text::kName2)
        << "a first section no wider than its box shows no title";
}

// On a section's edge the header shows the resize cursor, and while it
// shows the fill stays where it was: crossing the edge into the next
// section leaves it on the section the pointer came from. Off the edge it
// follows the pointer again.
TEST_F(FileTableHeader, TheFillStaysPutWhileTheResizeCursorShows) {
    const QColor beneath = picture().pixelColor(3, 3);
    const auto moveTo = [&](int x) {
        QMouseEvent event(QEvent::MouseMove, QPoint(x, 12), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header_->viewport(), &event);
    };
    const auto filled = [&](int section) {
        return picture().pixelColor(section * 120 + 60, 25) != beneath;
    };
    moveTo(200);
    ASSERT_TRUE(filled(1));
    moveTo(238);  // 2 before the edge between sections 1 and 2
    ASSERT_EQ(header_->cursor().shape(), Qt::SplitHCursor);
    moveTo(242);  // 2 past it
    EXPECT_TRUE(kit_test::paintedAs(picture(), QPoint(180, 25), {client::theme::kBorderHeaderBlue}, 12, beneath));
    EXPECT_FALSE(filled(2)) << "the fill followed the pointer over the edge";
    moveTo(300);
    moveTo(301);
    EXPECT_NE(header_->cursor().shape(), Qt::SplitHCursor);
    EXPECT_TRUE(filled(2)) << "the fill stayed once the pointer left the edge";
    EXPECT_FALSE(filled(1));
}

}  // namespace
}  // namespace client_ui::file_transfer
