// Session duties of the render surface: the preview picture shown until the
// first frame (loaded through the widget presenter), the cover when the
// remote screen cannot be captured, and the boss key.
#include <QResizeEvent>

#include "client_core/util/control_define.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/boss_key_hook.h"
#include "client_ui/shell/features/video_ui/image_view.h"
#include "client_ui/shell/features/video_ui/mac_support/error_cover_card.h"
#include "client_ui/shell/features/video_ui/mini_window/desktop_status_toast.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";

}  // namespace

// Null once showNoSupportErrorWidget has removed the preview.
QWidget* VideoWidget::previewImageView() const { return placeholder_; }

// The surface is the Qt parent and so owns the view. The presenter is captured as a raw pointer
// and has to outlive every load the view may start.
ImageView* createPreviewImageView(QWidget* surface, client_core::video::VideoWidgetPresenter* presenter,
                                  const QString& desktopImageUrl) {
    auto* view = new ImageView(surface);
    view->setObjectName(QStringLiteral("video_placeholder"));
    // A picture only: the pointer's events belong to the surface below.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setRadius(0);
    view->setLoadingPicture(QStringLiteral(":/device/desktop/desktop_loading.png"));
    view->setFailurePicture(QStringLiteral(":/device/desktop/desktop_failed.png"));
    view->resize(surface->size());
    view->setFetcher([presenter](const QString& url, ImageView::Completion done) {
        // The completion is called on this path too, so the view learns of the failure instead of
        // waiting for a load that never began.
        if (!presenter) {
            done(false, QByteArray());
            return;
        }
        presenter->loadImageBytes(url.toStdString(), [done](const client_core::video::VideoImageLoadResult& result) {
            QByteArray bytes;
            if (result.success && !result.bytes.empty()) {
                // Makes a deep copy, so the bytes do not depend on the load result once this
                // callback ends. A successful but empty result still reports success, with an
                // empty array.
                bytes = QByteArray(reinterpret_cast<const char*>(result.bytes.data()),
                                   static_cast<int>(result.bytes.size()));
            }
            done(result.success, bytes);
        });
    });
    view->setUrl(desktopImageUrl);
    return view;
}

// Error with detail changes nothing and returns false. No error removes the preview and returns
// false. Error without detail removes the preview, shows the cover and returns true. The platform
// is used for the log line only.
bool VideoWidget::showNoSupportErrorWidget(bool error, bool detail, int platform) {
    ORVO_LOG_INFO(kTag) << "showNoSupportErrorWidget: " << error << ", " << detail
                        << ", platform:" << client_core::util::platformLogName(platform);
    if (error && detail) return false;
    if (placeholder_) {
        placeholder_->close();
        // Deletion waits for the event loop, so the pointer is cleared at once to keep later calls
        // away from the closing view.
        placeholder_->deleteLater();
        placeholder_ = nullptr;
    }
    if (!error || detail) return error;
    // Built on the first failure and reused afterwards, so the warning below is logged once per
    // card.
    if (!captureErrorWidget_) {
        // A macOS peer that has not granted screen and system audio
        // recording: what to enable, beside a picture of the setting.
        captureErrorWidget_ = new ErrorCoverCard(this, ui_text::kScreenSystemAudioRecordingIsNotActive,
                                                 ui_text::kPleaseEnableKerrowinInSystemSettingsPrivacy,
                                                 QStringLiteral(":/multi_screen/mac_no_support@4x.png"));
        captureErrorWidget_->setObjectName(QStringLiteral("CaptureScreenErrorWidget"));
        ORVO_LOG_WARN(kTag) << "capture_screen result=unsupported platform=macos";
    }
    if (statusToast_) statusToast_->hide();
    // Set on each showing, because the surface may have been resized since the card was last
    // placed. Raising it then puts it above the sibling widgets.
    captureErrorWidget_->setGeometry(0, 0, width(), height());
    captureErrorWidget_->show();
    captureErrorWidget_->raise();
    if (VideoMainWindow* window = findVideoMainWindow(this)) window->setPaintActiveBackground(true);
    return true;
}

// Each trigger flips the state through toggleBossKey; nothing here tells hiding from showing.
void VideoWidget::handlerFunctionShortcut() {
    ORVO_LOG_INFO(kTag) << "handlerFunctionShortcut: boss_key triggered, calling toggle directly";
    toggleBossKey();
}

}  // namespace client_ui::video_ui
