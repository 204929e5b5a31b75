#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <string>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/more_tools/more_tools_list.h"
#include "client_ui/shell/features/more_tools/more_tools_window.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"

namespace {

namespace dd = client_core::device_detail;
using client_ui::more_tools::MoreToolsList;
using client_ui::more_tools::MoreToolsWindow;
using Tool = dd::DeviceDetailToolType;

std::vector<dd::DeviceDetailToolItem> allTools(int homeCount = 4) {
    std::vector<dd::DeviceDetailToolItem> items;
    for (int i = 0; i <= 6; ++i) items.push_back({static_cast<Tool>(i), i != 4, i < homeCount, 0});
    return items;
}

// The list shown at its page's size with every tool, in sort mode.
void showSorting(MoreToolsList& list) {
    list.resize(496, 448);
    list.show();
    ASSERT_TRUE(list.setTools(allTools()));
    list.enterSortMode();
}

// Drags row `from` of the list to slot `to` with the list's own pointer path.
void drag(MoreToolsList* list, int from, int to, bool release = true) {
    auto* row = list->rows()[from];
    const QPoint start = row->rect().center();
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    const QPoint moved = start + QPoint(0, QApplication::startDragDistance() + 2);
    QMouseEvent move(QEvent::MouseMove, moved, row->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    const QPoint target = MoreToolsList::slotRect(to).center();
    QMouseEvent over(QEvent::MouseMove, target, list->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list, &over);
    if (!release) return;
    QMouseEvent up(QEvent::MouseButtonRelease, target, list->mapToGlobal(target), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(list, &up);
}

TEST(MoreToolsList, RefusesBadToolSetsAndKeepsTheRowsItHad) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsList list;
    ASSERT_TRUE(list.setTools(allTools()));
    auto repeated = allTools();
    repeated[1].type = Tool::ViewMode;
    auto outOfRange = allTools();
    outOfRange[6].type = static_cast<Tool>(7);
    EXPECT_FALSE(list.setTools(repeated));
    EXPECT_FALSE(list.setTools(outOfRange));
    EXPECT_EQ(list.rows().size(), 7);
    EXPECT_TRUE(list.setTools({}));
    EXPECT_TRUE(list.rows().isEmpty());
}

// Each tool's row shows its own name and picture, drawn, whatever its place.
TEST(MoreToolsList, EachRowShowsItsToolsNameAndPicture) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const struct {
        Tool tool;
        const QString& name;
        const char* picture;
    } rows[] = {
        {Tool::ViewMode, ui_text::kViewMode, ":/device/devicelist/view_mode_normal.svg"},
        {Tool::FileTransfer, ui_text::kFileTransfer, ":/more_tools/file_transfer.svg"},
        {Tool::PortMapping, ui_text::kPortForwarding, ":/more_tools/port_mapping.svg"},
        {Tool::Terminal, ui_text::kTerminal, ":/more_tools/terminal.svg"},
        {Tool::WakeOnLan, ui_text::kWakeOnLAN, ":/more_tools/remote_power_on.svg"},
        {Tool::Reboot, ui_text::kRestart, ":/more_tools/restart.svg"},
        {Tool::Shutdown, ui_text::kShutDown, ":/more_tools/power_off.svg"},
    };
    // Listed last first, so that no row's look can come from its place.
    std::vector<dd::DeviceDetailToolItem> items;
    for (int i = 6; i >= 0; --i) items.push_back({static_cast<Tool>(i), true, false, 0});
    MoreToolsList list;
    ASSERT_TRUE(list.setTools(items));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.picture);
        const auto found = std::find_if(list.rows().begin(), list.rows().end(),
                                        [&](const MoreToolsList::ToolRow* r) { return r->type == row.tool; });
        ASSERT_NE(found, list.rows().end());
        const QList<QLabel*> labels = (*found)->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front()->text().toStdString(), row.name.toStdString());
        const ui_kit::SvgLabel* picture = nullptr;
        for (const auto* icon : (*found)->findChildren<ui_kit::SvgLabel*>()) {
            if (icon->currentImage() == QLatin1String(row.picture)) picture = icon;
        }
        ASSERT_NE(picture, nullptr);
        const auto* glyph = picture->findChild<QSvgWidget*>();
        ASSERT_NE(glyph, nullptr);
        EXPECT_TRUE(glyph->renderer()->isValid()) << "the picture is drawn";
        // The pointer anywhere on the row is on the row itself: its parts
        // take no press, hover or cursor of their own.
        for (const QWidget* part : (*found)->findChildren<QWidget*>()) {
            const QPoint centre = part->mapTo(*found, part->rect().center());
            EXPECT_EQ((*found)->childAt(centre), nullptr) << part->objectName().toStdString();
        }
    }
}

