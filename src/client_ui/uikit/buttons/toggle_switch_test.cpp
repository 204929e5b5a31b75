#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTimer>

namespace {

struct ShownSwitch {
    ShownSwitch() {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.resize(200, 100);
        toggle = new ui_kit::ToggleSwitch(&window);
        toggle->move(50, 40);
        // Away first: a window mapped under the pointer (where a test before
        // left it) has its switch hovered, with the larger knob, at once.
        kit_test::movePointer(QPoint(1900, 1060));
        window.show();
        shown = QTest::qWaitForWindowExposed(&window);
        // The release counts only with the pointer on the switch.
        // Warped again while waiting: under load the window manager may
        // still be placing the window when the first warp arrives.
        shown = shown && kit_test::waitUntil([&] {
                    QCursor::setPos(toggle->mapToGlobal(QPoint(21, 11)));
                    return QCursor::pos() == toggle->mapToGlobal(QPoint(21, 11));
                });
    }
    // Clicks, then steps the animation by hand; the knob's positions.
    std::vector<int> clickAndStep() {
        QTest::mousePress(toggle, Qt::LeftButton, {}, QPoint(21, 11));
        std::vector<int> positions{toggle->knobX()};
        QTest::mouseRelease(toggle, Qt::LeftButton, {}, QPoint(21, 11));
        auto* timer = toggle->findChild<QTimer*>();
        if (timer == nullptr || !timer->isActive()) return positions;
        timer->stop();
        QSignalSpy changed(toggle, &ui_kit::ToggleSwitch::valueChanged);
        for (int tick = 0; tick < 20 && changed.isEmpty(); ++tick) {
            QMetaObject::invokeMethod(toggle, "onTimeout");
            positions.push_back(toggle->knobX());
        }
        return positions;
    }
    QWidget window;
    ui_kit::ToggleSwitch* toggle;
    bool shown = false;
};

TEST(ToggleSwitch, KnobSlidesInFourPixelSteps) {
    ShownSwitch f;
    ASSERT_TRUE(f.shown);
    EXPECT_TRUE(f.toggle->value());
    EXPECT_EQ(f.toggle->knobX(), 26);
    EXPECT_EQ(f.toggle->size(), QSize(42, 22));
    const auto* step = f.toggle->findChild<QTimer*>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->interval(), 15) << "a step every 15 ms";
    QSignalSpy changed(f.toggle, &ui_kit::ToggleSwitch::valueChanged);
    EXPECT_EQ(f.clickAndStep(), std::vector<int>({21, 17, 13, 9, 5, 1, 4}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    EXPECT_EQ(f.clickAndStep(), std::vector<int>({4, 8, 12, 16, 20, 24, 24}));
    EXPECT_TRUE(f.toggle->value());
}

// A pointer coming back during the slide rests the hovered knob at x 24
// for the value still held; from there a step lands on the left end (x 4)
// exactly, and the slide stops there instead of overshooting to 0.
TEST(ToggleSwitch, ASlideLandingOnTheLeftEndStopsThere) {
    ShownSwitch f;
    ASSERT_TRUE(f.shown);
    QTest::mousePress(f.toggle, Qt::LeftButton, {}, QPoint(21, 11));
    QTest::mouseRelease(f.toggle, Qt::LeftButton, {}, QPoint(21, 11));
    auto* timer = f.toggle->findChild<QTimer*>();
    ASSERT_TRUE(timer != nullptr && timer->isActive());
    timer->stop();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(f.toggle, &enter);
    std::vector<int> positions{f.toggle->knobX()};
    QSignalSpy changed(f.toggle, &ui_kit::ToggleSwitch::valueChanged);
    for (int tick = 0; tick < 20 && changed.isEmpty(); ++tick) {
        QMetaObject::invokeMethod(f.toggle, "onTimeout");
        positions.push_back(f.toggle->knobX());
    }
    EXPECT_EQ(positions, std::vector<int>({24, 20, 16, 12, 8, 4, 4}));
    EXPECT_FALSE(f.toggle->value());
}

TEST(ToggleSwitch, OwnerDecidesWhereAsked) {
    ShownSwitch f;
    ASSERT_TRUE(f.shown);
    QSignalSpy changed(f.toggle, &ui_kit::ToggleSwitch::valueChanged);
    QSignalSpy turnOn(f.toggle, &ui_kit::ToggleSwitch::sigTurnOnClick);
    QSignalSpy asked(f.toggle, &ui_kit::ToggleSwitch::sigSwitchClick);
    f.toggle->setValue(false);
    f.toggle->setTurnOnIntercepted(true);
    f.clickAndStep();
    EXPECT_EQ(turnOn.count(), 1);
    EXPECT_FALSE(f.toggle->value());

    f.toggle->setTurnOnIntercepted(false);
    f.toggle->setSwitchClickMode(true);
    f.toggle->setFreezeAfterClick(true);
    f.toggle->setFreezeInterval(100000);
    f.clickAndStep();
    f.clickAndStep();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_TRUE(asked.at(0).at(0).toBool());
    EXPECT_FALSE(f.toggle->value());
    EXPECT_EQ(changed.count(), 0);

    f.toggle->setSwitchClickMode(false);
    const auto knobGrey = [&] { return qGray(f.toggle->grab().toImage().pixel(f.toggle->knobX() + 6, 11)); };
    const int enabledKnob = knobGrey();
    f.toggle->setEnabled(false);
    f.clickAndStep();
    EXPECT_EQ(changed.count(), 0);
    // The disabled column: the off knob is fainter (alpha 89 against 153).
    EXPECT_GT(knobGrey(), enabledKnob + 20);
}

// In switch-click mode with a freeze, clicks soon after a reported one are
// dropped; once the freeze has run out a click is reported again.
TEST(ToggleSwitch, AFrozenSwitchReportsClicksAgainAfterTheFreeze) {
    ShownSwitch f;
    ASSERT_TRUE(f.shown);
    QSignalSpy asked(f.toggle, &ui_kit::ToggleSwitch::sigSwitchClick);
    f.toggle->setSwitchClickMode(true);
    f.toggle->setFreezeAfterClick(true);
    f.toggle->setFreezeInterval(150);
    f.clickAndStep();
    f.clickAndStep();
    ASSERT_EQ(asked.count(), 1);
    const QList<QTimer*> timers = f.toggle->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 2);
    const QTimer* freeze = timers.at(1);
    EXPECT_EQ(freeze->interval(), 150);
    EXPECT_TRUE(freeze->isSingleShot());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    EXPECT_TRUE(kit_test::waitUntil([&] {
        f.clickAndStep();
        return asked.count() == 2;
    }));
    EXPECT_GE(sinceFirst.elapsed(), 100) << "reported within the freeze";
    f.clickAndStep();
    EXPECT_EQ(asked.count(), 2) << "frozen again after the second report";
    EXPECT_TRUE(f.toggle->value()) << "the owner decides: the switch itself stays";
}

// The owner may set a value while a click is still sliding the knob (a
// settings page loading its values): the last value set wins, in the state
// and on screen, whichever way it points.
TEST(ToggleSwitch, ValueSetDuringTheSlideWins) {
    for (const bool set : {true, false}) {
        SCOPED_TRACE(set ? "set on" : "set off");
        ShownSwitch f;
        ASSERT_TRUE(f.shown);
        QSignalSpy changed(f.toggle, &ui_kit::ToggleSwitch::valueChanged);
        QTest::mousePress(f.toggle, Qt::LeftButton, {}, QPoint(21, 11));
        QTest::mouseRelease(f.toggle, Qt::LeftButton, {}, QPoint(21, 11));
        ASSERT_TRUE(f.toggle->isAnimating());
        f.toggle->setValue(set);
        // A slide left running would end here and flip the value.
        ASSERT_TRUE(kit_test::waitUntil([&] { return !f.toggle->isAnimating(); }));
        EXPECT_EQ(f.toggle->value(), set);
        for (const auto& emitted : changed) EXPECT_EQ(emitted.at(0).toBool(), set);
        // The knob is white at the right end when on, grey at the left when off.
        const QImage painted = f.toggle->grab().toImage();
        // With ORVO_SHOT_DIR set, the settled switch is saved for a reviewer.
        const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
        if (!folder.isEmpty()) {
            painted.scaled(painted.size() * 4)
                .save(QString::fromLocal8Bit(folder) + (set ? QStringLiteral("/toggle_switch_set_on.png")
                                                            : QStringLiteral("/toggle_switch_set_off.png")));
        }
        const QColor right = painted.pixelColor(32, 11);
        const QColor left = painted.pixelColor(10, 11);
        if (set) {
            EXPECT_GT(right.lightness(), 245) << right.name().toStdString();
        } else {
            EXPECT_LT(right.lightness(), 245) << right.name().toStdString();
            EXPECT_LT(left.lightness(), 150) << left.name().toStdString();
            EXPECT_EQ(left.red(), left.blue()) << "the grey knob, not the blue track";
        }
    }
}

// Disabled while hovered or pressed, the switch shows the resting knob at
// once: no Leave or release reaches a disabled switch to shrink it later.
TEST(ToggleSwitch, DisablingRestsAHoveredOrPressedKnob) {
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "pressed" : "hovered");
        ShownSwitch f;
        ASSERT_TRUE(f.shown);
        ASSERT_TRUE(kit_test::waitUntil([&] { return f.toggle->visualState() == 1; })) << "not hovered";
        EXPECT_EQ(f.toggle->knobSize(), QSize(14, 14));
        if (press) {
            QTest::mousePress(f.toggle, Qt::LeftButton, {}, QPoint(21, 11));
            ASSERT_EQ(f.toggle->knobSize(), QSize(17, 14));
        }
        f.toggle->setEnabled(false);
        EXPECT_EQ(f.toggle->knobSize(), QSize(12, 12));
        EXPECT_EQ(f.toggle->knobX(), 26) << "the resting place of the on knob";
        EXPECT_EQ(f.toggle->visualState(), 0);
        if (press) QTest::mouseRelease(f.toggle, Qt::LeftButton, {}, QPoint(21, 11));
    }
}

