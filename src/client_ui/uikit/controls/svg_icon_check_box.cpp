/*
 * Paints a check box entirely by itself, while QCheckBox keeps the state and handles the input.
 * Each paint picks the image from the current state, renders it afresh at the widget's pixel ratio
 * and draws the text beside it. sizeHint() and paintEvent() share the same font, icon size and
 * spacing, so the hint fits what is drawn.
 */
#include "client_ui/uikit/controls/svg_icon_check_box.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace ui_kit {
namespace {

// Renders the SVG at the device pixel ratio, so that a high-density screen
// gets a sharp image rather than a scaled-up small bitmap.
QImage renderSvg(const QString& path, const QSize& size, qreal ratio) {
    QImage image(std::max(1, qRound(size.width() * ratio)), std::max(1, qRound(size.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units: at 1.5 a 16 x 16 icon fills 24 x 24
    // pixels.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, so it must be filled before painting.
    image.fill(themeColor(ThemeColorToken::kFillTransparent));
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
    return image;
}

}  // namespace

SvgIconCheckBox::SvgIconCheckBox(QWidget* parent)
    : QCheckBox(parent),
      checkedIcon_(QStringLiteral(":/common/checkbox/checkbox_selected.svg")),
      uncheckedIcon_(QStringLiteral(":/common/checkbox/checkbox_no_selected.svg")),
      font_(QStringLiteral("Microsoft YaHei UI")) {
    font_.setPixelSize(12);
    font_.setWeight(QFont::Normal);
    setAttribute(Qt::WA_MouseTracking);
}

QSize SvgIconCheckBox::sizeHint() const {
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(text()) + iconSize_ + spacing_, std::max(metrics.height(), iconSize_)};
}

const QString& SvgIconCheckBox::currentIcon() const {
    if (isChecked() || isDown()) return checkedIcon_;
    return uncheckedIcon_;
}

void SvgIconCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    // Integer division keeps the top on an even row: a height of 40 gives 2 * (24 / 4) = 12, and
    // 19 gives 0.
    const QRect iconRect(0, 2 * ((height() - iconSize_) / 4), iconSize_, iconSize_);
    painter.drawImage(iconRect.topLeft(), renderSvg(currentIcon(), iconRect.size(), devicePixelRatioF()));

    painter.setFont(font_);
    painter.setPen(themeColor(isEnabled() ? textColor_ : disabledTextColor_));
    QRect textRect(iconSize_ + spacing_, 0, width() - iconSize_ - spacing_, height());
    // A width of 21 leaves the text one pixel; at 20 nothing is left.
    if (textRect.width() < 1) textRect = QRect();
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace ui_kit
