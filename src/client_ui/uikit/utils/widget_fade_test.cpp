// Fading a widget inside a window, which Qt's window opacity leaves as it
// is, and a window: what the parent paints halfway through and at the end.
#include "client_ui/uikit/utils/widget_fade.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace ui_kit {
namespace {

// Three steps of slack per channel absorb rounding in the blend: half of 255 is 127.5, which may
// end up as 127 or 128.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// A red window holding a blue child.
struct Painted {
    Painted() {
        window.setStyleSheet(QStringLiteral("background:#ff0000"));
        window.resize(100, 100);
        child = new QWidget(&window);
        child->setAttribute(Qt::WA_StyledBackground);
        // The child's own sheet overrides the red it would inherit from the window; without it, a
        // faded child and an opaque one would look the same.
        child->setStyleSheet(QStringLiteral("background:#0000ff"));
        child->setGeometry(20, 20, 40, 40);
        window.show();
    }
    // Grabs the window, not the child, so that whatever shows through the child is in the picture.
    // The child covers 20 to 59 both ways, so (40, 40) lies inside it.
    QColor childPixel() { return window.grab().toImage().pixelColor(40, 40); }

    QWidget window;
    QWidget* child = nullptr;
};

// Holds the animation at a moment of its run.
void holdAt(QPropertyAnimation& animation, int ms) {
    // A stopped QPropertyAnimation writes no value, so it has to be started first; pausing then
    // keeps the clock from moving on from `ms`.
    animation.start();
    animation.pause();
    animation.setCurrentTime(ms);
}

TEST(WidgetFade, AChildFadesThroughWhatItsWindowPaints) {
    Painted painted;
    ASSERT_TRUE(near(painted.childPixel(), QColor(0, 0, 255)));
    std::unique_ptr<QPropertyAnimation> fade(makeFadeAnimation(painted.child, 1.0, 0.0, 100, nullptr));
    holdAt(*fade, 50);
    // At 50 of 100 ms the opacity is 0.5: half the child's blue over half the window's red.
    EXPECT_TRUE(near(painted.childPixel(), QColor(128, 0, 127))) << painted.childPixel().name().toStdString();
    fade->setCurrentTime(100);
    EXPECT_TRUE(near(painted.childPixel(), QColor(255, 0, 0))) << "gone at the end";
    EXPECT_DOUBLE_EQ(painted.window.windowOpacity(), 1.0) << "the window itself stays opaque";

    resetFade(painted.child);
    EXPECT_TRUE(near(painted.childPixel(), QColor(0, 0, 255)));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(painted.child->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->isEnabled()) << "an opaque widget paints without the effect";
}

TEST(WidgetFade, AFadeInEndsWithoutTheEffect) {
    Painted painted;
    std::unique_ptr<QPropertyAnimation> fade(makeFadeAnimation(painted.child, 0.0, 1.0, 100, nullptr));
    holdAt(*fade, 0);
    EXPECT_TRUE(near(painted.childPixel(), QColor(255, 0, 0))) << "starts unseen";
    fade->resume();
    // Reaching the full duration stops the animation. No resetFade follows, so the fade itself has
    // to switch the effect off at opacity 1.
    fade->setCurrentTime(100);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(near(painted.childPixel(), QColor(0, 0, 255)));
    EXPECT_FALSE(painted.child->graphicsEffect()->isEnabled());
}

TEST(WidgetFade, AWindowFadesThroughItsWindowOpacity) {
    QWidget window;
    window.resize(50, 50);
    window.show();
    std::unique_ptr<QPropertyAnimation> fade(makeFadeAnimation(&window, 1.0, 0.0, 100, nullptr));
    // The window itself is animated, not an effect.
    EXPECT_EQ(fade->targetObject(), &window);
    holdAt(*fade, 50);
    EXPECT_NEAR(window.windowOpacity(), 0.5, 0.01);
    EXPECT_EQ(window.graphicsEffect(), nullptr);
    resetFade(&window);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
}

}  // namespace
}  // namespace ui_kit
