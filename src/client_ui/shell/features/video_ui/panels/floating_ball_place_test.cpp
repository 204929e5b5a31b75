#include "client_ui/shell/features/video_ui/panels/floating_ball_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace client_ui::video_ui {
namespace {

// Each dock puts the ball against its own edge, at the stored fraction along
// it; whatever was stored, the ball stays inside the screen.
TEST(FloatingBallPlace, EachDockHoldsTheBallToItsOwnEdge) {
    const QSize screen(1000, 500);
    const QSize ball(40, 30);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        int dock;
        double x, y;
        QPoint expected;
    } cases[] = {
        {"left", 1, 0.5, 0.5, {0, 250}},
        {"right", 2, 0.5, 0.5, {960, 250}},
        {"top", 3, 0.5, 0.5, {500, 0}},
        {"bottom", 4, 0.5, 0.5, {500, 470}},
        {"no dock", 0, 0.5, 0.5, {0, 0}},
        {"a dock past the last", 5, 0.5, 0.5, {0, 0}},
        {"left, low down", 1, 0.5, 0.99, {0, 470}},
        {"bottom, far right", 4, 0.99, 0.5, {960, 470}},
        {"top, a fraction past one", 3, 1.5, 0.5, {960, 0}},
        {"right, a fraction below nothing", 2, 0.5, -0.5, {960, 0}},
        {"left, no number", 1, 0.5, nan, {0, 0}},
        {"top, no number", 3, nan, 0.5, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatingBallOffset(c.dock, c.x, c.y, screen, ball), c.expected) << c.name;
    }
    EXPECT_EQ(floatingBallOffset(2, 0.5, 0.5, QSize(30, 20), ball), QPoint(0, 0)) << "a screen smaller than the ball";
}

// A ball a few pixels wide shows the fraction itself near the far edges:
// the whole range up to one is the screen's, and only past it is the ball
// held back.
TEST(FloatingBallPlace, ATinyBallGoesAsFarAsItsFractionSays) {
    const QSize screen(1000, 400);
    const QSize ball(2, 3);
    const struct {
        const char* name;
        int dock;
        double x, y;
        QPoint expected;
    } cases[] = {
        {"top, almost at the right", 3, 0.995, 0.5, {995, 0}},
        {"bottom, at the right", 4, 1.0, 0.5, {998, 397}},
        {"top, past the right", 3, 1.5, 0.5, {998, 0}},
        {"left, almost at the bottom", 1, 0.5, 0.995, {0, 397}},
        {"right, past the bottom", 2, 0.5, 2.0, {998, 397}},
        {"right, just below the top", 2, 0.5, 0.005, {998, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatingBallOffset(c.dock, c.x, c.y, screen, ball), c.expected) << c.name;
    }
}

TEST(FloatingBallPlace, StoredFractionsKeepTheirRangeAndDefault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double kDefault = double(0.9f);
    const struct {
        const char* name;
        bool present;
        double value;
        double expected;
    } cases[] = {
        {"stored", true, 0.25, 0.25},
        {"not stored", false, 0.25, kDefault},
        {"no number", true, nan, kDefault},
        {"infinite", true, std::numeric_limits<double>::infinity(), kDefault},
        {"below nothing", true, -0.1, 0.0},
        {"past the far edge", true, 1.0, kBallMaxXFraction},
        {"at the far edge", true, kBallMaxXFraction, kBallMaxXFraction},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedBallFraction(c.present, c.value, kBallMaxXFraction), c.expected) << c.name;
    }
    // The far edges keep ten pixels of a 1600 by 900 screen past the ball's
    // stored corner, as the stored places of other clients do.
    EXPECT_DOUBLE_EQ(kBallMaxXFraction, 1590.0 / 1600);
    EXPECT_NEAR(kBallMaxYFraction, 890.0 / 900, 1e-5);
}

}  // namespace
}  // namespace client_ui::video_ui
