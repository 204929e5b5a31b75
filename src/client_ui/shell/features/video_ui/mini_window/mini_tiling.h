#pragma once

// Where the mini windows of one session stand: columns of three tiles from
// the bottom-right corner of the primary screen leftwards, each column
// filled from the bottom upwards in the order of the windows' slots. The
// layout is a pure function of the slots, the sizes and the screen area.
//
// Threading: GUI thread (the functions that read the screens); the layout
// itself is pure.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;
class VideoPresenter;

namespace client_ui::video_ui {

class VideoMainWindow;

// The size a tile takes when a window has none yet.
inline constexpr QSize kDefaultMiniTileSize(290, 196);

struct MiniTile {
    int slot = 0;
    QSize size;
};

// One top-left position per tile, in the same order.
std::vector<QPoint> computeMiniTileLayout(const std::vector<MiniTile>& tiles, const QRect& area);

// The session's tiled mini windows, by slot.
std::vector<VideoMainWindow*> tiledMiniWindows(VideoPresenter* presenter);
// Sizes and moves one window onto its slot.
void placeMiniWindowAtSlot(QWidget* window, int slot, VideoPresenter* presenter);
// Renumbers the session's tiled windows 0.. and moves those not on their
// place (sizes are kept).
void retileMiniWindows(VideoPresenter* presenter);

// Whether the rectangle lies wholly inside the union of `areas` (width and
// height at least 1); the second form reads the screens' available areas.
bool isFullyInside(const QRect& rect, const std::vector<QRect>& areas);
bool isFullyOnScreens(int x, int y, int width, int height);

}  // namespace client_ui::video_ui
