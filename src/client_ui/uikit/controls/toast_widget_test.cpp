#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <string>

namespace {

using ui_kit::ToastType;
using ui_kit::ToastWidget;

TEST(ToastWidget, InfoLayout) {
    const QString text = "Copied";
    const int tw = ToastWidget::measureTextWidth(text, 16, 400);
    ToastWidget toast(ToastType::kInfo, text, "", {0, 0}, false, nullptr);
    EXPECT_EQ(toast.iconLabel()->geometry(), QRect(32, 34, 20, 20));
    EXPECT_EQ(toast.textLabel()->geometry(), QRect(60, 32, tw, 24));
    EXPECT_EQ(toast.size(), QSize(40 + tw + 20 + 40, 88));
    EXPECT_EQ(toast.actionButton(), nullptr);
    EXPECT_EQ(toast.closeButton(), nullptr);
    // A toast never takes the focus from the window the user types in.
    EXPECT_TRUE(toast.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(toast.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(toast.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// A toast inside its parent comes on top of its siblings as it shows,
// unless asked to stay where it is.
TEST(ToastWidget, ShowingRaisesItUnlessAskedNot) {
    QWidget parent;
    parent.resize(400, 300);
    ToastWidget toast(ToastType::kInfo, "Saved", "", {10, 10}, false, &parent);
    QWidget sibling(&parent);
    ASSERT_EQ(parent.children().last(), &sibling);
    toast.showToast(3, false);
    EXPECT_EQ(parent.children().last(), &sibling);
    toast.showToast(3);
    EXPECT_EQ(parent.children().last(), &toast);
}

TEST(ToastWidget, WithButtonAndWithoutButtonText) {
    const QString text = "Update ready";
    const int tw = ToastWidget::measureTextWidth(text, 16, 400);
    ToastWidget bare(ToastType::kWithBtn, text, "", {0, 0}, false, nullptr);
    EXPECT_EQ(bare.actionButton(), nullptr);
    ASSERT_NE(bare.closeButton(), nullptr);
    EXPECT_EQ(bare.width(), 20 + tw + 44 + 20 + 40);

    ToastWidget full(ToastType::kWithBtn, text, "Restart", {0, 0}, false, nullptr);
    ASSERT_NE(full.actionButton(), nullptr);
    const int bw = ToastWidget::measureTextWidth("Restart", 14, 400);
    EXPECT_EQ(full.actionButton()->geometry(), QRect(20 + 20 + tw + 20, 20 + 10, bw + 24, 28));
    EXPECT_EQ(full.width(), 20 + tw + bw + 44 + 44 + 20 + 40);
    EXPECT_TRUE(full.actionButton()->styleSheet().contains("background-color:rgba(222, 234, 255, 255)"));
}

TEST(ToastWidget, CentredOnItsParentWhereAsked) {
    QWidget parent;
    parent.resize(1000, 600);
    ToastWidget toast(ToastType::kNoIcon, "Hello", "", {-1, 80}, false, &parent);
    EXPECT_EQ(toast.pos(), QPoint(500 - toast.width() / 2, 80));
    EXPECT_EQ(toast.offset(), toast.pos());
}

TEST(ToastWidget, HidesAfterItsTimeAndRestartsOnShow) {
    ToastWidget::setMillisecondsPerSecondForTesting(20);
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ToastWidget toast(ToastType::kWarning, "Weak network", "", {-1, -1}, false, &parent);
    for (int seconds : {0, -5}) {
        toast.showToast(seconds);
        EXPECT_TRUE(toast.isVisible());
        EXPECT_EQ(toast.hideTimer()->interval(), 3 * 20);
        EXPECT_TRUE(kit_test::waitUntil([&] { return !toast.isVisible(); }));
    }
    toast.showToast(5);
    toast.showToast(2);
    EXPECT_EQ(toast.hideTimer()->interval(), 2 * 20);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !toast.isVisible(); }));
    ToastWidget::setMillisecondsPerSecondForTesting(1000);
}

TEST(ToastWidget, ActionClosesBeforeReporting) {
    QWidget parent;
    parent.resize(600, 300);
    parent.show();
    ToastWidget toast(ToastType::kWithBtn, "Update ready", "Restart", {0, 0}, false, &parent);
    toast.showToast(30);
    bool visibleWhenReported = true;
    QObject::connect(&toast, &ToastWidget::sendBtnClicked, [&] { visibleWhenReported = toast.isVisible(); });
    toast.actionButton()->click();
    EXPECT_FALSE(visibleWhenReported);
    EXPECT_FALSE(toast.hideTimer()->isActive());
}

TEST(ToastWidget, MaxWidthWrapsTheText) {
    ToastWidget toast(ToastType::kNoIcon, QString("A notice that is far too long for one line. ").repeated(4), "",
                      {0, 0}, false, nullptr);
    const int wide = toast.width();
    toast.setMaxWidth(300);
    EXPECT_LT(toast.width(), wide);
    EXPECT_LE(toast.width(), 300 + 40);
    EXPECT_GT(toast.height(), 88);
    EXPECT_EQ(toast.textLabel()->textFormat(), Qt::PlainText);
}

// Each kind shows its own icon, with the text beside it at the left, or no
// icon and the text centred; a kind changed later shows as the new one.
TEST(ToastWidget, EachKindShowsItsIconAndPlacesItsText) {
    const struct {
        ToastType kind;
        const char* icon;  // null: none
    } rows[] = {
        {ToastType::kInfo, ":/common/message_box/ic_toast_info.svg"},
        {ToastType::kWarning, ":/common/message_box/ic_toast_warning.svg"},
        {ToastType::kCritical, ":/common/message_box/ic_toast_critical.svg"},
        {ToastType::kNoIcon, nullptr},
    };
    for (const bool changedLater : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.icon ? row.icon : "no icon") + (changedLater ? ", changed later" : ""));
            const ToastType first = row.kind == ToastType::kInfo ? ToastType::kNoIcon : ToastType::kInfo;
            ToastWidget toast(changedLater ? first : row.kind, "Copied", "", {0, 0}, false, nullptr);
            if (changedLater) toast.setToastType(row.kind);
            EXPECT_EQ(toast.toastType(), row.kind);
            EXPECT_EQ(!toast.iconLabel()->isHidden(), row.icon != nullptr);
            const int tw = ToastWidget::measureTextWidth("Copied", 16, 400);
            if (row.icon != nullptr) {
                EXPECT_EQ(toast.iconLabel()->currentImage(), row.icon);
                EXPECT_EQ(toast.textLabel()->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
                EXPECT_EQ(toast.textLabel()->geometry(), QRect(60, 32, tw, 24));
            } else {
                EXPECT_EQ(toast.textLabel()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
                EXPECT_EQ(toast.textLabel()->geometry(), QRect(40, 32, tw, 24));
            }
        }
    }
    ToastWidget toast(ToastType::kInfo, "Update ready", "", {0, 0}, false, nullptr);
    toast.setToastType(ToastType::kWithBtn);
    ASSERT_NE(toast.closeButton(), nullptr);
    EXPECT_FALSE(toast.closeButton()->isHidden());
    toast.setToastType(ToastType::kNoIcon);
    EXPECT_TRUE(toast.closeButton()->isHidden());
}

// Where a toast stands: at its offset inside its parent, on the screen over
// the parent as a tool window, at the screen's corner with no parent to
// centre on; following its parent when told it moved.
TEST(ToastWidget, StandsAtItsOffsetAndFollowsItsParent) {
    ToastWidget alone(ToastType::kNoIcon, "Hello", "", {-1, 50}, false, nullptr);
    EXPECT_EQ(alone.pos(), QPoint(0, 50));
    ToastWidget cornered(ToastType::kNoIcon, "Hello", "", {70, -1}, false, nullptr);
    EXPECT_EQ(cornered.pos(), QPoint(70, 0));

    QWidget parent;
    parent.resize(600, 400);
    parent.move(100, 120);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    ToastWidget tool(ToastType::kNoIcon, "Hello", "", {30, 40}, true, &parent);
    EXPECT_TRUE(tool.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(tool.pos(), parent.mapToGlobal(QPoint(30, 40)));
    ToastWidget inside(ToastType::kNoIcon, "Hello", "", {30, 40}, false, &parent);
    EXPECT_FALSE(inside.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(inside.pos(), QPoint(30, 40));

    tool.onParentMoved();  // not shown: stays
    EXPECT_EQ(tool.pos(), parent.mapToGlobal(QPoint(30, 40)));
    tool.showToast(30);
    parent.move(300, 200);
    ASSERT_TRUE(kit_test::waitUntil([&] { return parent.mapToGlobal(QPoint(0, 0)) != QPoint(100, 120); }));
    tool.onParentMoved();
    EXPECT_EQ(tool.pos(), parent.mapToGlobal(QPoint(30, 40)));
    tool.closeToast();
    EXPECT_FALSE(tool.isVisible());
    EXPECT_FALSE(tool.hideTimer()->isActive()) << "closed: the hide timer stops";
}

// The close button hides the toast and stops its time.
TEST(ToastWidget, TheCloseButtonClosesAndStopsTheTime) {
    QWidget parent;
    parent.resize(600, 300);
    parent.show();
    ToastWidget toast(ToastType::kWithBtn, "Update ready", "Restart", {0, 0}, false, &parent);
    toast.showToast(30);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toast));
    QSignalSpy reported(&toast, &ToastWidget::sendBtnClicked);
    QTest::mouseClick(toast.closeButton(), Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !toast.isVisible(); }));
    EXPECT_FALSE(toast.hideTimer()->isActive());
    EXPECT_EQ(reported.count(), 0) << "closing is not the action";
}

