#include "client_ui/uikit/labels/png_label.h"

#include <QImage>
#include <QPainter>

namespace ui_kit {

PngLabel::PngLabel(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void PngLabel::setImage(const QString& path) {
    const qreal ratio = devicePixelRatioF();
    const QImage image(path);
    if (image.isNull()) {
        pixmap_ = QPixmap();
    } else {
        pixmap_ = QPixmap::fromImage(image.scaled(size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap_.setDevicePixelRatio(ratio);
    }
    update();
}

void PngLabel::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()), pixmap_);
}

MediaLabel::MediaLabel(QWidget* parent) : QLabel(parent) {}

void setFixedSizeAndUpdate(QWidget* widget, int width, int height) {
    if (widget == nullptr) return;
    widget->setFixedSize(width, height);
    widget->update();
}

}  // namespace ui_kit