TEST(MoreToolsList, DraggingReordersTintsTheHomeRowsAndCancelRestores) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsList list;
    list.resize(496, 448);
    list.show();
    ASSERT_TRUE(list.setTools(allTools(3)));
    QSignalSpy changed(&list, &MoreToolsList::orderChanged);
    list.enterSortMode();
    drag(&list, 3, 0, false);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(changed.last().at(0).toBool()) << "reported while the row is still held";
    const QPoint held = MoreToolsList::slotRect(0).center();
    QMouseEvent up(QEvent::MouseButtonRelease, held, list.mapToGlobal(held), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&list, &up);
    EXPECT_EQ(list.currentOrder().front(), Tool::Terminal);
    EXPECT_TRUE(list.rows()[0]->onHome) << "moved into the first three places: tinted";
    EXPECT_FALSE(list.rows()[3]->onHome) << "pushed out: no longer tinted";
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(changed.last().at(0).toBool());
    // Dragging it back reports no change.
    drag(&list, 0, 3);
    EXPECT_FALSE(changed.last().at(0).toBool());
    drag(&list, 6, 1);
    list.exitSortMode(false);
    EXPECT_EQ(list.currentOrder().front(), Tool::ViewMode);
    EXPECT_EQ(list.currentOrder()[1], Tool::FileTransfer);
    EXPECT_EQ(list.rows()[1]->pos(), MoreToolsList::slotRect(1).topLeft());
    EXPECT_FALSE(changed.last().at(0).toBool());
    // No slide of the drag goes on moving a row once the order is restored.
    const auto sliding = [&] {
        return std::any_of(list.rows().begin(), list.rows().end(), [](const MoreToolsList::ToolRow* row) {
            const auto animations = row->findChildren<QPropertyAnimation*>();
            return std::any_of(animations.begin(), animations.end(), [](const QPropertyAnimation* animation) {
                return animation->state() == QAbstractAnimation::Running;
            });
        });
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return !sliding(); }));
    for (int i = 0; i < list.rows().size(); ++i) {
        EXPECT_EQ(list.rows()[i]->pos(), MoreToolsList::slotRect(i).topLeft()) << i;
    }
}

