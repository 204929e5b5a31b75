#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalSpy>

#include <cstdlib>
#include <functional>

namespace {

TEST(IconTextButton, StateDrivesTheSheetsAndTheClick) {
    ui_kit::IconTextButton button;
    button.setup(0, "device/alldevice/lineedit_close", "Refresh");
    EXPECT_EQ(button.property("buttonState").toString(), "normal");
    EXPECT_TRUE(button.styleSheet().startsWith("QWidget[iconTextButton=\"true\"]{background-color:rgba(0, 0, 0, 0);"));
    EXPECT_TRUE(button.styleSheet().contains("[buttonState=\"hover\"]{background-color:rgba(0, 0, 0, 15);"));
    EXPECT_EQ(button.layout()->contentsMargins(), QMargins(2, 2, 8, 2));
    EXPECT_LT(button.icon()->x(), button.label()->x());

    QSignalSpy clicked(&button, &ui_kit::IconTextButton::sigButtonClicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.property("buttonState").toString(), "clicked");
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(button.property("buttonState").toString(), "clicked");
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.property("buttonState").toString(), "hover");

    button.setButtonEnabled(false);
    EXPECT_TRUE(button.label()->styleSheet().contains("color:rgba(0, 0, 0, 89);"));
    EXPECT_EQ(button.icon()->currentImage(), ":/device/alldevice/lineedit_close_disabled.svg");
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.property("buttonState").toString(), "disabled");
}

// The four types have looks of their own; any other type looks as the
// first.
TEST(IconTextButton, TypesPastTheFourLookAsTheFirst) {
    const auto sheetOf = [](int type) {
        ui_kit::IconTextButton button;
        button.setup(type, "device/alldevice/lineedit_close", "Refresh");
        return button.styleSheet() + button.label()->styleSheet();
    };
    const QString first = sheetOf(0);
    QStringList own{first};
    for (int type = 1; type <= 3; ++type) {
        EXPECT_FALSE(own.contains(sheetOf(type))) << type;
        own << sheetOf(type);
    }
    EXPECT_TRUE(own[3].contains("border-bottom:1px solid")) << "the last type's bottom line";
    EXPECT_EQ(sheetOf(4), first);
    EXPECT_EQ(sheetOf(-1), first);
}

// A new icon shows at once in the state the button is in; a new text
// resizes the button only when it resizes itself. Before its setup the
// button takes either without anything to show them.
TEST(IconTextButton, NewIconAndTextShowInTheCurrentState) {
    ui_kit::IconTextButton button;
    button.setText("early");
    button.setSvgName("device/alldevice/lineedit_bk");
    EXPECT_EQ(button.text(), QString());
    button.setup(0, "device/alldevice/lineedit_close", "Refresh");
    button.setButtonEnabled(false);
    button.setSvgName("device/alldevice/lineedit_bk");
    EXPECT_EQ(button.icon()->currentImage(), ":/device/alldevice/lineedit_bk_disabled.svg");

    const int fixedWidth = button.width();
    button.setText("Refresh every device now");
    EXPECT_EQ(button.text(), "Refresh every device now");
    EXPECT_EQ(button.width(), fixedWidth) << "a button that does not resize itself keeps its width";
    button.setAutoResize(true);
    button.setText("Refresh every device in the list now");
    EXPECT_GT(button.width(), fixedWidth + 40);
}

