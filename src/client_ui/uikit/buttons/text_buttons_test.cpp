#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(TextPushButton, SizedFromItsTextAndPaintedInItsTypeColour) {
    QWidget window;
    auto* button = new ui_kit::TextPushButton(&window);
    button->setText("OK");
    button->setTextPixelSize(0);
    EXPECT_EQ(button->textPixelSize(), 14);
    button->ensurePolished();
    const QFontMetrics metrics(button->font());
    EXPECT_EQ(metrics.height(), QFontMetrics(button->font()).height());
    EXPECT_EQ(button->font().pixelSize(), 14);
    EXPECT_EQ(button->sizeHint(), QSize(metrics.horizontalAdvance("OK") + 40, metrics.height() + 12));
    EXPECT_EQ(button->minimumSizeHint(), button->sizeHint());

    button->resize(button->sizeHint());
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = button->grab().toImage();
    EXPECT_EQ(image.pixelColor(4, button->height() / 2), QColor(58, 123, 252));  // kPrimary fill
    button->setButtonType(ui_kit::TextPushButton::kTertiary);
    EXPECT_EQ(button->grab().toImage().pixelColor(4, button->height() / 2), QColor(222, 234, 255));
}

// Each named look has its own text size, corner radius and line height.
TEST(ThemedPushButton, EachNamedLookHasItsOwnSizes) {
    using Id = ui_kit::ThemedPushButton::ButtonStyleId;
    const struct {
        Id id;
        int fontSize, borderRadius, lineHeight;
    } looks[] = {
        {Id::kAboutLink, 14, 0, 0},     {Id::kSmallBlueOperation, 12, 4, 16}, {Id::kDragDropClose, 14, 4, 0},
        {Id::kDragDropOutline, 13, 6, 0}, {Id::kToastAction, 14, 3, 0},
    };
    for (const auto& look : looks) {
        ui_kit::ThemedPushButton button;
        button.setButtonStyleId(look.id);
        EXPECT_EQ(button.style().fontSize, look.fontSize) << static_cast<int>(look.id);
        EXPECT_EQ(button.style().borderRadius, look.borderRadius) << static_cast<int>(look.id);
        EXPECT_EQ(button.style().lineHeight, look.lineHeight) << static_cast<int>(look.id);
    }
}

TEST(TransparentTextButton, SheetFollowsTypeSizeAndUnderline) {
    ui_kit::TransparentTextButton button(nullptr);
    button.setTextPixelSize(-2);
    EXPECT_EQ(button.textPixelSize(), 14);
    EXPECT_TRUE(button.styleSheet().contains("font-size: 14px"));
    button.setButtonType(ui_kit::TransparentTextButton::kVerificationCode);
    EXPECT_TRUE(button.styleSheet().contains("color:rgba(58, 123, 252, 255)"));
    button.setUnderlineOnHover(true);
    EXPECT_TRUE(button.styleSheet().endsWith("QPushButton:pressed{text-decoration: underline;}\n"));
}

TEST(LoadingButton, LoadingPageReplacesTheButton) {
    QWidget window;
    auto* button = new ui_kit::LoadingButton(&window);
    button->setText("Connect");
    button->resize(120, 32);
    QSignalSpy clicks(button, &ui_kit::LoadingButton::clicked);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button->button(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    button->setLoading(true);
    button->setLoading(true);
    EXPECT_EQ(button->findChildren<ui_kit::SpinIconWidget*>().size(), 1);
    EXPECT_TRUE(button->spinner()->isRunning());
    EXPECT_FALSE(button->button()->isVisible());
    EXPECT_EQ(button->spinner()->geometry().center(), QRect(0, 0, 120, 32).center());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(60, 16));
    EXPECT_EQ(clicks.count(), 1);
    // The loading page looks like the pressed button.
    // (the pressed fill at alpha 166 over the window's background).
    const QColor background = window.palette().window().color();
    const QColor seen = button->grab().toImage().pixelColor(4, 16);
    auto blend = [](int over, int under) { return (over * 166 + under * (255 - 166)) / 255; };
    EXPECT_NEAR(seen.red(), blend(58, background.red()), 2);
    EXPECT_NEAR(seen.green(), blend(123, background.green()), 2);
    EXPECT_NEAR(seen.blue(), blend(252, background.blue()), 2);

    button->setButtonType(ui_kit::LoadingButton::kSecondary);
    EXPECT_EQ(button->spinner()->imageName(), "uikit/loading_button/loading_gray");
    EXPECT_TRUE(button->overlay()->styleSheet().contains("rgba(218, 218, 218, 77)"));
    button->setLoading(false);
    EXPECT_FALSE(button->spinner()->isRunning());
    EXPECT_TRUE(button->button()->isVisible());
}

TEST(LoadingButton, ModalCardCentresItsText) {
    ui_kit::LoadingButton button;
    button.showModalLoading("Loading");
    EXPECT_EQ(button.size(), QSize(80, 80));
    EXPECT_EQ(button.spinner()->geometry(), QRect(26, 15, 28, 28));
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
    button->showModalLoading("Loading");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(button->overlay()->isVisible());
    button->setModalText("Saving");
    EXPECT_EQ(button->modalTextLabel()->text(), "Saving");
    EXPECT_TRUE(button->modalTextLabel()->isVisible());

    button->setLoading(false);
    EXPECT_FALSE(button->overlay()->isVisible());
    EXPECT_FALSE(button->spinner()->isRunning());
    EXPECT_FALSE(button->modalTextLabel()->isVisible());

    button->setLoading(true);
    EXPECT_TRUE(button->overlay()->isVisible());
    EXPECT_TRUE(button->spinner()->isRunning());
    EXPECT_EQ(button->modalTextLabel()->text(), "Saving");
    EXPECT_TRUE(kit_test::waitUntil([&] { return button->spinner()->rotation() > 30; })) << "the spinner turns";
}

TEST(SpinIconWidget, ImagePathsAndOneAnimation) {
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
    };
    for (const auto& c : cases) EXPECT_EQ(ui_kit::SpinIconWidget::resolveImagePath(c.name), c.path) << c.name;

    ui_kit::SpinIconWidget spinner(QSize(20, 20));
    spinner.setImage("upgrade/loading", false);
    EXPECT_EQ(spinner.imageName(), "upgrade/loading.png");
    spinner.setImageName("device/alldevice/spin_loading");
    EXPECT_FALSE(spinner.pixmap().isNull());
    EXPECT_EQ(spinner.pixmap().size(), QSize(20, 20) * spinner.devicePixelRatioF());
    spinner.setIconSize(QSize(12, 12));
    EXPECT_EQ(spinner.pixmap().size(), QSize(12, 12) * spinner.devicePixelRatioF());

    spinner.setSpinning(false);
    spinner.setSpinning(true);
    spinner.setSpinning(true);
    EXPECT_EQ(spinner.findChildren<QPropertyAnimation*>().size(), 1);
    spinner.show();
    EXPECT_TRUE(kit_test::waitUntil([&] { return spinner.rotation() > 30; }));
    spinner.setSpinning(false);
    EXPECT_TRUE(spinner.findChildren<QPropertyAnimation*>().isEmpty());
}

}  // namespace