TEST(MoreToolsList, APointerInTheGapBetweenSlotsMovesNothingAndDisablingEndsTheDrag) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsList list;
    ASSERT_NO_FATAL_FAILURE(showSorting(list));
    drag(&list, 2, 2, false);
    ASSERT_TRUE(list.isDragging());
    const QPoint gap(100, MoreToolsList::slotRect(0).bottom() + 3);
    QMouseEvent over(QEvent::MouseMove, gap, list.mapToGlobal(gap), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &over);
    EXPECT_EQ(list.currentOrder()[2], Tool::PortMapping);
    // A slot's own left edge counts as over it; a pixel further left does not.
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, list.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&list, &move);
    };
    const QRect slot = MoreToolsList::slotRect(4);
    moveTo({slot.left() - 1, slot.center().y()});
    EXPECT_EQ(list.currentOrder()[2], Tool::PortMapping);
    moveTo({slot.left(), slot.center().y()});
    EXPECT_EQ(list.currentOrder()[4], Tool::PortMapping);
    // So do the pixels one past its right and its bottom side; one further does not.
    const QRect second = MoreToolsList::slotRect(1);
    moveTo({second.left() + second.width() + 1, second.center().y()});
    EXPECT_EQ(list.currentOrder()[4], Tool::PortMapping);
    moveTo({second.left() + second.width(), second.center().y()});
    EXPECT_EQ(list.currentOrder()[1], Tool::PortMapping);
    const QRect fourth = MoreToolsList::slotRect(3);
    moveTo({fourth.center().x(), fourth.top() + fourth.height() + 1});
    EXPECT_EQ(list.currentOrder()[1], Tool::PortMapping);
    moveTo({fourth.center().x(), fourth.top() + fourth.height()});
    EXPECT_EQ(list.currentOrder()[3], Tool::PortMapping);
    // The rows not held sit narrowed, 35 in and a pixel below their slots.
    for (int i : {0, 1, 5}) {
        EXPECT_TRUE(kit_test::waitUntil([&] { return list.rows()[i]->pos() == QPoint(35, 17 + 60 * i); })) << i;
    }
    list.setEnabled(false);
    EXPECT_FALSE(list.isDragging());
}

// A held row starts moving only once the pointer has gone past the drag
// distance; a move of exactly that distance is still a press.
TEST(MoreToolsList, AHeldRowStartsDraggingOnlyPastTheDragDistance) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsList list;
    list.resize(496, 448);
    list.show();
    ASSERT_TRUE(list.setTools(allTools()));
    EXPECT_FALSE(list.isSorting());
    list.enterSortMode();
    EXPECT_TRUE(list.isSorting());
    auto* row = list.rows()[2];
    const QPoint start = row->rect().center();
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    const auto moveBy = [&](int dx, int dy) {
        const QPoint at = start + QPoint(dx, dy);
        QMouseEvent move(QEvent::MouseMove, at, row->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
    };
    const int distance = QApplication::startDragDistance();
    moveBy(1, distance - 1);
    EXPECT_FALSE(list.isDragging()) << "exactly the drag distance away";
    moveBy(1, distance);
    EXPECT_TRUE(list.isDragging());
    list.exitSortMode(false);
    EXPECT_FALSE(list.isSorting());
}

TEST(MoreToolsWindow, SavesTheDraftKeepsItOnFailureAndIgnoresALateResult) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsWindow window;
    window.show();
    ASSERT_TRUE(window.setTools(allTools()));
    QSignalSpy saves(&window, &MoreToolsWindow::orderSaveRequested);
    QSignalSpy closes(&window, &MoreToolsWindow::sigCloseWindow);
    window.sortButton()->click();
    ASSERT_TRUE(window.isSorting());
    EXPECT_FALSE(window.saveButton()->isEnabled()) << "nothing changed yet";
    drag(window.list(), 5, 0);
    ASSERT_TRUE(window.saveButton()->isEnabled());
    window.saveButton()->click();
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves.at(0).at(0).value<dd::DeviceDetailToolOrder>().front(), Tool::Reboot);
    EXPECT_FALSE(window.list()->isEnabled());
    // A network failure keeps the draft and sort mode and shows the banner.
    window.onSaveFinished(1);
    EXPECT_TRUE(window.isSorting());
    EXPECT_TRUE(window.banner()->isVisible());
    // A 16-pixel icon centred in the 40-pixel banner, 24 in, the text 8 after it.
    auto* icon = window.banner()->findChild<QWidget*>(QStringLiteral("saveErrorIcon"));
    auto* text = window.banner()->findChild<QWidget*>(QStringLiteral("saveErrorLabel"));
    ASSERT_TRUE(icon && text);
    EXPECT_EQ(icon->geometry(), QRect(24, 12, 16, 16));
    EXPECT_EQ(text->x(), 48);
    EXPECT_EQ(window.list()->currentOrder().front(), Tool::Reboot);
    EXPECT_TRUE(window.saveButton()->isEnabled());
    QTest::mouseClick(window.list(), Qt::LeftButton, {}, QPoint(5, 440));
    EXPECT_FALSE(window.banner()->isVisible()) << "the next click hides the banner";
    // A failure for another reason than the network is a failure too.
    window.saveButton()->click();
    window.onSaveFinished(2);
    EXPECT_TRUE(window.isSorting());
    EXPECT_TRUE(window.banner()->isVisible());
    EXPECT_EQ(window.list()->currentOrder().front(), Tool::Reboot);
    QTest::mouseClick(window.list(), Qt::LeftButton, {}, QPoint(5, 440));
    // Saved again, then cancelled before the result: the late result is ignored.
    window.saveButton()->click();
    window.cancelButton()->click();
    EXPECT_FALSE(window.isSorting());
    EXPECT_EQ(window.list()->currentOrder().front(), Tool::ViewMode);
    window.onSaveFinished(0);
    EXPECT_FALSE(window.isSorting());
    EXPECT_EQ(window.list()->currentOrder().front(), Tool::ViewMode);
    // Escape while browsing asks to close.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(closes.count(), 1);
}

