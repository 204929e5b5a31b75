// The screen tabs of a real session window under a real pointer: a tab
// dragged along the strip changes places, one dragged out of the title bar
// becomes a window of its own, and where a tab cannot leave, the drag moves
// the window. Also the strip's picture with a selected and a hovered tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <functional>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/pointer_drive.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

using pointer_drive::at;
using pointer_drive::dragTo;
using pointer_drive::xdotool;

using test_screens::screen;

// Calls back on every move of the widget it watches.
class MoveWatch : public QObject {
public:
    explicit MoveWatch(std::function<void()> moved) : moved_(std::move(moved)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) moved_();
        return false;
    }

private:
    std::function<void()> moved_;
};

// A primary session window over a recording peer, showing `screens` as
// tabs, shown and active; torn-off tabs become clone windows.
class TabStripDragTest : public ::testing::Test {
protected:
    static constexpr QPoint kPlace{40, 40};

    void open(int screens, bool multiScreen) {
        ASSERT_TRUE(kit_test::display());
        auto model = std::make_shared<client_core::video::VideoModel>(
            "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
        presenter_ = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
        window_ = new VideoMainWindow("dev-1", "", 1);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->becomePrimary();
        window_->setMultiScreenSupported(multiScreen);
        ASSERT_TRUE(window_->attachPresenter(presenter_));
        std::vector<shared::streaming::ScreenSource> remaining;
        for (int id = 1; id <= screens; ++id) remaining.push_back(screen(id));
        window_->applyScreenSources({}, remaining);
        window_->setCloneWindowFactory([](VideoMainWindow* source, const VideoWindowCloneOptions& options) {
            auto* clone = new VideoMainWindow(source->deviceId(), source->sessionText(), source->sessionKind());
            if (!source->clone(clone, options)) {
                delete clone;
                return static_cast<VideoMainWindow*>(nullptr);
            }
            return clone;
        });
        window_->setGeometry(QRect(kPlace, QSize(1100, 520)));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
        // The window manager may still place a new window after it is
        // shown (seen: at 0,0 over a just-closed one): it is asked again
        // until it stands where the test wants it.
        ASSERT_TRUE(kit_test::waitUntil([&] {
            if (window_->pos() == kPlace && window_->isActiveWindow()) return true;
            window_->move(kPlace);
            window_->activateWindow();
            QTest::qWait(100);
            return false;
        })) << "at "
            << window_->x() << "," << window_->y();
        strip_ = window_->tabWidget();
        ASSERT_TRUE(kit_test::waitUntil([&] { return strip_->tabCount() == screens && strip_->isVisible(); }));
    }

    void TearDown() override {
        xdotool("mouseup 1");
        // Deleting a window deletes its own top-level helpers too: the list
        // is taken first and only windows still alive are deleted.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<VideoMainWindow*>(widget) && widget != window_) windows.emplace_back(widget);
        }
        for (const QPointer<QWidget>& other : windows) delete other.data();
        delete window_;
    }

    std::vector<int32_t> order() const {
        std::vector<int32_t> ids;
        for (const TabInfo& tab : strip_->tabs()) ids.push_back(tab.screenId);
        return ids;
    }

    QPoint centreOf(int index) const {
        TabItem* tab = strip_->itemAt(index);
        return tab->mapToGlobal(tab->rect().center());
    }

    // Every tab back on its slot: i * (width - 18).
    bool settled() const {
        const int step = strip_->getTabWidgetWidth() - 18;
        for (int i = 0; i < strip_->tabCount(); ++i) {
            if (strip_->itemAt(i)->pos() != QPoint(i * step, 0)) return false;
        }
        return true;
    }

    VideoMainWindow* otherWindow() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* other = qobject_cast<VideoMainWindow*>(widget); other && other != window_) return other;
        }
        return nullptr;
    }

    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    TabWidget* strip_ = nullptr;
};

