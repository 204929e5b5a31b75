/*
 * Turns an opacity into a percentage label and, for the preview, into a picture placed at the
 * bottom right of the primary screen's available area. showOpacity and showPreview each update the
 * contents, show the window and restart a single-shot timer, so a run of calls keeps the window up
 * until the calls stop. showPreview also stores the picture's position, the opacity and, without
 * compositing, a grab of the screen; paintEvent draws from those members alone.
 */
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {
namespace {

constexpr int kHideMs = 3000;
constexpr int kPlatformMac = 4;
const QString kDefaultPicture = QStringLiteral(":/control/menu/new_menu_mini_window_opacity_preview@2x.png");
const QString kMacPicture = QStringLiteral(":/control/menu/new_menu_mini_window_opacity_preview_mac@2x.png");

void styleOpacityLabel(ui_kit::ThemedLabel* label) {
    label->setTextColor(static_cast<client::theme::ThemeColorToken>(34));
    label->setTextPixelSize(12);
    label->setFontWeight(400);
    label->setBackgroundColor(static_cast<client::theme::ThemeColorToken>(51));
    label->setHorizontalPadding(6);
    label->setFixedHeight(24);
}

}  // namespace

QString miniOpacityText(int percent) { return ui_text::kOpacity + QString::number(percent) + QLatin1Char('%'); }

MiniOpacityHintLabel::MiniOpacityHintLabel(QWidget* parent) : ui_kit::ThemedLabel(parent) {
    // Qt::Window makes the hint a top-level window even when it has a parent, so the parent's
    // edges do not clip it, yet the parent still owns and deletes it.
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAlignment(Qt::AlignCenter);
    styleOpacityLabel(this);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void MiniOpacityHintLabel::showOpacity(int percent) {
    setText(miniOpacityText(percent));
    adjustSize();
    show();
    hideTimer_->start(kHideMs);
}

MiniOpacityPreviewWindow::MiniOpacityPreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    // Comes before loadPicture, which records a path even when its picture fails to load and so
    // would not try the same path again.
    registerVideoUiResources();
    setObjectName(QStringLiteral("MiniOpacityPreviewWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(418, 324);
    loadPicture(kDefaultPicture);
    label_ = new ui_kit::ThemedLabel(this);
    label_->setObjectName(QStringLiteral("miniOpacityPreviewLabel"));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    styleOpacityLabel(label_);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->move(64, 64);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &MiniOpacityPreviewWindow::hidePreview);
    hide();
}

void MiniOpacityPreviewWindow::loadPicture(const QString& path) {
    if (path == picturePath_) return;
    picture_ = QPixmap(path);
    // The ratio belongs to the pixmap, so each load has to set it again. At 2.0 a picture 200
    // pixels wide is drawn 100 wide.
    picture_.setDevicePixelRatio(2.0);
    picturePath_ = path;
}

void MiniOpacityPreviewWindow::showPreview(int platform, double opacity) {
    // NaN and both infinities become 1.0 first: std::clamp would let NaN through, and converting
    // that to int is undefined.
    const double clamped = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.1, 1.0);
    // Rounds halves up: 0.555 reads 56%, while 0.05 has already been raised to 0.1 and reads 10%.
    label_->setText(miniOpacityText(int(std::floor(clamped * 100 + 0.5))));
    label_->adjustSize();
    label_->setFixedHeight(24);
    const bool mac = platform == kPlatformMac;
    loadPicture(mac ? kMacPicture : kDefaultPicture);
    setFixedSize(418, mac ? 342 : 324);
    setWindowOpacity(clamped);

    const int band = mac ? 214 : 196;
    QRect area(0, 0, 1920, 1080);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    // QRect::right() and bottom() are the last pixels inside, so a 418 wide window starts at right
    // - 417. An area of 1920 by 1080 at the origin gives 1919 - 417 = 1502 and 1079 - 196 - 127 =
    // 756. std::max keeps the top-left corner inside a smaller area.
    const int windowX = std::max(area.left(), area.right() - 417);
    const int windowY = std::max(area.top(), area.bottom() - band - 127);
    // The picture keeps its distance from the screen's corner, here turned into window
    // coordinates: normally 417 - 365 = 52 and 127 - 41 = 86. When the left edge has stopped the
    // window, the offset shrinks instead: an area 400 wide gives 399 - 0 - 365 = 34.
    pictureX_ = area.right() - windowX - 365;
    pictureY_ = (area.bottom() - band - 41) - windowY;
    move(windowX, windowY);
    label_->move(pictureX_ + 64, pictureY_ + 64);
    opacity_ = clamped;
    if (ui_kit::compositingActive()) {
        // A null beneath_ also tells paintEvent to leave the blending to the window's opacity.
        beneath_ = QPixmap();
    } else if (!isVisible() || beneath_.isNull()) {
        // Taken while the preview is not on the screen itself.
        hide();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize picture = picture_.size() / picture_.devicePixelRatio();
        // A screen grabs in its own coordinates: a primary screen right of
        // another would otherwise give the picture of a place off the desktop.
        const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
        // For a 1920 wide primary screen starting at x 1920, windowX is 3422 and the grab starts
        // at 3422 + 52 - 1920 = 1554. Further calls while the preview is visible reuse this grab,
        // so it never contains the preview.
        beneath_ = screen ? screen->grabWindow(0, windowX + pictureX_ - origin.x(), windowY + pictureY_ - origin.y(),
                                               picture.width(), picture.height())
                          : QPixmap();
    }
    show();
    raise();
    hideTimer_->start(kHideMs);
    update();
}

void MiniOpacityPreviewWindow::hidePreview() {
    hideTimer_->stop();
    hide();
}

void MiniOpacityPreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The grab is drawn opaque and only the picture after it is blended. With compositing the
    // picture is drawn in full, as applying 0.5 here as well as on the window would leave 0.25.
    if (!beneath_.isNull()) {
        painter.drawPixmap(pictureX_, pictureY_, beneath_);
        painter.setOpacity(opacity_);
    }
    painter.drawPixmap(pictureX_, pictureY_, picture_);
}

}  // namespace client_ui::video_ui