// The banner stays up until the user starts something new: a press of any
// kind hides it, while the end of a press or key made before it showed, or
// a pointer passing over, leaves it for the user to read. A double click's
// second press reaches a widget as a double click alone.
TEST(MoreToolsWindow, TheBannerHidesOnTheNextPressButNotOnAReleaseOrAMove) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsWindow window;
    window.show();
    ASSERT_TRUE(window.setTools(allTools()));
    window.sortButton()->click();
    drag(window.list(), 5, 0);
    QWidget* target = window.list();
    const QPoint at(5, 440);
    const QPoint global = target->mapToGlobal(at);
    const struct {
        const char* name;
        std::function<void()> send;
        bool hides;
    } cases[] = {
        {"press", [&] { QTest::mousePress(target, Qt::LeftButton, {}, at); }, true},
        {"double click", [&] { QTest::mouseDClick(target, Qt::LeftButton, {}, at); }, true},
        {"key press", [&] { QTest::keyPress(target, Qt::Key_A); }, true},
        {"wheel",
         [&] {
             QWheelEvent wheel(at, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                               false);
             QApplication::sendEvent(target, &wheel);
         },
         true},
        {"context menu",
         [&] {
             QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global);
             QApplication::sendEvent(target, &menu);
         },
         true},
        {"release", [&] { QTest::mouseRelease(target, Qt::LeftButton, {}, at); }, false},
        {"key release", [&] { QTest::keyRelease(target, Qt::Key_A); }, false},
        {"move",
         [&] {
             QMouseEvent move(QEvent::MouseMove, at + QPoint(3, 0), global + QPoint(3, 0), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(target, &move);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window.saveButton()->isEnabled());
        window.saveButton()->click();
        window.onSaveFinished(1);
        ASSERT_TRUE(window.banner()->isVisible());
        c.send();
        EXPECT_EQ(window.banner()->isHidden(), c.hides);
        EXPECT_TRUE(window.isSorting()) << "the draft stays for another try";
    }
}

