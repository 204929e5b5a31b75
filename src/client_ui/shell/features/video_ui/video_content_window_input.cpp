// What the content window does for input: the remote cursor and the
// secure desktop passed to the render surface, files dropped on the remote
// picture sent to the controlled side, and the view-only toolbar's actions.
#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/engine_events.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/mac_support/allow_controll_able_error_widget.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_line.h"

#include <QAbstractScrollArea>
#include <QPointer>

namespace client_ui::video_ui {
namespace {

constexpr char kTag[] = "Client.Control";
constexpr char kDropFeature[] = "remote_clipboard_v5";
constexpr int32_t kMouseMove = 1;
constexpr int32_t kMoveModeAbsolute = 2;
// What the view-only toolbar's actions tell the presenter they came from.
constexpr char kToolbarSourceText[] = "toolbar";

std::string dropFields(int platform, const std::string& version, size_t count) {
    return std::string("platform=") + VideoContentWindow::platformName(platform) + " version=" + version +
           " file_count=" + std::to_string(count);
}

}  // namespace

const char* VideoContentWindow::platformName(int platform) {
    switch (platform) {
        case 1:
            return "windows";
        case 4:
            return "macos";
        case 8:
            return "linux";
        case 51:
            return "vivir_idizavi";
        default:
            return "unknown";
    }
}

// --- The remote cursor and the secure desktop --------------------------------

void VideoContentWindow::setStandardCursor(int id) {
    if (videoWidget_) videoWidget_->setStandardCursor(static_cast<uint32_t>(id));
}

void VideoContentWindow::setCustomCursor(const CustomCursorShape& shape) {
    if (!window_) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "main window is null";
        return;
    }
    if (!videoWidget_) return;
    // A shape without a screen belongs to the locked desktop, which has no
    // screen of its own; screen 0 is the only screen of a one-tab window.
    if (!client_core::video::cursorUpdateMatchesWindow(window_->currentScreenId(), shape.screenId, window_->tabCount(),
                                                       videoWidget_->isRemoteDesktopLocked())) {
        return;
    }
    videoWidget_->setCustomCursor(shape);
}

bool VideoContentWindow::sendMouseMoveAtGlobal(int x, int y) {
    return videoWidget_ && videoWidget_->sendMouseMoveAtGlobal(x, y);
}

void VideoContentWindow::setFileDropEnabled(bool enabled) {
    if (videoWidget_) videoWidget_->setFileDropEnabled(enabled);
}

void VideoContentWindow::onSecureDesktopStateChanged(const ConnectionSecureDesktopState& state) {
    ORVO_LOG_INFO(kTag) << "secure_desktop_state changed is_locked=" << (state.is_locked ? 1 : 0)
                        << " is_sas_shown=" << (state.is_sas_shown ? 1 : 0)
                        << " is_support_auto_logon:" << (state.is_support_auto_logon ? 1 : 0)
                        << " has_client_ui_ready:" << (state.has_client_ui_ready ? 1 : 0)
                        << " is_client_ui_ready:" << (state.is_client_ui_ready ? 1 : 0);
    if (videoWidget_) videoWidget_->setRemoteDesktopLocked(state.is_locked);
    queryControlledUpgrade("secure_desktop_state");
}

// --- Files dropped on the remote picture --------------------------------------

