/*
 * Works in two separate steps: one function makes a stored fraction usable, the other turns a dock
 * and two fractions into a pixel corner and holds the ball on the screen.
 */
#include "client_ui/shell/features/video_ui/panels/floating_ball_place.h"

#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {

double storedBallFraction(bool present, double value, double maximum) {
    // The default as the settings file has always held it: in single
    // precision.
    const double fraction = present && std::isfinite(value) ? value : double(0.9f);
    return std::clamp(fraction, 0.0, maximum);
}

QPoint floatingBallOffset(int dock, double xFraction, double yFraction, QSize screen, QSize ball) {
    // NaN would pass through std::clamp, and converting it or an oversized product to int is
    // undefined, so both go before the arithmetic.
    const double x = std::clamp(std::isfinite(xFraction) ? xFraction : 0.0, 0.0, 1.0);
    const double y = std::clamp(std::isfinite(yFraction) ? yFraction : 0.0, 0.0, 1.0);
    int left = 0;
    int top = 0;
    switch (dock) {
        case 1:
            top = int(y * screen.height());
            break;
        case 2:
            left = screen.width() - ball.width();
            top = int(y * screen.height());
            break;
        case 3:
            left = int(x * screen.width());
            break;
        case 4:
            left = int(x * screen.width());
            top = screen.height() - ball.height();
            break;
        default:
            break;
    }
    // The lower bound comes last: a 30 wide screen with a 40 wide ball gives at most -10, then 0.
    left = std::max(0, std::min(left, screen.width() - ball.width()));
    top = std::max(0, std::min(top, screen.height() - ball.height()));
    return {left, top};
}

}  // namespace client_ui::video_ui