// A saved order ends sort mode and stays; a cancel while the save is out
// frees the list for the next try; Escape waits for the save; a data refresh
// drops the draft, the banner and sort mode.
TEST(MoreToolsWindow, WhatASaveACancelAndARefreshLeaveBehind) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsWindow window;
    window.show();
    ASSERT_TRUE(window.setTools(allTools()));
    QSignalSpy saves(&window, &MoreToolsWindow::orderSaveRequested);
    const auto browsing = [&] {
        EXPECT_FALSE(window.isSorting());
        EXPECT_TRUE(window.list()->isEnabled());
        EXPECT_TRUE(window.sortButton()->isVisible());
        EXPECT_TRUE(window.closeButton()->isVisible());
        EXPECT_FALSE(window.saveButton()->isVisible());
        EXPECT_FALSE(window.cancelButton()->isVisible());
    };
    window.sortButton()->click();
    EXPECT_TRUE(window.cancelButton()->isEnabled());
    drag(window.list(), 5, 0);
    window.saveButton()->click();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isSorting()) << "Escape does not drop a save that is out";
    EXPECT_FALSE(window.saveButton()->isEnabled()) << "one save at a time";
    window.onSaveFinished(0);
    {
        SCOPED_TRACE("saved");
        browsing();
    }
    EXPECT_EQ(window.list()->currentOrder().front(), Tool::Reboot) << "the saved order stays";

    window.sortButton()->click();
    drag(window.list(), 5, 0);
    window.saveButton()->click();
    window.cancelButton()->click();
    {
        SCOPED_TRACE("cancelled while saving");
        browsing();
    }
    window.sortButton()->click();
    drag(window.list(), 5, 0);
    window.saveButton()->click();
    EXPECT_EQ(saves.count(), 3) << "the cancelled save does not hold back the next";

    window.onSaveFinished(1);
    ASSERT_TRUE(window.banner()->isVisible());
    window.saveButton()->click();
    window.resetForDataRefresh();
    {
        SCOPED_TRACE("refreshed");
        browsing();
    }
    EXPECT_TRUE(window.banner()->isHidden());
    EXPECT_EQ(window.list()->currentOrder().front(), Tool::Reboot) << "the draft is dropped";
    window.sortButton()->click();
    EXPECT_FALSE(window.saveButton()->isEnabled()) << "a fresh sort has no draft";
    drag(window.list(), 5, 0);
    window.saveButton()->click();
    EXPECT_EQ(saves.count(), 5) << "the save dropped by the refresh does not hold back the next";
}

// Where the window's parts sit: a 72-high header, the 448-high list with
// the banner at its foot, and an 80-high footer with two 220 x 32 slots.
TEST(MoreToolsWindow, PlacesItsPartsAtTheirSizes) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(496, 600));
    const auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    const auto named = [&](const char* name) { return window.findChild<QWidget*>(QLatin1String(name)); };
    const struct {
        const char* name;
        QRect expected;
    } parts[] = {
        {"headerWidget", QRect(0, 0, 496, 72)},
        {"sortButton", QRect(392, 22, 80, 28)},
        {"saveErrorBanner", QRect(0, 480, 496, 40)},
        {"footerWidget", QRect(0, 520, 496, 80)},
        {"footerPrimarySlot", QRect(24, 544, 220, 32)},
        {"footerSecondarySlot", QRect(252, 544, 220, 32)},
        {"closeButton", QRect(252, 544, 220, 32)},
        {"cancelButton", QRect(252, 544, 220, 32)},
        {"saveButton", QRect(24, 544, 220, 32)},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.name);
        const QWidget* w = named(part.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(inWindow(w), part.expected);
    }
    const QWidget* title = named("titleLabel");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(inWindow(title).topLeft(), QPoint(24, 24));
    EXPECT_EQ(title->height(), 24);
    EXPECT_EQ(inWindow(window.list()), QRect(0, 72, 496, 448));
}

// In sort mode the second press of a double click holds the row for a drag
// as a press does, and never reaches the row's button to leave it down.
TEST(MoreToolsList, TheSecondPressOfADoubleClickHoldsTheRow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsList list;
    ASSERT_NO_FATAL_FAILURE(showSorting(list));
    auto* row = list.rows()[2];
    const QPoint start = row->rect().center();
    QTest::mouseClick(row, Qt::LeftButton, {}, start);
    QTest::mouseDClick(row, Qt::LeftButton, {}, start);
    EXPECT_FALSE(row->isDown());
    const QPoint moved = start + QPoint(0, QApplication::startDragDistance() + 2);
    QMouseEvent move(QEvent::MouseMove, moved, row->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    EXPECT_TRUE(list.isDragging());
    QTest::mouseRelease(row, Qt::LeftButton, {}, moved);
    EXPECT_FALSE(list.isDragging());
    EXPECT_FALSE(row->isDown());
}

TEST(MoreToolsWindow, ARowOutsideSortModeActivatesItsTool) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    MoreToolsWindow window;
    window.show();
    ASSERT_TRUE(window.setTools(allTools()));
    QSignalSpy activated(&window, &MoreToolsWindow::toolActivated);
    window.list()->rows()[5]->click();
    window.list()->rows()[4]->click();  // Wake-on-LAN is not available here
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).value<Tool>(), Tool::Reboot);
}

