/*
 * Paints the two kinds of chooser card and turns left clicks into signals. Setters store what to
 * show and call update(); the next paint event reads those fields and draws the picture area, then
 * the selection frame on top. Both kinds share one geometry, in which the picture sits 3 pixels
 * inside the card and the selection frame runs through that margin. A preset card is driven by its
 * load state and has a child badge, while the custom card is driven by whether it is empty and
 * tracks hover and press itself.
 */
#include "client_ui/shell/features/video_ui/privacy_screen_saver/screensaver_cards.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace client_ui::video_ui {
namespace {

using namespace client::theme;

// The margin must stay equal on both sides: 3 + 176 + 3 = 182 and 3 + 99 + 3 = 105. The numbers 3,
// 176 and 99 are repeated in drawFitted and the badge placement, so change them together.
constexpr QSize kCardSize(182, 105);
const QRectF kPictureRect(3, 3, 176, 99);
constexpr int kPictureRadius = 4;

QPainterPath pictureClip() {
    QPainterPath path;
    path.addRoundedRect(kPictureRect, kPictureRadius, kPictureRadius);
    return path;
}

// The image fitted into the picture area, centred.
void drawFitted(QPainter& painter, const QPixmap& image) {
    if (image.isNull()) return;
    // Dividing by the pixel ratio gives the logical size. A 1000 x 1000 image becomes 99 x 99 and
    // lands at x = int(3 + 38.5) = 41, y = 3; a 16:9 image fills the area exactly.
    const QSize fitted = (image.size() / image.devicePixelRatio())
                             .scaled(kPictureRect.size().toSize(), Qt::KeepAspectRatio);
    const QRect target(int(3 + (176 - fitted.width()) / 2.0), int(3 + (99 - fitted.height()) / 2.0), fitted.width(),
                       fitted.height());
    painter.drawPixmap(target, image);
}

void drawSelection(QPainter& painter, const QWidget* card) {
    // The frame lies outside the picture clip: a 2 pixel pen centred on 1 covers 0 to 2, while the
    // picture starts at 3. With the clip still on it would not show.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ui_kit::themeColor(kBorderSelectedBlue), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(QRectF(1, 1, card->width() - 2, card->height() - 2), 7, 7);
}

}  // namespace

ui_kit::StatefulLabel* makeScreensaverBadge(QWidget* card) {
    auto* badge = new ui_kit::StatefulLabel(ui_text::kInUse, card);
    badge->setAlignment(Qt::AlignCenter);
    badge->setTextColor(kTextInversePrimary);
    badge->setBackgroundColor(kFillBlackAlpha153);
    badge->setTextPixelSize(12);
    badge->setTopLeftRadius(4);
    badge->setBottomRightRadius(4);
    badge->setPaddings(2, 4, 2, 4);
    setScreensaverBadgeText(badge, ui_text::kInUse);
    badge->hide();
    return badge;
}

// The size is fixed from the text, so every text change has to come through here: an advance of 40
// gives a badge 48 wide. The position is the picture's top-left corner.
void setScreensaverBadgeText(ui_kit::StatefulLabel* badge, const QString& text) {
    badge->setText(text);
    badge->setFixedWidth(QFontMetrics(badge->font()).horizontalAdvance(text) + 8);
    badge->setFixedHeight(20);
    badge->move(3, 3);
}

ScreensaverCardWidget::ScreensaverCardWidget(int index, const QString& presetId, const QString& imageUrl,
                                             QWidget* parent)
    : QWidget(parent), index_(index), presetId_(presetId), imageUrl_(imageUrl) {
    setFixedSize(kCardSize);
    setCursor(Qt::PointingHandCursor);
    // The first preset without a picture stands for a plain black screen.
    if (index_ == 0 && imageUrl_.isEmpty()) state_ = kBlank;
    badge_ = makeScreensaverBadge(this);
}

void ScreensaverCardWidget::setSelected(bool selected) {
    selected_ = selected;
    badge_->move(3, 3);
    update();
}

void ScreensaverCardWidget::setBadgeText(const QString& text) { setScreensaverBadgeText(badge_, text); }

