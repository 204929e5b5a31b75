#include "client_ui/uikit/labels/single_line_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace ui_kit {

SingleLineOpticallyAlignedLabel::SingleLineOpticallyAlignedLabel(QWidget* parent) : ThemedLabel(parent) {}

int SingleLineOpticallyAlignedLabel::opticalOffset(int pixelSize) {
    if (pixelSize < 24) return 0;
    return pixelSize == 24 ? -1 : -2;
}

void SingleLineOpticallyAlignedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    drawFrame(&painter);
    painter.setFont(font());

    QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align =
        QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment());

    // The indent as QLabel computes it.
    int indentation = indent();
    if (indentation < 0 && frameWidth() > 0)
        indentation = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indentation > 0) {
        if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indentation);
        if (align & Qt::AlignRight) rect.setRight(rect.right() - indentation);
        if (align & Qt::AlignTop) rect.setTop(rect.top() + indentation);
        if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - indentation);
    }

    const int offset = opticalOffset(textPixelSize());
    rect.translate(0, offset);
    style()->drawItemText(&painter, rect, static_cast<int>(align) | Qt::TextSingleLine, option.palette, isEnabled(),
                          text(), foregroundRole());
}

}  // namespace ui_kit
