/*
 * Computes and applies the places of mini windows on the primary screen. A filter picks the
 * session windows that are in mini mode, attached and numbered, and sorts them by slot; a pure
 * layout step turns slots and sizes into positions; placing and retiling then move the real
 * windows. The slot number kept in each window's mini state is the shared input, so it has to be
 * right before a layout is computed. A separate pair of checks tells whether a rectangle is
 * covered by given areas.
 */
#include "client_ui/shell/features/video_ui/mini_window/mini_tiling.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <map>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"

namespace client_ui::video_ui {
namespace {

constexpr int kGap = 12;
constexpr int kRightInset = 11;
constexpr int kBottomInset = 9;
constexpr int kTilesPerColumn = 3;
// Column pitch of the fallback formula, and its first column's offset.
constexpr int kFallbackPitch = 302;
// Both values follow from the default tile of 290 pixels: 290 + 11 reaches the first column's left
// edge, and 290 + 12 is one column with its gap.
constexpr int kFallbackFirst = 301;
const QRect kFallbackArea(0, 0, 1920, 1080);

// Each dimension falls back to the default on its own, so a window without a size still takes up a
// tile.
int widthOf(QSize size) { return size.width() > 0 ? size.width() : kDefaultMiniTileSize.width(); }
int heightOf(QSize size) { return size.height() > 0 ? size.height() : kDefaultMiniTileSize.height(); }

QRect primaryArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : kFallbackArea;
}

std::vector<MiniTile> tilesOf(const std::vector<VideoMainWindow*>& windows) {
    std::vector<MiniTile> tiles;
    for (VideoMainWindow* window : windows) tiles.push_back({window->miniState().slotIndex, window->size()});
    return tiles;
}

}  // namespace

// Slot / 3 is the column from the right and the remainder the row from the bottom. On a 1920x1080
// area with 290x196 tiles, slot 0 lands at (1618, 874), slot 1 at (1618, 666) and slot 3 at (1316,
// 874). Tiles are right-aligned in their column.
std::vector<QPoint> computeMiniTileLayout(const std::vector<MiniTile>& tiles, const QRect& area) {
    std::vector<QPoint> positions(tiles.size(), QPoint(0, 0));
    struct Column {
        int width = kDefaultMiniTileSize.width();
        std::vector<std::pair<int, size_t>> rows;  // (row, tile index)
    };
    // An ordered map walks the columns from right to left and holds only those in use, so an empty
    // column takes no room.
    std::map<int, Column> columns;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int column = tiles[i].slot / kTilesPerColumn;
        const int row = tiles[i].slot - kTilesPerColumn * column;
        Column& c = columns[column];
        c.width = std::max(c.width, widthOf(tiles[i].size));
        c.rows.emplace_back(row, i);
    }
    // Last pixel inside the area, hence the minus one.
    const int right = area.left() + area.width() - 1;
    const int bottom = area.top() + area.height() - 1;
    int anchor = right - kRightInset;
    bool first = true;
    int previousWidth = 0;
    for (auto& [index, column] : columns) {
        // Steps left by the width of the column just finished, which is its widest tile and at
        // least the default, so wide windows do not overlap the next column.
        if (!first) anchor -= previousWidth + kGap;
        first = false;
        previousWidth = column.width;
        std::sort(column.rows.begin(), column.rows.end());
        // Heights are summed over the tiles present: with slots 0 and 2 only, slot 2 sits directly
        // above slot 0.
        int sum = 0;
        for (const auto& [row, tile] : column.rows) {
            const QSize size = tiles[tile].size;
            positions[tile] = QPoint(anchor - widthOf(size), (bottom - kBottomInset) - sum - heightOf(size));
            sum += heightOf(size) + kGap;
        }
    }
    return positions;
}

std::vector<VideoMainWindow*> tiledMiniWindows(VideoPresenter* presenter) {
    std::vector<VideoMainWindow*> tiled;
    if (!presenter) return tiled;
    for (interfaces::IVideoWindow* window : presenter->videoWindows()) {
        auto* session = dynamic_cast<VideoMainWindow*>(window);
        if (session && session->isMiniMode() && !session->miniState().detached && session->miniState().slotIndex >= 0) {
            tiled.push_back(session);
        }
    }
    // A stable sort keeps the presenter's order for windows that share a slot.
    std::stable_sort(tiled.begin(), tiled.end(), [](VideoMainWindow* a, VideoMainWindow* b) {
        return a->miniState().slotIndex < b->miniState().slotIndex;
    });
    return tiled;
}

// Looks the place up by slot number, not by window. If no tiled window holds the slot yet, the
// fixed-pitch formula is used; for default-sized tiles it gives the same points as the layout,
// such as x = 1919 - 301 - 302 = 1316 for slot 3.
void placeMiniWindowAtSlot(QWidget* window, int slot, VideoPresenter* presenter) {
    if (!window) return;
    const QRect area = primaryArea();
    const std::vector<VideoMainWindow*> tiled = tiledMiniWindows(presenter);
    const std::vector<QPoint> layout = computeMiniTileLayout(tilesOf(tiled), area);
    const QSize size(widthOf(window->size()), heightOf(window->size()));
    QPoint position;
    bool found = false;
    for (size_t i = 0; i < tiled.size() && !found; ++i) {
        if (tiled[i]->miniState().slotIndex == slot) {
            position = layout[i];
            found = true;
        }
    }
    if (!found) {
        const int right = area.left() + area.width() - 1;
        const int bottom = area.top() + area.height() - 1;
        position = QPoint(right - kFallbackFirst - kFallbackPitch * (slot / kTilesPerColumn),
                          bottom - size.height() - kBottomInset - (size.height() + kGap) * (slot % kTilesPerColumn));
    }
    window->resize(size);
    window->move(position);
}

// Closes the gaps in the numbering, so slots 0, 2, 5 become 0, 1, 2 in the same order. Numbers are
// settled first because the layout reads them afresh, and they are settled even when there is no
// screen to place windows on.
void retileMiniWindows(VideoPresenter* presenter) {
    const std::vector<VideoMainWindow*> tiled = tiledMiniWindows(presenter);
    if (tiled.empty()) return;
    for (size_t i = 0; i < tiled.size(); ++i) {
        if (tiled[i]->miniState().slotIndex != static_cast<int>(i)) tiled[i]->setMiniSlot(static_cast<int>(i));
    }
    if (!QGuiApplication::primaryScreen()) return;
    const std::vector<QPoint> layout = computeMiniTileLayout(tilesOf(tiled), primaryArea());
    for (size_t i = 0; i < tiled.size(); ++i) {
        if (tiled[i]->pos() != layout[i]) tiled[i]->move(layout[i]);
    }
}

// Cuts every area out of the rectangle and checks that nothing remains, so a window spanning two
// adjoining screens counts as inside. An empty rectangle has to be refused first, since it would
// leave nothing over and pass.
bool isFullyInside(const QRect& rect, const std::vector<QRect>& areas) {
    if (rect.width() < 1 || rect.height() < 1) return false;
    QRegion outside(rect);
    for (const QRect& area : areas) outside -= QRegion(area);
    return outside.isEmpty();
}

bool isFullyOnScreens(int x, int y, int width, int height) {
    std::vector<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    return isFullyInside(QRect(x, y, width, height), areas);
}

}  // namespace client_ui::video_ui
