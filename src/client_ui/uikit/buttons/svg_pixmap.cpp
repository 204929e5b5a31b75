/*
 * Renders an SVG file into a transparent pixmap; an invalid file or an empty size gives a null
 * pixmap.
 */
#include "client_ui/uikit/buttons/svg_pixmap.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

namespace ui_kit {

QPixmap svgPixmapForWidget(const QString& path, const QSize& size, const QWidget* widget) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || size.isEmpty()) return {};
    const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
    // A 20 x 20 size at ratio 1.5 becomes 30 x 30 device pixels.
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace ui_kit