void VideoContentWindow::onFilesDropped(const std::vector<std::wstring>& paths, QPoint position) {
    const size_t count = paths.size();
    if (!window_) {
        ORVO_LOG_ERROR(kTag) << "drag_drop_file_transfer result=failed reason=main_window_unavailable file_count="
                             << count;
        return;
    }
    const int platform = devicePlatform();
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_ERROR(kTag) << "drag_drop_file_transfer result=failed reason=presenter_unavailable platform="
                             << platformName(platform) << " file_count=" << count;
        return;
    }
    // The controlled side's own report first; the window's copy is the one
    // the session started with.
    std::string version = p->controlledVersion();
    if (version.empty()) version = peerVersion().toStdString();
    auto& features = shared::feature_ability::FeatureAbilityConfig::instance(0);
    if (!features.hasFeature(platform, kDropFeature)) {
        ORVO_LOG_WARN(kTag) << "drag_drop_file_transfer result=blocked reason=feature_unpublished "
                            << dropFields(platform, version, count) << " feature_published=0 feature_supported=0";
        return;
    }
    if (!features.isFeatureSupported(platform, version, kDropFeature)) {
        ORVO_LOG_WARN(kTag) << "drag_drop_file_transfer result=blocked reason=peer_version_unsupported "
                            << dropFields(platform, version, count) << " feature_published=1 feature_supported=0";
        QPointer<VideoContentWindow> self(this);
        showCommonBox(ui_text::kClientDeviceSystemIsOutdated, ui_text::kDragAndDropNotSupportedPleaseUpdate2,
                      ui_text::kUpdateNow4, ui_text::kGotIt2, [self] {
                          if (!self) return;
                          if (VideoPresenter* current = self->presenter()) {
                              current->sendReleaseTrigger(true, ReleaseTriggerScene::kFunction);
                          }
                      });
        return;
    }
    VideoPresenter::reportDragFiles(static_cast<int32_t>(count));
    const double ratio = devicePixelRatio();
    const int32_t screen = window_->currentScreenId();
    const bool dispatched =
        p->startDragDropTransfer(paths, screen, qRound(position.x() * ratio), qRound(position.y() * ratio)) != 0;
    if (dispatched) {
        ORVO_LOG_INFO(kTag) << "drag_drop_file_transfer result=dispatched " << dropFields(platform, version, count)
                            << " feature_published=1 feature_supported=1";
    } else {
        ORVO_LOG_ERROR(kTag) << "drag_drop_file_transfer result=failed reason=dispatch_rejected "
                             << dropFields(platform, version, count) << " feature_published=1 feature_supported=1";
    }
}

void VideoContentWindow::onFileDragMoved(QPoint position) {
    VideoPresenter* p = presenter();
    if (!p || !window_) return;
    // The remote pointer follows the dragged files.
    const double ratio = devicePixelRatio();
    p->sendMouseEvent(kMouseMove, 0, qRound(position.x() * ratio), qRound(position.y() * ratio),
                      window_->currentScreenId(), kMoveModeAbsolute, window_);
}

// --- A peer that cannot be controlled --------------------------------------------

void VideoContentWindow::onControllableError(bool isCaptureError, bool captureDetail, bool keyboardMouseAllowed,
                                             bool peerSoundSupported) {
    peerSoundSupported_ = peerSoundSupported;
    if (!window_) {
        ORVO_LOG_INFO(kTag) << "video_action result=ignored reason=main_window_unavailable";
        return;
    }
    const int platform = devicePlatform();
    const int kind = platform == 4 ? 1 : platform == 1 ? 2 : 0;  // 1 macOS, 2 Windows
    if (kind == 0) {
        ORVO_LOG_WARN(kTag) << "controllable_error result=ignored reason=unsupported_platform platform="
                            << platformName(platform);
        return;
    }
    if (isCaptureError) {
        const bool shown = videoWidget_->showNoSupportErrorWidget(true, kind == 1 ? captureDetail : true, platform);
        if (kind == 1 && !keyboardMouseAllowed && !shown && !isMiniMode()) {
            ORVO_LOG_WARN(kTag) << "controllable_error result=input_not_permitted platform=macos";
            // Keys and clicks reach the peer but do nothing there: say why.
            showInfoBox(ui_text::kCannotUseKeyboardMouseToControlThe,
                        ui_text::kAccessibilityPermissionsAreNotEnabledOnThis);
        }
        return;
    }
    if (!controllableErrorWidget_) {
        controllableErrorWidget_ = new AllowControllAbleErrorWidget(this, kind);
        controllableErrorWidget_->setAttribute(Qt::WA_NativeWindow);
    }
    controllable_ = false;
    placeControllableErrorWidget();
    controllableErrorWidget_->show();
    controllableErrorWidget_->raise();
    if (statisticsBall_) statisticsBall_->hide();
    window_->setTabsEnabled(false);
    window_->setToolsEnabled(false);
    window_->setToolFlag(false);
    window_->setPaintActiveBackground(true);
    ORVO_LOG_INFO(kTag) << "controllable_error result=covered platform=" << platformName(platform)
                        << " mini_mode=" << (isMiniMode() ? 1 : 0);
}

