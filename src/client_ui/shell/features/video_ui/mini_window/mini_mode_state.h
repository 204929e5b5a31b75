#pragma once

// What a session window remembers while it is a mini window: the state it
// had when it entered (to return to it), the session's video mode before,
// and its place in the tiling of the session's mini windows.

#include <QRect>
#include <QSize>
#include <cstdint>

namespace client_ui::video_ui {

struct MiniModeState {
    int32_t mode = 0;  // 1 in mini mode
    int32_t windowFlags = 0;
    QSize minimumSize;
    QSize maximumSize;
    QRect normalGeometry;
    bool wasMaximized = false;
    bool wasFullScreen = false;
    QSize size;
    QRect fullScreenGeometry;
    int32_t previousVideoMode = -1;
    bool detached = false;
    int32_t slotIndex = -1;
};

// The size limits of a mini window (a macOS peer's picture needs a taller
// minimum).
inline constexpr QSize kMiniMinimumSize(290, 196);
inline constexpr QSize kMiniMinimumSizeMac(290, 214);
inline constexpr QSize kMiniMaximumSize(534, 334);

}  // namespace client_ui::video_ui
