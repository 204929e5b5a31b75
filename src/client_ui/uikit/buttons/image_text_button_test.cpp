/*
 * Checks the button on four levels: the size arithmetic, the placing of icon and text, the choice
 * of icon image, and the colours that reach the pixels. Most tests drive an unshown button through
 * its setters or synthetic events and read the result at once, from getters or a grab. Those that
 * depend on a laid-out window or a real pointer show one and wait for the state they need before
 * measuring. Expected colours are compared through themeColor() or the kit's paint helpers, so the
 * tests name tokens rather than RGB values.
 */
#include "client_ui/uikit/buttons/image_text_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>

namespace {

using ui_kit::ImageTextButton;
using ui_kit::themeColor;
using namespace client::theme;

// Given without the leading ":/" and without an ending; the image names expected below show both
// being added, as in "_normal.svg" and "_disabled.svg".
constexpr char kStatePrefix[] = "device/alldevice/lineedit_close";
// A complete resource path, which the icon is expected to report back unchanged.
constexpr char kSinglePath[] = ":/device/alldevice/error_icon.svg";

// grab() renders the button even when it isn't shown. Each call paints afresh, so a check after a
// state change sees the new colours.
QColor pixelAt(ImageTextButton& button, int x, int y) { return button.grab().toImage().pixelColor(x, y); }

TEST(ImageTextButton, NewButtonShowsNothingAndMeasuresItsParts) {
    ImageTextButton button;
    EXPECT_TRUE(button.label()->isHidden());
    EXPECT_TRUE(button.icon()->isHidden());
    // Both parts are hidden and the default margins are zero, so nothing contributes to the size.
    EXPECT_EQ(button.sizeHint(), QSize(0, 0));

    // Four different margins make a mix-up of sides show in the sum: the icon alone gives 28 by
    // 30, without the 7 of spacing.
    button.setContentMargins({3, 4, 5, 6});
    button.setContentSpacing(7);
    button.setIconStateName(kStatePrefix);
    // The spacing counts only while both the icon and the text show.
    EXPECT_EQ(button.sizeHint(), QSize(3 + 20 + 5, 4 + 20 + 6));

    button.setText("Connect");
    // The text's size depends on the font in use, so it is measured instead of written down.
    const QSize text = button.label()->sizeHint();
    EXPECT_EQ(button.sizeHint(), QSize(3 + 20 + 7 + text.width() + 5, 4 + qMax(20, text.height()) + 6));
    EXPECT_EQ(button.minimumSizeHint(), button.sizeHint());

    button.setTextFixedSize({0, 20});  // one side missing: ignored
    EXPECT_EQ(button.sizeHint().width(), 3 + 20 + 7 + text.width() + 5);
    // Now the sums are exact: 3 + 20 + 7 + 50 + 5 = 85 wide, and 4 + 30 + 6 = 40 high, as the text
    // is taller than the icon.
    button.setTextFixedSize({50, 30});
    EXPECT_EQ(button.sizeHint(), QSize(3 + 20 + 7 + 50 + 5, 4 + 30 + 6));
    EXPECT_EQ(button.label()->size(), QSize(50, 30));
    button.setContentSpacing(0);  // icon and text touching
    EXPECT_EQ(button.sizeHint(), QSize(3 + 20 + 50 + 5, 4 + 30 + 6));
    button.setContentSpacing(7);

    // The fixed text size of 50 by 30 is still set here, but a hidden label adds neither its size
    // nor the spacing.
    button.setText("");
    EXPECT_TRUE(button.label()->isHidden());
    EXPECT_EQ(button.sizeHint(), QSize(3 + 20 + 5, 4 + 20 + 6));
}

// The icon at the left of the text or at its right, as asked.
TEST(ImageTextButton, IconStandsOnTheSideAsked) {
    QWidget window;
    // The window on the stack owns the button and deletes it at the end of the test.
    auto* button = new ImageTextButton(&window);
    button->setIconStateName(kStatePrefix);
    button->setText("Connect");
    button->setContentSpacing(6);
    // Exactly the hinted size, so the stretches on both sides have no spare width to hand out.
    button->resize(button->sizeHint());
    window.resize(200, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // right() is the last pixel inside a rectangle, hence the extra 1: an icon from x 0 with width
    // 20 has right() 19, and a label at x 26 gives 26 - 19 - 1 = 6.
    const auto gap = [&] { return button->label()->x() - button->icon()->geometry().right() - 1; };
    EXPECT_TRUE(kit_test::waitUntil([&] { return gap() == 6; })) << "icon left: gap " << gap();
    button->setIconPosition(ImageTextButton::IconPosition::kRight);
    const auto rightGap = [&] { return button->icon()->x() - button->label()->geometry().right() - 1; };
    EXPECT_TRUE(kit_test::waitUntil([&] { return rightGap() == 6; })) << "icon right: gap " << rightGap();
    // Going back again shows that rebuilding the layout repeatedly leaves no old items or spacing
    // behind.
    button->setIconPosition(ImageTextButton::IconPosition::kLeft);
    EXPECT_TRUE(kit_test::waitUntil([&] { return gap() == 6; })) << "icon left again: gap " << gap();
}

TEST(ImageTextButton, AutoResizeFollowsTheContent) {
    QWidget host;
    auto* button = new ImageTextButton(&host);
    button->setIconStateName(kStatePrefix);
    button->setAutoResize(true);
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Read straight after the setter, without an event loop: auto-resize acts at once, and with no
    // text and no margins only the icon box remains.
    EXPECT_EQ(button->size(), QSize(20, 20));
    button->setText("A longer caption");
    EXPECT_EQ(button->size(), button->sizeHint());
    // The comparison with sizeHint() alone would pass if both ignored the text; a width above 40
    // shows that it is counted beside the 20 of the icon.
    EXPECT_GT(button->width(), 40);
}

TEST(ImageTextButton, IconSourcesReplaceEachOther) {
    ImageTextButton button;
    button.setIconPath(kSinglePath);
    EXPECT_TRUE(button.iconVisible());
    EXPECT_FALSE(button.icon()->isHidden());
    EXPECT_EQ(button.icon()->currentImage(), kSinglePath);

    button.setIconStateName(kStatePrefix);
    EXPECT_TRUE(button.iconPath().isEmpty());
    EXPECT_EQ(button.icon()->paths().size(), 4);
    // No setter of the icon is called here, so the image can change only through the EnabledChange
    // event.
    button.setEnabled(false);
    EXPECT_EQ(button.icon()->currentImage(), ":/device/alldevice/lineedit_close_disabled.svg");

    // A single image has no disabled variant: the normal one stays.
    button.setIconPath(kSinglePath);
    EXPECT_TRUE(button.iconStateName().isEmpty());
    EXPECT_EQ(button.icon()->currentImage(), kSinglePath);

    // A checked button shows the clicked image, unchecked again the normal.
    button.setIconStateName(kStatePrefix);
    button.setEnabled(true);
    button.setCheckable(true);
    // Checking by call rather than by click covers the path through the toggled signal.
    button.setChecked(true);
    EXPECT_EQ(button.icon()->currentImage(), ":/device/alldevice/lineedit_close_clicked.svg");
    button.setChecked(false);
    EXPECT_EQ(button.icon()->currentImage(), ":/device/alldevice/lineedit_close_normal.svg");

    button.setIconStateName("");
    EXPECT_FALSE(button.iconVisible());
    EXPECT_TRUE(button.icon()->isHidden());
}

TEST(ImageTextButton, ButtonTypeAppliesItsRowOnlyWhenChanged) {
    ImageTextButton button;
    button.setText("Files");
    button.setIconStateName(kStatePrefix);
    button.resize(200, 24);
    // Differs from the default box, so the check for 20 by 20 below proves that the type resets
    // it.
    button.setIconSize({12, 14});
    // Set by name with a QVariant, which also exercises the property declaration and the enum's
    // registration.
    button.setProperty("buttonType", QVariant::fromValue(ImageTextButton::ButtonType::kRightIconText));
    EXPECT_EQ(button.buttonType(), ImageTextButton::ButtonType::kRightIconText);
    // Every prepared type draws its icon in the design's 20 by 20 box.
    EXPECT_EQ(button.iconSize(), QSize(20, 20));
    EXPECT_EQ(button.icon()->size(), QSize(20, 20));
    EXPECT_EQ(button.iconPosition(), ImageTextButton::IconPosition::kRight);
    EXPECT_EQ(button.layout()->contentsMargins(), QMargins(8, 2, 2, 2));
    EXPECT_TRUE(button.backgroundPainted());
    EXPECT_EQ(button.borderRadius(), 4);
    EXPECT_LT(button.label()->x(), button.icon()->x());

    // Two changes by hand that differ from the row. Setting the same type again must leave both in
    // place.
    button.setFontSize(20);
    button.setNormalFillColor(kFillBrand);
    button.setButtonType(ImageTextButton::ButtonType::kRightIconText);
    EXPECT_EQ(button.fontSize(), 20);
    EXPECT_EQ(button.normalFillColor(), kFillBrand);

    // A different type does overwrite them: the font size goes from 20 to 14, in the button and in
    // the label alike.
    button.setButtonType(ImageTextButton::ButtonType::kPrimary);
    EXPECT_EQ(button.contentSpacing(), 2);
    EXPECT_EQ(button.fontSize(), 14);
    EXPECT_EQ(button.label()->textPixelSize(), 14);
    EXPECT_EQ(button.label()->textColor(), kTextInversePrimary);
    EXPECT_EQ(button.checkedFillColor(), kFillBrandAlpha166);
    EXPECT_LT(button.icon()->x(), button.label()->x());

    // The unset type takes the built-in defaults, the same look as a newly made button.
    button.setButtonType(ImageTextButton::ButtonType::kUnset);
    EXPECT_FALSE(button.backgroundPainted());
    EXPECT_EQ(button.fontSize(), 12);
    EXPECT_EQ(button.contentMargins(), QMargins());
    EXPECT_EQ(button.contentSpacing(), 0);
    EXPECT_EQ(button.normalFillColor(), kFillTransparent);
    EXPECT_EQ(button.label()->textColor(), kTextBlackAlpha230);
    EXPECT_TRUE(button.iconVisible());  // kept by the reset
}

// Each prepared type, the last one included, takes the row of its own index.
TEST(ImageTextButton, EveryButtonTypeTakesItsOwnPreparedRow) {
    const auto& presets = ui_kit::StyleSheetFactory::instance().imageTextButtonPresets();
    // The expectations come from the table itself, so this checks the mapping from type to row,
    // not the design values; a row added later is included.
    for (int i = 0; i < int(presets.size()); ++i) {
        const ui_kit::ImageTextButtonPreset& row = presets[i];
        ImageTextButton button;
        button.setButtonType(static_cast<ImageTextButton::ButtonType>(i));
        const auto side =
            row.iconOnRight ? ImageTextButton::IconPosition::kRight : ImageTextButton::IconPosition::kLeft;
        EXPECT_EQ(button.iconPosition(), side) << "type " << i;
        EXPECT_EQ(button.contentMargins(), row.margins) << "type " << i;
        EXPECT_EQ(button.contentSpacing(), row.spacing) << "type " << i;
        EXPECT_EQ(button.fontSize(), row.fontSize) << "type " << i;
        // One colour from the first state and one from the last stand for the whole row.
        EXPECT_EQ(button.normalFillColor(), row.states[0].fill) << "type " << i;
        EXPECT_EQ(button.disabledTextColor(), row.states[4].text) << "type " << i;
    }
    ImageTextButton last;
    // Literal values for the last type. A bounds check off by one would send it to row 0, whose
    // icon is on the left.
    last.setButtonType(ImageTextButton::ButtonType::kRightIconTextSecondary);
    EXPECT_EQ(last.iconPosition(), ImageTextButton::IconPosition::kRight);
    EXPECT_EQ(last.contentMargins(), QMargins(20, 6, 16, 6));
}

// Each state gets its own opaque fill so that a grab shows which one paints.
void giveStatesDistinctFills(ImageTextButton& button) {
    // Needed first, since paintEvent() returns without drawing while this is off.
    button.setBackgroundPainted(true);
    button.setNormalFillColor(kFillSolidWhite);
    button.setHoverFillColor(kFillBrand);
    button.setPressedFillColor(kBorderGray204);
    button.setCheckedFillColor(kBorderGray187);
    button.setDisabledFillColor(kBorderGray201);
}

TEST(ImageTextButton, StateSelectsTheColourGroup) {
    ImageTextButton button;
    giveStatesDistinctFills(button);
    button.setText("Go");
    button.resize(92, 36);
    const QPoint inside(45, 10);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kFillSolidWhite));

