#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QSlider>
#include <QWheelEvent>

namespace {

// A legacy combo box of four rows at (20, 20) in a frameless 300x60 window.
ui_kit::LegacyComboBox* fourRowBoxIn(QWidget& window) {
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto* box = new ui_kit::LegacyComboBox(&window);
    box->addItems({"One", "Two", "Three", "Four"});
    box->move(20, 20);
    window.resize(300, 60);
    return box;
}

// A legacy combo box of three rows in a 300x200 window, shown.
ui_kit::LegacyComboBox* threeRowBoxIn(QWidget& window) {
    auto* box = new ui_kit::LegacyComboBox(&window);
    box->addItems({"One", "Two", "Three"});
    window.resize(300, 200);
    window.show();
    return box;
}

// Opens the box's list; its popup once wholly faded in, or null.
QWidget* showPopupFully(ui_kit::LegacyComboBox* box) {
    box->showPopup();
    QWidget* popup = box->view()->parentWidget();
    return kit_test::waitUntil([&] { return popup->isVisible() && popup->windowOpacity() == 1.0; }) ? popup : nullptr;
}

// The pointer presses and lets go over the closed box, which opens its list.
bool clickBox(ui_kit::LegacyComboBox* box) {
    return kit_test::movePointer(box->mapToGlobal(box->rect().center())) && kit_test::pressLeftButton() &&
           kit_test::releaseLeftButton();
}

// Shows the window and clicks the box in it open.
bool showAndClickBox(QWidget& window, ui_kit::LegacyComboBox* box) {
    window.show();
    return QTest::qWaitForWindowExposed(&window) && clickBox(box);
}

// Whether the box's list comes fully open: shown, opaque, and done with the
// growing animation (which clears the hovered row when it ends).
bool listFullyOpen(ui_kit::LegacyComboBox* box) {
    QWidget* popup = box->list()->parentWidget();
    return kit_test::waitUntil([&] {
        return popup->isVisible() && popup->windowOpacity() == 1.0 && popup->findChild<QAbstractAnimation*>() == nullptr &&
               box->findChild<QAbstractAnimation*>() == nullptr;
    });
}

// A four-row box in `window` with `current` chosen, shown and opened by a
// click with the pointer parked away from it; null when it does not open.
ui_kit::LegacyComboBox* openFourRowBox(QWidget& window, int current) {
    kit_test::movePointer(QPoint(1900, 1060));
    ui_kit::LegacyComboBox* box = fourRowBoxIn(window);
    box->setCurrentIndex(current);
    return showAndClickBox(window, box) && listFullyOpen(box) ? box : nullptr;
}

TEST(LegacyComboBox, FitWidthNeverBelowTheMinimum) {
    const struct {
        int minimum, maximum;
        const char* text;
        int expected;  // -1: the text's natural width
    } cases[] = {
        {-1, -1, "1080p", 120},  // the defaults (120, 75): no longer squeezed to 75
        {114, 114, "1080p", 114},
        {80, 400, "A very long resolution name 3840 x 2160", -1},
        {80, 150, "A very long resolution name 3840 x 2160", 150},
    };
    for (const auto& c : cases) {
        ui_kit::LegacyComboBox box;
        box.resize(200, 32);
        box.addItems({"720p", c.text});
        if (c.minimum >= 0) {
            box.setMinimumFitWidth(c.minimum);
            box.setMaximumFitWidth(c.maximum);
        }
        QSignalSpy resized(&box, &ui_kit::LegacyComboBox::sizeChange);
        box.onItemPressed(box.model()->index(1, 0));
        EXPECT_EQ(box.currentIndex(), 1);
        EXPECT_EQ(resized.count(), 1);
        if (c.expected >= 0) {
            EXPECT_EQ(box.width(), c.expected) << c.text;
        } else {
            EXPECT_GT(box.width(), box.fontMetrics().horizontalAdvance(c.text)) << c.text;
        }
    }
}

TEST(ComboBox, ChoiceReportedOnceThePopupHasClosed) {
    QWidget window;
    ui_kit::LegacyComboBox* box = threeRowBoxIn(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    box->showPopup();
    QWidget* popup = box->view()->parentWidget();
    ASSERT_TRUE(kit_test::waitUntil([&] { return popup->isVisible(); }));
    QSignalSpy activated(box, QOverload<int>::of(&QComboBox::activated));
    QSignalSpy changed(box, &ui_kit::LegacyComboBox::currentIndexChanged);
    box->onItemPressed(box->model()->index(2, 0));
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(activated.count(), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(popup->isVisible());
}

TEST(ComboBox, APopupOpenedAgainWhileTheLastOneClosesStaysOpen) {
    QWidget window;
    ui_kit::LegacyComboBox* box = threeRowBoxIn(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* popup = showPopupFully(box);
    ASSERT_NE(popup, nullptr);
    QSignalSpy changed(box, &ui_kit::LegacyComboBox::currentIndexChanged);
    // A row chosen, and the list opened again before its close has ended
    // (a quick second click): the new list stays, the choice still counts.
    box->onItemPressed(box->model()->index(1, 0));
    box->showPopup();
    ASSERT_TRUE(kit_test::waitUntil([&] { return changed.count() == 1; }));
    QTest::qWait(300);  // past the earlier close's own delayed hide
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowOpacity(), 1.0);
    EXPECT_EQ(box->currentIndex(), 1);
    box->hidePopup();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !popup->isVisible(); }));
}