// With a width to keep to, the text takes what the icon, the action and the
// close button leave of it.
TEST(ToastWidget, MaxWidthLeavesRoomForTheButtons) {
    const QString text = QString("A notice that is far too long for one line. ").repeated(4);
    ToastWidget plain(ToastType::kNoIcon, text, "", {0, 0}, false, nullptr);
    plain.setMaxWidth(340);
    EXPECT_EQ(plain.textLabel()->width(), 300 - 20 - 20);
    ToastWidget withButtons(ToastType::kWithBtn, text, "Restart", {0, 0}, false, nullptr);
    withButtons.setMaxWidth(340);
    const int bw = ToastWidget::measureTextWidth("Restart", 14, 400);
    EXPECT_EQ(withButtons.textLabel()->width(), 300 - (bw + 64) - 20 - 44);
    // A width smaller than the margins still wraps, one pixel wide.
    ToastWidget tiny(ToastType::kNoIcon, text, "", {0, 0}, false, nullptr);
    tiny.setMaxWidth(30);
    EXPECT_EQ(tiny.textLabel()->width(), 1);
}

// A wrapped text lower than 25 pixels keeps the card 48 high; from 25 up
// the card is the text and 12 above and below it. The label's own top
// margin sets the text height here, whatever the font's line is.
TEST(ToastWidget, AWrappedTextFrom25PixelsHighGrowsTheCard) {
    ToastWidget toast(ToastType::kNoIcon, "Copied", "", {0, 0}, false, nullptr);
    toast.setMaxWidth(340);
    const int line = toast.textLabel()->heightForWidth(toast.textLabel()->width());
    ASSERT_LE(line, 24);
    for (const auto& [textHeight, card] : {std::pair{24, 48}, {25, 49}, {26, 50}}) {
        toast.textLabel()->setContentsMargins(0, textHeight - line, 0, 0);
        toast.setMaxWidth(340);
        EXPECT_EQ(toast.height(), card + 2 * ui_kit::BackgroundFrame::shadowMargin())
            << "text " << textHeight << " high";
    }
}

