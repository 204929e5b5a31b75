/*
 * Places, sizes and paints the contents that a host frame shows. CommonContentBox stays 80 pixels
 * larger than its content: its event filter on the content picks up a resize, stores the new size
 * and repaints. Painting builds card and shadow afresh through makeNineSliceBackground at the
 * window's current pixel ratio, then lays body and footer bands over them by the stored content
 * size.
 */
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace ui_kit {

using namespace client::theme;

MessageContentWidget::MessageContentWidget(const QSize& size, QWidget* parent) : MessageContentWidget(parent) {
    setFixedSize(size);
}

MessageContentWidget::MessageContentWidget(QWidget* parent) : QWidget(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

QRect MessageContentWidget::dragArea() const { return QRect(); }

// A content larger than the parent gets a negative offset: 300 wide in 200 gives -50.
QPoint MessageContentWidget::centeredPositionIn(int width, int height) const {
    return QPoint((width - this->width()) / 2, (height - this->height()) / 2);
}

QPixmap makeNineSliceBackground(const NineSliceSpec& spec, const QSize& size, qreal r) {
    QImage source = QImage(QLatin1String(spec.image))
                        .scaled(int(spec.sourceSide * r), int(spec.sourceSide * r), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
    // Loading an "@2x" file marks the image with that ratio; the slices are
    // placed in device pixels here.
    source.setDevicePixelRatio(1);
    const int W = source.width();
    const int H = source.height();
    const int c = int(spec.corner * r);
    // The extra is added in device pixels, unscaled: corner 104 with extra 32 at ratio 1.25 gives
    // c = 130 and ct = 162.
    const int ct = c + spec.topCornerExtra;
    const qreal tw = size.width() * r;
    const qreal th = size.height() * r;
    // The strips are stretched from one-pixel samples, which must lie past the corner pieces: with
    // corner 48 at ratio 1.25, c is 60 and the sample is taken at 62.
    const int sx = spec.modalGeometry ? c + 1 : int(50 * r);
    const int sy = spec.modalGeometry ? c + 32 : int(50 * r);
    // The strips span exactly what the corners leave, in device pixels: at
    // a fractional ratio, lengths rounded on their own leave a transparent
    // seam row or column where a strip ends short of a corner.
    const int hm = std::max(0, int(tw) - 2 * c);
    const int vm = std::max(0, int(th) - 2 * c);
    const int vs = std::max(0, int(th) - c - ct);

    QImage target(std::max(int(tw), 1), std::max(int(th), 1), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    // A new QImage holds uninitialised pixels, and a transparent colour painted with SourceOver
    // would leave them as they are; Source overwrites them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(target.rect(), themeColor(kFillTransparent));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without the picture there is no shadow, but the card below is still filled.
    if (!source.isNull()) {
        painter.drawImage(QPoint(0, 0), source.copy(0, 0, c, ct));
        // This lands where the top strip ends: a width of 673 at ratio 1.25 with c = 130 gives
        // 711, which is c plus hm (581).
        painter.drawImage(QPoint(int(tw - c), 0), source.copy(W - c, 0, c, ct));
        painter.drawImage(QPoint(0, int(th - c)), source.copy(0, H - c, c, c));
        painter.drawImage(QPoint(int(tw - c), int(th - c)), source.copy(W - c, H - c, c, c));
        auto strip = [&](int x, int y, int w, int h, int toW, int toH) {
            return source.copy(x, y, w, h)
                .scaled(std::max(toW, 1), std::max(toH, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        if (hm > 0) {
            painter.drawImage(QPoint(c, 0), strip(sx, 0, 1, c, hm, c));
            painter.drawImage(QPoint(c, int(th - c)), strip(sx, H - c, 1, c, hm, c));
        }
        if (vs > 0) {
            painter.drawImage(QPoint(0, ct), strip(0, sy, c, 1, c, vs));
            painter.drawImage(QPoint(int(tw - c), ct), strip(W - c, sy, c, 1, c, vs));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(spec.fill));
    if (spec.cardInset > 0) {
        // The corner pieces reach past the card's edge: a fill that starts at
        // them leaves a ring of the picture's white card around it.
        const int inset = int(spec.cardInset * r);
        const qreal radius = spec.cardRadius * r;
        painter.drawRoundedRect(QRect(inset, inset, int(tw) - 2 * inset, int(th) - 2 * inset), radius, radius);
    } else {
        painter.drawRect(QRect(c, c, hm, vm));
    }
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(target);
    pixmap.setDevicePixelRatio(r);
    return pixmap;
}

CommonContentBox::CommonContentBox(const QSize& contentSize, QWidget* parent)
    : MessageContentWidget(contentSize + QSize(80, 80), parent), contentSize_(contentSize) {}

void CommonContentBox::setContentWidget(QWidget* content, int footerHeight) {
    footerHeight_ = footerHeight;
    content_ = content;
    content->setParent(this);
    content->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void CommonContentBox::setFillColorToken(int token) {
    fillToken_ = token;
    update();
}

bool CommonContentBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        if (size != contentSize_) {
            contentSize_ = size;
            // A content of 300 x 150 makes the box 380 x 230; the layout's margins leave the
            // content that same size, so the comparison above stops any further round.
            setFixedSize(size + QSize(80, 80));
            update();
        }
    }
    // The content must still handle its own events.
    return false;
}

void CommonContentBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto fill = isThemeColorToken(fillToken_) ? static_cast<ThemeColorToken>(fillToken_) : kFillWindowPanel;
    const QPixmap background = makeNineSliceBackground({":/remote_boot/common_box_bk@2x.png", 140, 48, 0, false, fill},
                                                       size(), window()->devicePixelRatioF());
    // The source rectangle is in device pixels; stretching it over the whole widget makes up for
    // the fraction of a pixel cut off at fractional ratios.
    painter.drawPixmap(QRectF(0, 0, width(), height()), background, QRectF(background.rect()));
    const int f = footerHeight_;
    const int b = contentSize_.height() - f;
    // For a 320 x 200 content with footer 80, b is 120: the body fills rows 48 to 159 and the
    // footer 160 to 231. The line lies on row 160, so it is drawn after the footer's fill.
    if (f > 0 && b > 8) {
        painter.setPen(Qt::NoPen);
        painter.fillRect(QRect(41, 48, contentSize_.width() - 2, b - 8), themeColor(kFillSolidWhite));
        painter.fillRect(QRect(41, b + 40, contentSize_.width() - 2, f - 8), themeColor(kFillWindowPanel));
        painter.setPen(themeColor(kBorderBlackAlpha15));
        painter.drawLine(QPoint(40, b + 40), QPoint(contentSize_.width() + 40, b + 40));
    }
}

}  // namespace ui_kit