void ScreensaverCardWidget::setBadgeVisible(bool visible) {
    badgeVisible_ = visible;
    badge_->setVisible(visible);
}

// This replaces any earlier state, kBlank and kFailed included. A null pixmap also ends in kImage,
// where drawFitted paints nothing.
void ScreensaverCardWidget::setImage(const QPixmap& image) {
    image_ = image;
    state_ = kImage;
    update();
}

void ScreensaverCardWidget::setFailed() {
    state_ = kFailed;
    update();
}

void ScreensaverCardWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(pictureClip());
    switch (state_) {
        case kLoading:
            painter.fillRect(kPictureRect, ui_kit::themeColor(kFillGray245));
            break;
        case kImage:
            drawFitted(painter, image_);
            break;
        case kFailed:
            painter.fillRect(kPictureRect, ui_kit::themeColor(kBorderGray245));
            break;
        case kBlank:
            painter.fillRect(kPictureRect, ui_kit::themeColor(kFillBlackAlpha255));
            break;
    }
    if (selected_) drawSelection(painter, this);
}

// A preset card reports on the press itself, unlike the custom card, which waits for the release.
void ScreensaverCardWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT sigClicked(index_);
    QWidget::mousePressEvent(event);
}

CustomScreensaverCardWidget::CustomScreensaverCardWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(kCardSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_MouseTracking);
}

// Only the flag changes, the stored picture stays. With false and no picture stored, paintEvent
// fills the area in plain white colour instead of the empty look.
void CustomScreensaverCardWidget::setEmpty(bool empty) {
    if (empty_ == empty) return;
    empty_ = empty;
    update();
}

void CustomScreensaverCardWidget::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void CustomScreensaverCardWidget::setPixmap(const QPixmap& image) {
    image_ = image;
    empty_ = image.isNull();
    update();
}

void CustomScreensaverCardWidget::clearImage() {
    image_ = QPixmap();
    empty_ = true;
    update();
}

void CustomScreensaverCardWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (empty_) {
        // Pressed is tested before hovered, because both are normally set while the button is
        // down.
        const ThemeColorToken fill = pressed_ ? kBorderBlackAlpha23 : hovered_ ? kBorderBlackAlpha31 : kBorderBlackAlpha15;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui_kit::themeColor(fill));
        painter.drawRoundedRect(kPictureRect, kPictureRadius, kPictureRadius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ui_kit::themeColor(kBorderBlackAlpha15), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // The half pixel offset puts the 1 pixel line on whole pixels: it runs from 3.5 to 178.5,
        // covering 3 to 179, the picture area's own edges.
        painter.drawRoundedRect(QRectF(3.5, 3.5, 175, 98), kPictureRadius, kPictureRadius);
        // An empty card returns before the selection frame, so selected_ has no visible effect
        // until it has content.
        return;
    }
    painter.setClipPath(pictureClip());
    if (image_.isNull()) {
        painter.fillRect(kPictureRect, ui_kit::themeColor(kBorderWhite));
    } else {
        // The fill shows as bars beside a picture of another shape, and through its transparent
        // parts.
        painter.fillRect(kPictureRect, ui_kit::themeColor(kFillSolidWhite));
        drawFitted(painter, image_);
    }
    painter.setClipping(false);
    if (selected_) drawSelection(painter, this);
}

void CustomScreensaverCardWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
    // Accepting keeps the press from going on to the parent widget.
    event->accept();
}

void CustomScreensaverCardWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    if (pressed_) {
        const bool inside = rect().contains(event->localPos().toPoint());
        // The pressed state is cleared before the signal, so a slot that asks isPressed() gets
        // false. A release outside the card only clears it.
        pressed_ = false;
        update();
        if (inside) Q_EMIT sigClicked();
    }
    event->accept();
}

void CustomScreensaverCardWidget::enterEvent(QEvent*) {
    if (hovered_) return;
    hovered_ = true;
    update();
}

// Leaving also drops the press, so a release that arrives afterwards emits nothing.
void CustomScreensaverCardWidget::leaveEvent(QEvent*) {
    if (!hovered_ && !pressed_) return;
    hovered_ = false;
    pressed_ = false;
    update();
}

}  // namespace client_ui::video_ui
