#pragma once

// Rendering helpers of the kit: SVG images at a device pixel ratio, QR codes
// and blurred backgrounds. GUI thread only. Failures give null images (and a
// log line where the cause is not the caller's argument).

#include <QColor>
#include <QImage>
#include <QPixmap>

class QPainter;
class QRectF;
class QSize;
class QString;
class QWidget;

namespace ui_kit {

// A transparent pixmap of size x dpr with the SVG over all of it and the
// pixmap's ratio set to dpr; null for an empty path, an empty size, dpr <= 0
// or an SVG that does not load.
QPixmap renderSvgPixmap(const QString& path, const QSize& size, double dpr);
// The same at the ratio of the widget's window's screen (1 without one).
QPixmap renderSvgPixmapForWidget(const QString& path, const QSize& size, const QWidget* widget);
// Renders the SVG into `rect`; false without a painter, path or area, or when
// the SVG does not load.
bool renderSvgInto(QPainter* painter, const QString& path, const QRectF& rect);

// The text (UTF-8) as a QR code at error correction HIGH: RGB888, modules x
// moduleSize pixels square, black on white, no quiet zone. Null for an empty
// text, moduleSize < 1 or a text too long for any QR symbol at that level.
QImage makeQrImage(const QString& text, int moduleSize);

// The pixmap blurred with Qt's blur (optionally computed at half size and
// scaled back); a copy when radius <= 0 or the pixmap is null.
QPixmap blurredPixmap(const QPixmap& source, int radius, bool halfResolution);

// Opaque (100, 100, 100).
QColor greyLineColor();

}  // namespace ui_kit
