/*
 * Tests the check box at two levels. Some tests send synthetic events to a box that is never shown
 * and read its state from the icon path, signals and cursor. The others put a box in a real
 * window, drive the real pointer and button, and compare grabbed pixels with theme colours or the
 * label's position with the expected spacing. The helpers are used in a fixed order: build the
 * box, style it, show the window around its size hint, then hover.
 */
#include "client_ui/uikit/buttons/check_box.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"

#include <gtest/gtest.h>

#include <utility>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// A check box "Remember me" in 24 px bold text in a frameless window over white.
ui_kit::CheckBox* rememberMeBoxIn(QWidget& window) {
    // No frame, so the window holds nothing but the box and its margin.
    window.setWindowFlags(Qt::FramelessWindowHint);
    kit_test::whiteBeneath(window);
    // The window owns the box, so the returned pointer is good only while the window lives.
    auto* box = new ui_kit::CheckBox(&window);
    box->setText(QStringLiteral("Remember me"));
    box->setTextPixelSize(24);
    box->setFontWeight(700);
    return box;
}

// Shows the window with a margin of 20 around the box at its size hint.
bool showAroundBox(QWidget& window, ui_kit::CheckBox* box) {
    box->move(20, 20);
    // The window has no layout to size the box, so its size is fixed here, once. Text, font and
    // icon settings that change the hint have to be made before this call.
    box->resize(box->sizeHint());
    // Twice the margin: 20 on the left and 20 on the right, and the same for top and bottom.
    window.resize(box->width() + 40, box->height() + 40);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Moves the pointer onto the box's icon until the box shows it hovered.
bool hover(ui_kit::CheckBox* box) {
    return kit_test::waitUntil([&] {
        // The move is part of the polled condition, so it is repeated until the hover arrives. x =
        // 8 is the middle of the default 16 px icon.
        kit_test::movePointer(box->mapToGlobal(QPoint(8, box->height() / 2)));
        return box->currentIconPath().endsWith(QStringLiteral("_hover.svg"));
    });
}

// Follows one box through a change in code, a click, a press released outside and a click in
// manual mode, with the signal counts adding up along the way.
TEST(CheckBox, ClickTogglesOnceAndSelectedIsChecked) {
    ui_kit::CheckBox box;
    box.setText("Remember me");
    // Needed for the release outside further down: Qt gives an unshown top-level widget 640 by 480
    // by default, and x = 400 would then lie inside.
    box.resize(box.sizeHint());
    QSignalSpy toggled(&box, &ui_kit::CheckBox::toggled);
    QSignalSpy clicked(&box, &ui_kit::CheckBox::clicked);
    // The box starts unchecked, so this is no change and must not signal.
    box.setChecked(false);
    EXPECT_EQ(toggled.count(), 0);
    // Goes through the property system, as a form would, and must end in the same flag and signal
    // as setChecked(true).
    box.setProperty("selected", true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(box.isSelected());
    EXPECT_EQ(toggled.count(), 1);
    // No Enter event came first, so this also shows that the pressed look does not depend on a
    // hover.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/checked_pressed.svg");
    // The release at the same point is inside the box: it unchecks it and leaves it hovered, which
    // gives the unchecked hover icon below.
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE(box.isSelected()) << "hovered, but no longer selected";
    EXPECT_FALSE(box.property("selected").toBool());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_hover.svg");

    // Released outside: nothing.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(400, 4));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicked.count(), 1);

    // In manual mode the click is still reported, so the count goes from 1 to 2, but the box stays
    // unchecked.
    box.setManualToggle(true);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicked.count(), 2);
}

// A press, then off and on again, then the release: the box is enabled by the time the release
// comes, so only the forgotten press can keep clicked from being emitted.
TEST(CheckBox, DisablingCancelsAPress) {
    ui_kit::CheckBox box;
    QSignalSpy clicked(&box, &ui_kit::CheckBox::clicked);
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    box.setEnabled(false);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_disabled.svg");
    box.setEnabled(true);
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(clicked.count(), 0);
}

// Out-of-range values are raised to the nearest allowed one: 0 for the spacing, 1 for each side of
// the icon.
TEST(CheckBox, SizesAndLimits) {
    ui_kit::CheckBox box;
    EXPECT_EQ(box.sizeHint(), QSize(16, 16));  // no text: the icon alone
    box.setTextSpacing(-5);
    EXPECT_EQ(box.textSpacing(), 0);
    box.setIconSize(QSize(0, 0));
    EXPECT_EQ(box.iconSize(), QSize(1, 1));
    // One valid and one negative side in each of the next two cases show that width and height are
    // limited separately.
    box.setIconSize(QSize(5, -2));
    EXPECT_EQ(box.iconSize(), QSize(5, 1));
    box.setIconSize(QSize(-2, 7));
    EXPECT_EQ(box.iconSize(), QSize(1, 7));
    // Puts back a known icon width, so the last check can start from 16 + 6 = 22.
    box.setIconSize(QSize(16, 16));
    box.setTextSpacing(6);
    box.setText("Text");
    // The label's width depends on the font in use, so only a lower bound is checked.
    EXPECT_GT(box.sizeHint().width(), 16 + 6);
}

// What the check box paints in each state, driven with the real pointer:
// the box's fill (clear of the tick) and, unchecked, its edge from the
// state's image, and the text in the colour given for the state.
TEST(CheckBox, PaintsEachStateInItsColours) {
    using namespace client::theme;
    // How far the pointer goes in a row. Each step includes the one before: pressing needs a
    // hover, and kDisablePressed disables the box with the button still down.
    enum class Drive { kAway, kHover, kPress, kDisablePressed };
    // Sample points counted from the icon's top left corner: (3, 12) is inside the box at the
    // lower left, (0, 8) is on its left side halfway down.
    const QPoint fill(3, 12), edge(0, 8);
    // The text colours here are the four given to the box in the loop, so a row fails if a state
    // picks another state's colour.
    const struct {
        bool checked;
        Drive drive;
        const char* state;
        ThemeColorToken fill;
        ThemeColorToken edge;  // kFillTransparent: no edge of its own
        ThemeColorToken text;
    } rows[] = {
        {false, Drive::kAway, "unchecked, normal", kFillSolidWhite, kBorderBlackAlpha114, kTextRed201},
        {false, Drive::kHover, "unchecked, hovered", kFillSolidWhite, kBorderBrand, kTextBrand},
        {false, Drive::kPress, "unchecked, pressed", kFillPanelBackground, kBorderBrandPressed, kTextBrandPressed},
        {false, Drive::kDisablePressed, "unchecked, disabled while pressed", kBorderGray245, kFillTransparent,
         kTextBlackAlpha115},
        {true, Drive::kAway, "checked, normal", kFillBrand, kFillTransparent, kTextRed201},
        {true, Drive::kHover, "checked, hovered", kFillBrandHover, kFillTransparent, kTextBrand},
        {true, Drive::kPress, "checked, pressed", kBorderBrandPressed, kFillTransparent, kTextBrandPressed},
        {true, Drive::kDisablePressed, "checked, disabled while pressed", kFillGray182, kFillTransparent,
         kTextBlackAlpha115},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        // Parks the pointer far from the window, so a box in the kAway rows is not hovered by
        // where the row before left it.
        kit_test::movePointer(QPoint(1900, 1060));
        // A new window for each row, so no hover, press or checked state carries over.
        QWidget window;
        ui_kit::CheckBox* box = rememberMeBoxIn(window);
        // None of them the box's own colours: each must take.
        box->setTextColor(kTextRed201);
        box->setHoverTextColor(kTextBrand);
        box->setPressedTextColor(kTextBrandPressed);
        box->setDisabledTextColor(kTextBlackAlpha115);
        box->setChecked(row.checked);
        ASSERT_TRUE(showAroundBox(window, box));
        // The hover has to be seen before the press, since the button is pressed wherever the
        // pointer then is.
        if (row.drive != Drive::kAway) {
            ASSERT_TRUE(hover(box)) << "not hovered";
        }
        const bool press = row.drive == Drive::kPress || row.drive == Drive::kDisablePressed;
        if (press) {
            ASSERT_TRUE(kit_test::pressLeftButton());
            // A real press reaches the box through the event loop, so the test waits for the
            // pressed icon before it disables or grabs.
            ASSERT_TRUE(kit_test::waitUntil([&] { return box->currentIconPath().endsWith(QStringLiteral("_pressed.svg")); })) << "not pressed";
        }
        if (row.drive == Drive::kDisablePressed) box->setEnabled(false);
        // Grabbed while the button is still down, because the release would end the pressed look.
        const QImage painted = box->grab().toImage();
        if (press) {
            // The real button is let go so that the next row does not start with it held.
            ASSERT_TRUE(kit_test::releaseLeftButton());
        }
        // The icon is centred vertically in the box: in a box 24 high it would start at y = (24 -
        // 16) / 2 = 4.
        const QRect iconArea(0, (box->height() - 16) / 2, 16, 16);
        EXPECT_TRUE(kit_test::paintedAs(painted, iconArea.topLeft() + fill, {row.fill})) << "box fill";
        if (row.edge != kFillTransparent) {
            EXPECT_TRUE(kit_test::paintedAs(painted, iconArea.topLeft() + edge, {row.edge})) << "box edge";
        }
        const auto* label = box->findChild<ui_kit::SingleLineOpticallyAlignedLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(kit_test::paintedAs(painted, kit_test::inkPoint(painted, label->geometry()), {row.text}))
            << "text";
        EXPECT_EQ(row.checked, box->isChecked()) << "a press alone changes nothing";
    }
}

// One colour set for every pointer state: hovered and pressed text shows
// the normal colour, disabled text the disabled one, whichever of the
// colours the box held before already matched.
TEST(CheckBox, OneTextColourForEveryPointerState) {
    using namespace client::theme;
    // Each row leaves a different part of the set already matching. In the first, normal and
    // disabled both match and only hover and pressed differ, so a check of those two alone would
    // wrongly skip the call.
    const struct {
        const char* held;
        ThemeColorToken text, hover, pressed, disabled;  // before the set
        ThemeColorToken normal, disabledGiven;           // the set given
    } rows[] = {
        {"the normal colour already the one given", kTextRed201, kTextBrand, kTextBlackAlpha153, kTextBlackAlpha89,
         kTextRed201, kTextBlackAlpha89},
        {"only the normal colour differs", kTextRed201, kTextBrand, kTextBrand, kTextBlackAlpha89, kTextBrand,
         kTextBlackAlpha89},
        {"only the disabled colour differs", kTextRed201, kTextRed201, kTextRed201, kTextBlackAlpha89, kTextRed201,
         kTextBlackAlpha115},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.held);
        kit_test::movePointer(QPoint(1900, 1060));
        QWidget window;
        ui_kit::CheckBox* box = rememberMeBoxIn(window);
        box->setTextColor(row.text);
        box->setHoverTextColor(row.hover);
        box->setPressedTextColor(row.pressed);
        box->setDisabledTextColor(row.disabled);
        // Called after the four single setters, so it has to replace what they stored for hover
        // and pressed.
        box->setTextColors(row.normal, row.disabledGiven);
        ASSERT_TRUE(showAroundBox(window, box));
        const auto* label = box->findChild<ui_kit::SingleLineOpticallyAlignedLabel*>();
        ASSERT_NE(label, nullptr);
        // Grabs the box afresh on each call, since the pointer state changes between the checks.
        const auto textShows = [&](ThemeColorToken token) {
            const QImage painted = box->grab().toImage();
            return kit_test::paintedAs(painted, kit_test::inkPoint(painted, label->geometry()), {token});
        };
        EXPECT_TRUE(textShows(row.normal)) << "normal";
        ASSERT_TRUE(hover(box));
        EXPECT_TRUE(textShows(row.normal)) << "hovered";
        ASSERT_TRUE(kit_test::pressLeftButton());
        ASSERT_TRUE(
            kit_test::waitUntil([&] { return box->currentIconPath().endsWith(QStringLiteral("_pressed.svg")); }));
        EXPECT_TRUE(textShows(row.normal)) << "pressed";
        // This release may also toggle the box, which does not matter here: the text colour does
        // not depend on the checked flag.
        ASSERT_TRUE(kit_test::releaseLeftButton());
        box->setEnabled(false);
        EXPECT_TRUE(textShows(row.disabledGiven)) << "disabled";
    }
}

