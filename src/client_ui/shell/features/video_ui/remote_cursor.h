#pragma once

// The controlled machine's cursor as the render surface keeps it, and the
// pure steps of turning it into a local cursor: the standard shapes, the
// scale at which a custom image is shown, and decoding the image. A peer's
// image is outside input: it is decoded only within fixed limits and shown
// at most 256 by 256 pixels.
//
// Threading: the functions are pure and may run on any thread.

#include <QImage>
#include <QPoint>
#include <QSize>
#include <Qt>
#include <cstdint>
#include <string>

namespace client_ui::video_ui {

struct CustomCursorShape {
    int64_t id = -2;  // -2 none, -1 hidden, else a cursor
    std::string byteValue;
    int32_t posX = 0;
    int32_t posY = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t cursorType = 0;
    double xScale = 0;
    double yScale = 0;
    int32_t screenId = -1;

    // The position is not part of what the shape is.
    bool sameShape(const CustomCursorShape& o) const {
        return id == o.id && byteValue == o.byteValue && posX == o.posX && posY == o.posY && width == o.width &&
               height == o.height && cursorType == o.cursorType && screenId == o.screenId;
    }
    bool hasCursor() const { return !byteValue.empty() || (id != -1 && id != -2); }
};

struct ResolutionMap {
    int32_t widgetWidth = 0;
    int32_t widgetHeight = 0;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    bool operator==(const ResolutionMap&) const = default;
};

// The largest cursor shown, and the largest image size a peer may declare.
inline constexpr int kMaxCursorSide = 256;
inline constexpr int kMaxDeclaredCursorSide = 1024;
inline constexpr size_t kMaxCursorBytes = 4 * 1024 * 1024;

// The Qt shape of a standard cursor id (Windows numbering); the arrow for
// any other id.
Qt::CursorShape standardCursorShape(uint32_t id);

// How much larger or smaller than the remote picture's own pixels the video
// is drawn: 1 when the video is shown at its own size; at least 0.5.
double customCursorScale(bool fitToWindow, int widgetWidth, int widgetHeight, int videoWidth, int videoHeight);

// The image of a custom cursor at `scale`, within kMaxCursorSide on each
// side (a larger one is shrunk keeping its aspect); null when the declared
// size or the byte count is out of bounds or the bytes do not decode.
QImage buildCursorImage(const CustomCursorShape& shape, double scale);

// The hot spot of `shape` on its built image shown at device pixel `ratio`:
// the peer's position scaled like the image, kept on the image whatever
// position the peer sends.
QPoint cursorHotSpot(const CustomCursorShape& shape, QSize image, double ratio);

}  // namespace client_ui::video_ui
