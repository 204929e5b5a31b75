// A floating ball's stored dock and place as the settings file may give
// them (any dock, any fractions, NaN and infinities included) on screens
// and balls of any size: never crashes, and on a screen larger than the
// ball the ball lies inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client_ui/shell/features/video_ui/panels/floating_ball_place.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    struct {
        int32_t dock;
        double x;
        double y;
        uint8_t xPresent;
        uint8_t yPresent;
        uint16_t width;
        uint16_t height;
        uint8_t ballWidth;
        uint8_t ballHeight;
    } in{};
    std::memcpy(&in, data, size < sizeof(in) ? size : sizeof(in));
    using namespace client_ui::video_ui;
    const double x = storedBallFraction(in.xPresent & 1, in.x, kBallMaxXFraction);
    const double y = storedBallFraction(in.yPresent & 1, in.y, kBallMaxYFraction);
    if (!(x >= 0 && x <= kBallMaxXFraction && y >= 0 && y <= kBallMaxYFraction)) std::abort();
    const QSize screen(in.width, in.height);
    const QSize ball(in.ballWidth, in.ballHeight);
    const QPoint at = floatingBallOffset(in.dock, in.x, in.y, screen, ball);
    if (screen.width() >= ball.width() && screen.height() >= ball.height()) {
        if (at.x() < 0 || at.y() < 0 || at.x() + ball.width() > screen.width() ||
            at.y() + ball.height() > screen.height()) {
            std::abort();
        }
    }
    return 0;
}
