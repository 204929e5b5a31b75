/*
 * Drives the widgets of the desktop device card with plain state values, hand-made events and the
 * real pointer, then checks what they report, paint and emit. Every test asks for a display first
 * and skips itself without one. State goes in through device() and tool(), which build a view
 * state that the tests adjust and hand to setDeviceData() or applyTools(); user actions come back
 * as signals, counted by QSignalSpy. The countdown forms are ticked by calling onTimerOut()
 * directly, so two minutes pass without waiting. Pointer moves, animations and on-screen repaints
 * take real time, so those checks poll through waitUntil().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_bottom_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/status_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "client_ui/uikit/utils/text_fit_check.h"

namespace {

namespace dd = client_core::device_detail;
using client_ui::device_data::DesktopBottomWidget;
using client_ui::device_data::DesktopButton;
using client_ui::device_data::DesktopImageWidget;
using client_ui::device_data::DesktopShowVideoWidget;
using client_ui::device_data::DesktopWidget;
using client_ui::device_data::IdleUpgradingButton;
using client_ui::device_data::minuteSecondText;
using client_ui::device_data::RemoteBootLoadingButton;
using Tool = dd::DeviceDetailToolType;

// Whole seconds, the unit of bootStartedAt, updateStartedAt and the update button's start time.
// Two calls may fall in different seconds, so expectations built on it allow a second or two of
// drift or stay well away from a limit.
int64_t now() { return QDateTime::currentSecsSinceEpoch(); }

// The picture clicks only with the real pointer over it.
void clickWithPointer(QWidget* widget, const QPoint& at) {
    // The pointer moves through the window system, so the new position may not be in force when
    // setPos() returns. The wait's result is not checked here: a pointer that does not arrive
    // shows up as a wrong click count in the caller.
    QCursor::setPos(widget->mapToGlobal(at));
    kit_test::waitUntil([&] { return widget->rect().contains(widget->mapFromGlobal(QCursor::pos())); });
    // The click itself is a synthetic event at the same point, so the position in the event and
    // the position of the real pointer agree.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The base state of the tests: a controllable device with no tools set, no session and no boot or
// update under way. Tests change a copy, so a case shows just the fields that matter to it.
dd::DeviceDetailViewState device(bool offline = false) {
    dd::DeviceDetailViewState s;
    s.deviceId = "pc";
    s.name = L"Office";
    s.platform = 8;
    s.offline = offline;
    s.status = offline ? dd::DeviceDetailStatus::Offline : dd::DeviceDetailStatus::Online;
    s.controllable = true;
    return s;
}

// With onHome false the tool gets no button on the bar, yet it still counts as a tool of the
// device: a card whose sole tool is such a one shows the bar.
dd::DeviceDetailToolItem tool(Tool type, bool enabled = true, bool onHome = true) { return {type, enabled, onHome, 0}; }

TEST(StatusButtons, PowerOnProgressCountsFromTheCommandAndEndsOnTime) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // A total of 0 means no estimate is known, and the form falls back to 119 seconds.
    RemoteBootLoadingButton fallback(0);
    EXPECT_EQ(fallback.remainingSeconds(), 119);

    RemoteBootLoadingButton resumed(60);
    // Nothing has elapsed, so the whole 60 seconds are left. That is already below 117, which is
    // why a count just begun shows the later caption.
    resumed.startCountdownFrom(0);
    EXPECT_EQ(resumed.timeLabel()->text(), QStringLiteral("01:00"));
    EXPECT_EQ(resumed.captionText(), ui_text::kPoweringOn) << "the sent caption needs 117 s or more left";
    // 61 elapsed of 60 would leave -1. The call changes nothing, so the 60 seconds set by the call
    // before it remain.
    resumed.startCountdownFrom(61);
    EXPECT_EQ(resumed.remainingSeconds(), 60) << "more elapsed than the total is refused";

    // The command's answer starts the count from the whole time again.
    RemoteBootLoadingButton again(119);
    // 119 - 30 = 89 seconds left. The successful answer below must discard these 30 elapsed
    // seconds and go back to 119.
    again.startCountdownFrom(30);
    ASSERT_EQ(again.remainingSeconds(), 89);
    again.setWakeResult(true, 0);
    EXPECT_EQ(again.remainingSeconds(), 119);
    // Searching direct children leaves out timers that belong to nested widgets. A second timer of
    // the form's own would take two seconds off the count for each real one.
    EXPECT_EQ(again.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1) << "one count, not two";

    RemoteBootLoadingButton fresh(119);
    EXPECT_TRUE(fresh.timeLabel()->isHidden()) << "no time before the command's answer";
    fresh.setWakeResult(true, 0);
    EXPECT_FALSE(fresh.timeLabel()->isHidden());
    EXPECT_EQ(fresh.captionText(), ui_text::kPowerOnCommandSent);
    // The spy has to exist before the ticks, since it records just the signals emitted after its
    // creation.
    QSignalSpy ended(&fresh, &RemoteBootLoadingButton::sigRemoteBootTimeout);
    // The painted caption turns from "sent" to "powering on" below 117 s left.
    const struct {
        int remaining;
        const QString& caption;
    } captions[] = {{118, ui_text::kPowerOnCommandSent},
                    {117, ui_text::kPowerOnCommandSent},
                    {116, ui_text::kPoweringOn}};
    for (const auto& step : captions) {
        // Ticks first and compares afterwards: the count stands at 119 here, so the first step
        // sees 118.
        fresh.onTimerOut();
        ASSERT_EQ(fresh.remainingSeconds(), step.remaining);
        const QVector<ui_kit::DrawnText> drawn = ui_kit::drawnTexts(&fresh);
        // A single text is expected because the time is painted by a child label, not by the form
        // itself. The assertion also keeps front() from being called on an empty vector.
        ASSERT_EQ(drawn.size(), 1) << step.remaining;
        EXPECT_EQ(drawn.front().text.toStdString(), step.caption.toStdString()) << step.remaining;
    }
    while (fresh.remainingSeconds() > 0) fresh.onTimerOut();
    // Reaching zero is not the end yet. The form shows 00:00 for one more second, and the tick
    // that finds nothing left emits the signal.
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(fresh.timeLabel()->text(), QStringLiteral("00:00"));
    fresh.onTimerOut();
    ASSERT_EQ(ended.count(), 1);
    // The first argument tells whether the command had gone out: true here for a real time-out,
    // false below for a command that failed.
    EXPECT_EQ(ended.at(0).at(0).toBool(), true);
    EXPECT_FALSE(fresh.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->isActive()) << "the count stops";

    // A command that did not go out ends at the second tick, not a time-out.
    RemoteBootLoadingButton failed(119);
    QSignalSpy failure(&failed, &RemoteBootLoadingButton::sigRemoteBootTimeout);
    // The 7 is an arbitrary code. It has to come out unchanged as the second argument of the
    // signal when the form ends.
    failed.setWakeResult(false, 7);
    EXPECT_TRUE(failed.captionText().isEmpty());
    EXPECT_TRUE(failed.timeLabel()->isHidden()) << "a command that did not go out shows no time";
    // The first tick after a failure stays silent and the second one ends the form, so a listener
    // sees the signal on the second tick, long before the 119 seconds are over.
    failed.onTimerOut();
    EXPECT_EQ(failure.count(), 0);
    failed.onTimerOut();
    ASSERT_EQ(failure.count(), 1);
    EXPECT_EQ(failure.at(0).at(0).toBool(), false);
    EXPECT_EQ(failure.at(0).at(1).toInt(), 7);
    EXPECT_FALSE(failed.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->isActive()) << "the count stops";
    EXPECT_TRUE(ui_kit::drawnTexts(&failed).isEmpty()) << "no caption for a command that did not go out";
    RemoteBootLoadingButton sent(119);
    sent.setWakeResult(true, 0);
    // Column 5 at height 120 lies inside the wide pill, which spans the full 100 pixels, and
    // outside the narrow one, which starts at 16. The sent form still has 119 seconds left, so its
    // pill is the wide one and the two forms must differ here.
    const auto pillEnd = [](QWidget& form) { return form.grab().toImage().pixel(5, 120); };
    EXPECT_NE(pillEnd(failed), pillEnd(sent)) << "nor its pill";
}

TEST(StatusButtons, UpdateCountdownStartsFromTheUpdateStart) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // 120 - 30 = 90 seconds left, shown as 01:30.
    IdleUpgradingButton recent(now() - 30, QStringLiteral("pc"));
    // The button reads the clock itself: a second may have turned since.
    EXPECT_TRUE(recent.timeLabel()->text() == QStringLiteral("01:30") ||
                recent.timeLabel()->text() == QStringLiteral("01:29"))
        << recent.timeLabel()->text().toStdString();
    EXPECT_EQ(recent.captionText(), ui_text::kUpdating);
    // 120 seconds are left, or 119 if the clock has just turned. Both are at or above 117, so the
    // caption does not depend on the timing.
    IdleUpgradingButton starting(now(), QStringLiteral("pc"));
    EXPECT_EQ(starting.captionText(), ui_text::kStartUpdate);
    // The same start again keeps the count where it is.
    IdleUpgradingButton unknown(0, QStringLiteral("pc"));
    for (int i = 0; i < 3; ++i) unknown.onTimerOut();
    // Three ticks took the count from 120 to 117. Working the time out afresh from an unknown
    // start would jump back to 120, so repeated refreshes with the same value would keep the count
    // from ever ending.
    unknown.setStartTime(0);
    EXPECT_EQ(unknown.remainingSeconds(), 117);
    // A different start is taken over at once, whatever had been counted before: 120 - 60 = 60
    // seconds left.
    unknown.setStartTime(now() - 60);
    EXPECT_TRUE(unknown.timeLabel()->text() == QStringLiteral("01:00") ||
                unknown.timeLabel()->text() == QStringLiteral("00:59"))
        << "a new start shows its own time: " << unknown.timeLabel()->text().toStdString();
    // 200 elapsed seconds are more than the 120 of the whole count. The rest is held at zero and
    // does not turn negative.
    IdleUpgradingButton stale(now() - 200, QStringLiteral("pc"));
    EXPECT_EQ(stale.timeLabel()->text(), QStringLiteral("00:00"));
    // A start ahead of this machine's clock has the whole count left; the
    // first second of the epoch is a known start, long over.
    IdleUpgradingButton ahead(now() + 600, QStringLiteral("pc"));
    EXPECT_EQ(ahead.remainingSeconds(), IdleUpgradingButton::kTotalSeconds);
    // Zero stands for an unknown start and gives the whole count, while 1 is an ordinary time. The
    // two neighbouring values therefore end up at opposite ends of the countdown.
    IdleUpgradingButton epoch(1, QStringLiteral("pc"));
    EXPECT_EQ(epoch.remainingSeconds(), 0);
    QSignalSpy over(&stale, &IdleUpgradingButton::sigIdleUpgradingTimeout);
    // The count was already at zero when the form was made, so a single tick ends it.
    stale.onTimerOut();
    EXPECT_EQ(over.count(), 1);
    EXPECT_FALSE(stale.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->isActive()) << "the count stops";
    // The last second shows 00:00; the tick after it ends the update.
    IdleUpgradingButton counting(0, QStringLiteral("pc"));
    // It takes 120 ticks to reach zero from an unknown start and one more to emit the signal.
    QSignalSpy ended(&counting, &IdleUpgradingButton::sigIdleUpgradingTimeout);
    while (counting.remainingSeconds() > 0) counting.onTimerOut();
    EXPECT_EQ(counting.timeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(ended.count(), 0);
    counting.onTimerOut();
    EXPECT_EQ(ended.count(), 1);
}

// Both progress forms: a 100 x 130 picture with an 80-pixel spinner and the
// time in its middle, counting once a second; the caption pill is wide
// while the command or the update is new.
TEST(StatusButtons, ProgressFormsKeepTheirSizesTickEverySecondAndWidenTheNewCaption) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // The two forms start differently: this one has no timer until setWakeResult() reports
    // success, while the update form counts from its construction.
    RemoteBootLoadingButton boot(119);
    IdleUpgradingButton update(0, QStringLiteral("pc"));  // no start known: the whole two minutes
    // The casts give both pointers one type, which the braced list needs, since the two classes
    // have just a base in common.
    for (QWidget* form : {static_cast<QWidget*>(&boot), static_cast<QWidget*>(&update)}) {
        EXPECT_EQ(form->size(), QSize(100, 130)) << form->objectName().toStdString();
        // (100 - 80) / 2 = 10 puts the spinner at equal distances from the top, left and right
        // edges, with its centre at (50, 50).
        EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("spinIconWidget"))->geometry(), QRect(10, 10, 80, 80));
        EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("spinIconWidget"))->property("running").toBool())
            << "the spinner turns from the start";
        // 30 + 40 / 2 and 40 + 20 / 2 give (50, 50) as the centre, the same as the spinner's, so
        // the time sits inside the ring.
        EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("textLabel"))->geometry(), QRect(30, 40, 40, 20));
        EXPECT_EQ(form->findChild<ui_kit::ThemedLabel*>(QStringLiteral("textLabel"))->textColor(),
                  client::theme::kTextBrand);
    }
    EXPECT_TRUE(boot.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).isEmpty()) << "no count before the command's answer";
    // Success creates and starts the timer. The next assertion makes sure it exists before the
    // pointers from findChild() are used.
    boot.setWakeResult(true, 0);
    ASSERT_EQ(boot.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(boot.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->interval(), 1000);
    EXPECT_TRUE(boot.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->isActive());
    EXPECT_EQ(boot.timeLabel()->text(), QStringLiteral("01:59"));
    ASSERT_EQ(update.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(update.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->interval(), 1000);
    EXPECT_TRUE(update.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->isActive());

    // The caption is centred in its pill: 100 wide at y 110, or 68 wide at
    // x 16, y 105, both 20 high.
    const QPointF wide(50, 120);
    // 16 + 68 / 2 = 50 and 105 + 20 / 2 = 115: the narrow pill keeps the horizontal centre and
    // sits 5 pixels higher than the wide one.
    const QPointF narrow(50, 115);
    // Reads the pill's place from its caption. A form that paints no text or several gives (0, 0),
    // which equals neither expected centre, so the comparison fails instead of reading a missing
    // entry.
    const auto pill = [](QWidget* form) {
        const QVector<ui_kit::DrawnText> drawn = ui_kit::drawnTexts(form);
        return drawn.size() == 1 ? drawn.front().rect.center() : QPointF();
    };
    EXPECT_EQ(pill(&boot), wide);
    // Checked before the first tick, because the loop below assumes a count that starts at 120.
    EXPECT_EQ(update.remainingSeconds(), 120);
    EXPECT_EQ(update.timeLabel()->text(), QStringLiteral("02:00"));
    // The update's caption says "starting" down to 117 s left.
    const struct {
        // 117 is the last second of the wide pill and of the starting caption; at 116 both change
        // on the same tick.
        int remaining;
        bool starting;
    } ticks[] = {{119, true}, {118, true}, {117, true}, {116, false}};
    EXPECT_EQ(pill(&update), wide);
    for (const auto& tick : ticks) {
        update.onTimerOut();
        ASSERT_EQ(update.remainingSeconds(), tick.remaining);
        EXPECT_EQ(update.timeLabel()->text(), minuteSecondText(tick.remaining));
        EXPECT_EQ(update.captionText(), tick.starting ? ui_text::kStartUpdate : ui_text::kUpdating) << tick.remaining;
        EXPECT_EQ(pill(&update), tick.starting ? wide : narrow) << tick.remaining;
    }
    while (boot.remainingSeconds() > 117) boot.onTimerOut();
    EXPECT_EQ(pill(&boot), wide) << "117 s left is still the sent caption's pill";
    // This tick goes from 117 to 116, the step at which the update form narrowed too.
    boot.onTimerOut();
    EXPECT_EQ(pill(&boot), narrow);

    // A countdown resumed at its very end is taken; one from before its start is not.
    RemoteBootLoadingButton ending(60);
    // 60 - 60 = 0 is still a valid rest: the count is taken as started and stands at its end,
    // unlike 61 of 60, which is refused.
    ending.startCountdownFrom(60);
    EXPECT_TRUE(ending.commandSent());
    EXPECT_EQ(ending.remainingSeconds(), 0);
    RemoteBootLoadingButton early(60);
    // A negative elapsed time would give more than the total. The refusal leaves the form as it
    // was made, with no command sent and no timer running.
    early.startCountdownFrom(-1);
    EXPECT_FALSE(early.commandSent());
    EXPECT_TRUE(early.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

// What the screen shows, not a render of the form's own: the pill narrows on
// the very tick the caption turns. The spinner and the time repaint only
// their own places on every tick, never the pill below them.
template <typename Form>
void expectPillNarrowsOnScreenAt116(const char* what, const std::function<Form*(QWidget*)>& make) {
    // Both forms run through the same assertions, so the trace is what tells them apart in a
    // failure message.
    SCOPED_TRACE(what);
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.setObjectName(QStringLiteral("host"));
    // A plain, strong colour behind the form makes its uncovered places recognisable on the
    // screen. The style is bound to the object's name, so it does not spread to the form inside.
    host.setStyleSheet(QStringLiteral("#host { background: #20A0C0; }"));
    host.setGeometry(200, 200, 140, 150);
    // The host becomes the form's parent and deletes it when the function ends, so nothing is
    // deleted here.
    Form* form = make(&host);
    form->move(20, 10);
    // The test ticks the seconds itself.
    form->template findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->stop();
    // Shown after the timer has been stopped: waiting for the window runs the event loop, and a
    // running timer could take seconds off the count meanwhile.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Must stay equal to the colour in the host's style sheet, since every pixel check below
    // compares against it.
    const QColor background(0x20, 0xA0, 0xC0);
    // Inside the wide pill, left of the narrow one.
    const auto pillEdge = [&] { return kit_test::screenPixel(host, form->pos() + QPoint(5, 120)); };
    while (form->remainingSeconds() > 117) form->onTimerOut();
    // Painted as it stands at 117 s left, so that no repaint of an earlier
    // tick is still due when the caption turns.
    host.repaint();
    // Proves that the wide pill really reached the screen. Without this step the check after the
    // tick could succeed on a spot that had never been painted over.
    ASSERT_TRUE(kit_test::waitUntil([&] { return pillEdge() != background; })) << "the wide pill at 117 s left";
    // No repaint is forced after this tick. The form itself has to ask for one that covers the
    // old, wider pill; if it refreshed just the narrow pill's area, the old end would stay on the
    // screen.
    form->onTimerOut();
    EXPECT_TRUE(kit_test::waitUntil([&] { return pillEdge() == background; }))
        << "still the wide pill at 116 s left: " << pillEdge().name().toStdString();
}

TEST(StatusButtons, TheCaptionPillNarrowsOnScreenOnTheTickItTurns) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // The helper's fatal assertions return from the helper alone, so a failure with this form does
    // not keep the next one from being checked.
    expectPillNarrowsOnScreenAt116<RemoteBootLoadingButton>("power-on progress", [](QWidget* host) {
        auto* form = new RemoteBootLoadingButton(119, host);
        // The timer exists only after a successful answer, and the helper stops that timer without
        // testing the pointer. This call therefore has to happen before the form is handed over.
        form->setWakeResult(true, 0);
        return form;
    });
    // A start of 0 gives the whole 120 seconds and a timer from construction, so this form needs
    // no further call before the helper takes it.
    expectPillNarrowsOnScreenAt116<IdleUpgradingButton>(
        "update countdown", [](QWidget* host) { return new IdleUpgradingButton(0, QStringLiteral("pc"), host); });
}

// The power-on picture grows to 108 % under the pointer in 80 ms and back.
TEST(StatusButtons, PowerOnPictureGrowsUnderThePointer) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::device_data::RemoteBootButton button;
    EXPECT_EQ(button.size(), QSize(100, 100));
    EXPECT_EQ(button.scaleRatio(), 1.0);
    // Sent straight to the widget, so the growth can be checked before the button is shown and
    // without moving the pointer.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    auto* grow = button.findChild<QPropertyAnimation*>();
    // The animation is looked up after the enter event and is needed by the next two checks, so
    // the test stops here if there is none.
    ASSERT_NE(grow, nullptr);
    EXPECT_EQ(grow->duration(), 80);
    EXPECT_EQ(grow->endValue().toDouble(), 1.08);
    // The ratio is a floating-point value moved step by step, so it is compared with a tolerance
    // and polled until the animation arrives.
    EXPECT_TRUE(kit_test::waitUntil([&] { return qFuzzyCompare(button.scaleRatio(), 1.08); }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_TRUE(kit_test::waitUntil([&] { return qFuzzyCompare(button.scaleRatio(), 1.0); }));

    QSignalSpy clicked(&button, &client_ui::device_data::RemoteBootButton::sigRemoteBootClicked);
    // The hover checks did without a window, but the click needs one on the screen for the pointer
    // to be over.
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    clickWithPointer(&button, QPoint(50, 50));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(DesktopImage, TheDeviceSituationChoosesTheButtonOnThePicture) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // What the picture should offer. At most one of these is expected at a time, and the loop
    // checks that the other two are absent as well.
    enum Shown { kNothing, kPowerOn, kProgress, kUpdating };
    // progressLeft is the number of seconds expected at the moment the case is built; it is read
    // for kProgress cases and ignored for the others.
    struct Case {
        const char* what;
        dd::DeviceDetailViewState state;
        Shown shown;
        int progressLeft;
    };
    // Builds an offline device that can be woken, then lets the case change it. The adjustment
    // runs last, so it can override these defaults, such as wakeCapable. With no boot estimate the
    // progress uses its 119 seconds.
    auto offline = [](auto adjust) {
        dd::DeviceDetailViewState s = device(true);
        s.wakeCapable = true;
        s.estimatedBootSeconds = 0;
        adjust(s);
        return s;
    };
    // The whole table is built before the first case is shown, so now() is read early for the late
    // entries too. Examples: 100 seconds into a boot leave 119 - 100 = 19, and 10 seconds of an
    // estimated 60 leave 50. After 121 seconds both the 119 of a boot and the 120 of an update are
    // over, so the power-on button returns if the device can be woken.
    const Case cases[] = {
        {"online", device(), kNothing, 0},
        {"online, wakes", [] { dd::DeviceDetailViewState s = device(); s.wakeCapable = true; return s; }(), kNothing, 0},
        {"offline, wakes", offline([](auto&) {}), kPowerOn, 0},
        {"offline, cannot wake", offline([](auto& s) { s.wakeCapable = false; }), kNothing, 0},
        {"uncontrollable desktop", offline([](auto& s) { s.controllable = false; }), kNothing, 0},
        {"uncontrollable desktop 1", offline([](auto& s) { s.controllable = false; s.platform = 1; }), kNothing, 0},
        {"uncontrollable desktop 4", offline([](auto& s) { s.controllable = false; s.platform = 4; }), kNothing, 0},
        {"uncontrollable phone", offline([](auto& s) { s.controllable = false; s.platform = 2; }), kPowerOn, 0},
        {"waking 100 s", offline([](auto& s) { s.booting = true; s.bootStartedAt = now() - 100; }), kProgress, 19},
        {"waking, no start", offline([](auto& s) { s.booting = true; }), kProgress, 119},
        {"waking 117 s", offline([](auto& s) { s.booting = true; s.bootStartedAt = now() - 117; }), kProgress, 2},
        {"waking 10 s of 60",
         offline([](auto& s) { s.booting = true; s.estimatedBootSeconds = 60; s.bootStartedAt = now() - 10; }),
         kProgress, 50},
        {"waking 121 s", offline([](auto& s) { s.booting = true; s.bootStartedAt = now() - 121; }), kPowerOn, 0},
        // Seconds may tick between building a case and showing it: cases
        // below a limit keep a margin, cases past it only go further past.
        {"updating 118 s", offline([](auto& s) { s.updateStartedAt = now() - 118; }), kUpdating, 0},
        {"updating 121 s", offline([](auto& s) { s.updateStartedAt = now() - 121; }), kPowerOn, 0},
        {"updating 121 s, cannot wake",
         offline([](auto& s) { s.updateStartedAt = now() - 121; s.wakeCapable = false; }), kNothing, 0},
        {"online, updated 10 s ago", [] { dd::DeviceDetailViewState s = device(); s.updateStartedAt = now() - 10; return s; }(),
         kNothing, 0},
    };
    for (const Case& c : cases) {
        // A new picture for each case, so no button or progress from the case before can influence
        // the result.
        DesktopImageWidget picture;
        picture.setDeviceData(c.state);
        // The button may exist and be hidden, so both conditions count. The two progress forms are
        // judged by their existence alone: they must be gone when not shown.
        const bool powerOn = picture.remoteBootButton() && !picture.remoteBootButton()->isHidden();
        EXPECT_EQ(powerOn, c.shown == kPowerOn) << c.what;
        EXPECT_EQ(picture.remoteBootProgress() != nullptr, c.shown == kProgress) << c.what;
        EXPECT_EQ(picture.idleUpgradingButton() != nullptr, c.shown == kUpdating) << c.what;
        // Each sits in the picture's middle, the progress 15 lower.
        if (powerOn) {
            // The button is 100 x 100 in a 600 x 240 picture: (600 - 100) / 2 = 250 and (240 -
            // 100) / 2 = 70.
            EXPECT_EQ(picture.remoteBootButton()->pos(), QPoint(250, 70)) << c.what;
        }
        if (c.shown == kProgress) {
            // The form is 130 high, so its centred place would be (240 - 130) / 2 = 55; 15 more
            // gives 70, which lines its spinner part up with the power-on button it replaces.
            EXPECT_EQ(picture.remoteBootProgress()->pos(), QPoint(250, 70)) << c.what;
        }
        if (c.shown == kUpdating) {
            // Of the same size as the boot progress, but placed at the true centre, 55.
            EXPECT_EQ(picture.idleUpgradingButton()->pos(), QPoint(250, 55)) << c.what;
        }
        if (c.shown == kProgress) {
            // Time can only have passed since the table was built, so the rest may be up to two
            // seconds smaller than expected but not larger.
            EXPECT_LE(picture.remoteBootProgress()->remainingSeconds(), c.progressLeft) << c.what;
            EXPECT_GE(picture.remoteBootProgress()->remainingSeconds(), c.progressLeft - 2) << c.what;
        }
        // State 3 is the disabled look. Every offline case must have it, including those that
        // offer a button, and no online case in the table may.
        EXPECT_EQ(picture.visualState() == 3, c.state.offline) << c.what;
        EXPECT_EQ(picture.loadState(), client_ui::device_data::ImageLoadState::Failed) << "no wallpaper: " << c.what;
    }
    // Online but not to be opened: an uncontrollable desktop has no hint,
    // and neither it nor one controlled from elsewhere reacts to the pointer.
    dd::DeviceDetailViewState uncontrollable = device();
    uncontrollable.controllable = false;
    dd::DeviceDetailViewState busy = device();
    busy.controlledByRemote = true;
    // The two states differ in the hint: the uncontrollable device hides it, the busy one keeps
    // it. The controllable flag is therefore both the expected visibility and the label in a
    // failure message.
    for (const auto* s : {&uncontrollable, &busy}) {
        DesktopImageWidget picture;
        picture.setDeviceData(*s);
        EXPECT_EQ(picture.visualState(), 3) << s->controllable;
        // The picture itself is not shown in this test, so isVisible() would be false in both
        // cases. isVisibleTo() asks whether the hint would show along with its parent.
        EXPECT_EQ(picture.hintLabel()->isVisibleTo(&picture), s->controllable) << s->controllable;
    }
}

// A power-on whose command did not go out ends its progress: the picture
// reports it and offers the power-on button again.
TEST(DesktopImage, AnEndedPowerOnGivesTheButtonBack) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    dd::DeviceDetailViewState s = device(true);
    s.wakeCapable = true;
    DesktopImageWidget picture;
    picture.setDeviceData(s);
    // Listens to the picture, not to the progress form: the form is gone once the power-on has
    // ended, and the picture has to pass the result on.
    QSignalSpy ended(&picture, &DesktopImageWidget::sigWakeDeviceTimeout);
    // Starts the progress right after the request, before the command's answer is known. The
    // answer arrives separately through setWakeResult().
    picture.showWakeLoading();
    ASSERT_NE(picture.remoteBootProgress(), nullptr);
    EXPECT_EQ(picture.remoteBootButton(), nullptr) << "the progress takes the button's place";
    picture.setWakeResult(false, 7);
    // A failed command ends on the second tick, so two calls are needed. The form is fetched again
    // for each one, because the picture drops it during the second and a kept pointer could not be
    // relied on afterwards.
    picture.remoteBootProgress()->onTimerOut();
    picture.remoteBootProgress()->onTimerOut();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_EQ(ended.at(0).at(1).toInt(), 7);
    EXPECT_EQ(picture.remoteBootProgress(), nullptr);
    // The button had been removed for the progress, so it has to be made anew; its existence is
    // asserted before it is used.
    ASSERT_NE(picture.remoteBootButton(), nullptr);
    EXPECT_FALSE(picture.remoteBootButton()->isHidden());
}

TEST(DesktopImage, AClickOpensTheDesktopOnlyWhileNotConnectedAndOnline) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DesktopImageWidget picture;
    // The picture must be on the screen before any click, since its reaction depends on where the
    // real pointer is.
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    QSignalSpy open(&picture, &DesktopImageWidget::sigOpenDesktopRequested);
    QSignalSpy existing(&picture, &DesktopImageWidget::sigShowExistingVideoRequested);
    picture.setDeviceData(device());
    clickWithPointer(&picture, QPoint(100, 100));
    EXPECT_EQ(open.count(), 1);

    dd::DeviceDetailViewState connected = device();
    connected.selfConnected = true;
    // The same widget is given one state after another, as during a session, so this also covers
    // the change from an open picture to a covered one.
    picture.setDeviceData(connected);
    ASSERT_NE(picture.showVideoWidget(), nullptr);
    EXPECT_TRUE(picture.isInputBlocked());
    EXPECT_TRUE(picture.showVideoWidget()->isVisible());
    EXPECT_EQ(picture.blurRadius(), 12) << "the picture blurs under the overlay";
    // The button fits its caption with 20 on each side, centred under the
    // "connected" picture.
    QFont caption = picture.showVideoWidget()->showButton()->font();
    // The caption is measured at the size and weight it is expected to have; the other properties,
    // such as the family, come from the button's own font.
    caption.setPixelSize(14);
    caption.setWeight(QFont::Normal);
    const int buttonWidth = ui_kit::textWidth(caption, ui_text::kShowClientWindow) + 40;
    const DesktopShowVideoWidget* overlay = picture.showVideoWidget();
    // Centred in the 600-pixel width, whatever width the caption's language gives the button.
    EXPECT_EQ(overlay->showButton()->geometry(), QRect((600 - buttonWidth) / 2, 166, buttonWidth, 32));
    EXPECT_EQ(overlay->findChild<QWidget*>(QStringLiteral("connectLabel"))->geometry(), QRect(260, 42, 80, 80));
    // This point is on the overlay but away from its button, so neither the open signal nor the
    // show signal should follow.
    clickWithPointer(&picture, QPoint(20, 20));
    EXPECT_EQ(open.count(), 1) << "the overlay swallows the click";
    // Triggers the button directly, without the pointer, since just the path from the button to
    // the picture's signal is of interest.
    picture.showVideoWidget()->showButton()->click();
    EXPECT_EQ(existing.count(), 1);

    picture.setDeviceData(device(true));
    // The overlay object is kept and hidden when the session ends, so a non-null showVideoWidget()
    // does not mean that the device is connected.
    EXPECT_TRUE(picture.showVideoWidget()->isHidden()) << "the overlay goes with the session";
    clickWithPointer(&picture, QPoint(100, 100));
    EXPECT_EQ(open.count(), 1) << "an offline picture is disabled";
}

// The hint and its arrow sit centred 180 down; under the pointer the picture
// blurs by 12 and grows to 105 % while both rise by 4 and part by 2 each,
// the arrow lit; held, the picture goes back to its size, the arrow shows
// its held picture and the hint a paler ink.
TEST(DesktopImage, TheHintRisesAndThePictureBlursAndGrowsUnderThePointer) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DesktopImageWidget picture;
    picture.setDeviceData(device());
    EXPECT_EQ(picture.visualState(), ui_kit::kMouseNormal) << "no pointer over it: at rest";
    auto* hint = picture.hintLabel();
    auto* arrow = picture.findChild<ui_kit::SvgLabel*>(QStringLiteral("arrowLabel"));
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(picture.size(), QSize(600, 240));
    EXPECT_EQ(hint->height(), 20);
    EXPECT_EQ(hint->textPixelSize(), 16);
    EXPECT_EQ(hint->fontWeight(), 400);
    EXPECT_EQ(arrow->size(), QSize(22, 20));
    // The x at which the hint would be centred by itself. The hint goes 16 to the left of it to
    // make room for the arrow. With a hint 100 wide, left is 250, the hint covers 234 to 334 and
    // the arrow starts at 346, a gap of 12.
    const int left = (600 - hint->width()) / 2;
    const QPoint hintRest(left - 16, 180);
    const QPoint arrowRest(left + hint->width() - 4, 180);
    EXPECT_EQ(hint->pos(), hintRest);
    EXPECT_EQ(arrow->pos(), arrowRest);
    EXPECT_TRUE(hint->isVisibleTo(&picture));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&picture, &enter);
    // Place, size and blur change together over time, so they are compared after the animation has
    // stopped; before that they would have values in between.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !picture.isAnimating(); }));
    EXPECT_EQ(picture.blurRadius(), 12);
    EXPECT_DOUBLE_EQ(picture.scaleRatio(), 1.05);
    // 2 further left and 4 higher than at rest. The arrow moves 2 to the right, so the gap between
    // the two grows from 12 to 16.
    EXPECT_EQ(hint->pos(), QPoint(left - 18, 176));
    EXPECT_EQ(arrow->pos(), QPoint(left + hint->width() - 2, 176));
    EXPECT_EQ(arrow->currentIndex(), 1);
    EXPECT_EQ(hint->textColor(), client::theme::kTextInversePrimary);

    // Pressed with no release, to hold the picture in its pressed look while it is examined.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&picture, &press);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !picture.isAnimating(); }));
    EXPECT_DOUBLE_EQ(picture.scaleRatio(), 1.0);
    EXPECT_EQ(picture.blurRadius(), 12) << "held, still blurred";
    EXPECT_EQ(arrow->currentIndex(), 2);
    EXPECT_EQ(hint->textColor(), client::theme::kTextWhiteAlpha204);

    // The leave comes while the button still counts as held. Leaving alone has to bring back the
    // resting look, the places and the unblurred picture.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&picture, &leave);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !picture.isAnimating(); }));
    EXPECT_EQ(picture.blurRadius(), 0);
    EXPECT_DOUBLE_EQ(picture.scaleRatio(), 1.0);
    EXPECT_EQ(hint->pos(), hintRest);
    EXPECT_EQ(arrow->pos(), arrowRest);
    EXPECT_EQ(arrow->currentIndex(), 0);
    EXPECT_EQ(hint->textColor(), client::theme::kTextInversePrimary);

    // Offline: no hint, no hover, and the picture never grows.
    picture.setDeviceData(device(true));
    EXPECT_FALSE(hint->isVisibleTo(&picture));
    EXPECT_FALSE(arrow->isVisibleTo(&picture));
    // Sends the same enter event that blurred and enlarged the picture above; this time it must
    // have no effect.
    QApplication::sendEvent(&picture, &enter);
    EXPECT_EQ(picture.visualState(), 3);
    EXPECT_DOUBLE_EQ(picture.scaleRatio(), 1.0);
}

TEST(DesktopBottomBar, RefreshesKeepButtonsAndRebuildsOnlyForANewToolSequence) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DesktopBottomWidget bar;
    // Builds the bar's inner parts and has to come before the first applyTools().
    bar.initUi();
    dd::DeviceDetailViewState s = device();
    // The fifth tool has onHome false and gets no button. It is in the list to show that it does
    // not add to the count.
    s.tools = {tool(Tool::ViewMode), tool(Tool::FileTransfer), tool(Tool::PortMapping), tool(Tool::Terminal),
               tool(Tool::Reboot, true, false)};
    s.showMore = true;
    bar.applyTools(s);
    ASSERT_EQ(bar.buttons().size(), 5) << "four tools and the more button";
    EXPECT_EQ(bar.size(), QSize(600, 52));
    // The more button takes 52 of the 600 pixels; the remaining 548 are shared by four tools, 137
    // each. The fifth button therefore begins at 4 x 137 = 548.
    EXPECT_EQ(bar.buttons()[0]->geometry(), QRect(0, 0, 137, 52)) << "edge to edge, no margins";
    EXPECT_EQ(bar.buttons()[4]->geometry(), QRect(548, 0, 52, 52));
    EXPECT_EQ(bar.buttons()[0]->width(), 137);
    EXPECT_EQ(bar.buttons()[1]->text(), ui_text::kFileTransfer);
    EXPECT_EQ(bar.buttons()[4]->width(), 52);
    // Keeps the button pointers to compare identities later: equal lists mean that the very same
    // widgets are in use, not just similar ones.
    const auto before = bar.buttons();

    s.tools[1].enabled = false;
    bar.applyTools(s);
    EXPECT_EQ(bar.buttons(), before) << "an enabled change keeps the buttons";
    // State 3 is the disabled look, applied to the existing button.
    EXPECT_EQ(bar.buttons()[1]->state(), 3);

    // The same tools in another order are a new sequence, so the buttons are built again. The old
    // pointers are compared from here on but no longer dereferenced.
    std::swap(s.tools[0], s.tools[1]);
    bar.applyTools(s);
    EXPECT_NE(bar.buttons()[0], before[0]);
    EXPECT_EQ(bar.buttons()[0]->tool(), Tool::FileTransfer);

    // With neither tools nor a more button there is nothing to show, and the bar hides itself
    // instead of standing empty.
    s.tools.clear();
    s.showMore = false;
    bar.applyTools(s);
    EXPECT_TRUE(bar.buttons().isEmpty());
    EXPECT_TRUE(bar.isHidden());

    // The bar's backdrop is the picture's blurred strip; a strip that
    // cannot be made keeps the one it has.
    EXPECT_TRUE(bar.background().isNull());
    // Twice the bar's 600 x 52 in each direction. The colour is of no importance; the pixmap just
    // must not be null.
    QPixmap strip(1200, 104);
    strip.fill(Qt::red);
    bar.onFetechPixmapFinished(strip);
    ASSERT_FALSE(bar.background().isNull());
    // The cache key identifies a pixmap's content. An unchanged key shows that the null pixmap was
    // ignored and the strip not replaced.
    const qint64 shown = bar.background().cacheKey();
    bar.onFetechPixmapFinished(QPixmap());
    EXPECT_EQ(bar.background().cacheKey(), shown);
}

// Every tool's button carries its own name.
TEST(DesktopBottomBar, EachToolsButtonIsNamedForItsTool) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const struct {
        Tool tool;
        QString text;
        const char* icon;
    } tools[] = {
        {Tool::ViewMode, ui_text::kViewMode, "view_mode"},
        {Tool::FileTransfer, ui_text::kFileTransfer, "file_transfer"},
        {Tool::PortMapping, ui_text::kPortForwarding, "port_mapping"},
        {Tool::Terminal, ui_text::kTerminal, "terminal"},
        {Tool::WakeOnLan, ui_text::kWakeOnLAN, "remote_power_on"},
        {Tool::Reboot, ui_text::kRestart, "restart"},
        {Tool::Shutdown, ui_text::kShutDown, "power_off"},
    };
    DesktopBottomWidget bar;
    bar.initUi();
    dd::DeviceDetailViewState s = device();
    // One bar serves all the tools in turn. Each pass is a new sequence of a single tool, so the
    // button must be replaced and not just renamed.
    for (const auto& t : tools) {
        s.tools = {tool(t.tool)};
        bar.applyTools(s);
        ASSERT_EQ(bar.buttons().size(), 1) << static_cast<int>(t.tool);
        EXPECT_EQ(bar.buttons()[0]->tool(), t.tool);
        EXPECT_EQ(bar.buttons()[0]->text(), t.text) << static_cast<int>(t.tool);
        const QString icon = QStringLiteral(":/device/devicelist/bottom_tools/") + QLatin1String(t.icon);
        // The order of the paths matters: index 0 is the resting picture and index 1 the one shown
        // while the button is held.
        EXPECT_EQ(bar.buttons()[0]->iconLabel()->paths(),
                  QStringList({icon + QStringLiteral(".svg"), icon + QStringLiteral("_clicked.svg")}))
            << t.icon;
        EXPECT_EQ(bar.buttons()[0]->iconLabel()->size(), QSize(20, 20)) << t.icon;
    }
    EXPECT_TRUE(client_ui::device_data::toolIconName(static_cast<Tool>(7)).isEmpty()) << "an unknown kind has no icon";
}

// In the English edition "Port Forwarding" needs more than a quarter of the
// bar beside the more button: its button takes what it needs from the
// shorter ones, and every painted text keeps its distance to the separators.
TEST(DesktopBottomBar, EveryToolsTextKeepsClearOfTheSeparatorsInEnglish) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Made before the bar, so that the buttons are built with the English texts, and held in a
    // named variable: an unnamed temporary would be gone at the end of its own statement.
    const ui_text::testing::EnglishUiTexts english;
    DesktopBottomWidget bar;
    bar.initUi();
    dd::DeviceDetailViewState s = device();
    s.tools = {tool(Tool::ViewMode), tool(Tool::FileTransfer), tool(Tool::PortMapping), tool(Tool::Terminal)};
    s.showMore = true;
    bar.applyTools(s);
    bar.show();
    // Button places are read below, so the window has to be on the screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_EQ(bar.buttons().size(), 5);
    for (DesktopButton* button : bar.buttons()) {
        for (QWidget* part : button->findChildren<QWidget*>()) {
            for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(part)) {
                // Each part reports its texts in its own coordinates. Adding the part's position
                // turns them into the button's, provided the part sits directly in the button.
                const QRectF inButton = drawn.rect.translated(part->pos());
                // Measured on the painted text and not on the label's box, since a label may be
                // wider than the text inside it.
                EXPECT_GE(inButton.left(), 8) << drawn.text.toStdString();
                EXPECT_LE(inButton.right(), button->width() - 8) << drawn.text.toStdString();
            }
        }
    }
    EXPECT_EQ(bar.buttons()[4]->width(), 52);
    // The widest tool gets exactly its content and 12 to each separator.
    DesktopButton* forwarding = bar.buttons()[2];
    const int textWidth = ui_kit::textWidth(forwarding->textLabel()->font(), ui_text::kPortForwarding);
    EXPECT_EQ(forwarding->contentWidth(), 20 + 8 + textWidth) << "the icon, 8, the text";
    // Guards the purpose of the test: 137 is an equal quarter of the space beside the more button.
    // If the text fitted into that, no width would have to be taken from the other tools and the
    // next check would prove nothing.
    ASSERT_GT(forwarding->contentWidth() + 24, 137);
    EXPECT_EQ(forwarding->width(), forwarding->contentWidth() + 24);
    // Icon and text sit side by side in the button's middle, 8 apart.
    const QRect icon = forwarding->iconLabel()->geometry();
    // (52 - 20) / 2 = 16 centres the icon vertically; horizontally, icon and text are centred
    // together as one block.
    EXPECT_EQ(icon, QRect((forwarding->width() - forwarding->contentWidth()) / 2, 16, 20, 20));
    const QRect text = forwarding->textLabel()->geometry();
    // QRect::right() is the last column inside the rectangle, so the 1 leads to the first column
    // after the icon and the 8 is the gap.
    EXPECT_EQ(text.x(), icon.right() + 1 + 8);
    // The label is 4 wider than its measured text, which leaves the text some room before it would
    // be cut off.
    EXPECT_EQ(text.width(), textWidth + 4);
    EXPECT_EQ(text.y(), 16) << "the text's middle on the bar's";
    const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(&bar);
    EXPECT_TRUE(clipped.isEmpty()) << ui_kit::describeClippedTexts(clipped).toStdString();
}

// Whether the bar paints a separator in column `x`: the column is darker
// between the icons' rows than above them.
bool separatorAt(DesktopBottomWidget& bar, int x) {
    // Renders the bar into an image, so the check does not depend on what covers the window on the
    // screen.
    const QImage shot = bar.grab().toImage();
    // Row 26 is the middle of the 52-pixel bar and row 8 lies above the icons, which start at 16.
    // The margin of 8 grey levels ignores small differences in the backdrop: 180 against 200
    // counts as a separator, 195 against 200 does not.
    return qGray(shot.pixel(x, 26)) + 8 < qGray(shot.pixel(x, 8));
}

// Shows the bar with two tools, file transfer and a disabled terminal, and
// returns the state it shows.
dd::DeviceDetailViewState showTransferAndDisabledTerminal(DesktopBottomWidget& bar) {
    // The returned state lets the caller change one field and apply it again. The function does
    // not wait until the window is exposed, so tests that depend on that wait themselves.
    bar.initUi();
    dd::DeviceDetailViewState s = device();
    s.tools = {tool(Tool::FileTransfer), tool(Tool::Terminal, false)};
    bar.applyTools(s);
    bar.show();
    return s;
}

TEST(DesktopBottomBar, ButtonsClickOnReleaseAndDisabledOnesNever) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DesktopBottomWidget bar;
    showTransferAndDisabledTerminal(bar);
    QSignalSpy tools(&bar, &DesktopBottomWidget::deviceToolRequested);
    DesktopButton* transfer = bar.buttons()[0];
    // Watches the button's own signal beside the bar's, to show that a tool's click takes one of
    // the two ways and not both.
    QSignalSpy kinds(transfer, &DesktopButton::sigButtonClicked);
    // Pressed, dragged off and released elsewhere: no click; released over it: a click.
    QTest::mousePress(transfer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(transfer->state(), 2);
    // The release is still delivered to the pressed button, as it would be during a drag, but its
    // position lies outside the button's area. The press is given up and the look goes back to
    // rest.
    QTest::mouseRelease(transfer, Qt::LeftButton, {}, QPoint(-40, 80));
    EXPECT_EQ(tools.count(), 0);
    EXPECT_EQ(transfer->state(), 0);
    QTest::mousePress(transfer, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(transfer, Qt::LeftButton, {}, QPoint(12, 14));
    // Asserted, because the next line reads the first recorded signal and needs one to be there.
    ASSERT_EQ(tools.count(), 1);
    EXPECT_EQ(tools.at(0).at(0).value<Tool>(), Tool::FileTransfer);
    EXPECT_EQ(kinds.count(), 0) << "a tool reports its tool only";
    // Aimed at the disabled terminal button; the count must remain at the one click of the file
    // transfer.
    QTest::mouseClick(bar.buttons()[1], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(tools.count(), 1) << "a disabled tool does not click";
    QTest::mouseClick(transfer, Qt::MiddleButton, {}, QPoint(10, 10));
    QTest::mouseClick(transfer, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(tools.count(), 1) << "only the left button clicks";
    // The second press of a double click shows pressed as a press does.
    QTest::mouseDClick(transfer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(transfer->state(), 2);
    QTest::mouseRelease(transfer, Qt::LeftButton, {}, QPoint(10, 10));
    // One more than before: the double click counts once, on its release.
    EXPECT_EQ(tools.count(), 2);
}

// A tool's button shows its held picture only while the left button holds
// it, fades only while disabled, and lights up only with the pointer over
// it; the more button comes and goes with the device's own flag.
TEST(DesktopBottomBar, AToolsLookFollowsItsOwnStateAndTheMoreButtonItsFlag) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DesktopBottomWidget bar;
    dd::DeviceDetailViewState s = showTransferAndDisabledTerminal(bar);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_EQ(bar.buttons().size(), 2);
    DesktopButton* transfer = bar.buttons()[0];
    DesktopButton* terminal = bar.buttons()[1];
    // The separator is painted in the first column of the button on its right, so the button's x
    // is the column to look at.
    EXPECT_TRUE(separatorAt(bar, terminal->x())) << "two buttons are parted too";
    // Four columns further left must be plain backdrop, which shows that the check above found a
    // line and not a dark area.
    EXPECT_FALSE(separatorAt(bar, terminal->x() - 4));
    // A button without an opacity effect is fully opaque, so a missing effect reads as 1.0 and the
    // checks need not care which way the button uses.
    const auto opacity = [](DesktopButton* button) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->iconLabel()->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_EQ(transfer->iconLabel()->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(opacity(transfer), 1.0);
    EXPECT_DOUBLE_EQ(opacity(terminal), 0.35) << "disabled: faded";
    // The text: 14 px at normal weight, dark, a step lighter held, lightest disabled.
    const auto ink = [](DesktopButton* button) { return button->textLabel()->textColor(); };
    EXPECT_EQ(ink(transfer), client::theme::kTextBlackAlpha230);
    EXPECT_EQ(ink(terminal), client::theme::kTextBlackAlpha89);
    EXPECT_EQ(transfer->textLabel()->textPixelSize(), 14);
    EXPECT_EQ(transfer->textLabel()->fontWeight(), 400);

    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        // The state is compared with the one before the press instead of with 0, so the result
        // does not depend on where an earlier test left the pointer.
        const int before = transfer->state();  // hovered or not, as the pointer left it
        QTest::mousePress(transfer, other, {}, QPoint(10, 10));
        EXPECT_EQ(transfer->state(), before) << other;
        EXPECT_NE(transfer->state(), 2) << other;
        QTest::mouseRelease(transfer, other, {}, QPoint(10, 10));
    }
    QTest::mousePress(transfer, Qt::LeftButton, {}, QPoint(10, 10));
    // Two things change while held: the icon takes its second picture and the ink gets lighter.
    // The opacity stays full, which tells a held tool from a disabled one.
    EXPECT_EQ(transfer->iconLabel()->currentIndex(), 1) << "held: the held picture";
    EXPECT_DOUBLE_EQ(opacity(transfer), 1.0) << "held, not faded";
    EXPECT_EQ(ink(transfer), client::theme::kTextBlackAlpha115);
    QTest::mouseRelease(transfer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(transfer->iconLabel()->currentIndex(), 0);

    // An enter the pointer did not make (it is elsewhere) lights nothing.
    QCursor::setPos(bar.mapToGlobal(QPoint(bar.width() + 50, bar.height() + 50)));
    // The hover decision is made from the pointer's real position, so the test must not go on
    // until the pointer is known to be outside.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !transfer->rect().contains(transfer->mapFromGlobal(QCursor::pos())); }));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(transfer, &enter);
    EXPECT_EQ(transfer->state(), 0);
    QCursor::setPos(transfer->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return transfer->rect().contains(transfer->mapFromGlobal(QCursor::pos())); }));
    // The same event as before; the pointer's position is the one thing that differs, and now the
    // button lights up.
    QApplication::sendEvent(transfer, &enter);
    EXPECT_EQ(transfer->state(), 1);
    EXPECT_EQ(ink(transfer), client::theme::kTextBlackAlpha230) << "hovered: as dark as at rest";
    EXPECT_EQ(transfer->iconLabel()->currentIndex(), 0) << "hovered: the resting picture";
    QEvent leave(QEvent::Leave);
    // The pointer is still over the button when this is sent. Unlike an enter, a leave is believed
    // without asking where the pointer is.
    QApplication::sendEvent(transfer, &leave);
    EXPECT_EQ(transfer->state(), 0) << "left: at rest";

    EXPECT_EQ(transfer->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(terminal->cursor().shape(), Qt::ArrowCursor) << "a disabled tool shows no hand";

    // The tool list stays as it was and just the flag changes. The bar may replace its buttons
    // here, so the later checks fetch them from the bar again and no longer use transfer and
    // terminal.
    s.showMore = true;
    bar.applyTools(s);
    ASSERT_EQ(bar.buttons().size(), 3) << "the same tools, now with the more button";
    // The more button has a picture and a held picture, as the tools do.
    DesktopButton* more = bar.buttons()[2];
    const QString moreIcon = QStringLiteral(":/device/devicelist/bottom_tools/bottom_more");
    EXPECT_EQ(more->iconLabel()->paths(),
              QStringList({moreIcon + QStringLiteral(".svg"), moreIcon + QStringLiteral("_clicked.svg")}));
    // It has no text and is not a tool, so its tool() has no meaning and its click must be
    // reported in another way than a tool's.
    EXPECT_FALSE(more->isTool());
    EXPECT_TRUE(more->text().isEmpty());
    EXPECT_EQ(more->cursor().shape(), Qt::PointingHandCursor);
    QTest::mousePress(more, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(more->iconLabel()->currentIndex(), 1) << "held: the held picture";
    QTest::mouseRelease(more, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(more->iconLabel()->currentIndex(), 0);
    // The bar is already on the screen when this button is added, so its visibility and the icon's
    // place may settle a little later; hence the wait. (52 - 20) / 2 = 16 is the icon's centred
    // place.
    EXPECT_TRUE(kit_test::waitUntil([&] { return more->isVisible() && more->iconLabel()->pos() == QPoint(16, 16); }))
        << "the bare icon in the middle, not at " << more->iconLabel()->x();
    // With three buttons there must be a line at the start of the second and of the third.
    EXPECT_TRUE(separatorAt(bar, bar.buttons()[1]->x()));
    EXPECT_TRUE(separatorAt(bar, bar.buttons()[2]->x()));
    s.showMore = false;
    bar.applyTools(s);
    EXPECT_EQ(bar.buttons().size(), 2);
}

TEST(DesktopCard, TheBarShowsOnlyWhenTheDeviceHasTools) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DesktopWidget card;
    card.initUi();
    dd::DeviceDetailViewState s = device();
    card.setDeviceData(s);
    // Without tools the card is as high as the picture alone.
    EXPECT_EQ(card.height(), 240);
    EXPECT_TRUE(card.bottomWidget()->isHidden());
    // One tool that has no place on the bar. The card decides by whether the device has tools at
    // all, not by whether a button would appear: 240 + 52 = 292.
    s.tools = {tool(Tool::Reboot, true, false)};
    card.setDeviceData(s);
    EXPECT_EQ(card.height(), 292) << "tools without a place on the bar still show the bar";
    EXPECT_FALSE(card.bottomWidget()->isHidden());
    // Listens on the card, so the click has to travel from the button through the bar to the
    // card's own signal.
    QSignalSpy more(&card, &DesktopWidget::moreToolsRequested);
    s.tools = {tool(Tool::ViewMode), tool(Tool::FileTransfer), tool(Tool::PortMapping), tool(Tool::Terminal),
               tool(Tool::Reboot, true, false)};
    s.showMore = true;
    card.setDeviceData(s);
    card.show();
    // The more button comes after the tools, so it is the last one; (20, 20) lies inside its 52 x
    // 52 area.
    QTest::mouseClick(card.bottomWidget()->buttons().last(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(more.count(), 1);
}

}  // namespace