// The open list as the pointer goes over it: the chosen row in its own fill
// with the blue selector at its left, the row under the pointer in the hover
// fill, every other row in the plain row fill, all over the list's own
// background. The chosen row keeps its look under the pointer.
TEST(ComboBox, ListPaintsTheChosenAndTheHoveredRow) {
    using namespace client::theme;
    const ThemeColorToken list = kFillAlmostWhiteAlpha250;
    const std::vector<ThemeColorToken> plain{list, kFillAlmostWhiteAlpha250}, chosen{list, kFillBlackAlpha8},
        hovered{list, kFillBlackAlpha15}, selector{list, kFillBlackAlpha8, kFillBrand};
    struct Point {
        int row;
        bool atLeft;  // the selector's place; else the row's right end
        std::vector<ThemeColorToken> expected;
    };
    const struct {
        const char* state;
        int pointerRow;  // -1: the pointer off the list, below the window
        std::vector<Point> points;
    } cases[] = {
        {"pointer on row 2",
         2,
         {{0, false, plain},
          {0, true, plain},
          {1, false, chosen},
          {1, true, selector},
          {2, false, hovered},
          {2, true, hovered},
          {3, false, plain}}},
        {"pointer on the chosen row", 1, {{1, false, chosen}, {1, true, selector}, {2, false, plain}, {0, false, plain}}},
        {"pointer off the list", -1, {{1, false, chosen}, {2, false, plain}, {3, false, plain}}},
    };
    QWidget window;
    ui_kit::LegacyComboBox* box = openFourRowBox(window, 1);
    ASSERT_NE(box, nullptr);
    ui_kit::ComboBoxList* view = box->list();
    QWidget* popup = view->parentWidget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const QPoint target = c.pointerRow >= 0
                                  ? view->viewport()->mapToGlobal(
                                        view->visualRect(box->model()->index(c.pointerRow, 0)).center())
                                  : window.mapToGlobal(QPoint(150, 200));
        ASSERT_TRUE(kit_test::waitUntil([&] {
            kit_test::movePointer(target);
            return view->hoverRow() == c.pointerRow;
        })) << "hovered row " << view->hoverRow();
        const QImage painted = view->viewport()->grab().toImage();
        for (const Point& point : c.points) {
            const QRect rect = view->visualRect(box->model()->index(point.row, 0));
            const QPoint at(point.atLeft ? rect.left() + 1 : rect.right() - 6, rect.center().y());
            EXPECT_TRUE(kit_test::paintedAs(painted, at, point.expected))
                << "row " << point.row << (point.atLeft ? " at the left" : " at the right");
        }
    }
    box->hidePopup();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !popup->isVisible(); }));
}

// With the list open: a press in the gap between two rows chooses nothing;
// Return chooses the row under the pointer, even after Down has moved the
// keyboard's row on, and the closed box then shows it.
TEST(ComboBox, OpenListGapPressesNothingAndReturnTakesTheHoveredRow) {
    QWidget window;
    ui_kit::LegacyComboBox* box = openFourRowBox(window, 0);
    ASSERT_NE(box, nullptr);
    ui_kit::ComboBoxList* view = box->list();
    QWidget* popup = view->parentWidget();
    QSignalSpy changed(box, &ui_kit::LegacyComboBox::currentIndexChanged);

    const QRect first = view->visualRect(box->model()->index(0, 0));
    const QRect second = view->visualRect(box->model()->index(1, 0));
    ASSERT_GT(second.top() - first.bottom(), 1) << "no gap between the rows";
    const QPoint gap(first.center().x(), (first.bottom() + second.top() + 1) / 2);
    ASSERT_TRUE(kit_test::movePointer(view->viewport()->mapToGlobal(gap)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->hoverRow() == -1; }));
    ASSERT_TRUE(kit_test::pressLeftButton());
    ASSERT_TRUE(kit_test::releaseLeftButton());
    QTest::qWait(250);  // longer than a choice's close would take
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(changed.count(), 0);
    // The ignored press reaches the popup, which closes as for a press
    // outside it: open the list again.
    if (!popup->isVisible()) {
        ASSERT_TRUE(clickBox(box));
        ASSERT_TRUE(listFullyOpen(box));
    }

    ASSERT_TRUE(kit_test::waitUntil([&] {
        kit_test::movePointer(view->viewport()->mapToGlobal(view->visualRect(box->model()->index(2, 0)).center()));
        return view->hoverRow() == 2;
    }));
    // Down moves the keyboard's row on; Return still takes the pointer's.
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_EQ(view->currentIndex().row(), 3);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return changed.count() == 1 && !popup->isVisible(); }));
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("Three"));
}