// Where each layout puts its icon and its text: the margins, which comes
// first and the gap between them, the label's fixed size, and the centred
// layouts' content in the middle of a wider button.
TEST(IconTextButton, EachLayoutPlacesItsIconAndText) {
    const struct {
        int type;
        QMargins margins;
        bool textFirst;
        int gap;
        QSize label;  // empty: the text's own size
        bool centred;
    } rows[] = {
        {0, QMargins(2, 2, 8, 2), false, 0, QSize(), false},
        {1, QMargins(8, 2, 2, 2), true, 0, QSize(), false},
        {2, QMargins(0, 6, 0, 6), false, 2, QSize(-1, 20), true},
        {3, QMargins(8, 2, 4, 2), true, 2, QSize(24, 16), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        auto* button = new ui_kit::IconTextButton(&window);
        button->setup(row.type, QStringLiteral("device/alldevice/lineedit_close"), QStringLiteral("Refresh"));
        button->move(20, 20);
        if (row.centred) button->resize(160, 32);
        window.resize(button->width() + 40, button->height() + 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(button->layout()->contentsMargins(), row.margins);
        const QRect icon = button->icon()->geometry();
        const QRect label = button->label()->geometry();
        const QRect first = row.textFirst ? label : icon;
        const QRect second = row.textFirst ? icon : label;
        EXPECT_EQ(second.left() - first.right() - 1, row.gap) << "gap between icon and text";
        if (row.label.height() > 0) {
            EXPECT_EQ(label.height(), row.label.height());
        }
        if (row.label.width() > 0) {
            EXPECT_EQ(label.width(), row.label.width());
        }
        if (row.centred) {
            const int left = first.left() - row.margins.left();
            const int right = button->width() - row.margins.right() - second.right() - 1;
            EXPECT_LE(std::abs(left - right), 1) << "content at " << left << " from the left, " << right
                                                 << " from the right";
            EXPECT_GT(left, 20);
        } else {
            EXPECT_EQ(first.left(), row.margins.left()) << "content at the left";
        }
    }
}

TEST(MenuEntryButton, ChecksOpensAndSwallowsTheClosingClick) {
    ui_kit::MenuEntryButton::setBlockMsForTesting(50);
    ui_kit::MenuEntryButton button;
    button.setText("");
    EXPECT_EQ(button.size(), QSize(30, 30));
    button.setText("Display");
    QFont font(ui_kit::defaultFontFamily());
    font.setPixelSize(12);
    EXPECT_EQ(button.size(), QSize(QFontMetrics(font).horizontalAdvance("Display") + 36, 30));
    EXPECT_EQ(button.font().pixelSize(), 12);
    QSignalSpy opened(&button, &ui_kit::MenuEntryButton::btnClicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));  // unchecks: no signal
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.count(), 2);
    button.releaseAfterMenu();
    EXPECT_FALSE(button.isChecked());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));  // the click that closed the menu
    EXPECT_FALSE(button.isChecked());
    EXPECT_FALSE(button.isDown());  // its press is swallowed too: the button is not left held
    EXPECT_EQ(opened.count(), 2);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !button.isBlocked(); }));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.count(), 3);
    // Pressed while its menu was open and let go once the menu closed: the
    // release opens nothing.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    button.releaseAfterMenu();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(opened.count(), 3);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !button.isBlocked(); }));
    ui_kit::MenuEntryButton::setBlockMsForTesting(100);
}