// What the window asks of its owner, in order.
struct WindowRecorder {
    explicit WindowRecorder(MoreToolsWindow* window) {
        QObject::connect(window, &MoreToolsWindow::toolActivated,
                         [this](Tool type) { calls.push_back("tool " + std::to_string(static_cast<int>(type))); });
        QObject::connect(window, &MoreToolsWindow::orderSaveRequested, [this](const dd::DeviceDetailToolOrder& order) {
            std::string text = "save";
            for (Tool type : order) text += " " + std::to_string(static_cast<int>(type));
            calls.push_back(text);
        });
        QObject::connect(window, &MoreToolsWindow::sigCloseWindow, [this] { calls.push_back("close"); });
    }
    std::vector<std::string> calls;
};

// Each control of the window by a real click or key, in browsing or in sort
// mode: the one request it makes of the owner (or none), and the mode after.
TEST(MoreToolsWindow, EachControlMakesItsOneRequest) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using Step = std::function<void(MoreToolsWindow&)>;
    const Step browse = [](MoreToolsWindow&) {};
    const Step sortAndMove = [](MoreToolsWindow& window) {
        QTest::mouseClick(window.sortButton(), Qt::LeftButton);
        drag(window.list(), 5, 0);
    };
    const struct {
        const char* name;
        Step before;
        Step act;
        std::vector<std::string> calls;
        bool sortingAfter;
        Tool firstAfter;
    } cases[] = {
        {"Reorder",
         browse,
         [](MoreToolsWindow& w) { QTest::mouseClick(w.sortButton(), Qt::LeftButton); },
         {},
         true,
         Tool::ViewMode},
        {"Close",
         browse,
         [](MoreToolsWindow& w) { QTest::mouseClick(w.closeButton(), Qt::LeftButton); },
         {"close"},
         false,
         Tool::ViewMode},
        {"Escape while browsing",
         browse,
         [](MoreToolsWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); },
         {"close"},
         false,
         Tool::ViewMode},
        {"a tool row",
         browse,
         [](MoreToolsWindow& w) { QTest::mouseClick(w.list()->rows()[5], Qt::LeftButton); },
         {"tool 5"},
         false,
         Tool::ViewMode},
        {"Save",
         sortAndMove,
         [](MoreToolsWindow& w) { QTest::mouseClick(w.saveButton(), Qt::LeftButton); },
         {"save 5 0 1 2 3 4 6"},
         true,
         Tool::Reboot},
        {"Cancel",
         sortAndMove,
         [](MoreToolsWindow& w) { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); },
         {},
         false,
         Tool::ViewMode},
        {"Escape while sorting",
         sortAndMove,
         [](MoreToolsWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); },
         {},
         false,
         Tool::ViewMode},
        {"a tool row while sorting",
         sortAndMove,
         [](MoreToolsWindow& w) { QTest::mouseClick(w.list()->rows()[1], Qt::LeftButton); },
         {},
         true,
         Tool::Reboot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoreToolsWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(window.setTools(allTools()));
        c.before(window);
        WindowRecorder recorder(&window);
        c.act(window);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(window.isSorting(), c.sortingAfter);
        EXPECT_EQ(window.list()->currentOrder().front(), c.firstAfter);
    }
}