// Each text setting reaches the label the box shows, and the box lays the
// label out after the icon at the spacing given, or shows the icon alone.
TEST(CheckBox, EachTextSettingShowsOnTheLabel) {
    using namespace client::theme;
    // The size and weight expected below, 24 and 700, are the ones the helper gives the box.
    QWidget window;
    ui_kit::CheckBox* box = rememberMeBoxIn(window);
    box->setFontFamily(kMonospace);
    box->setTextSpacing(10);
    // Icon width 20 and spacing 10 put the label at x = 30. The 18 is the whole height of the
    // hint, although the text is 24 px.
    box->setIconSize(QSize(20, 18));
    ASSERT_TRUE(showAroundBox(window, box));
    const auto* label = box->findChild<ui_kit::SingleLineOpticallyAlignedLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textPixelSize(), 24);
    EXPECT_EQ(label->fontWeight(), 700);
    EXPECT_EQ(label->fontFamily(), kMonospace);
    EXPECT_EQ(box->sizeHint(), QSize(20 + 10 + label->sizeHint().width(), 18));
    // Qt lays widgets out again when it handles events, not inside the setter, so the position is
    // waited for.
    EXPECT_TRUE(kit_test::waitUntil([&] { return label->x() == 30; })) << "label at " << label->x();

    // Changed with the window already shown: the label has to move to 20 + 6 = 26 without another
    // resize.
    box->setTextSpacing(6);
    EXPECT_EQ(box->sizeHint().width(), 20 + 6 + label->sizeHint().width());
    EXPECT_TRUE(kit_test::waitUntil([&] { return label->x() == 26; })) << "label at " << label->x();

    // Without text the spacing no longer counts either, so the hint falls back to the icon's 20 by
    // 18.
    box->setTextVisible(false);
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(box->sizeHint(), QSize(20, 18));
    box->setTextSpacing(8);  // taken while the text is hidden
    box->setTextVisible(true);
    EXPECT_TRUE(label->isVisible());
    // The 8 set while hidden counts from now on, which shows the setter stored it and did not drop
    // it.
    EXPECT_EQ(box->sizeHint().width(), 20 + 8 + label->sizeHint().width());
    // Gives the box the width of its new hint; the label then belongs at 20 + 8 = 28.
    box->resize(box->sizeHint());
    EXPECT_TRUE(kit_test::waitUntil([&] { return label->x() == 28; })) << "label at " << label->x();

    // The smallest size and weight are one; below them the box takes one.
    for (const auto& [asked, taken] : {std::pair{2, 2}, {1, 1}, {0, 1}, {-5, 1}}) {
        // The 2 comes first so that the step to 1 is a real change; 0 and -5 then have to leave
        // the label at 1.
        box->setTextPixelSize(asked);
        box->setFontWeight(asked);
        EXPECT_EQ(label->textPixelSize(), taken) << asked;
        EXPECT_EQ(label->fontWeight(), taken) << asked;
    }
}

// The look follows the pointer over and off the box: leaving ends a hover
// and a press alike, and a disabled box takes no hover it would show later.
TEST(CheckBox, LeavingEndsAHoverOrAPressAndADisabledBoxTakesNoHover) {
    // The box is never shown, so the events sent here alone decide its pointer state.
    ui_kit::CheckBox box;
    box.setText("Remember me");
    box.resize(box.sizeHint());
    // The handler looks only at the type of these events, so plain ones do, and each can be sent
    // more than once.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_hover.svg");
    QApplication::sendEvent(&box, &leave);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_default.svg") << "hover left";

    // Pressed without an Enter, so the Leave that follows has only the press to end.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_pressed.svg");
    QApplication::sendEvent(&box, &leave);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_default.svg") << "press left";

    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
    box.setEnabled(false);
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
    // Sent while disabled and so not recorded. Had it been, enabling the box would bring up the
    // hover icon instead of the default one.
    QApplication::sendEvent(&box, &enter);
    box.setEnabled(true);
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_default.svg") << "hover taken while disabled";
}

}  // namespace