    // Sent straight to the button by QTest, so no window has to be shown.
    QTest::mousePress(&button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(button.interactionState(), 2);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kBorderGray204));
    // Only the fills were replaced, so the text still uses the default tokens, which are dimmer
    // when pressed.
    EXPECT_EQ(button.label()->textColor(), kTextBlackAlpha115);
    // x 300 lies beyond the width of 92, so the release leads to normal instead of hover.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_EQ(button.interactionState(), 0);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kFillSolidWhite));
    EXPECT_EQ(button.label()->textColor(), kTextBlackAlpha230);

    QTest::mousePress(&button, Qt::LeftButton, {}, inside);
    // A release inside leaves the pointer over the button, which therefore shows the hover fill.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kFillBrand));
    // Sent by hand, because the synthetic release doesn't move the pointer away from the button.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.interactionState(), 0);

    // Being checkable must not be enough for the checked colours; isChecked() has to be true as
    // well.
    button.setCheckable(true);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kFillSolidWhite)) << "checkable, not checked";
    button.setChecked(true);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kBorderGray187));
    EXPECT_EQ(button.label()->textColor(), kTextBlackAlpha115);
    button.setEnabled(false);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kBorderGray201));
    EXPECT_EQ(button.label()->disabledTextColor(), kTextBlackAlpha89);
    QTest::mousePress(&button, Qt::LeftButton, {}, inside);  // ignored while disabled
    EXPECT_EQ(button.interactionState(), 0);
    // Disabling doesn't undo the check, so the checked fill comes back, not the normal one.
    button.setEnabled(true);
    EXPECT_EQ(pixelAt(button, 45, 10), themeColor(kBorderGray187));
}