// A press on the first or the last row of the open list chooses that row.
TEST(ComboBox, APressOnTheFirstOrLastRowChoosesIt) {
    for (const int row : {0, 3}) {
        SCOPED_TRACE(row);
        QWidget window;
        ui_kit::LegacyComboBox* box = openFourRowBox(window, 1);
        ASSERT_NE(box, nullptr);
        ui_kit::ComboBoxList* view = box->list();
        QWidget* popup = view->parentWidget();
        QSignalSpy changed(box, &ui_kit::LegacyComboBox::currentIndexChanged);
        ASSERT_TRUE(kit_test::waitUntil([&] {
            kit_test::movePointer(
                view->viewport()->mapToGlobal(view->visualRect(box->model()->index(row, 0)).center()));
            return view->hoverRow() == row;
        }));
        ASSERT_TRUE(kit_test::pressLeftButton());
        ASSERT_TRUE(kit_test::releaseLeftButton());
        ASSERT_TRUE(kit_test::waitUntil([&] { return changed.count() == 1 && !popup->isVisible(); }))
            << changed.count() << " changes";
        EXPECT_EQ(changed.at(0).at(0).toInt(), row);
        EXPECT_EQ(box->currentIndex(), row);
    }
}

TEST(ComboBox, ReturnConfirmsTheHoveredRow) {
    ui_kit::ComboBoxBase box;
    box.addItems({"One", "Two", "Three"});
    box.list()->setCurrentIndex(box.model()->index(0, 0));
    box.list()->setHoverRow(2);
    QSignalSpy confirmed(box.list(), &ui_kit::ComboBoxList::itemConfirmed);
    ASSERT_EQ(box.list()->hoverRow(), 2);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(box.list()->confirmByKey(&press));
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).toModelIndex().row(), 2);
}

// Return and Enter confirm the hovered row, or the current one when no row
// is hovered; other keys confirm nothing.
TEST(ComboBox, ConfirmKeysTakeTheHoveredRowWithinTheListOrTheCurrentOne) {
    struct Case {
        Qt::Key key;
        int hoverRow;
        int confirmedRow;  // -1: nothing confirmed
    };
    const Case cases[] = {
        {Qt::Key_Return, 2, 2}, {Qt::Key_Enter, 2, 2},  {Qt::Key_Enter, 0, 0},   {Qt::Key_Return, 3, 1},
        {Qt::Key_Return, -1, 1}, {Qt::Key_Space, 2, -1}, {Qt::Key_Escape, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " hover " << c.hoverRow);
        ui_kit::ComboBoxBase box;
        box.addItems({"One", "Two", "Three"});
        box.list()->setCurrentIndex(box.model()->index(1, 0));
        box.list()->setHoverRow(c.hoverRow);
        QSignalSpy confirmed(box.list(), &ui_kit::ComboBoxList::itemConfirmed);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        EXPECT_EQ(box.list()->confirmByKey(&press), c.confirmedRow >= 0);
        if (c.confirmedRow < 0) {
            EXPECT_EQ(confirmed.count(), 0);
            continue;
        }
        ASSERT_EQ(confirmed.count(), 1);
        EXPECT_EQ(confirmed.at(0).at(0).toModelIndex().row(), c.confirmedRow);
    }
}

TEST(ComboBox, WheelLeavesTheSelection) {
    ui_kit::ComboBoxBase box;
    box.addItems({"One", "Two"});
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&box, &wheel);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_FALSE(wheel.isAccepted());
}

TEST(SliderStyle, EveryButtonSetsTheValueDirectly) {
    QSlider slider(Qt::Horizontal);
    slider.setStyle(new ui_kit::SliderStyle(slider.style()));
    slider.setRange(0, 100);
    slider.resize(200, 20);
    EXPECT_EQ(slider.style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons), 7);
    QTest::mouseClick(&slider, Qt::RightButton, {}, QPoint(150, 10));
    EXPECT_GT(slider.value(), 60);
}

// In the open list the current row and the row under the pointer each stand
// out from the other rows.
TEST(ComboBox, OpenListMarksTheCurrentAndTheHoveredRow) {
    QWidget window;
    ui_kit::LegacyComboBox* box = threeRowBoxIn(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* popup = showPopupFully(box);
    ASSERT_NE(popup, nullptr);
    ui_kit::ComboBoxList* list = box->list();
    list->setHoverRow(1);  // as the pointer moving onto the second row does
    const QImage shot = list->viewport()->grab().toImage();
    const auto rowColor = [&](int row) {
        const QRect rect = list->visualRect(box->model()->index(row, 0));
        return shot.pixelColor(rect.left() + 6, rect.top() + 3);  // clear of the text and the marker
    };
    const QColor current = rowColor(0), hovered = rowColor(1), plain = rowColor(2);
    EXPECT_NE(hovered, plain) << "hover " << hovered.name(QColor::HexArgb).toStdString();
    EXPECT_NE(current, plain) << "current " << current.name(QColor::HexArgb).toStdString();
    EXPECT_NE(current, hovered);
    box->hidePopup();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !popup->isVisible(); }));
}

}  // namespace