// Each row is painted for its tool's state and its place: the home rows in
// grey, the others in white, a tool that is not available here paler and
// with no hover or press of its own; the real pointer over a row and the
// button held down give their own steps.
// What each row shows in each step of sorting: available or not, dimmed
// (its icon and arrow faded) or not, pushed aside under a held row, with
// or without its handle. Tool 4 is unavailable throughout.
TEST(MoreToolsList, RowsShowTheirStateInEveryStepOfSorting) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Look {
        bool enabled, dimmed, shifted, handle;
    };
    const auto faded = [](const MoreToolsList::ToolRow* row) {
        const auto parts = row->findChildren<QWidget*>();
        return std::count_if(parts.begin(), parts.end(), [](const QWidget* w) { return w->graphicsEffect(); });
    };
    const auto expectRows = [&](const MoreToolsList& list, const char* step, const std::function<Look(int)>& want) {
        SCOPED_TRACE(step);
        for (const MoreToolsList::ToolRow* row : list.rows()) {
            const int tool = static_cast<int>(row->type);
            const Look look = want(tool);
            EXPECT_EQ(row->isEnabled(), look.enabled) << tool;
            EXPECT_EQ(row->dimmed, look.dimmed) << tool;
            EXPECT_EQ(faded(row), look.dimmed ? 2 : 0) << tool;
            EXPECT_EQ(row->shifted, look.shifted) << tool;
            EXPECT_EQ(row->size(), look.shifted ? QSize(426, 53) : QSize(448, 56)) << tool;
            const auto* handle = row->findChild<QWidget*>(row->objectName() + "DragHandle");
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(!handle->isHidden(), look.handle) << tool;
        }
    };
    MoreToolsList list;
    list.resize(496, 448);
    list.show();
    ASSERT_TRUE(list.setTools(allTools()));
    expectRows(list, "browsing", [](int tool) { return Look{tool != 4, tool == 4, false, false}; });
    list.enterSortMode();
    expectRows(list, "sorting", [](int tool) { return Look{true, tool == 4, false, true}; });

    drag(&list, 2, 0, false);
    ASSERT_TRUE(list.isDragging());
    const auto held = [](int tool) { return Look{true, tool != 2, tool != 2, true}; };
    ASSERT_TRUE(list.setTools(allTools())) << "a refresh while a row is held";
    for (const MoreToolsList::ToolRow* row : list.rows()) {
        if (row->type == Tool::PortMapping) {
            EXPECT_TRUE(row->isHidden()) << "the held row is the preview";
        }
    }
    expectRows(list, "held, refreshed", held);
    // Pushed-aside rows are painted as unavailable ones of their place.
    EXPECT_TRUE(kit_test::paintedAs(list.rows()[1]->grab().toImage(), QPoint(300, 6),
                                    {client::theme::kFillBlueGray249}, 4));
    EXPECT_TRUE(kit_test::paintedAs(list.rows()[5]->grab().toImage(), QPoint(300, 6),
                                    {client::theme::kFillGray252}, 4));
    // Moves over its own slot and a right button's release leave the drag as it is.
    QSignalSpy orderChanges(&list, &MoreToolsList::orderChanged);
    const QPoint own = MoreToolsList::slotRect(0).center() + QPoint(0, 5);
    QMouseEvent within(QEvent::MouseMove, own, list.mapToGlobal(own), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &within);
    EXPECT_EQ(orderChanges.count(), 0);
    QMouseEvent right(QEvent::MouseButtonRelease, own, list.mapToGlobal(own), Qt::RightButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&list, &right);
    EXPECT_TRUE(list.isDragging());

    // Leaving sort mode ends the drag and keeps the dragged order.
    list.exitSortMode(true);
    EXPECT_FALSE(list.isDragging());
    EXPECT_EQ(list.currentOrder().front(), Tool::PortMapping);
    expectRows(list, "sorted and left", [](int tool) { return Look{tool != 4, tool == 4, false, false}; });
    for (const MoreToolsList::ToolRow* row : list.rows()) EXPECT_FALSE(row->isHidden()) << int(row->type);

    // Entering again takes the order now shown as the one to go back to.
    list.enterSortMode();
    drag(&list, 3, 1);
    list.enterSortMode();
    list.exitSortMode(false);
    EXPECT_EQ(list.currentOrder()[1], Tool::ViewMode) << "a second enter does not move the restore point";

    // A home row dragged to the last place is no longer a home row there.
    list.enterSortMode();
    drag(&list, 0, 6);
    EXPECT_FALSE(list.rows()[6]->onHome);
    EXPECT_TRUE(list.rows()[3]->onHome);
    list.exitSortMode(false);

    // A refresh in sort mode with another tool set is refused.
    auto five = allTools();
    five.resize(5);
    ASSERT_TRUE(list.setTools(five));
    list.enterSortMode();
    auto other = five;
    other[4].type = Tool::Shutdown;
    EXPECT_FALSE(list.setTools(other));
    EXPECT_EQ(list.rows().back()->type, Tool::WakeOnLan);
}

