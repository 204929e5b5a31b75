#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QUrl>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/status_buttons.h"
#include "client_ui/shell/support/common/bounded_reply.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/picture_decode_queue.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

constexpr const char* kTag = "Client.Device";

constexpr int kHoverBlur = 12;
constexpr double kHoverScale = 1.05;
constexpr int kAnimationMs = 80;

using client_core::device_detail::DeviceDetailViewState;

int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

QPainterPath topRoundedPath(const QRectF& rect) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, 4, 4);
    path.addRect(rect.left(), rect.bottom() - 4, 4, 4);
    path.addRect(rect.right() - 4, rect.bottom() - 4, 4, 4);
    return path.simplified();
}

template <typename T>
void removeLater(T*& widget) {
    if (!widget) return;
    widget->close();
    widget->deleteLater();
    widget = nullptr;
}

}  // namespace

int64_t wakeRequestTime(const DeviceDetailViewState& state) {
    if (!state.booting) return 0;
    return state.bootStartedAt > 0 ? state.bootStartedAt : -1;
}

bool isDesktopPlatform(uint32_t platform) { return platform == 1 || platform == 4 || platform == 8; }

DesktopImageWidget::DesktopImageWidget(QWidget* parent) : ui_kit::ScaleAnimationWidget(parent) {
    setObjectName(QStringLiteral("DesktopImageWidget"));
    setFixedSize(kPictureWidth, kPictureHeight);
    setCursor(Qt::PointingHandCursor);

    hint_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    hint_->setObjectName(QStringLiteral("hintLabel"));
    hint_->setText(ui_text::kConnectDesktop);
    ui_kit::applyLabelTextStyle(hint_, client::theme::kTextInversePrimary, 16, 400);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->adjustSize();
    hint_->setFixedSize(hint_->width(), 20);
    auto* shadow = new QGraphicsDropShadowEffect(hint_);
    shadow->setColor(ui_kit::themeColor(client::theme::kShadowBlackAlpha77));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    hint_->setGraphicsEffect(shadow);

    const int textWidth = hint_->width();
    const int left = (kPictureWidth - textWidth) / 2;
    hintRest_ = QPoint(left - 16, 180);
    hintHover_ = QPoint(left - 18, 176);
    arrowRest_ = QPoint(left + textWidth - 4, 180);
    arrowHover_ = QPoint(left + textWidth - 2, 176);

    arrow_ = new ui_kit::SvgLabel(this);
    arrow_->setObjectName(QStringLiteral("arrowLabel"));
    arrow_->setStateSvg(QStringLiteral("device/devicelist/desktop_arrow"));
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow_->setFixedSize(22, 20);
    hint_->move(hintRest_);
    arrow_->move(arrowRest_);
}

DesktopImageWidget::~DesktopImageWidget() { dropReply(); }

void DesktopImageWidget::setBlurRadius(int radius) {
    blurRadius_ = radius;
    update();
}

void DesktopImageWidget::setScaleRatio(double ratio) {
    scaleRatio_ = ratio;
    update();
}

void DesktopImageWidget::setLoadingPixmap(const QString& resourcePath) { loading_ = placeholderPixmap(resourcePath); }
void DesktopImageWidget::setFailedPixmap(const QString& resourcePath) { failed_ = placeholderPixmap(resourcePath); }