TEST_F(TabStripDragTest, ATabDraggedAlongTheStripChangesPlaces) {
    ASSERT_NO_FATAL_FAILURE(open(3, true));
    const QPoint start = centreOf(0);
    const int tabWidth = strip_->getTabWidgetWidth();
    xdotool("mousemove " + at(start));
    xdotool("mousedown 1");
    dragTo(start, start + QPoint(tabWidth - 10, 3));
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return order() == std::vector<int32_t>{2, 1, 3};
    })) << "past its neighbour's middle, the tab takes its place";
    EXPECT_TRUE(strip_->isDragging());
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }))
        << "let go, every tab stands on its slot";
    EXPECT_TRUE(strip_->itemAt(1)->isSelected()) << "the selection went with the tab";

    // Back to the far left, over both halves of the way.
    const QPoint back = centreOf(1);
    xdotool("mousemove " + at(back));
    xdotool("mousedown 1");
    dragTo(back, back - QPoint(tabWidth, 0));
    ASSERT_TRUE(kit_test::waitUntil([&] { return order() == std::vector<int32_t>{1, 2, 3}; }))
        << "past its left neighbour's right edge, the tab takes its place while still held";
    EXPECT_TRUE(strip_->isDragging());
    const int step = tabWidth - 18;
    EXPECT_TRUE(kit_test::waitUntil([&] { return strip_->itemAt(1)->pos() == QPoint(step, 0); }))
        << "the neighbour slides to the slot the tab left, overlapping as the strip does, while the tab is held";
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return order() == std::vector<int32_t>{1, 2, 3} && settled(); }));

    // The middle tab past the last one's middle: the last tab makes room.
    const QPoint middle = centreOf(1);
    xdotool("mousemove " + at(middle));
    xdotool("mousedown 1");
    dragTo(middle, middle + QPoint(tabWidth - 10, 3));
    ASSERT_TRUE(kit_test::waitUntil([&] { return order() == std::vector<int32_t>{1, 3, 2}; }))
        << "past the last tab's middle, the tab takes its place while still held";
    EXPECT_TRUE(strip_->isDragging());
    EXPECT_TRUE(kit_test::waitUntil([&] { return strip_->itemAt(1)->pos() == QPoint(step, 0); }))
        << "the last tab slides to the slot the tab left while the tab is held";
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return order() == std::vector<int32_t>{1, 3, 2} && settled(); }));
    EXPECT_EQ(otherWindow(), nullptr) << "a drag inside the title bar tears nothing off";
}

// Carried past either end of the strip, the tab stops at the end (6 px
// under the add button on the right) and, let go over the title bar,
// stays in its window; a press on a tab's edge beside its shape takes
// hold of nothing.
TEST_F(TabStripDragTest, ADraggedTabStopsAtTheStripsEndsAndStaysInTheTitleBar) {
    enum class End { None, Left, Right };
    struct Case {
        const char* name;
        int tab;
        bool onEdge;  // pressed 5 px inside its left side, under its neighbour's foot
        int dx;       // from the press, in strip widths beyond the strip
        End stopsAt;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {"past the right end", 0, false, 1, End::Right, {2, 3, 1}},
        {"past the left end", 2, false, -1, End::Left, {3, 1, 2}},
        {"pressed beside the shape", 2, true, -1, End::None, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(3, true));
        window_->switchScreen(1, false);
        TabItem* dragged = strip_->itemAt(c.tab);
        const int tabWidth = strip_->getTabWidgetWidth();
        const QPoint start = c.onEdge ? dragged->mapToGlobal(QPoint(5, 20)) : centreOf(c.tab);
        const QRect strip(strip_->mapToGlobal(QPoint()), strip_->size());
        const QPoint end(c.dx > 0 ? strip.right() + 100 : strip.left() - 60, start.y());
        xdotool("mousemove " + at(start));
        xdotool("mousedown 1");
        dragTo(start, end);
        if (c.stopsAt == End::None) {
            EXPECT_FALSE(strip_->isDragging());
        } else {
            const int stop = c.stopsAt == End::Left ? 0 : strip_->width() - 28 + 6 - tabWidth;
            EXPECT_TRUE(kit_test::waitUntil([&] { return dragged->x() == stop; })) << "at " << dragged->x();
            EXPECT_TRUE(strip_->isDragging());
        }
        xdotool("mouseup 1");
        EXPECT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }));
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(otherWindow(), nullptr) << "let go over the title bar, nothing is torn off";
        TearDown();
        window_ = nullptr;
    }
}

