#pragma once

// The large picture of a device's desktop on its page. Clicking it asks to
// open the desktop; hovering blurs and enlarges it and lifts the "Connect
// Desktop" hint. It carries the device's situation: a "Connected" overlay
// while this client has a session to the device, a grey look when it cannot
// be controlled, and for an offline device the power-on button, the
// power-on progress or the update countdown. It also loads the desktop
// thumbnail (see desktop_thumbnail.h) and hands the bottom strip to the
// bottom bar.
//
// Threading: GUI thread only; replies of the shared network manager arrive
// there. Pictures are decoded on the picture queue's thread
// (picture_decode_queue.h); a result that arrives after another address was
// asked for is dropped.

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_ui/uikit/widgets/animation/scale_animation_widget.h"

class QNetworkReply;
namespace ui_kit {
struct DecodedPicture;
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
}  // namespace ui_kit

namespace client_ui::device_data {

class DesktopShowVideoWidget;
class IdleUpgradingButton;
class RemoteBootButton;
class RemoteBootLoadingButton;

enum class ImageLoadState { Loading = 0, Loaded = 1, Failed = 2 };

// The page's readings of the presenter's state that the picture needs.
// Seconds since the epoch of a pending power-on, 0 without one, negative
// for one in progress without a start time.
int64_t wakeRequestTime(const client_core::device_detail::DeviceDetailViewState& state);
bool isDesktopPlatform(uint32_t platform);

class DesktopImageWidget : public ui_kit::ScaleAnimationWidget {
    Q_OBJECT
    Q_PROPERTY(int blurRadius READ blurRadius WRITE setBlurRadius)
    Q_PROPERTY(double scaleRatio READ scaleRatio WRITE setScaleRatio)

public:
    // Power-on and update windows: older requests count as none.
    static constexpr int64_t kWakeWindowSeconds = 120;

    explicit DesktopImageWidget(QWidget* parent = nullptr);
    ~DesktopImageWidget() override;

    void setDeviceData(const client_core::device_detail::DeviceDetailViewState& state);
    void showWakeLoading();
    void setWakeResult(bool commandSent, int errorCode);

    void setLoadingPixmap(const QString& resourcePath);
    void setFailedPixmap(const QString& resourcePath);
    void loadDesktopImage(const QString& address);
    void processDesktopPixmap(const QPixmap& picture);

    int blurRadius() const { return blurRadius_; }
    void setBlurRadius(int radius);
    double scaleRatio() const { return scaleRatio_; }
    void setScaleRatio(double ratio);

    ImageLoadState loadState() const { return loadState_; }
    const QPixmap& desktopPixmap() const { return desktop_; }
    int visualState() const { return mouseStatus_; }
    bool isInputBlocked() const { return interactionDisabled_; }
    bool remoteBootAvailable() const { return remoteBootAvailable_; }
    RemoteBootButton* remoteBootButton() const { return bootButton_; }
    RemoteBootLoadingButton* remoteBootProgress() const { return bootProgress_; }
    IdleUpgradingButton* idleUpgradingButton() const { return upgrading_; }
    DesktopShowVideoWidget* showVideoWidget() const { return overlay_; }
    ui_kit::SingleLineOpticallyAlignedLabel* hintLabel() const { return hint_; }

Q_SIGNALS:
    void fetechPixmapFinished(QPixmap pixmap);
    void sigOpenDesktopRequested();
    void sigShowExistingVideoRequested();
    void sigWakeDeviceRequested();
    void sigWakeDeviceTimeout(bool timeout, int error_code);
    void sigIdleUpgradingTimeout();

public Q_SLOTS:
    void slotReplyPixmapLoad(QNetworkReply* reply);
    void onShowVideoWidget();
    void onRemoteBootBtnClicked();
    void onIdleUpgradingTimeout();

protected:
    void onClicked() override;
    void updateVisualState(int status) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStatusButtons(const client_core::device_detail::DeviceDetailViewState& state);
    void showRemoteBootButton();
    void showRemoteBootProgress(int64_t elapsed);
    void showIdleUpgrading(int64_t startTime);
    void removeRemoteBootButton();
    void removeRemoteBootProgress();
    void removeIdleUpgrading();
    void setHintVisible(bool visible);
    void failLoad();
    void dropReply();
    void fetchDesktopImage();
    void onCachedFileDecoded(int request, const ui_kit::DecodedPicture& decoded);
    void onDownloadDecoded(int request, const QByteArray& bytes, const ui_kit::DecodedPicture& decoded);

    QPixmap loading_;
    QPixmap desktop_;
    QPixmap failed_;
    ImageLoadState loadState_ = ImageLoadState::Loading;
    QString deviceId_;
    QString address_;
    QPointer<QNetworkReply> reply_;
    int pictureRequest_ = 0;  // counts loadDesktopImage calls: a late decode result sees it changed
    int blurRadius_ = 0;
    double scaleRatio_ = 1.0;
    QPoint hintRest_, hintHover_, arrowRest_, arrowHover_;
    bool connected_ = false;
    bool remoteBootAvailable_ = false;
    int countdownSeconds_ = 0;
    DesktopShowVideoWidget* overlay_ = nullptr;
    RemoteBootButton* bootButton_ = nullptr;
    RemoteBootLoadingButton* bootProgress_ = nullptr;
    IdleUpgradingButton* upgrading_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* hint_ = nullptr;
    ui_kit::SvgLabel* arrow_ = nullptr;
};

}  // namespace client_ui::device_data