void DesktopImageWidget::setDeviceData(const DeviceDetailViewState& state) {
    const QString id = QString::fromStdString(state.deviceId);
    if (id != deviceId_) {
        const bool mac = state.platform == 4;
        setLoadingPixmap(mac ? QStringLiteral(":/device/devicelist/mac_desktop_loading.png")
                             : QStringLiteral(":/device/devicelist/desktop_loading.png"));
        setFailedPixmap(mac ? QStringLiteral(":/device/devicelist/mac_desktop_failed.png")
                            : QStringLiteral(":/device/devicelist/desktop_failed.png"));
        deviceId_ = id;
    }
    const QString address = QString::fromStdString(state.wallpaperUrl);
    if (address != address_ || address.isEmpty()) loadDesktopImage(address);

    setHintVisible(!state.selfConnected);
    connected_ = state.selfConnected;
    interactionDisabled_ = state.selfConnected;

    if (state.selfConnected) {
        if (!overlay_) {
            overlay_ = new DesktopShowVideoWidget(this);
            connect(overlay_, &DesktopShowVideoWidget::sigShowVideoWidget, this,
                    &DesktopImageWidget::onShowVideoWidget);
        }
        stopAnimation();
        mouseStatus_ = ui_kit::kMouseNormal;
        overlay_->move(0, 0);
        overlay_->show();
        overlay_->raise();
        blurRadius_ = kHoverBlur;
        scaleRatio_ = 1.0;
        update();
        return;
    }
    if (overlay_) overlay_->close();

    const bool uncontrollable = isDesktopPlatform(state.platform) && !state.controllable;
    remoteBootAvailable_ = state.offline && state.wakeCapable && !uncontrollable;
    if (state.offline && state.wakeCapable && uncontrollable) {
        ORVO_LOG_EVERY(::utils::kLogInfo, kTag, 20) << "remote_boot_button result=hidden reason=device_uncontrollable";
    }
    if (uncontrollable || state.offline) setHintVisible(false);
    if (uncontrollable || state.offline || state.controlledByRemote) {
        blurRadius_ = 0;
        scaleRatio_ = 1.0;
        stopAnimation();
        mouseStatus_ = ui_kit::kMouseDisabled;
    } else {
        mouseStatus_ = ui_kit::isCursorOver(this) ? ui_kit::kMouseHover : ui_kit::kMouseNormal;
        requestVisualState(mouseStatus_);
    }
    applyStatusButtons(state);
    update();
}

void DesktopImageWidget::applyStatusButtons(const DeviceDetailViewState& state) {
    if (state.offline && state.updateStartedAt > 0) {
        removeRemoteBootButton();
        removeRemoteBootProgress();
        if (nowSeconds() - state.updateStartedAt > kWakeWindowSeconds) {
            removeIdleUpgrading();
            if (remoteBootAvailable_) showRemoteBootButton();
        } else {
            showIdleUpgrading(state.updateStartedAt);
        }
        return;
    }
    if (remoteBootAvailable_) {
        removeIdleUpgrading();
        countdownSeconds_ = static_cast<int>(state.estimatedBootSeconds);
        const int64_t requested = wakeRequestTime(state);
        if (requested < 0) {
            showRemoteBootProgress(0);
        } else if (requested > 0 && nowSeconds() - requested <= kWakeWindowSeconds) {
            showRemoteBootProgress(nowSeconds() - requested);
        } else {
            showRemoteBootButton();
        }
        return;
    }
    removeIdleUpgrading();
    removeRemoteBootButton();
    removeRemoteBootProgress();
}

void DesktopImageWidget::showRemoteBootButton() {
    if (!bootButton_) {
        bootButton_ = new RemoteBootButton(this);
        connect(bootButton_, &RemoteBootButton::sigRemoteBootClicked, this, &DesktopImageWidget::onRemoteBootBtnClicked);
        bootButton_->setDeviceId(deviceId_);
        bootButton_->move((kPictureWidth - 100) / 2, (kPictureHeight - 100) / 2);
    }
    bootButton_->show();
}

void DesktopImageWidget::showRemoteBootProgress(int64_t elapsed) {
    if (!bootProgress_) {
        bootProgress_ = new RemoteBootLoadingButton(countdownSeconds_, this);
        connect(bootProgress_, &RemoteBootLoadingButton::sigRemoteBootTimeout, this,
                [this](bool timeout, int errorCode) {
                    Q_EMIT sigWakeDeviceTimeout(timeout, errorCode);
                    removeRemoteBootProgress();
                    showRemoteBootButton();
                });
        bootProgress_->move((kPictureWidth - bootProgress_->width()) / 2,
                            (kPictureHeight - bootProgress_->height()) / 2 + 15);
        if (elapsed > 0) bootProgress_->startCountdownFrom(elapsed);
    }
    bootProgress_->show();
}

void DesktopImageWidget::showIdleUpgrading(int64_t startTime) {
    if (upgrading_) {
        upgrading_->setStartTime(startTime);
    } else {
        upgrading_ = new IdleUpgradingButton(startTime, deviceId_, this);
        connect(upgrading_, &IdleUpgradingButton::sigIdleUpgradingTimeout, this,
                &DesktopImageWidget::onIdleUpgradingTimeout);
        upgrading_->move((kPictureWidth - 100) / 2, (kPictureHeight - 130) / 2);
    }
    upgrading_->raise();
    upgrading_->show();
}

