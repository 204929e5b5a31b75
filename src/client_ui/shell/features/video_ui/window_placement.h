#pragma once

// Where a device's session window opens: the placement the user left it at,
// when that still fits a screen of this desktop, else the default. The
// saved record comes from the user's settings file and is checked here
// field by field before any of it is used.
//
// Threading: pure functions, any thread.

#include <QRect>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace client_ui::video_ui {

struct SavedWindowGeometry {
    int64_t x = -1, y = -1, w = -1, h = -1;      // the window
    int64_t cw = -1, ch = -1;                    // its content area
    int64_t sl = -1, st = -1, sr = -1, sb = -1;  // the screen it was on (inclusive edges)
};

struct PlacementScreen {
    QString name;
    QRect geometry;
    QRect available;
};

struct PlacementCheck {
    // Empty when the placement can be used; else the reason it cannot
    // ("invalid_config_values", "invalid_screen_geometry", "screen_not_found",
    // "outside_work_area").
    std::string failure;
    int screen = -1;  // index of the matching screen
    QRect placement;  // position and restored size
};

PlacementCheck checkSavedPlacement(const SavedWindowGeometry& saved, const std::vector<PlacementScreen>& screens);

}  // namespace client_ui::video_ui