// What the switch paints in each state, driven with the real pointer: the
// track and the knob in the state's colours, and the knob grown (reaching
// x 25 when on, x 17 when off) only while hovered or pressed. On, the knob
// rests at the right (x 32) and the track shows at the left (x 10); off,
// the other way round, the grey knob laid over the track.
TEST(ToggleSwitch, PaintsEachStateInItsThemeColours) {
    using namespace client::theme;
    enum class Drive { kAway, kHover, kPress, kDisableHovered, kDisablePressed };
    struct Point {
        const char* name;
        QPoint at;
        std::vector<ThemeColorToken> expected;  // bottom first
        int tolerance = 12;
    };
    // The off knob's grown edge covers x 17 but for its antialiased rim.
    const QPoint left(10, 11), right(32, 11), onEdge(25, 11), offEdge(17, 11);
    const int rim = 30;
    const struct {
        bool on;
        Drive drive;
        const char* state;
        std::vector<Point> points;
    } rows[] = {
        {true, Drive::kAway, "on, normal",
         {{"track", left, {kFillBrand}}, {"knob", right, {kFillSolidWhite}}, {"knob edge", onEdge, {kFillBrand}}}},
        {true, Drive::kHover, "on, hovered",
         {{"track", left, {kFillBrand}}, {"knob", right, {kFillSolidWhite}}, {"knob edge", onEdge, {kFillSolidWhite}}}},
        {true, Drive::kPress, "on, pressed",
         {{"track", left, {kFillBrand}}, {"knob", right, {kFillSolidWhite}}, {"knob edge", onEdge, {kFillSolidWhite}}}},
        {true, Drive::kDisableHovered, "on, disabled while hovered",
         {{"track", left, {kFillBlackAlpha51}},
          {"knob", right, {kFillSolidWhite}},
          {"knob edge", onEdge, {kFillBlackAlpha51}}}},
        {true, Drive::kDisablePressed, "on, disabled while pressed",
         {{"track", left, {kFillBlackAlpha51}},
          {"knob", right, {kFillSolidWhite}},
          {"knob edge", onEdge, {kFillBlackAlpha51}}}},
        {false, Drive::kAway, "off, normal",
         {{"track", right, {kFillBlackAlpha7}},
          {"knob", left, {kFillBlackAlpha7, kFillBlackAlpha153}},
          {"knob edge", offEdge, {kFillBlackAlpha7}}}},
        {false, Drive::kHover, "off, hovered",
         {{"track", right, {kFillBlackAlpha15}},
          {"knob", left, {kFillBlackAlpha15, kFillBlackAlpha153}},
          {"knob edge", offEdge, {kFillBlackAlpha15, kFillBlackAlpha153}, rim}}},
        {false, Drive::kPress, "off, pressed",
         {{"track", right, {kFillBlackAlpha25}},
          {"knob", left, {kFillBlackAlpha25, kFillBlackAlpha153}},
          {"knob edge", offEdge, {kFillBlackAlpha25, kFillBlackAlpha153}, rim}}},
        {false, Drive::kDisableHovered, "off, disabled while hovered",
         {{"track", right, {kFillTransparent}},
          {"knob", left, {kFillTransparent, kFillBlackAlpha89}},
          {"knob edge", offEdge, {kFillTransparent}}}},
        {false, Drive::kDisablePressed, "off, disabled while pressed",
         {{"track", right, {kFillTransparent}},
          {"knob", left, {kFillTransparent, kFillBlackAlpha89}},
          {"knob edge", offEdge, {kFillTransparent}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        kit_test::movePointer(QPoint(1900, 1060));
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.resize(200, 100);
        kit_test::whiteBeneath(window);
        auto* toggle = new ui_kit::ToggleSwitch(&window);
        toggle->move(50, 40);
        toggle->setValue(row.on);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const bool hover = row.drive != Drive::kAway;
        const bool press = row.drive == Drive::kPress || row.drive == Drive::kDisablePressed;
        if (hover) {
            ASSERT_TRUE(kit_test::waitUntil([&] {
                kit_test::movePointer(toggle->mapToGlobal(QPoint(21, 11)));
                return toggle->visualState() == 1;
            })) << "not hovered";
        }
        if (press) {
            ASSERT_TRUE(kit_test::pressLeftButton());
            ASSERT_TRUE(kit_test::waitUntil([&] { return toggle->visualState() == 2; })) << "not pressed";
        }
        if (row.drive == Drive::kDisableHovered || row.drive == Drive::kDisablePressed) toggle->setEnabled(false);
        const QImage painted = toggle->grab().toImage();
        if (press) {
            ASSERT_TRUE(kit_test::releaseLeftButton());
        }
        for (const Point& point : row.points) {
            EXPECT_TRUE(kit_test::paintedAs(painted, point.at, point.expected, point.tolerance)) << point.name;
        }
    }
}

// The pointer moved off a hovered switch rests the knob at its own size
// and shows the normal look, on or off.
TEST(ToggleSwitch, PointerLeavingRestsTheKnob) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ShownSwitch f;
        ASSERT_TRUE(f.shown);
        f.toggle->setValue(on);
        ASSERT_TRUE(kit_test::waitUntil([&] {
            kit_test::movePointer(f.toggle->mapToGlobal(QPoint(21, 11)));
            return f.toggle->visualState() == 1;
        })) << "not hovered";
        EXPECT_EQ(f.toggle->knobSize(), QSize(14, 14));
        ASSERT_TRUE(kit_test::waitUntil([&] {
            kit_test::movePointer(QPoint(1900, 1060));
            return f.toggle->visualState() == 0;
        })) << "still hovered";
        EXPECT_EQ(f.toggle->knobSize(), QSize(12, 12));
        EXPECT_EQ(f.toggle->knobX(), on ? 26 : 5);
    }
}

// Without a freeze every click is the owner's to decide, however quick,
// and a released press shows the switch unpressed.
TEST(ToggleSwitch, WithoutAFreezeEveryClickIsReported) {
    ShownSwitch f;
    ASSERT_TRUE(f.shown);
    QSignalSpy asked(f.toggle, &ui_kit::ToggleSwitch::sigSwitchClick);
    f.toggle->setSwitchClickMode(true);
    for (int click = 0; click < 3; ++click) {
        f.clickAndStep();
        EXPECT_EQ(f.toggle->visualState(), 0) << "click " << click;
    }
    EXPECT_EQ(asked.count(), 3);
    EXPECT_TRUE(f.toggle->value()) << "the owner decides: the switch itself stays";
}

TEST(IconTextCheckButton, TicksOnLeftPressOnly) {
    ui_kit::IconTextCheckButton button;
    EXPECT_EQ(button.currentImage(), ":/notick_normal.svg");
    EXPECT_TRUE(button.label()->isHidden());
    button.setText("I agree");
    EXPECT_FALSE(button.label()->isHidden());
    QSignalSpy clicked(&button, &ui_kit::IconTextCheckButton::btnClicked);
    button.setChecked(true);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(button.currentImage(), ":/ticked_normal.svg");
    QTest::mousePress(&button, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mousePress(&button, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_FALSE(clicked.at(0).at(0).toBool());
    button.setButtonEnabled(false);
    EXPECT_EQ(button.currentImage(), ":/notick_disabled.svg");
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

// What the owner sets shows on the button: the icon's size for its type,
// the icons named by each prefix, the label's size and colour, and the
// label after the icon at the spacing given; the pointer over it shows the
// hover icon.
TEST(IconTextCheckButton, EachSettingShowsOnTheIconAndTheLabel) {
    using namespace client::theme;
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto* button = new ui_kit::IconTextCheckButton(&window);
    button->setText("I agree");
    button->setType(ui_kit::IconTextCheckButton::kLargeIcon);
    button->setFontSize(18);
    button->setTextColor(kTextRed201);
    button->setIconTextSpacing(9);
    // The kit's two icon sets swapped: each prefix then names icons its
    // default does not.
    button->setUncheckedIconPathPrefix("ticked");
    EXPECT_EQ(button->currentImage(), ":/ticked_normal.svg");
    button->setChecked(true);
    button->setCheckedIconPathPrefix("notick");
    EXPECT_EQ(button->currentImage(), ":/notick_normal.svg");
    button->resize(button->sizeHint());
    window.resize(button->width() + 40, button->height() + 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* icon = button->findChild<QSvgWidget*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(24, 24));
    EXPECT_EQ(button->label()->textPixelSize(), 18);
    EXPECT_EQ(button->label()->textColor(), kTextRed201);
    EXPECT_TRUE(kit_test::waitUntil([&] { return button->label()->x() == 24 + 9; }))
        << "label at " << button->label()->x();
    button->setType(ui_kit::IconTextCheckButton::kSmallIcon);
    EXPECT_TRUE(kit_test::waitUntil([&] { return icon->size() == QSize(16, 16); }));

    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->currentImage(), ":/notick_hover.svg");
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->currentImage(), ":/notick_normal.svg");
}

}  // namespace
