/*
 * Composes the card as one pixmap in device pixels: corners are copied unstretched from the scaled
 * shadow image, one-pixel strips are stretched along the edges, and the middle is filled with
 * plain white. paintEvent draws a newly composed pixmap, so a new size or screen ratio needs no
 * cache reset.
 */
#include "client_ui/uikit/controls/background_frame.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QImage>
#include <QPainter>

namespace ui_kit {

BackgroundFrame::BackgroundFrame(QWidget* parent, bool toolWindow) : QWidget(parent) {
    Qt::WindowFlags flags = windowFlags() | Qt::FramelessWindowHint;
    if (toolWindow) flags |= Qt::Window;
    setWindowFlags(flags);
    // Lets the transparent pixels of the composed background show what lies behind the window
    // instead of an opaque fill.
    setAttribute(Qt::WA_TranslucentBackground);
}

// The 40 is shadowMargin() on both sides, so the two must change together: content of 200 x 100
// gives a widget of 240 x 140.
void BackgroundFrame::setContentSize(int width, int height) { setFixedSize(width + 40, height + 40); }

QPixmap BackgroundFrame::composeBackground() const {
    const qreal r = window()->devicePixelRatioF();
    QImage source = QImage(QStringLiteral(":/common/message_box/message_box_bk@2x.png"))
                        .scaled(int(120 * r), int(120 * r), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Loading an "@2x" file marks the image with that ratio; the slices are
    // placed in device pixels here.
    source.setDevicePixelRatio(1);
    // At ratio 1.5, s is 180, e is 45 and p is 75. p has to lie between e and s - e (135) so that
    // the strips come from the straight part of each edge.
    const int s = source.width();
    const int e = int(30 * r);
    const int p = int(50 * r);
    const QImage topLeft = source.copy(0, 0, e, e);
    const QImage topRight = source.copy(s - e, 0, e, e);
    const QImage bottomLeft = source.copy(0, s - e, e, e);
    const QImage bottomRight = source.copy(s - e, s - e, e, e);
    const qreal w = width() * r;
    const qreal h = height() * r;
    // A frame under 60 logical pixels has no room between its corners: width 40 at ratio 1 gives
    // 40 - 60, clamped to 0, and the strips are skipped below.
    const int cw = std::max(0, int(w - 2 * e));
    const int ch = std::max(0, int(h - 2 * e));
    // The minimum of 1 avoids scaling to an empty size, which would give a null image.
    auto stretched = [&](int x, int y, int sw, int sh, int tw, int th) {
        return source.copy(x, y, sw, sh)
            .scaled(std::max(tw, 1), std::max(th, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage top = stretched(p, 0, 1, e, cw, e);
    const QImage bottom = stretched(p, s - e, 1, e, cw, e);
    const QImage left = stretched(0, p, e, 1, e, ch);
    const QImage right = stretched(s - e, p, e, 1, e, ch);

    QImage target(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    // The new image's memory is uninitialised. Source mode overwrites it with transparency,
    // whereas blending a transparent colour over it would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(target.rect(), themeColor(client::theme::kFillTransparent));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QRect(0, 0, e, e), topLeft);
    if (cw > 0) painter.drawImage(QRect(e, 0, cw, e), top);
    painter.drawImage(QRect(int(w - e), 0, e, e), topRight);
    if (ch > 0) painter.drawImage(QRect(0, e, e, ch), left);
    if (ch > 0) painter.drawImage(QRect(int(w - e), e, e, ch), right);
    painter.drawImage(QRect(0, int(h - e), e, e), bottomLeft);
    if (cw > 0) painter.drawImage(QRect(e, int(h - e), cw, e), bottom);
    painter.drawImage(QRect(int(w - e), int(h - e), e, e), bottomRight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(client::theme::kFillSolidWhite));
    painter.drawRect(QRect(e, e, cw, ch));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(target);
    // Makes drawPixmap work in logical size: 360 device pixels at ratio 1.5 cover 240.
    pixmap.setDevicePixelRatio(r);
    return pixmap;
}

void BackgroundFrame::paintEvent(QPaintEvent*) {
    // Recomposed on every paint: the frames are small and repaint rarely.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, composeBackground());
}

}  // namespace ui_kit