// Each layout of the icon-and-text button under the real pointer: the fill
// at its right end, the border beside it where the layout has one, the
// bottom border, and the text's ink, in the colours of the state (the
// light-on-dark layout on a dark window), as the screen shows them.
// Disabled stays disabled when the pointer comes back.
TEST(IconTextButton, EachLayoutPaintsItsStatesInItsColours) {
    using namespace client::theme;
    enum class Drive { kAway, kHover, kPress, kDisableHovered };
    const QColor dark(40, 40, 40);
    const struct {
        int type;
        Drive drive;
        const char* state;
        ThemeColorToken fill, border, bottom, text;  // kFillTransparent border, bottom: none to check
    } rows[] = {
        {0, Drive::kAway, "icon-text, normal", kFillTransparent, kFillTransparent, kFillTransparent,
         kTextBlackAlpha230},
        {0, Drive::kHover, "icon-text, hovered", kFillBlackAlpha15, kFillTransparent, kFillTransparent,
         kTextBlackAlpha230},
        {0, Drive::kPress, "icon-text, pressed", kFillBlackAlpha7, kFillTransparent, kFillTransparent,
         kTextBlackAlpha115},
        {0, Drive::kDisableHovered, "icon-text, disabled", kFillLightGrayAlpha153, kFillTransparent,
         kFillTransparent, kTextBlackAlpha89},
        {1, Drive::kHover, "text-icon, hovered", kFillBlackAlpha15, kFillTransparent, kFillTransparent,
         kTextBlackAlpha153},
        {1, Drive::kPress, "text-icon, pressed", kFillBlackAlpha7, kFillTransparent, kFillTransparent,
         kTextBlackAlpha102},
        {2, Drive::kAway, "large centred, normal", kFillWhiteAlpha0, kBorderWhiteAlpha179, kFillTransparent,
         kTextInversePrimary},
        {2, Drive::kHover, "large centred, hovered", kFillWhiteAlpha26, kBorderLightGrayAlpha204, kFillTransparent,
         kTextInversePrimary},
        {2, Drive::kPress, "large centred, pressed", kFillWhiteAlpha26, kBorderLightGrayAlpha153, kFillTransparent,
         kTextWhiteAlpha179},
        {3, Drive::kHover, "small centred, hovered", kFillWhiteAlpha245, kBorderBlackAlpha15, kBorderBlackAlpha41,
         kTextBlackAlpha230},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        const QColor beneath = row.type == 2 ? dark : QColor(Qt::white);
        kit_test::movePointer(QPoint(1900, 1060));
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        kit_test::whiteBeneath(window, beneath);
        auto* button = new ui_kit::IconTextButton(&window);
        button->setup(row.type, QStringLiteral("device/alldevice/lineedit_close"), QStringLiteral("Refresh"));
        button->move(20, 20);
        if (row.type == 2) button->resize(120, 32);
        window.resize(button->width() + 40, button->height() + 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint middle(button->width() / 2, button->height() / 2);
        const auto hover = [&] {
            return kit_test::waitUntil([&] {
                kit_test::movePointer(button->mapToGlobal(middle));
                return button->state() == 1;
            });
        };
        if (row.drive != Drive::kAway) {
            ASSERT_TRUE(hover()) << "not hovered";
        }
        if (row.drive == Drive::kPress) {
            ASSERT_TRUE(kit_test::pressLeftButton());
            ASSERT_TRUE(kit_test::waitUntil([&] { return button->state() == 2; })) << "not pressed";
        }
        if (row.drive == Drive::kDisableHovered) {
            button->setButtonEnabled(false);
            ASSERT_TRUE(kit_test::movePointer(QPoint(1900, 1060)));
            ASSERT_TRUE(kit_test::movePointer(button->mapToGlobal(middle)));
            ASSERT_TRUE(kit_test::waitUntil([&] { return button->underMouse(); }));
            EXPECT_EQ(button->state(), 3) << "the pointer's return enables nothing";
        }
        // What the screen shows: a grab of a widget with a styled background
        // lays that background over itself a second time.
        const int right = button->width() - 1;
        const QPoint fillPoint(right - 2, middle.y());
        const auto shown = [&] {
            return kit_test::screenImage(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
        };
        kit_test::waitUntil([&] { return kit_test::paintedAs(shown(), fillPoint, {row.fill}, 12, beneath); }, 2000);
        const QImage painted = shown();
        if (row.drive == Drive::kPress) {
            ASSERT_TRUE(kit_test::releaseLeftButton());
        }
        EXPECT_TRUE(kit_test::paintedAs(painted, fillPoint, {row.fill}, 12, beneath)) << "fill";
        if (row.border != kFillTransparent) {
            // The style's border only partly covers the fill beneath it.
            EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(right, middle.y()), {row.fill, row.border}, 20, beneath))
                << "border";
        }
        if (row.bottom != kFillTransparent) {
            EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(middle.x(), button->height() - 1), {row.fill, row.bottom},
                                            12, beneath))
                << "bottom border";
        }
        const QColor fill = kit_test::shownColour({row.fill}, beneath);
        const QPoint ink = kit_test::inkPoint(painted, button->label()->geometry(), fill);
        EXPECT_TRUE(kit_test::paintedAs(painted, ink, {row.fill, row.text}, 12, beneath)) << "text";
        EXPECT_EQ(button->label()->font().pixelSize(), row.type == 2 ? 14 : 12) << "the large button's text is larger";
    }
}