void DesktopImageWidget::removeRemoteBootButton() { removeLater(bootButton_); }
void DesktopImageWidget::removeRemoteBootProgress() { removeLater(bootProgress_); }
void DesktopImageWidget::removeIdleUpgrading() { removeLater(upgrading_); }

void DesktopImageWidget::showWakeLoading() {
    removeRemoteBootButton();
    showRemoteBootProgress(0);
}

void DesktopImageWidget::setWakeResult(bool commandSent, int errorCode) {
    if (bootProgress_) bootProgress_->setWakeResult(commandSent, errorCode);
}

void DesktopImageWidget::setHintVisible(bool visible) {
    hint_->setVisible(visible);
    arrow_->setVisible(visible);
}

void DesktopImageWidget::onShowVideoWidget() { Q_EMIT sigShowExistingVideoRequested(); }

void DesktopImageWidget::onRemoteBootBtnClicked() {
    if (!remoteBootAvailable_) {
        ORVO_LOG_WARN(kTag) << "remote_boot_button result=rejected reason=unavailable";
        return;
    }
    ORVO_LOG_INFO(kTag) << "remote_boot_button result=requested";
    Q_EMIT sigWakeDeviceRequested();
}

void DesktopImageWidget::onIdleUpgradingTimeout() {
    ORVO_LOG_WARN(kTag) << "idle_upgrade result=timeout";
    removeIdleUpgrading();
    Q_EMIT sigIdleUpgradingTimeout();
}

void DesktopImageWidget::onClicked() { Q_EMIT sigOpenDesktopRequested(); }

void DesktopImageWidget::updateVisualState(int status) {
    QParallelAnimationGroup* group = animationGroup();
    auto animate = [&](QObject* target, const char* property, const QVariant& from, const QVariant& to) {
        auto* animation = new QPropertyAnimation(target, property);
        animation->setDuration(kAnimationMs);
        animation->setEasingCurve(QEasingCurve::Linear);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    };
    auto moveHint = [&](const QPoint& hint, const QPoint& arrow) {
        if (hint_->isHidden() || arrow_->isHidden() || hint_->pos() == hint) return;
        animate(hint_, "pos", hint_->pos(), hint);
        animate(arrow_, "pos", arrow_->pos(), arrow);
    };
    auto blurTo = [&](int radius) {
        if (blurRadius_ != radius) animate(this, "blurRadius", blurRadius_, radius);
    };
    auto scaleTo = [&](double ratio) {
        if (!qFuzzyCompare(scaleRatio_, ratio)) animate(this, "scaleRatio", scaleRatio_, ratio);
    };
    client::theme::ThemeColorToken hintColour = client::theme::kTextInversePrimary;
    switch (status) {
        case ui_kit::kMouseNormal:
            blurTo(0);
            scaleTo(1.0);
            moveHint(hintRest_, arrowRest_);
            arrow_->showSvgAt(0);
            break;
        case ui_kit::kMouseHover:
            blurTo(kHoverBlur);
            scaleTo(kHoverScale);
            moveHint(hintHover_, arrowHover_);
            arrow_->showSvgAt(1);
            break;
        case ui_kit::kMousePressed:
            scaleTo(1.0);
            arrow_->showSvgAt(2);
            hintColour = client::theme::kTextWhiteAlpha204;
            break;
        default:
            return;
    }
    ui_kit::applyLabelTextStyle(hint_, hintColour, 16, 400);
}

void DesktopImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int w = width();
    const int h = height();
    painter.translate(w / 2, h / 2);
    const QRectF area(-w / 2, -h / 2, w, h);
    const QPainterPath clip = topRoundedPath(area);
    painter.setClipPath(clip);
    if (mouseStatus_ == ui_kit::kMouseDisabled) painter.setOpacity(0.7);
    painter.scale(scaleRatio_, scaleRatio_);
    const QPixmap& shown = loadState_ == ImageLoadState::Loaded   ? desktop_
                           : loadState_ == ImageLoadState::Failed ? failed_
                                                                  : loading_;
    if (!shown.isNull()) painter.drawPixmap(area, ui_kit::blurredPixmap(shown, blurRadius_, true), shown.rect());
    painter.setPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha26));
    painter.setBrush(connected_ ? QBrush(ui_kit::themeColor(client::theme::kFillBlackAlpha77)) : QBrush(Qt::NoBrush));
    painter.drawPath(clip);
}