TEST(ImageTextButton, PaintsBorderAndBottomBorderWhereAsked) {
    ImageTextButton button;
    button.resize(92, 36);
    // Everything is set up except backgroundPainted, so the check below shows that this switch
    // alone holds the painting back.
    button.setNormalFillColor(kFillSolidWhite);
    button.setNormalBorderColor(kBorderGray204);
    button.setNormalBottomBorderColor(kFillBrand);
    button.setBorderRadius(4);
    button.setBottomBorderWidth(1);
    // Without backgroundPainted the button paints nothing of its own.
    EXPECT_NE(pixelAt(button, 45, 10), themeColor(kFillSolidWhite));

    button.setBackgroundPainted(true);
    button.setBottomBorderWidth(0);
    EXPECT_EQ(pixelAt(button, 45, 35), themeColor(kFillSolidWhite)) << "no bottom line at width 0";
    button.setBottomBorderWidth(1);
    const QImage plain = button.grab().toImage();
    // The bottom line runs at y 34.5 from x 4 to 87; its square caps reach
    // half a pixel further.
    EXPECT_EQ(plain.pixelColor(45, 34), themeColor(kFillBrand));
    // Columns 3 and 87 are left out on purpose: the caps cover just half of each, and antialiasing
    // blends them with the fill.
    EXPECT_EQ(plain.pixelColor(4, 34), themeColor(kFillBrand));
    EXPECT_EQ(plain.pixelColor(86, 34), themeColor(kFillBrand));
    EXPECT_EQ(plain.pixelColor(2, 34), themeColor(kFillSolidWhite));
    EXPECT_EQ(plain.pixelColor(88, 34), themeColor(kFillSolidWhite));
    EXPECT_EQ(plain.pixelColor(45, 33), themeColor(kFillSolidWhite));
    EXPECT_EQ(plain.pixelColor(45, 35), themeColor(kFillSolidWhite));
    EXPECT_EQ(plain.pixelColor(1, 18), themeColor(kFillSolidWhite));  // no border yet

    // The outline is inset by 1 and stroked 2 wide, so it fills columns 0 and 1 completely and
    // leaves column 2 to the fill.
    button.setBorderWidth(2);
    const QImage bordered = button.grab().toImage();
    EXPECT_EQ(bordered.pixelColor(0, 18), themeColor(kBorderGray204));
    EXPECT_EQ(bordered.pixelColor(1, 18), themeColor(kBorderGray204));
    EXPECT_EQ(bordered.pixelColor(2, 18), themeColor(kFillSolidWhite));
    // The middle of the top edge, well away from the rounded corners, where the colours would
    // blend.
    EXPECT_EQ(bordered.pixelColor(45, 0), themeColor(kBorderGray204));
}

