/*
 * Draws a push button in two layers: the button paints only the rounded hover or press shade, and
 * a tab widget laid over it shows one of three icon pages. The enabled and muted setters choose
 * the page through showStatePage(), while pointer events change only the shade and may emit
 * btnClicked. A click doesn't flip the muted state here; that changes only through setMuted(). The
 * live page keeps its own timer, which steps the level towards its target and repaints one of the
 * frames rendered at construction.
 */
#include "client_ui/shell/features/video_ui/panels/microphone_animation_button.h"

#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace client_ui::video_ui {
namespace {

using namespace client::theme;

constexpr int kClickGuardMs = 250;
// At one percent a tick, a full sweep from 0 to 100 takes about half a second.
constexpr int kLevelStepMs = 5;
// The live page's pictures are drawn for the button's size in the title
// bar; the page stretches them over itself.
constexpr int kFrameSize = 28;
constexpr int kFrameCount = 20;

void paintSvg(QWidget* page, const char* path, bool smooth) {
    QPainter painter(page);
    painter.setRenderHint(QPainter::Antialiasing);
    if (smooth) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setClipping(true);
    QSvgRenderer(QString::fromLatin1(path)).render(&painter, QRectF(page->rect()));
}

// One picture of the live microphone: the capsule filled from the bottom
// by `fill` (0..1) of its height, in the same strokes as the muted icon.
QPixmap levelFrame(qreal fill, qreal ratio) {
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in
    // 28 by 28 units: at ratio 2 it holds 56 by 56 pixels.
    QPixmap pixmap(QSize(qRound(kFrameSize * ratio), qRound(kFrameSize * ratio)));
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(11, 6, 6, 11);
    if (fill > 0) {
        QPainterPath inside;
        inside.addRoundedRect(capsule, 3, 3);
        const qreal height = capsule.height() * fill;
        // Clipping to a strip at the bottom keeps the capsule's rounded shape at any level: a fill
        // of 0.5 is 5.5 high and runs from y 11.5 to 17.
        painter.setClipRect(QRectF(capsule.left(), capsule.bottom() - height, capsule.width(), height));
        painter.fillPath(inside, ui_kit::themeColor(kFillBrand));
        painter.setClipping(false);
    }
    QPen pen(ui_kit::themeColor(kTextPrimary), 1.4);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule, 3, 3);
    QPainterPath stand;
    stand.moveTo(8, 14);
    // Qt counts angles counterclockwise from the right, so this starts at the left point (8, 14)
    // and passes under the capsule to (20, 14).
    stand.arcTo(QRectF(8, 8, 12, 12), 180, 180);
    stand.moveTo(14, 20);
    stand.lineTo(14, 23);
    painter.drawPath(stand);
    return pixmap;
}

}  // namespace

MicrophoneAnimationButton::MicrophoneAnimationButton(QWidget* parent) : QPushButton(parent) {
    registerVideoUiResources();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QTabWidget(this);
    pages_->tabBar()->hide();
    pages_->setTabsClosable(true);
    pages_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0; }QTabBar { height: 0px; }"));
    pages_->setContentsMargins(0, 0, 0, 0);
    // The pages only show the state; every press belongs to the button.
    pages_->setAttribute(Qt::WA_TransparentForMouseEvents);
    levelPage_ = new MicrophoneUnmuteWidget(pages_);
    // The order of the addTab calls must match the Page enum, whose values are used directly as
    // tab indexes.
    pages_->addTab(new MicrophoneMuteWidget(pages_), QStringLiteral("mute"));
    pages_->addTab(levelPage_, QStringLiteral("unmute"));
    pages_->addTab(new MicrophoneDisabledWidget(pages_), QStringLiteral("disabled"));
    pages_->setCurrentIndex(kMutePage);
    layout->addWidget(pages_);
    setStyleSheet(QStringLiteral("background: @ThemeColor(kFillTransparent);"));
}

void MicrophoneAnimationButton::setMicrophoneEnabled(bool enabled) {
    enabled_ = enabled;
    setEnabled(enabled);
    // The pointer handlers leave the shade alone while disabled, so this is where kDisabled is
    // entered and left. After enabling, the shade stays normal until the next pointer event, even
    // under a resting pointer.
    visualState_ = enabled ? kNormal : kDisabled;
    showStatePage();
    update();
}

void MicrophoneAnimationButton::setMuted(bool muted) {
    muted_ = muted;
    // While disabled the value is only remembered; setMicrophoneEnabled(true) then shows the
    // matching page.
    if (enabled_) showStatePage();
}

void MicrophoneAnimationButton::setLevel(int percent) { levelPage_->setLevel(percent); }