// A tab flicked past both neighbours in one move and let go while the first
// swap still slides takes the last slot, not the one beside it, either way.
TEST_F(TabStripDragTest, ATabFlickedPastTwoNeighboursTakesTheLastSlot) {
    const struct {
        const char* name;
        int tab;
        int nudge;
        std::vector<int32_t> order;
    } cases[] = {
        {"to the right", 0, 12, {2, 3, 1}},
        {"to the left", 2, -12, {3, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(3, true));
        window_->switchScreen(1, false);
        const QPoint start = centreOf(c.tab);
        const QRect strip(strip_->mapToGlobal(QPoint()), strip_->size());
        xdotool("mousemove " + at(start));
        xdotool("mousedown 1");
        dragTo(start, start + QPoint(c.nudge, 0));
        ASSERT_TRUE(kit_test::waitUntil([&] { return strip_->isDragging(); }));
        const int far = c.nudge > 0 ? strip.right() + 100 : strip.left() - 60;
        xdotool("mousemove " + at(QPoint(far, start.y())) + " mouseup 1");
        EXPECT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }));
        EXPECT_EQ(order(), c.order);
        TearDown();
        window_ = nullptr;
    }
}

// A screen that arrives while a tab is carried relays out the strip: the
// other tabs take their new slots, the carried one stays under the pointer.
TEST_F(TabStripDragTest, ACarriedTabStaysUnderThePointerWhenTheStripRelaysOut) {
    ASSERT_NO_FATAL_FAILURE(open(3, true));
    const QPoint start = centreOf(0);
    TabItem* dragged = strip_->itemAt(0);
    xdotool("mousemove " + at(start));
    xdotool("mousedown 1");
    dragTo(start, start + QPoint(30, 0));
    ASSERT_TRUE(kit_test::waitUntil([&] { return strip_->isDragging() && dragged->x() == 30; }))
        << "at " << dragged->x();
    strip_->addOrUpdateTab({4, QStringLiteral("Screen 4")}, false);
    const int step = strip_->getTabWidgetWidth() - 18;
    EXPECT_EQ(strip_->itemAt(1)->pos(), QPoint(step, 0)) << "a neighbour on its new slot";
    EXPECT_EQ(dragged->x(), 30) << "the carried tab went back to its slot under the pointer";
    xdotool("mouseup 1");
    EXPECT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }));
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 3, 4}));
}

// A press trembling no further than the drag distance is still a click;
// one pixel more and the tab is carried.
TEST_F(TabStripDragTest, ATabIsCarriedOnlyPastTheDragDistance) {
    ASSERT_NO_FATAL_FAILURE(open(3, true));
    TabItem* tab = strip_->itemAt(1);
    const QPoint press = tab->geometry().center();
    const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, strip_->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(strip_, &event);
    };
    const int distance = QApplication::startDragDistance();
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPoint(distance, 0), Qt::LeftButton);
    EXPECT_FALSE(strip_->isDragging()) << "moved by the drag distance";
    send(QEvent::MouseMove, press + QPoint(distance + 1, 0), Qt::LeftButton);
    EXPECT_TRUE(strip_->isDragging()) << "moved past it";
    const QPoint carried = tab->pos();
    send(QEvent::MouseButtonRelease, press + QPoint(distance + 1, 0), Qt::NoButton);
    EXPECT_EQ(tab->pos(), carried) << "let go, the tab slides back to its slot rather than jumps";
    EXPECT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }));
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 3}));
}

// Carried a little and let go, each tab slides straight back to its own
// slot, the last one too: it never passes through another tab's place.
TEST_F(TabStripDragTest, ATabLetGoSlidesOnlyBackToItsOwnSlot) {
    ASSERT_NO_FATAL_FAILURE(open(3, true));
    const int step = strip_->getTabWidgetWidth() - 18;
    const int nudge = QApplication::startDragDistance() + 4;
    for (int index = 0; index < strip_->tabCount(); ++index) {
        SCOPED_TRACE(index);
        TabItem* tab = strip_->itemAt(index);
        const QPoint press = tab->geometry().center();
        // The last tab has no room on its right: it is carried to the left.
        const QPoint carriedTo = press + QPoint(index + 1 < strip_->tabCount() ? nudge : -nudge, 0);
        const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
            QMouseEvent event(type, pos, strip_->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(strip_, &event);
        };
        send(QEvent::MouseButtonPress, press, Qt::LeftButton);
        send(QEvent::MouseMove, carriedTo, Qt::LeftButton);
        ASSERT_TRUE(strip_->isDragging());
        const int slot = index * step;
        const int carried = tab->x();
        ASSERT_EQ(carried, slot + carriedTo.x() - press.x());
        int leftmost = carried;
        int rightmost = carried;
        MoveWatch watch([&] {
            leftmost = std::min(leftmost, tab->x());
            rightmost = std::max(rightmost, tab->x());
        });
        tab->installEventFilter(&watch);
        send(QEvent::MouseButtonRelease, carriedTo, Qt::NoButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }));
        tab->removeEventFilter(&watch);
        EXPECT_EQ(leftmost, std::min(slot, carried)) << "the tab went left of the way back to its slot";
        EXPECT_EQ(rightmost, std::max(slot, carried)) << "the tab went right of the way back to its slot";
        EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 3}));
    }
}