// Bold from weight 600 up: the width of a text at 599 is the normal one,
// at 600 the bold one.
TEST(ToastWidget, TextIsMeasuredBoldFromWeight600) {
    const QString text = "Restart the device";
    const int normal = ToastWidget::measureTextWidth(text, 16, 400);
    const int bold = ToastWidget::measureTextWidth(text, 16, 700);
    ASSERT_NE(normal, bold);
    EXPECT_EQ(ToastWidget::measureTextWidth(text, 16, 599), normal);
    EXPECT_EQ(ToastWidget::measureTextWidth(text, 16, 600), bold);
}

TEST(BackgroundFrame, WhiteCardInsideAShadowMargin) {
    ui_kit::BackgroundFrame frame(nullptr, true);
    frame.setContentSize(200, 100);
    EXPECT_EQ(frame.size(), QSize(240, 140));
    const QImage image = frame.composeBackground().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() - 12).alpha(), 0);  // shadow below the card
    EXPECT_LT(image.pixelColor(image.width() / 2, image.height() - 12).alpha(), 255);
    // The shadow fades out towards each side's border, the middle of the sides too.
    const int w = image.width(), h = image.height();
    const auto alpha = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
    EXPECT_LT(alpha(w / 2, 2), alpha(w / 2, 17)) << "top";
    EXPECT_LT(alpha(w / 2, h - 3), alpha(w / 2, h - 18)) << "bottom";
    EXPECT_LT(alpha(2, h / 2), alpha(17, h / 2)) << "left";
    EXPECT_LT(alpha(w - 3, h / 2), alpha(w - 18, h / 2)) << "right";

    ui_kit::BackgroundFrame tiny(nullptr, false);
    tiny.setFixedSize(50, 50);
    EXPECT_FALSE(tiny.composeBackground().isNull());
}