// The prepared buttons as the pointer, a check and disabling change them:
// the fill beside the text, the border at the left edge laid over it, and
// the text's ink, each in the colours the type gives the state (checked
// shows the pressed colours, disabled outranks it).
TEST(ImageTextButton, PreparedTypesPaintEachStateInTheirColours) {
    using Type = ImageTextButton::ButtonType;
    // How far each row is driven. The last two build on another state, hover and press, to show
    // which of the two wins.
    enum class Drive { kAway, kHover, kPress, kCheckHovered, kDisablePressed };
    const struct {
        Type type;
        Drive drive;
        const char* state;
        ThemeColorToken fill, border, text;
    } rows[] = {
        {Type::kPrimary, Drive::kAway, "primary, normal", kFillBrand, kBorderWhiteAlpha20, kTextInversePrimary},
        {Type::kPrimary, Drive::kHover, "primary, hovered", kFillBrandAlpha204, kBorderWhiteAlpha20,
         kTextInversePrimary},
        {Type::kPrimary, Drive::kPress, "primary, pressed", kFillBrandAlpha166, kBorderWhiteAlpha20,
         kTextWhiteAlpha230},
        {Type::kPrimary, Drive::kCheckHovered, "primary, checked under the pointer", kFillBrandAlpha166,
         kBorderWhiteAlpha20, kTextWhiteAlpha230},
        {Type::kPrimary, Drive::kDisablePressed, "primary, disabled while pressed", kFillGray170Alpha179,
         kBorderTransparent, kTextWhiteAlpha179},
        {Type::kSecondary, Drive::kAway, "secondary, normal", kFillWhiteAlpha245, kBorderBlackAlpha20,
         kTextBlackAlpha230},
        {Type::kSecondary, Drive::kHover, "secondary, hovered", kFillGray218Alpha230, kBorderWhiteAlpha20,
         kTextBlackAlpha230},
        {Type::kSecondary, Drive::kPress, "secondary, pressed", kFillGray218Alpha77, kBorderWhiteAlpha20,
         kTextBlackAlpha115},
        {Type::kSecondary, Drive::kDisablePressed, "secondary, disabled while pressed", kFillGray218Alpha77,
         kBorderBlackAlpha15, kTextBlackAlpha89},
        {Type::kLeftIconText, Drive::kAway, "icon and text, normal", kFillTransparent, kBorderTransparent,
         kTextBlackAlpha230},
        {Type::kLeftIconText, Drive::kHover, "icon and text, hovered", kFillBlackAlpha20, kBorderTransparent,
         kTextBlackAlpha230},
        {Type::kLeftIconText, Drive::kPress, "icon and text, pressed", kFillBlackAlpha8, kBorderTransparent,
         kTextBlackAlpha115},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        // Parked before the window appears, so that the rows meant to stay normal don't start out
        // hovered.
        kit_test::movePointer(QPoint(1900, 1060));
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        kit_test::whiteBeneath(window);
        auto* button = new ImageTextButton(&window);
        button->setButtonType(row.type);
        // Set after the type, whose row would overwrite it, and before the resize, which needs the
        // final text size.
        button->setFontSize(24);
        button->setText(QStringLiteral("Connect"));
        button->move(20, 20);
        button->resize(button->sizeHint());
        // The extra 40 is the offset of 20 used in move(), repeated on the opposite side.
        window.resize(button->width() + 40, button->height() + 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint middle(button->width() / 2, button->height() / 2);
        if (row.drive != Drive::kAway) {
            ASSERT_TRUE(kit_test::waitUntil([&] {
                // The move is repeated on each attempt, so the wait doesn't depend on a single
                // pointer event arriving after the window is ready.
                kit_test::movePointer(button->mapToGlobal(middle));
                return button->interactionState() == 1;
            })) << "not hovered";
        }
        const bool press = row.drive == Drive::kPress || row.drive == Drive::kDisablePressed;
        if (press) {
            ASSERT_TRUE(kit_test::pressLeftButton());
            // The press travels through the event loop, so the state is awaited instead of being
            // read directly.
            ASSERT_TRUE(kit_test::waitUntil([&] { return button->interactionState() == 2; })) << "not pressed";
        }
        if (row.drive == Drive::kCheckHovered) {
            // The pointer still rests on the button, so interactionState() is 1 while the checked
            // colours have to show.
            button->setCheckable(true);
            button->setChecked(true);
        }
        // Disabled with the mouse button still held: the pressed state is recorded, yet the
        // disabled colours must be painted.
        if (row.drive == Drive::kDisablePressed) button->setEnabled(false);
        // Grabbed before the release below, which would otherwise end the pressed state; the
        // checks then work on this one image.
        const QImage painted = button->grab().toImage();
        if (press) {
            ASSERT_TRUE(kit_test::releaseLeftButton());
        }
        const int left = button->label()->geometry().left();
        // From 2 up, left / 2 is at least 1, which keeps the fill probe off column 0, where the
        // border is probed.
        ASSERT_GE(left, 2);
        EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(left / 2, middle.y()), {row.fill})) << "fill";
        EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(0, middle.y()), {row.fill, row.border})) << "border";
        // The position of the glyphs depends on the font, so a point on the text is searched for
        // within the label, given the fill's colour to tell it from.
        const QPoint ink =
            kit_test::inkPoint(painted, button->label()->geometry(), kit_test::shownColour({row.fill}));
        EXPECT_TRUE(kit_test::paintedAs(painted, ink, {row.fill, row.text})) << "text";
    }
}

}  // namespace
