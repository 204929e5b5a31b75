#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

namespace {

// Acts on the X server's pointer, as the user's mouse does.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    process.waitForFinished(10000);
}
void pointerTo(QPoint global) {
    xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    kit_test::waitUntil([&] { return QCursor::pos() == global; });
}

TEST(VerticalScrollBar, TrackClicksAndWheel) {
    ui_kit::VerticalScrollBar bar(400, nullptr, 0.25);  // slider 100, range 300
    auto* slider = bar.slider();
    QSignalSpy scrolled(&bar, &ui_kit::VerticalScrollBar::sendVerticalScroll);
    QWheelEvent down(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &down);
    EXPECT_EQ(slider->y(), 120);
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_DOUBLE_EQ(scrolled.at(0).at(0).toDouble(), 0.4);

    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, 150));  // on the slider
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, 120));  // on its top edge
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, 220));  // just under its foot: still on it
    EXPECT_EQ(scrolled.count(), 1);
    EXPECT_EQ(slider->y(), 120);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, 50));  // above: top to the click
    EXPECT_EQ(slider->y(), 50);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(2, 390));  // below: bottom to the click
    EXPECT_EQ(slider->y(), 290);
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(2, 10));
    EXPECT_EQ(slider->y(), 290);

    bar.setScrollRatio(7);
    EXPECT_EQ(slider->y(), 300);
    bar.setScrollRatio(-1);
    EXPECT_EQ(slider->y(), 0);
    EXPECT_EQ(scrolled.count(), 3);

    // The wheel up moves the slider's top by the step and stops at the top.
    bar.setScrollRatio(0.4);
    ASSERT_EQ(slider->y(), 120);
    QWheelEvent up(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 100), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &up);
    EXPECT_EQ(slider->y(), 20);
    QApplication::sendEvent(&bar, &up);
    EXPECT_EQ(slider->y(), 0);
    ASSERT_EQ(scrolled.count(), 5);
    EXPECT_DOUBLE_EQ(scrolled.at(4).at(0).toDouble(), 0.0);
}

// The slider follows a drag with the left button while the pointer stays
// near it, and shows hovered, pressed and normal as the pointer comes, presses
// and goes.
TEST(VerticalScrollBar, TheSliderFollowsALeftDragThatStaysNearIt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    ui_kit::VerticalScrollBar bar(400, nullptr, 0.25);  // slider 100, range 300
    bar.move(100, 100);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* slider = bar.slider();
    QSignalSpy scrolled(&bar, &ui_kit::VerticalScrollBar::sendVerticalScroll);
    const QPoint grip = slider->mapToGlobal(QPoint(slider->width() / 2, 50));
    pointerTo(grip + QPoint(200, 0));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !slider->underMouse(); }));
    EXPECT_EQ(slider->mouseState(), 0);

    pointerTo(grip);
    EXPECT_TRUE(kit_test::waitUntil([&] { return slider->mouseState() == 1; })) << "hovered";
    xdotool({"mousedown", "3"});
    xdotool({"mouseup", "3"});
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->mouseState(), 1) << "the right button does not take the slider";
    xdotool({"mousedown", "1"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return slider->mouseState() == 2; })) << "pressed";
    // Four pixels from the top is the nearest place a drag takes.
    for (int dy : {20, 4, 40, 60}) {
        pointerTo(grip + QPoint(0, dy));
        EXPECT_TRUE(kit_test::waitUntil([&] { return slider->y() == dy; })) << dy << ": at " << slider->y();
    }
    ASSERT_FALSE(scrolled.isEmpty());
    EXPECT_DOUBLE_EQ(scrolled.last().at(0).toDouble(), 0.2);
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return slider->mouseState() == 1; })) << "released under the pointer";

    // Away from the slider a drag rests, and the slider shows normal; near
    // again, it follows.
    const QPoint moved = grip + QPoint(0, 60);
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return slider->mouseState() == 2; }));
    pointerTo(moved + QPoint(40, 120));
    EXPECT_TRUE(kit_test::waitUntil([&] { return slider->mouseState() == 0; }));
    EXPECT_EQ(slider->y(), 60);
    pointerTo(moved + QPoint(0, 30));
    EXPECT_TRUE(kit_test::waitUntil([&] { return slider->y() == 90; })) << "at " << slider->y();
    EXPECT_EQ(slider->mouseState(), 2);
    xdotool({"mouseup", "1"});
    pointerTo(moved + QPoint(0, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->y(), 90) << "no drag after the release";
}

