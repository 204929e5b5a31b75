/*
 * Tests a saved window record in order (sizes, screen span, matching screen, fit) and stops at the
 * first failure, since each later step relies on the earlier ones.
 */
#include "client_ui/shell/features/video_ui/window_placement.h"

#include <algorithm>

namespace client_ui::video_ui {

PlacementCheck checkSavedPlacement(const SavedWindowGeometry& s, const std::vector<PlacementScreen>& screens) {
    PlacementCheck check;
    if (s.w < 1 || s.h < 1 || s.cw < 1 || s.ch < 1 || s.ch > 2147483607) {
        check.failure = "invalid_config_values";
        return check;
    }
    if (s.sl > s.sr || s.sr - s.sl > 2147483646 || s.st > s.sb || s.sb - s.st > 2147483646) {
        check.failure = "invalid_screen_geometry";
        return check;
    }
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRect& g = screens[i].geometry;
        if (g.left() == s.sl && g.top() == s.st && g.right() == s.sr && g.bottom() == s.sb) {
            check.screen = static_cast<int>(i);
            break;
        }
    }
    if (check.screen < 0) {
        check.failure = "screen_not_found";
        return check;
    }
    // Cut to the content's width and to its height plus 40: h 800 with ch 700 gives 740. The limit
    // on ch above keeps that sum within an int.
    const int64_t width = std::min(s.w, s.cw);
    const int64_t height = std::min(s.h, s.ch + 40);
    const QRect& a = screens[check.screen].available;
    const bool wellFormed = a.right() >= a.left() && a.bottom() >= a.top();
    // QRect's right edge is inclusive, hence the + 1: with a right edge of 1919, x 1000 and width
    // 920 end at 1920 and pass.
    if (!wellFormed || s.x < a.left() || s.y < a.top() || s.x + width > int64_t{a.right()} + 1 ||
        s.y + height > int64_t{a.bottom()} + 1) {
        check.failure = "outside_work_area";
        return check;
    }
    check.placement =
        QRect(static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(width), static_cast<int>(height));
    return check;
}

}  // namespace client_ui::video_ui