void MicrophoneAnimationButton::setCurrentIndex(int index) {
    // Neither enabled_ nor muted_ changes here, so the next showStatePage() replaces this choice.
    if (index >= kMutePage && index <= kDisabledPage) pages_->setCurrentIndex(index);
}

int MicrophoneAnimationButton::currentIndex() const { return pages_->currentIndex(); }

void MicrophoneAnimationButton::showStatePage() {
    if (!enabled_) {
        pages_->setCurrentIndex(kDisabledPage);
    } else {
        pages_->setCurrentIndex(muted_ ? kMutePage : kUnmutePage);
    }
}

void MicrophoneAnimationButton::setVisualState(int state) {
    visualState_ = state;
    update();
}

void MicrophoneAnimationButton::mousePressEvent(QMouseEvent* event) {
    if (enabled_) setVisualState(kPressed);
    QPushButton::mousePressEvent(event);
}

void MicrophoneAnimationButton::mouseReleaseEvent(QMouseEvent* event) {
    if (enabled_) {
        setVisualState(kHovered);
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && !clickGuard_) {
            // Raised before the signal, so a slot that runs an event loop can't bring about a
            // second btnClicked.
            clickGuard_ = true;
            Q_EMIT btnClicked(muted_);
            // Passing this as the context drops the callback if the button is destroyed first.
            QTimer::singleShot(kClickGuardMs, this, [this] { clickGuard_ = false; });
        }
    }
    // The base class still emits its own clicked(), which the guard doesn't hold back; a double
    // click gives two of those but one btnClicked.
    QPushButton::mouseReleaseEvent(event);
}

void MicrophoneAnimationButton::enterEvent(QEvent* event) {
    if (enabled_) setVisualState(kHovered);
    QPushButton::enterEvent(event);
}

void MicrophoneAnimationButton::leaveEvent(QEvent* event) {
    if (enabled_) setVisualState(kNormal);
    QPushButton::leaveEvent(event);
}

void MicrophoneAnimationButton::paintEvent(QPaintEvent*) {
    // The base paintEvent isn't called, so no native frame or text appears; normal and disabled
    // both keep the transparent fill.
    ThemeColorToken fill = kFillTransparent;
    if (visualState_ == kPressed) {
        fill = kFillBlackAlpha64;
    } else if (visualState_ == kHovered) {
        fill = kFillBlackAlpha51;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(shape);
    painter.setPen(Qt::NoPen);
    painter.fillPath(shape, ui_kit::themeColor(fill));
}

MicrophoneUnmuteWidget::MicrophoneUnmuteWidget(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    qreal ratio = devicePixelRatioF();
    if (ratio <= 0) ratio = 1;
    // Dividing by 19 makes the first frame empty and the last one full. Colours and pixel ratio
    // are taken once, here.
    for (int i = 0; i < kFrameCount; ++i) frames_.append(levelFrame(qreal(i) / (kFrameCount - 1), ratio));
    timer_->setInterval(kLevelStepMs);
    connect(timer_, &QTimer::timeout, this, &MicrophoneUnmuteWidget::step);
}

void MicrophoneUnmuteWidget::setLevel(int percent) {
    target_ = std::clamp(percent, 0, 100);
    // The direction is fixed per call, from the level reached so far. A target equal to the level
    // counts as rising: the next tick goes one past it, and step() puts it back before repainting.
    rising_ = target_ >= level_;
    timer_->start();
}

bool MicrophoneUnmuteWidget::isAnimating() const { return timer_->isActive(); }

void MicrophoneUnmuteWidget::step() {
    level_ += rising_ ? 1 : -1;
    if ((rising_ && level_ >= target_) || (!rising_ && level_ <= target_)) {
        level_ = target_;
        timer_->stop();
    }
    update();
}

int MicrophoneUnmuteWidget::currentFrame() const {
    const int count = frames_.size();
    // Each frame covers five percent: level 4 gives 0, 5 gives 1 and 94 gives 18. Level 100 would
    // give 20, so it is held to 19.
    return std::max(0, std::min(count - 1, count * level_ / 100));
}

void MicrophoneUnmuteWidget::paintEvent(QPaintEvent*) {
    if (frames_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), frames_.at(currentFrame()));
}

MicrophoneMuteWidget::MicrophoneMuteWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void MicrophoneMuteWidget::paintEvent(QPaintEvent*) {
    paintSvg(this, ":/multi_screen/microphone_mute_icon.svg", false);
}

MicrophoneDisabledWidget::MicrophoneDisabledWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void MicrophoneDisabledWidget::paintEvent(QPaintEvent*) {
    paintSvg(this, ":/multi_screen/microphone_disabled_icon.svg", true);
}

}  // namespace client_ui::video_ui