TEST_F(TabStripDragTest, ATabLetGoBelowTheTitleBarBecomesAWindowOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(open(2, true));
    const QPoint start = centreOf(1);
    xdotool("mousemove " + at(start));
    xdotool("mousedown 1");
    dragTo(start, start + QPoint(60, 200));
    EXPECT_EQ(otherWindow(), nullptr) << "nothing happens before the button is let go";
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return otherWindow() != nullptr; }));
    VideoMainWindow* clone = otherWindow();
    EXPECT_EQ(order(), std::vector<int32_t>{1});
    EXPECT_EQ(clone->currentScreenId(), 2);
    EXPECT_EQ(presenter_->windowCount(), 2u) << "one session, two windows";
    ASSERT_TRUE(kit_test::waitUntil([&] { return !strip_->isDragging() && settled(); }));
}

// The only tab cannot leave its window, and a peer without screens in
// several windows keeps them all in one: then the tab carries the window.
TEST_F(TabStripDragTest, WhereATabCannotLeaveTheDragMovesTheWindow) {
    struct Case {
        const char* name;
        int screens;
        bool multiScreen;
    };
    const Case cases[] = {{"the only tab", 1, true}, {"no screens in several windows", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(c.screens, c.multiScreen));
        const QPoint before = window_->pos();
        const QPoint start = centreOf(c.screens - 1);
        xdotool("mousemove " + at(start));
        xdotool("mousedown 1");
        dragTo(start, start + QPoint(120, 150));
        xdotool("mouseup 1");
        EXPECT_TRUE(kit_test::waitUntil([&] { return window_->pos() == before + QPoint(120, 150); }))
            << "moved to " << window_->pos().x() << "," << window_->pos().y();
        EXPECT_EQ(strip_->tabCount(), c.screens);
        EXPECT_EQ(otherWindow(), nullptr);
        TearDown();
        window_ = nullptr;
    }
}

TEST_F(TabStripDragTest, PictureOfASelectedAndAHoveredTab) {
    ASSERT_NO_FATAL_FAILURE(open(3, true));
    window_->switchScreen(1, false);
    // A name longer than its tab, in both scripts the texts use.
    strip_->addOrUpdateTab({2, QStringLiteral("会议室的第二块显示器 Dell U2720Q"), false}, false);
    TabItem* hovered = strip_->itemAt(2);
    xdotool("mousemove " + at(centreOf(2)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return hovered->isHovered(); }));
    QTest::qWait(50);
    const QImage image = strip_->grab().toImage();
    const auto colourAt = [&](int tab, QPoint local) {
        return QColor(image.pixel(strip_->itemAt(tab)->pos() + local)).rgb() & 0xFFFFFF;
    };
    const int width = strip_->getTabWidgetWidth();
    EXPECT_EQ(colourAt(2, {width / 2, 33}), 0xB6BCC2u) << "the hovered tab is grey";
    EXPECT_EQ(colourAt(0, {width / 2, 33}), 0xFFFFFFu) << "the selected tab is white";
    EXPECT_FALSE(strip_->itemAt(1)->isRightSeparatorVisible()) << "no line beside a hovered tab";
    ASSERT_TRUE(hovered->isRightSeparatorVisible()) << "the last tab has a line of its own";
    EXPECT_NE(colourAt(2, {width - 10, 20}), 0xB6BCC2u) << "but a hovered tab draws none";
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shots) + "/tab_strip_three_tabs.png");
    }
    xdotool("mousemove " + at(window_->mapToGlobal(QPoint(500, 300))));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !hovered->isHovered(); })) << "the pointer left";
}

}  // namespace
}  // namespace client_ui::video_ui
