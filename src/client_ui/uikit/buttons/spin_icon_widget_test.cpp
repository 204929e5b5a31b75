#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QTest>
#include <QWidget>

namespace {

// A spinner that nobody sees costs a 60 Hz animation timer: it turns only
// while shown, and carries on where it stood once shown again.
TEST(SpinIconWidget, TurnsOnlyWhileShown) {
    QWidget window;
    window.resize(80, 80);
    auto* spinner = new ui_kit::SpinIconWidget(QSize(28, 28), &window);
    spinner->setSpinning(true);
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_FALSE(spinner->isAnimating()) << "built hidden";
    const double still = spinner->rotation();
    QTest::qWait(50);
    EXPECT_EQ(spinner->rotation(), still);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(kit_test::waitUntil([&] { return spinner->rotation() != still; }));

    window.hide();
    EXPECT_FALSE(spinner->isAnimating()) << "its window went";
    EXPECT_TRUE(spinner->isRunning());
    spinner->setSpinning(false);
    EXPECT_FALSE(spinner->isRunning());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(spinner->isAnimating()) << "stopped stays stopped";
}

// One full turn every 700 ms at an even pace, without end, from where the
// icon stands; a second start while it turns keeps the same turn.
TEST(SpinIconWidget, ATurnIsAFullCircleIn700Ms) {
    ui_kit::SpinIconWidget spinner(QSize(28, 28));
    spinner.setRotation(30);
    spinner.setSpinning(true);
    const auto* turn = spinner.findChild<QPropertyAnimation*>();
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->propertyName(), "rotation");
    EXPECT_EQ(turn->duration(), 700);
    EXPECT_EQ(turn->loopCount(), -1);
    EXPECT_EQ(turn->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(turn->startValue().toDouble(), 30.0);
    EXPECT_EQ(turn->endValue().toDouble(), 390.0);
    spinner.setSpinning(true);
    EXPECT_EQ(spinner.findChild<QPropertyAnimation*>(), turn);
    spinner.setSpinning(false);
    EXPECT_EQ(spinner.findChild<QPropertyAnimation*>(), nullptr);
}

// A PNG is named without its suffix or with it in any case; the spinning
// comes with it.
TEST(SpinIconWidget, SetImageAddsThePngSuffixOnce) {
    ui_kit::SpinIconWidget spinner(QSize(28, 28));
    spinner.setImage("uikit/spinner", false);
    EXPECT_EQ(spinner.imageName(), "uikit/spinner.png");
    EXPECT_FALSE(spinner.isRunning());
    spinner.setImage("uikit/spinner.PNG", true);
    EXPECT_EQ(spinner.imageName(), "uikit/spinner.PNG");
    EXPECT_TRUE(spinner.isRunning());
}

// The picture is drawn at the icon size (the widget's size unless one is
// set), centred in the widget.
// Paths and resource names stay as given; a bare name is one of the kit's
// resources, an SVG unless its suffix says otherwise.
TEST(SpinIconWidget, ImageNamesResolveToPathsOrResources) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {":/uikit/spin.svg", ":/uikit/spin.svg"}, {"qrc://spin", "qrc://spin"}, {"/tmp/spin.png", "/tmp/spin.png"},
        {"C:", "C:"},                             {"C:/spin.png", "C:/spin.png"}, {"c", ":/c.svg"},
        {"uikit/spin.PNG", ":/uikit/spin.PNG"},   {"uikit/spin", ":/uikit/spin.svg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui_kit::SpinIconWidget::resolveImagePath(c.name), QString(c.path)) << c.name;
    }
}

TEST(SpinIconWidget, PictureAtItsIconSizeInTheCentre) {
    ui_kit::SpinIconWidget spinner(QSize(40, 28));
    spinner.setImageName("ticked_normal");  // a 16 x 16 blue disc
    ASSERT_FALSE(spinner.pixmap().isNull());
    EXPECT_EQ(spinner.pixmap().size(), QSize(40, 28));
    spinner.setIconSize(QSize(16, 16));
    EXPECT_EQ(spinner.pixmap().size(), QSize(16, 16));
    const QColor blue(0x3a, 0x7b, 0xfc);
    const QImage image = spinner.grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 10), blue) << "above the disc's centre";
    EXPECT_EQ(image.pixelColor(20, 8), blue);
    EXPECT_EQ(image.pixelColor(14, 14), blue);
    EXPECT_EQ(image.pixelColor(25, 14), blue);
    EXPECT_NE(image.pixelColor(20, 4), blue) << "above the icon";
    EXPECT_NE(image.pixelColor(30, 14), blue) << "right of the icon";

    spinner.setImageName("uikit/combobox_drop_down@2x.png");  // 40 x 40
    EXPECT_EQ(spinner.pixmap().size(), QSize(16, 16));
    // An icon size with either side unset is no icon size.
    for (const QSize unset : {QSize(-1, -1), QSize(16, -1), QSize(-1, 16)}) {
        spinner.setIconSize(QSize(16, 16));
        spinner.setIconSize(unset);
        EXPECT_EQ(spinner.pixmap().size(), QSize(40, 28)) << unset.width() << " x " << unset.height();
    }
    // A side of zero is set: the picture shrinks to nothing, not to the widget.
    for (const char* name : {"uikit/combobox_drop_down@2x.png", "ticked_normal"}) {
        spinner.setImageName(name);
        for (const QSize empty : {QSize(0, 0), QSize(0, 16), QSize(16, 0)}) {
            spinner.setIconSize(QSize(16, 16));
            spinner.setIconSize(empty);
            EXPECT_TRUE(spinner.pixmap().isNull()) << name << " at " << empty.width() << " x " << empty.height();
        }
    }
    spinner.setImageName("");
    EXPECT_TRUE(spinner.pixmap().isNull());
}

// A new spinner stands upright until it turns.
TEST(SpinIconWidget, StartsUpright) {
    ui_kit::SpinIconWidget spinner;
    EXPECT_EQ(spinner.rotation(), 0.0);
    EXPECT_FALSE(spinner.isRunning());
}

}  // namespace