// A frame exactly two 30-pixel edge slices wide (or high) is those slices
// side by side, with no middle between them: its column (row) 30 is the
// column (row) 170 of a 200 x 200 frame, the first of the far slices. A tall
// strip and a wide one, as either side is cut alone.
TEST(BackgroundFrame, AFrameTwoEdgesWideHasNoMiddle) {
    const auto compose = [](QSize size) {
        ui_kit::BackgroundFrame frame(nullptr, false);
        frame.setFixedSize(size);
        return frame.composeBackground().toImage();
    };
    const QImage square = compose({200, 200});
    const QImage tall = compose({60, 200});
    const QImage wide = compose({200, 60});
    ASSERT_EQ(tall.size(), QSize(60, 200));
    ASSERT_EQ(wide.size(), QSize(200, 60));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(tall.pixel(30, i), square.pixel(170, i)) << "the tall frame's column 30 at y " << i;
        EXPECT_EQ(wide.pixel(i, 30), square.pixel(i, 170)) << "the wide frame's row 30 at x " << i;
    }
}

TEST(ThemedPushButton, LooksAndCustomRecords) {
    using Id = ui_kit::ThemedPushButton::ButtonStyleId;
    ui_kit::ThemedPushButton button;
    button.setButtonStyleId(Id::kToastAction);
    EXPECT_TRUE(
        button.styleSheet().contains("QPushButton:hover{background-color:rgba(181, 211, 255, 255);border:none;}"));
    EXPECT_TRUE(button.styleSheet().contains("border-radius:3px;padding:0px 0px 0px 0px;"));
    button.setButtonStyleId(Id::kDragDropClose);
    EXPECT_FALSE(button.styleSheet().contains("color:rgba") && button.styleSheet().contains(";color:"));
    EXPECT_FALSE(button.styleSheet().contains(":disabled"));
    button.setButtonStyleId(Id::kUserGuideNext);
    EXPECT_TRUE(button.styleSheet().endsWith("QPushButton:focus{outline:none;}"));
    EXPECT_TRUE(button.styleSheet().contains("border-bottom:1px solid rgba(0, 0, 0, 77)"));
    button.setButtonStyleId(Id::kNone);
    EXPECT_TRUE(button.styleSheet().isEmpty());
    button.setButtonStyleId(static_cast<Id>(10));
    EXPECT_TRUE(button.styleSheet().isEmpty());
    EXPECT_EQ(static_cast<int>(button.buttonStyleId()), 10);

    ui_kit::ThemedPushButtonStyle custom;
    custom.hasDisabledStyle = true;
    custom.disabled.textColor = client::theme::kTextGray98;
    custom.disabled.hasTextColor = true;
    button.setCustomStyle(custom);
    EXPECT_TRUE(button.styleSheet().contains("QPushButton:disabled{color:rgba(96, 98, 102, 255);}"));
}

TEST(CustomPushButton, SizeFromText) {
    ui_kit::CustomPushButton button;
    EXPECT_EQ(button.sizeHint(), QSize(0, 20));
    const QString before = button.styleSheet();
    button.setTextPixelSize(0);
    EXPECT_EQ(button.styleSheet(), before);
    EXPECT_TRUE(before.contains("QPushButton:disabled{color:rgba(11, 102, 221, 89);"));
}

}  // namespace
