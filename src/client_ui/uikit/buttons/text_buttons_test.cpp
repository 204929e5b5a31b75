/*
 * Checks the text buttons, the themed push button and the spin icon against literal sizes, colours
 * and style sheets, so a changed theme colour, template or layout number shows up here. Cases that
 * read pixels or visibility first show a window and wait until it is exposed. Where an animation
 * has to be seen moving, the case waits for the rotation to pass an angle instead of sleeping for
 * a fixed time.
 */
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

namespace {

// Goes from the size rules to real pixels: first the hint is compared with the font's metrics,
// then the button is grabbed and its fill read for two types.
TEST(TextPushButton, SizedFromItsTextAndPaintedInItsTypeColour) {
    QWidget window;
    auto* button = new ui_kit::TextPushButton(&window);
    button->setText("OK");
    // Zero stands for the default of 14, which the button already has, so nothing is rebuilt here.
    button->setTextPixelSize(0);
    EXPECT_EQ(button->textPixelSize(), 14);
    // The sheet's font reaches font() only through polishing; the metrics below would otherwise
    // belong to another font.
    button->ensurePolished();
    const QFontMetrics metrics(button->font());
    EXPECT_EQ(metrics.height(), QFontMetrics(button->font()).height());
    EXPECT_EQ(button->font().pixelSize(), 14);
    // The same 40 and 12 that sizeHint adds around the text; a change of padding there has to be
    // made here as well.
    EXPECT_EQ(button->sizeHint(), QSize(metrics.horizontalAdvance("OK") + 40, metrics.height() + 12));
    EXPECT_EQ(button->minimumSizeHint(), button->sizeHint());

    // No layout manages the button, so it takes its hinted size by hand.
    button->resize(button->sizeHint());
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = button->grab().toImage();
    // The hint leaves 40 pixels beside the centred text, about 20 on each side, so x = 4 at half
    // height hits plain fill, clear of the letters and of the rounded corners.
    EXPECT_EQ(image.pixelColor(4, button->height() / 2), QColor(58, 123, 252));  // kPrimary fill
    button->setButtonType(ui_kit::TextPushButton::kTertiary);
    EXPECT_EQ(button->grab().toImage().pixelColor(4, button->height() / 2), QColor(222, 234, 255));
    // A value past the four types (or before them) keeps the sheet it has.
    const QString tertiary = button->styleSheet();
    // 4 is the first number past the enum and -1 the last before it. Both must stop at the range
    // check in applyStyle, before the table is indexed.
    for (int type : {4, -1}) {
        button->setButtonType(static_cast<ui_kit::TextPushButton::ButtonType>(type));
        EXPECT_EQ(button->styleSheet(), tertiary) << type;
    }
    // The painted fill has to stay as well, not only the sheet's text.
    EXPECT_EQ(button->grab().toImage().pixelColor(4, button->height() / 2), QColor(222, 234, 255));
}

// Each named look has its own text size, corner radius and line height.
TEST(ThemedPushButton, EachNamedLookHasItsOwnSizes) {
    using Id = ui_kit::ThemedPushButton::ButtonStyleId;
    // Rows pair a look with the three numbers expected in its style; a line height of 0 means that
    // none is written.
    const struct {
        Id id;
        int fontSize, borderRadius, lineHeight;
    } looks[] = {
        {Id::kAboutLink, 14, 0, 0},     {Id::kSmallBlueOperation, 12, 4, 16}, {Id::kDragDropClose, 14, 4, 0},
        {Id::kDragDropOutline, 13, 6, 0}, {Id::kToastAction, 14, 3, 0},
    };
    for (const auto& look : looks) {
        // A new button for each row, so no value can be left over from the look before.
        ui_kit::ThemedPushButton button;
        button.setButtonStyleId(look.id);
        // The look's number is printed on failure, since the loop runs the same checks for all
        // rows.
        EXPECT_EQ(button.style().fontSize, look.fontSize) << static_cast<int>(look.id);
        EXPECT_EQ(button.style().borderRadius, look.borderRadius) << static_cast<int>(look.id);
        EXPECT_EQ(button.style().lineHeight, look.lineHeight) << static_cast<int>(look.id);
    }
}

// A custom look writes a line height of one pixel or more; none below.
TEST(ThemedPushButton, ACustomLineHeightIsWrittenFromOnePixel) {
    // The values sit around the limit: -1 and 0 must write nothing, 1 is the smallest that is
    // written, and 20 is an ordinary height.
    for (const int lineHeight : {-1, 0, 1, 20}) {
        ui_kit::ThemedPushButtonStyle look;
        look.lineHeight = lineHeight;
        look.normal.borderNone = true;  // an empty look writes no sheet at all
        ui_kit::ThemedPushButton button;
        button.setCustomStyle(look);
        // Looks for the exact number, so 20 must appear as "line-height:20px;".
        const bool written = button.styleSheet().contains(QStringLiteral("line-height:%1px;").arg(lineHeight));
        EXPECT_EQ(written, lineHeight >= 1) << lineHeight << ": " << button.styleSheet().toStdString();
        // The check above would also pass if a refused height were written as some other number;
        // this one demands that the property is absent altogether.
        EXPECT_EQ(button.styleSheet().contains(QStringLiteral("line-height")), lineHeight >= 1) << lineHeight;
    }
}

// Each look's whole sheet: its sizes, and per state the colours in the
// order text, background, border, bottom border, underline.
TEST(ThemedPushButton, EachLookWritesItsSheet) {
    using Id = ui_kit::ThemedPushButton::ButtonStyleId;
    // Sheets are compared as whole strings, so the order of properties, the spacing and the alpha
    // values all count. A hover or pressed rule may name fewer properties than the base rule: the
    // hover of kDragDropOutline has only a background, and its text colour and border come from
    // the base rule. A state that needs a different value has to write it out.
    const struct {
        Id id;
        const char* sheet;  // %1: the default font family
    } looks[] = {
        {Id::kAboutLink,
         "QPushButton{font-family:\"%1\";font-size:14px;font-weight:400;border-radius:0px;padding:0px 0px 0px 0px;"
         "color:rgba(58, 123, 252, 255);background-color:rgba(0, 0, 0, 0);border:none;}"
         "QPushButton:hover{color:rgba(11, 102, 221, 255);background-color:rgba(0, 0, 0, 0);border:none;"
         "text-decoration:underline;}"
         "QPushButton:pressed{color:rgba(23, 64, 176, 255);background-color:rgba(0, 0, 0, 0);border:none;"
         "text-decoration:underline;}"},
        {Id::kSmallBlueOperation,
         "QPushButton{font-family:\"%1\";font-size:12px;font-weight:400;border-radius:4px;padding:0px 0px 0px 0px;"
         "line-height:16px;color:rgba(11, 102, 221, 255);background-color:rgba(0, 0, 0, 0);border:none;}"
         "QPushButton:hover{color:rgba(11, 102, 221, 255);background-color:rgba(11, 102, 221, 51);border:none;}"
         "QPushButton:pressed{color:rgba(58, 123, 252, 204);background-color:rgba(11, 102, 221, 38);border:none;}"},
        {Id::kDragDropClose,
         "QPushButton{font-family:\"%1\";font-size:14px;font-weight:400;border-radius:4px;padding:0px 0px 0px 0px;"
         "background-color:rgba(0, 0, 0, 0);border:none;}"
         "QPushButton:hover{background-color:rgba(0, 0, 0, 13);border:none;}"
         "QPushButton:pressed{background-color:rgba(0, 0, 0, 33);border:none;}"},
        {Id::kDragDropOutline,
         "QPushButton{font-family:\"%1\";font-size:13px;font-weight:400;border-radius:6px;padding:0px 0px 0px 0px;"
         "color:rgba(0, 0, 0, 180);background-color:rgba(0, 0, 0, 0);border:1px solid rgba(0, 0, 0, 35);}"
         "QPushButton:hover{background-color:rgba(0, 0, 0, 23);}"
         "QPushButton:pressed{background-color:rgba(0, 0, 0, 33);}"},
        {Id::kUserGuideNext,
         "QPushButton{font-family:\"%1\";font-size:14px;font-weight:400;border-radius:4px;padding:0px 0px 0px 0px;"
         "color:rgba(0, 0, 0, 230);background-color:rgba(255, 255, 255, 245);border:1px solid rgba(0, 0, 0, 24);"
         "border-bottom:1px solid rgba(0, 0, 0, 77);}"
         "QPushButton:hover{color:rgba(0, 0, 0, 230);background-color:rgba(249, 249, 249, 204);"
         "border:1px solid rgba(0, 0, 0, 24);border-bottom:1px solid rgba(0, 0, 0, 77);}"
         "QPushButton:pressed{color:rgba(0, 0, 0, 154);background-color:rgba(249, 249, 249, 153);"
         "border:1px solid rgba(0, 0, 0, 15);}"
         "QPushButton:focus{outline:none;}"},
        {Id::kToastAction,
         "QPushButton{font-family:\"%1\";font-size:14px;font-weight:400;border-radius:3px;padding:0px 0px 0px 0px;"
         "color:rgba(58, 123, 252, 255);background-color:rgba(222, 234, 255, 255);border:none;}"
         "QPushButton:hover{background-color:rgba(181, 211, 255, 255);border:none;}"
         "QPushButton:pressed{background-color:rgba(140, 184, 255, 255);border:none;}"},
        {Id::kMessageBoxRefresh,
         "QPushButton{font-family:\"%1\";font-size:14px;font-weight:400;border-radius:3px;padding:0px 0px 0px 0px;"
         "color:rgba(0, 0, 0, 255);background-color:rgba(255, 255, 255, 255);"
         "border:1px solid rgba(204, 204, 204, 255);}"
         "QPushButton:hover{background-color:rgba(228, 237, 249, 255);}"
         "QPushButton:pressed{background-color:rgba(207, 226, 245, 255);}"},
        {Id::kDelayReasonOk,
         "QPushButton{font-family:\"%1\";font-size:14px;font-weight:400;border-radius:4px;padding:0px 0px 0px 0px;"
         "color:rgba(0, 0, 0, 230);background-color:rgba(253, 253, 253, 255);"
         "border:1px solid rgba(187, 187, 187, 255);}"
         "QPushButton:hover{color:rgba(0, 0, 0, 255);background-color:rgba(228, 237, 249, 255);"
         "border:1px solid rgba(45, 105, 184, 255);}"
         "QPushButton:pressed{color:rgba(0, 0, 0, 255);background-color:rgba(207, 226, 245, 255);"
         "border:1px solid rgba(34, 83, 148, 255);}"
         "QPushButton:focus{outline:none;}"},
        {Id::kUpgradeSecondaryBlue,
         "QPushButton{font-family:\"%1\";font-size:13px;font-weight:400;border-radius:4px;padding:0px 0px 0px 0px;"
         "color:rgba(58, 123, 252, 255);background-color:rgba(222, 234, 255, 255);border:none;}"
         "QPushButton:hover{background-color:rgba(181, 211, 255, 255);border:none;}"
         "QPushButton:pressed{background-color:rgba(140, 184, 255, 255);border:none;}"},
    };
    for (const auto& look : looks) {
        ui_kit::ThemedPushButton button;
        button.setButtonStyleId(look.id);
        // The font family is filled in at run time because it is not fixed by the table; the rest
        // of the sheet is literal.
        EXPECT_EQ(button.styleSheet(), QString::fromLatin1(look.sheet).arg(ui_kit::defaultFontFamily()))
            << static_cast<int>(look.id);
    }
}

// One button is carried through the steps, so a later check also proves that the earlier settings
// were replaced and not added to.
TEST(TransparentTextButton, SheetFollowsTypeSizeAndUnderline) {
    ui_kit::TransparentTextButton button(nullptr);
    // A size below one pixel takes the default of 14.
    for (const auto& [asked, taken] : {std::pair{1, 1}, {0, 14}, {-2, 14}}) {
        // 1 is the smallest size taken as given. Asking for 0 next makes a real change from 1 to
        // 14, while -2 then finds 14 in place and leaves the sheet alone.
        button.setTextPixelSize(asked);
        EXPECT_EQ(button.textPixelSize(), taken) << asked;
        EXPECT_TRUE(button.styleSheet().contains(QStringLiteral("font-size: %1px").arg(taken))) << asked;
    }
    button.setButtonType(ui_kit::TransparentTextButton::kVerificationCode);
    EXPECT_TRUE(button.styleSheet().contains("color:rgba(58, 123, 252, 255)"));
    button.setUnderlineOnHover(true);
    // The underline rules have to be at the very end, where they override what the template says
    // for the same states.
    EXPECT_TRUE(button.styleSheet().endsWith(
        "QPushButton:hover{text-decoration: underline;}\nQPushButton:pressed{text-decoration: underline;}\n"));
    button.setUnderlineOnHover(false);
    // Searches for the bare word, so it fails both when the added rules linger and when this
    // type's template has an underline of its own.
    EXPECT_FALSE(button.styleSheet().contains("underline"));
}

// Each type takes its own sheet; a type past the table keeps the sheet the
// button has.
TEST(TransparentTextButton, EachTypeTakesItsSheetAndOthersChangeNothing) {
    // The expected sheets come from the same table the button reads. This proves that the right
    // entry is chosen and filled in, not what the entry says.
    const auto& sheets = ui_kit::StyleSheetFactory::instance().transparentTextButtonStyles();
    ui_kit::TransparentTextButton button(nullptr);
    // Reads the button's size rather than assuming 14, so the case holds if the default changes.
    const int pixels = button.textPixelSize();
    for (int type = 0; type < 3; ++type) {
        // Type 0 is the button's type from the start, so the setter returns early and the first
        // round compares the sheet built by the constructor. The later rounds go through a real
        // change.
        button.setButtonType(static_cast<ui_kit::TransparentTextButton::ButtonType>(type));
        EXPECT_EQ(button.styleSheet(), sheets[type].arg(pixels).arg(ui_kit::defaultFontFamily())) << type;
    }
    // The sheet of type 2, the last valid one.
    const QString last = button.styleSheet();
    for (int type : {3, -1}) {
        // 3 lies just past the enum and -1 just before it; neither may index the table.
        button.setButtonType(static_cast<ui_kit::TransparentTextButton::ButtonType>(type));
        EXPECT_EQ(button.styleSheet(), last) << type;
    }
}

// Follows one button through a click, loading, three type changes while loading, and back. The
// order matters: the click count and the spinner carry over from step to step.
TEST(LoadingButton, LoadingPageReplacesTheButton) {
    QWidget window;
    auto* button = new ui_kit::LoadingButton(&window);
    button->setText("Connect");
    // Fixes the size that the spinner position below is worked out from.
    button->resize(120, 32);
    // Listens to the outer signal, so the click on the inner button also proves that it is passed
    // on.
    QSignalSpy clicks(button, &ui_kit::LoadingButton::clicked);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button->button(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    button->setLoading(true);
    // The repeated call must return early; the next check would find two spinners if it created
    // another.
    button->setLoading(true);
    EXPECT_EQ(button->findChildren<ui_kit::SpinIconWidget*>().size(), 1);
    EXPECT_TRUE(button->spinner()->isRunning());
    EXPECT_FALSE(button->button()->isVisible());
    // (120 - 20) / 2 = 50 and (32 - 20) / 2 = 6.
    EXPECT_EQ(button->spinner()->geometry(), QRect(50, 6, 20, 20));
    EXPECT_EQ(button->spinner()->imageName(), "uikit/loading_button/loading_white");
    // Compared whole, so the object name in the selector is checked along with the colours.
    EXPECT_EQ(button->overlay()->styleSheet(),
              "QWidget#LoadingButtonOverlay{background-color:rgba(58, 123, 252, 166);"
              "border:1px solid rgba(255, 255, 255, 20);border-radius:4px;}");
    // Aims at the middle of the widget while the overlay is up; the count must stay at the one
    // click made before loading.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(60, 16));
    EXPECT_EQ(clicks.count(), 1);
    // The loading page looks like the pressed button.
    // (the pressed fill at alpha 166 over the window's background).
    const QColor background = window.palette().window().color();
    // Past the one pixel border and far left of the spinner, which begins at x = 50.
    const QColor seen = button->grab().toImage().pixelColor(4, 16);
    // Ordinary alpha blending of one channel. Over a white window the red would be (58 * 166 + 255
    // * 89) / 255 = 126.
    auto blend = [](int over, int under) { return (over * 166 + under * (255 - 166)) / 255; };
    // A margin of 2 absorbs the rounding in the blend and in the painting.
    EXPECT_NEAR(seen.red(), blend(58, background.red()), 2);
    EXPECT_NEAR(seen.green(), blend(123, background.green()), 2);
    EXPECT_NEAR(seen.blue(), blend(252, background.blue()), 2);

    // Changed while loading, so the spinner on show has to take the new image and the overlay the
    // new fill at once.
    button->setButtonType(ui_kit::LoadingButton::kSecondary);
    EXPECT_EQ(button->spinner()->imageName(), "uikit/loading_button/loading_gray");
    EXPECT_TRUE(button->overlay()->styleSheet().contains("rgba(218, 218, 218, 77)"));
    button->setButtonType(ui_kit::LoadingButton::kGhost);
    EXPECT_EQ(button->buttonType(), ui_kit::LoadingButton::kGhost);
    // Only the secondary type uses the gray image, so going on to ghost must bring the white one
    // back.
    EXPECT_EQ(button->spinner()->imageName(), "uikit/loading_button/loading_white");
    EXPECT_EQ(button->overlay()->styleSheet(),
              "QWidget#LoadingButtonOverlay{background-color:rgba(218, 218, 218, 51);"
              "border:1px solid rgba(249, 249, 249, 51);border-radius:4px;}");
    button->setButtonType(static_cast<ui_kit::LoadingButton::ButtonType>(7));  // no such type: the primary
    EXPECT_EQ(button->buttonType(), ui_kit::LoadingButton::kPrimary);
    // The inner button must get the mapped value too, not the 7.
    EXPECT_EQ(button->button()->buttonType(), ui_kit::TextPushButton::kPrimary);
    button->setLoading(false);
    // The spinner is stopped but kept, which is why it can still be asked here.
    EXPECT_FALSE(button->spinner()->isRunning());
    EXPECT_TRUE(button->button()->isVisible());
}

// Runs without showing the card: showModalLoading fixes the size and places the children itself,
// so the geometry can be read straight away.
TEST(LoadingButton, ModalCardCentresItsText) {
    ui_kit::LoadingButton button;
    button.showModalLoading("Loading");
    EXPECT_EQ(button.size(), QSize(80, 80));
    // (80 - 28) / 2 = 26 from the left, 15 from the top.
    EXPECT_EQ(button.spinner()->geometry(), QRect(26, 15, 28, 28));
    // (80 - 56) / 2 = 12 from the left; the top is the spinner's height plus 17, which makes 45.
    EXPECT_EQ(button.modalTextLabel()->geometry(), QRect(12, 28 + 17, 56, 22));
    EXPECT_EQ(button.modalTextLabel()->text(), "Loading");
}

// The modal loading card as its owner's work goes on: its text changes in
// place, it goes away when the work ends (the spinner stopped) and comes
// back, spinning, when more starts.
TEST(LoadingButton, ModalCardHidesAndComesBackWithItsWork) {
    QWidget window;
    window.resize(200, 120);
    auto* button = new ui_kit::LoadingButton(&window);
    // Called before the window is shown, so the overlay and its label become visible together with
    // it.
    button->showModalLoading("Loading");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asserted, since the hiding checked below would mean nothing if the overlay had not been
    // visible.
    ASSERT_TRUE(button->overlay()->isVisible());
    button->setModalText("Saving");
    EXPECT_EQ(button->modalTextLabel()->text(), "Saving");
    EXPECT_TRUE(button->modalTextLabel()->isVisible());

    // showModalLoading has already set the loading flag, so this counts as a change and is not
    // returned from early.
    button->setLoading(false);
    EXPECT_FALSE(button->overlay()->isVisible());
    EXPECT_FALSE(button->spinner()->isRunning());
    // The label is a child of the overlay and disappears with it.
    EXPECT_FALSE(button->modalTextLabel()->isVisible());

    button->setLoading(true);
    // The overlay stayed the current page while hidden, so this depends on setLoading showing it
    // explicitly.
    EXPECT_TRUE(button->overlay()->isVisible());
    EXPECT_TRUE(button->spinner()->isRunning());
    // Hiding must not reset the label to the first text.
    EXPECT_EQ(button->modalTextLabel()->text(), "Saving");
    // A running flag alone would not prove movement, so the angle itself has to pass 30.
    EXPECT_TRUE(kit_test::waitUntil([&] { return button->spinner()->rotation() > 30; })) << "the spinner turns";
}

// Takes the path rules first, then one widget through its image, its size and its animation.
TEST(SpinIconWidget, ImagePathsAndOneAnimation) {
    // A plain name gets ":/" in front and ".svg" behind, the latter unless it ends in a known
    // image suffix in small or capital letters: "s" becomes ":/s.svg", while pic.PNG keeps its
    // ending. The suffix .gif is not a known one, so spin.gif turns into spin.gif.svg. Names that
    // begin with ":/", a slash, a drive letter or a scheme come back unchanged, even without a
    // suffix, as "/tmp/spin" does.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"device/alldevice/spin_loading", ":/device/alldevice/spin_loading.svg"},
        {"upgrade/pic.PNG", ":/upgrade/pic.PNG"},
        {":/a/b.svg", ":/a/b.svg"},
        {"/tmp/x.png", "/tmp/x.png"},
        {"C:/x.png", "C:/x.png"},
        {"qrc://x", "qrc://x"},
        {"s", ":/s.svg"},
        {"uikit/spin.SVG", ":/uikit/spin.SVG"},
        {"uikit/spin.jpg", ":/uikit/spin.jpg"},
        {"uikit/spin.jpeg", ":/uikit/spin.jpeg"},
        {"uikit/spin.webp", ":/uikit/spin.webp"},
        {"uikit/spin.gif", ":/uikit/spin.gif.svg"},
        {"/tmp/spin", "/tmp/spin"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_kit::SpinIconWidget::resolveImagePath(c.name), c.path) << c.name;

    ui_kit::SpinIconWidget spinner(QSize(20, 20));
    // With false as the second argument the name ends in .png instead of .svg.
    spinner.setImage("upgrade/loading", false);
    EXPECT_EQ(spinner.imageName(), "upgrade/loading.png");
    spinner.setImageName("device/alldevice/spin_loading");
    EXPECT_FALSE(spinner.pixmap().isNull());
    // Pixmap sizes count device pixels: an icon of 20 x 20 is 30 x 30 at a ratio of 1.5.
    EXPECT_EQ(spinner.pixmap().size(), QSize(20, 20) * spinner.devicePixelRatioF());
    spinner.setIconSize(QSize(12, 12));
    // A new icon size must give a new pixmap at once, without the image being set again.
    EXPECT_EQ(spinner.pixmap().size(), QSize(12, 12) * spinner.devicePixelRatioF());

    // Stopping a spinner that was not started has to be harmless.
    spinner.setSpinning(false);
    spinner.setSpinning(true);
    spinner.setSpinning(true);
    // The animation is a child of the spinner, so counting children shows whether the repeated
    // start added a second one.
    EXPECT_EQ(spinner.findChildren<QPropertyAnimation*>().size(), 1);
    spinner.show();
    EXPECT_TRUE(kit_test::waitUntil([&] { return spinner.rotation() > 30; }));
    spinner.setSpinning(false);
    // Read right after the stop with no event loop in between, so the animation must be gone at
    // once; one merely marked for later deletion would still be found.
    EXPECT_TRUE(spinner.findChildren<QPropertyAnimation*>().isEmpty());
}

}  // namespace