TEST(MoreToolsList, EachRowIsPaintedForItsStateAndPlaceUnderThePointer) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client::theme::ThemeColorToken;
    namespace theme = client::theme;
    const struct {
        const char* name;
        bool enabled;
        bool onHome;
        ThemeColorToken rest, hovered, held, border;
    } cases[] = {
        {"home", true, true, theme::kFillGray240, theme::kFillBlueGray234, theme::kFillBlueGray228,
         theme::kBorderBlueGray216},
        {"home, unavailable", false, true, theme::kFillBlueGray249, theme::kFillBlueGray249, theme::kFillBlueGray249,
         theme::kBorderBlueGray239},
        {"other", true, false, theme::kFillSolidWhite, theme::kFillBlueGray248, theme::kFillBlueGray242,
         theme::kBorderBlueGray216},
        {"other, unavailable", false, false, theme::kFillGray252, theme::kFillGray252, theme::kFillGray252,
         theme::kBorderGray242},
    };
    std::vector<dd::DeviceDetailToolItem> items;
    for (int i = 0; i < 4; ++i) items.push_back({static_cast<Tool>(i), cases[i].enabled, cases[i].onHome, 0});
    MoreToolsList list;
    list.resize(496, 448);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(list.setTools(items));
    std::vector<Tool> activated;
    QObject::connect(&list, &MoreToolsList::toolActivated, [&](Tool type) { activated.push_back(type); });
    // Clear of the icon, the name and the arrow.
    const QPoint plain(300, 6);
    const QPoint away = list.mapToGlobal(QPoint(10, 440));
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto* row = list.rows()[i];
        QCursor::setPos(away);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !row->underMouse(); }));
        const QImage resting = row->grab().toImage();
        EXPECT_TRUE(kit_test::paintedAs(resting, plain, {c.rest}, 4));
        EXPECT_TRUE(kit_test::paintedAs(resting, QPoint(plain.x(), 0), {c.rest, c.border}, 4)) << "border";
        QCursor::setPos(row->mapToGlobal(row->rect().center()));
        ASSERT_TRUE(kit_test::waitUntil([&] { return QApplication::widgetAt(QCursor::pos()) == row; }));
        if (c.enabled) { ASSERT_TRUE(kit_test::waitUntil([&] { return row->underMouse(); })); }
        EXPECT_TRUE(kit_test::paintedAs(row->grab().toImage(), plain, {c.hovered}, 4));
        activated.clear();
        ASSERT_TRUE(kit_test::pressLeftButton());
        if (c.enabled) { ASSERT_TRUE(kit_test::waitUntil([&] { return row->isDown(); })); }
        EXPECT_TRUE(kit_test::paintedAs(row->grab().toImage(), plain, {c.held}, 4));
        ASSERT_TRUE(kit_test::releaseLeftButton());
        if (c.enabled) {
            ASSERT_TRUE(kit_test::waitUntil([&] { return activated.size() == 1; }));
            EXPECT_EQ(activated.front(), static_cast<Tool>(i));
        } else {
            QCursor::setPos(away);
            ASSERT_TRUE(kit_test::waitUntil([&] { return QApplication::widgetAt(QCursor::pos()) != row; }));
            EXPECT_TRUE(activated.empty()) << "an unavailable tool does not start";
        }
    }
}

}  // namespace