// The slider's colour as the pointer comes, presses, drags off and comes
// back: hovered and pressed darker than at rest, and at rest again while a
// drag has strayed from it.
TEST(VerticalScrollBar, TheSliderPaintsEachPointerStateInItsColour) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using namespace client::theme;
    ui_kit::VerticalScrollBar bar(400, nullptr, 0.25);  // slider 100, range 300
    bar.move(100, 100);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* slider = bar.slider();
    const QPoint grip = slider->mapToGlobal(QPoint(slider->width() / 2, 50));
    const auto state = [&](int wanted) { return kit_test::waitUntil([&] { return slider->mouseState() == wanted; }); };
    const struct {
        const char* state;
        std::function<bool()> drive;
        ThemeColorToken expected;
    } steps[] = {
        {"pointer away", [&] { return kit_test::movePointer(grip + QPoint(200, 0)) && state(0); }, kFillBlackAlpha26},
        {"hovered", [&] { return kit_test::movePointer(grip) && state(1); }, kFillBlackAlpha78},
        {"pressed", [&] { return kit_test::pressLeftButton() && state(2); }, kFillBlackAlpha78},
        {"dragged off", [&] { return kit_test::movePointer(grip + QPoint(60, 120)) && state(0); }, kFillBlackAlpha26},
        {"dragged back", [&] { return kit_test::movePointer(grip + QPoint(0, 10)) && state(2); }, kFillBlackAlpha78},
        {"released over it", [&] { return kit_test::releaseLeftButton() && state(1); }, kFillBlackAlpha78},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        ASSERT_TRUE(step.drive()) << "state " << slider->mouseState();
        const QImage painted = slider->grab().toImage();
        EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(slider->width() / 2, slider->height() / 2), {step.expected}));
    }
}

TEST(VerticalScrollBar, FullyVisibleContentNeverDividesByZero) {
    ui_kit::VerticalScrollBar bar(200, nullptr, 1.0);
    QSignalSpy scrolled(&bar, &ui_kit::VerticalScrollBar::sendVerticalScroll);
    EXPECT_EQ(bar.slider()->scrollRange(), 0);
    bar.slider()->setSliderPosition(30);
    bar.slider()->setSliderPosition(0);
    ASSERT_EQ(scrolled.count(), 2);
    EXPECT_DOUBLE_EQ(scrolled.at(0).at(0).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(scrolled.at(1).at(0).toDouble(), 0.0);
    EXPECT_EQ(bar.slider()->y(), 0);
}

TEST(VerticalScrollArea, BarHidesAfterThePointerLeft) {
    ui_kit::VerticalScrollArea::setHideDelayMsForTesting(40);
    ui_kit::VerticalScrollArea area(true);
    EXPECT_TRUE(area.property("customScrollArea").toBool());
    EXPECT_TRUE(area.verticalScrollBar()->styleSheet().contains("margin:10px 0px 10px 0px;"));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&area, &enter);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&area, &leave);
    QApplication::sendEvent(&area, &enter);  // back in time: the bar stays
    QTest::qWait(80);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QApplication::sendEvent(&area, &leave);
    EXPECT_TRUE(kit_test::waitUntil([&] { return area.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff; }));
    area.useDefaultVerticalPolicy();
    QApplication::sendEvent(&area, &leave);
    QTest::qWait(80);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    ui_kit::VerticalScrollArea::setHideDelayMsForTesting(3000);
}

// A bar as wide as the slider and as tall as its track; the slider as tall
// as the visible share of the track.
TEST(VerticalScrollBar, SizesFromTheTrackAndTheVisibleShare) {
    ui_kit::VerticalScrollBar bar(200, nullptr, 0.25);
    EXPECT_EQ(bar.size(), QSize(4, 200));
    EXPECT_EQ(bar.slider()->size(), QSize(4, 50));
    EXPECT_EQ(bar.slider()->scrollRange(), 150);
    EXPECT_EQ(bar.slider()->pos(), QPoint(0, 0));

    // Hovered as the pointer comes, normal as it goes; only the left button
    // takes the slider.
    auto* slider = bar.slider();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(slider, &enter);
    EXPECT_EQ(slider->mouseState(), 1);
    QApplication::sendEvent(slider, &leave);
    EXPECT_EQ(slider->mouseState(), 0);
    QTest::mousePress(slider, Qt::MiddleButton, {}, QPoint(2, 10));
    EXPECT_EQ(slider->mouseState(), 0);
    QTest::mouseRelease(slider, Qt::MiddleButton, {}, QPoint(2, 10));
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(slider->mouseState(), 2);
    QTest::mouseRelease(slider, Qt::MiddleButton, {}, QPoint(2, 10));
    EXPECT_EQ(slider->mouseState(), 2) << "another button's release ends nothing";

    // Its ends rounded.
    const QImage painted = slider->grab().toImage();
    EXPECT_LT(painted.pixelColor(0, 0).alpha(), painted.pixelColor(2, 25).alpha());
}

// A new area: no frame, no horizontal bar, the vertical one hidden until
// the pointer comes, hidden again three seconds after it left; its bar's
// margins 10 at the top and bottom unless set.
TEST(VerticalScrollArea, StartsFramelessWithItsBarHidden) {
    ui_kit::VerticalScrollArea area(false);
    const QList<QTimer*> timers = area.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.first()->interval(), 3000);
    EXPECT_EQ(area.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(area.widgetResizable());
    EXPECT_EQ(area.viewport()->styleSheet(), "background-color:transparent; margin:0px 0px 0px 0px;");
    EXPECT_TRUE(area.verticalScrollBar()->styleSheet().contains("margin:10px 2px 10px 2px;"));
    area.setScrollBarMargins(3, 7);
    EXPECT_TRUE(area.verticalScrollBar()->styleSheet().contains("margin:3px 2px 7px 2px;"));
    area.useDefaultVerticalPolicy();
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

}  // namespace
