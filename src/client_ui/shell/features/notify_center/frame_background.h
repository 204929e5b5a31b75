#pragma once

// The rounded, shadowed card behind a notification box, stretched from a
// nine-slice picture to any size at a device pixel ratio. GUI thread only
// (pixmaps, and the last picture is kept for the next box of its size).

class QPixmap;
class QRegion;
class QSize;

namespace client_ui::notify_center {

// A pixmap of `logicalSize` logical pixels at `pixelRatio`; the corners keep
// their shape, the edges are stretched and the inside is a plain fill.
QPixmap renderFrameBackground(const QSize& logicalSize, double pixelRatio);

// The light part of a painted background, in logical pixels: the card
// without its shadow and soft edge. Without a compositing manager a
// translucent window shows black where it is not opaque, so the box is cut
// to this shape there.
QRegion opaqueCardRegion(const QPixmap& background);

}  // namespace client_ui::notify_center