// The session tool bar's menu button under the real pointer: grey at rest,
// darker hovered, darkest pressed and while its menu is open (checked),
// back at rest once the menu has closed.
TEST(MenuEntryButton, PaintsRestHoverPressAndOpenInTheirColours) {
    using namespace client::theme;
    ui_kit::MenuEntryButton::setBlockMsForTesting(50);
    kit_test::movePointer(QPoint(1900, 1060));
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    kit_test::whiteBeneath(window);
    auto* button = new ui_kit::MenuEntryButton(QStringLiteral("Display"), &window);
    button->move(20, 20);
    window.resize(button->width() + 40, 70);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint middle(button->width() / 2, 15);
    const auto state = [&](int wanted) { return kit_test::waitUntil([&] { return button->visualState() == wanted; }); };
    const struct {
        const char* state;
        std::function<bool()> drive;
        ThemeColorToken fill;
    } steps[] = {
        {"at rest", [&] { return state(0); }, kFillCoolGray},
        {"hovered", [&] { return kit_test::movePointer(button->mapToGlobal(middle)) && state(1); }, kFillBlackAlpha51},
        {"pressed", [&] { return kit_test::pressLeftButton() && state(2); }, kFillBlackAlpha64},
        {"open, the pointer gone",
         [&] {
             return kit_test::releaseLeftButton() && kit_test::waitUntil([&] { return button->isChecked(); }) &&
                    kit_test::movePointer(QPoint(1900, 1060)) && state(0);
         },
         kFillBlackAlpha64},
        {"closed again",
         [&] {
             button->releaseAfterMenu();
             return !button->isChecked();
         },
         kFillCoolGray},
        {"opened and shut by clicks, the pointer still over it",
         [&] {
             return kit_test::waitUntil([&] { return !button->isBlocked(); }) &&
                    kit_test::movePointer(button->mapToGlobal(middle)) && state(1) && kit_test::pressLeftButton() &&
                    kit_test::releaseLeftButton() && kit_test::waitUntil([&] { return button->isChecked(); }) &&
                    // Away from the first press: the two make no double click.
                    kit_test::movePointer(button->mapToGlobal(middle + QPoint(12, 0))) &&
                    kit_test::pressLeftButton() && kit_test::releaseLeftButton() &&
                    kit_test::waitUntil([&] { return !button->isChecked(); }) && state(1);
         },
         kFillBlackAlpha51},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        ASSERT_TRUE(step.drive()) << "state " << button->visualState();
        const QImage painted = button->grab().toImage();
        EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(button->width() - 4, 15), {step.fill})) << "fill";
        const QColor fill = kit_test::shownColour({step.fill});
        const QPoint ink = kit_test::inkPoint(painted, QRect(30, 0, button->width() - 36, 30), fill);
        EXPECT_TRUE(kit_test::paintedAs(painted, ink, {step.fill, kTextDeepPrimary})) << "text";
    }
    ui_kit::MenuEntryButton::setBlockMsForTesting(100);
}

// A click may open a menu or a dialog whose event loop closes the button's
// window: the button must not go on handling the click once it is gone.
TEST(IconTextButton, AClickThatTakesTheButtonsWindowAwayGoesCleanly) {
    auto* window = new QWidget;
    auto* button = new ui_kit::IconTextButton(window);
    button->setup(0, "device/alldevice/lineedit_close", "Refresh");
    const QPointer<ui_kit::IconTextButton> alive(button);
    QObject::connect(button, &ui_kit::IconTextButton::sigButtonClicked, window, [window] { delete window; });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(alive.isNull());
}

}  // namespace