AllowControllAbleErrorWidget* VideoContentWindow::controllableErrorWidget() const {
    return controllableErrorWidget_.data();
}

void VideoContentWindow::clearControllableError() {
    if (controllable_) return;
    controllable_ = true;
    if (controllableErrorWidget_) controllableErrorWidget_->hide();
    if (window_) {
        window_->setTabsEnabled(true);
        window_->setToolsEnabled(true);
    }
    ORVO_LOG_INFO(kTag) << "controllable_error result=cleared";
}

void VideoContentWindow::placeControllableErrorWidget() {
    if (!controllableErrorWidget_ || controllable_) return;
    const bool mini = isMiniMode();
    controllableErrorWidget_->setCompact(mini);
    controllableErrorWidget_->setGeometry(mini ? rect() : scrollArea_->geometry());
}

// --- The view-only toolbar ------------------------------------------------------

bool VideoContentWindow::addAnnotationPoint(QPoint position, const char* phase) {
    if (!videoWidget_) return false;
    const double ratio = ui_kit::devicePixelRatioOf(videoWidget_, true);
    if (ratio <= 0 || !window_) return false;
    VideoPresenter* p = presenter();
    if (!p || !p->viewingAnnotationSession()) return false;
    return p->viewingAnnotationSession()
        ->addStrokePoint(window_->currentScreenId(), qRound(position.x() * ratio), qRound(position.y() * ratio), phase)
        .ok;
}

void VideoContentWindow::onToolbarSelectHand() {
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag)
            << "view_mode_toolbar_action result=ignored action=select_hand reason=presenter_unavailable";
        return;
    }
    p->toggleViewModePen(0, window_);
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar_action result=dispatched action=select_hand";
}

void VideoContentWindow::onToolbarSelectPen() {
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_action result=ignored action=select_pen reason=presenter_unavailable";
        return;
    }
    if (!viewingAnnotationAvailable_) {
        ORVO_LOG_INFO(kTag)
            << "view_mode_toolbar_action result=ignored action=select_pen reason=annotation_unsupported";
        return;
    }
    p->toggleViewModePen(1, window_);
}

void VideoContentWindow::onToolbarZoom(int direction) {
    const char* action = direction < 0 ? "zoom_out" : "zoom_in";
    VideoPresenter* p = presenter();
    if (!p || !window_) {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_action result=ignored action=" << action
                            << " reason=presenter_unavailable";
        return;
    }
    p->applyViewModeZoom(window_->currentScreenId(), direction < 0 ? -1 : 1, kToolbarSourceText);
}

void VideoContentWindow::onToolbarSetWindowMode(bool adaptive) {
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_action result=ignored action=set_window_mode adaptive="
                            << (adaptive ? 1 : 0) << " reason=presenter_unavailable";
        return;
    }
    p->setViewModeWindow(adaptive, kToolbarSourceText);
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar_action result=dispatched action=set_window_mode adaptive="
                        << (adaptive ? 1 : 0);
}

void VideoContentWindow::closeViewingToolbar(const QString& sourceText) {
    const std::string source = sourceText.toStdString();
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag)
            << "view_mode_toolbar_action result=ignored action=close reason=presenter_unavailable source=" << source;
        return;
    }
    if (!p->isViewingMode() || !viewingToolbarActive_) {
        ORVO_LOG_INFO(kTag) << "view_mode_toolbar_action result=ignored action=close reason=toolbar_inactive source="
                            << source;
        return;
    }
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar_action result=dispatched action=close source=" << source;
    if (!p->hideViewModeToolbar(source)) return;
    QPointer<VideoContentWindow> self(this);
    showCommonToast(kToolbarHintToast, hiddenToolbarText(), ui_text::kDoNotShowAgain2, [self] {
        VideoPresenter* current = self ? self->presenter() : nullptr;
        if (!current) {
            ORVO_LOG_INFO(kTag) << "view_mode_toolbar_hidden_tip result=ignored reason=presenter_unavailable";
            return;
        }
        current->suppressViewModeToolbarHiddenTip();
    });
}

}  // namespace client_ui::video_ui