// Loading.

void DesktopImageWidget::failLoad() {
    loadState_ = ImageLoadState::Failed;
    update();
}

void DesktopImageWidget::dropReply() {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    common::abandonReply(reply, this);
}

void DesktopImageWidget::loadDesktopImage(const QString& address) {
    ++pictureRequest_;
    if (address.isEmpty()) {
        dropReply();
        address_.clear();
        failLoad();
        return;
    }
    if (loadState_ == ImageLoadState::Loaded && address == address_) return;
    dropReply();
    address_ = address;
    QPixmap cached;
    if (cachedPicture(address, &cached)) {
        processDesktopPixmap(cached);
        return;
    }
    loadState_ = ImageLoadState::Loading;
    update();
    if (!isFetchableThumbnailAddress(address)) {
        // Backend data never names a file on this machine.
        ORVO_LOG_WARN(kTag) << "desktop_image result=refused reason=scheme";
        failLoad();
        return;
    }
    QString cachePath;
    if (common::cachedFileForKey(address, &cachePath)) {
        ui_kit::queuePictureFileDecode(this, cachePath, thumbnailLimits(),
                                       [this, request = pictureRequest_](const ui_kit::DecodedPicture& decoded) {
                                           onCachedFileDecoded(request, decoded);
                                       });
        return;
    }
    fetchDesktopImage();
}

void DesktopImageWidget::onCachedFileDecoded(int request, const ui_kit::DecodedPicture& decoded) {
    if (request != pictureRequest_) return;
    if (decoded.ok()) {
        const QPixmap picture = QPixmap::fromImage(decoded.image);
        storePicture(address_, picture);
        processDesktopPixmap(picture);
        return;
    }
    // A file that no longer decodes is fetched again.
    ORVO_LOG_WARN(kTag) << "desktop_image_cache result=ignored reason=unreadable";
    fetchDesktopImage();
}

void DesktopImageWidget::fetchDesktopImage() {
    QNetworkRequest request(QUrl(thumbnailRequestAddress(address_), QUrl::TolerantMode));
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = common::getBounded(common::sharedNetworkAccessManager(), request, kMaxThumbnailBytes);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { slotReplyPixmapLoad(reply); });
}

void DesktopImageWidget::slotReplyPixmapLoad(QNetworkReply* reply) {
    if (!reply || reply != reply_) return;
    reply_ = nullptr;
    reply->deleteLater();
    if (common::bodyTooLarge(reply)) {
        ORVO_LOG_WARN(kTag) << "desktop_image result=failed reason=too_large limit=" << kMaxThumbnailBytes;
        failLoad();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        ORVO_LOG_WARN(kTag) << "desktop_image result=failed reason=network error=" << static_cast<int>(reply->error());
        failLoad();
        return;
    }
    const QByteArray bytes = reply->read(kMaxThumbnailBytes + 1);
    ui_kit::queuePictureDecode(this, bytes, thumbnailLimits(),
                               [this, bytes, request = pictureRequest_](const ui_kit::DecodedPicture& decoded) {
                                   onDownloadDecoded(request, bytes, decoded);
                               });
}

void DesktopImageWidget::onDownloadDecoded(int request, const QByteArray& bytes, const ui_kit::DecodedPicture& decoded) {
    if (request != pictureRequest_) return;
    // The wallpaper is any device's own upload: refused from its header
    // when it announces more pixels than a thumbnail needs, and neither
    // kept in memory nor written to the disk cache then.
    if (!decoded.ok()) {
        ORVO_LOG_WARN(kTag) << "desktop_image result=failed reason=" << ui_kit::pictureErrorText(decoded.error)
                            << " bytes=" << bytes.size();
        failLoad();
        return;
    }
    const QPixmap picture = QPixmap::fromImage(decoded.image);
    storePicture(address_, picture);
    common::writeFileAsync(address_, bytes);
    processDesktopPixmap(picture);
}

void DesktopImageWidget::processDesktopPixmap(const QPixmap& picture) {
    ThumbnailParts parts = cutThumbnail(picture, this);
    desktop_ = parts.card;
    loadState_ = ImageLoadState::Loaded;
    update();
    Q_EMIT fetechPixmapFinished(parts.strip);
}

}  // namespace client_ui::device_data
