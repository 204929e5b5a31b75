#include "client_ui/uikit/tooltip/triangle_message_widget.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QImage>
#include <QPainter>

namespace ui_kit {

TriangleMessageWidget::TriangleMessageWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void TriangleMessageWidget::setBubbleWidth(int width) {
    if (width <= 40) return;
    setFixedSize(width + 16, 71);
    const int s = devicePixelRatioF() >= 1.5 ? 2 : 1;
    QImage source(s == 1 ? QStringLiteral(":/common/message_box/network_message_menu.png")
                         : QStringLiteral(":/common/message_box/network_message_menu@2x.png"));
    // Loading an "@2x" file marks the image with that ratio; the slices are
    // cut in source pixels here.
    source.setDevicePixelRatio(1);
    const int h = source.height();
    const QImage leftCap = source.copy(0, 0, 18 * s, h);
    const QImage leftColumn = source.copy(18 * s, 0, 1, h);
    const QImage pointer = source.copy(78 * s, 0, 20 * s, h);
    const QImage rightColumn = source.copy(98 * s, 0, 1, h);
    const QImage rightCap = source.copy(158 * s, 0, 18 * s, h);
    const int m = width - 40;
    leftFiller_ = s * (m / 2);
    rightFiller_ = s * (m - m / 2);

    QImage target(s * (width + 16), 71 * s, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(target.rect(), themeColor(client::theme::kFillTransparent));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    int x = 0;
    auto draw = [&](const QImage& piece, int pieceWidth) {
        if (pieceWidth <= 0) return;
        painter.drawImage(QRect(x, 0, pieceWidth, 71 * s), piece);
        x += pieceWidth;
    };
    draw(leftCap, 18 * s);
    draw(leftColumn.scaled(std::max(leftFiller_, 1), h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), leftFiller_);
    draw(pointer, 20 * s);
    draw(rightColumn.scaled(std::max(rightFiller_, 1), h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
         rightFiller_);
    draw(rightCap, 18 * s);
    painter.end();
    background_ = QPixmap::fromImage(target);
    background_.setDevicePixelRatio(s);
    update();
}

void TriangleMessageWidget::paintEvent(QPaintEvent*) {
    if (background_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, background_);
}

}  // namespace ui_kit
