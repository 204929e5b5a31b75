#pragma once

#include <QPixmap>

class QWidget;

namespace ui_kit {

// The SVG rendered to `size` at the device pixel ratio of the widget's
// screen, the pixmap's ratio set to match; null when it does not load.
QPixmap svgPixmapForWidget(const QString& path, const QSize& size, const QWidget* widget);

}  // namespace ui_kit
