// The controlled side's update: one query per session, the answer, a
// question box at once or after the delay the runtime configuration gives,
// and the user's answer sent to the controlled side as a release trigger.
#include "client_core/connection/control_connection_model.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "utils/log/log_line.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace client_ui::video_ui {
namespace {

constexpr char kTag[] = "Client.Control";

}  // namespace

void VideoContentWindow::queryControlledUpgrade(const char* trigger) {
    if (windowKind_ == 2) return;
    if (!window_) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3)
            << "controlled_upgrade_query result=deferred reason=main_window_unavailable trigger=" << trigger;
        return;
    }
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3)
            << "controlled_upgrade_query result=deferred reason=presenter_unavailable trigger=" << trigger;
        return;
    }
    const int platform = devicePlatform();
    if (platform != 1 && platform != 4 && platform != 8) return;
    if (p->controlledUpgradeState() != 0) return;
    const std::string version = peerVersion().toStdString();
    if (version.empty()) return;
    if (p->queryControlledUpgrade(platform, version)) {
        p->markControlledUpgradeHandled();
        ORVO_LOG_INFO(kTag) << "controlled_upgrade_query result=sent trigger=" << trigger
                            << " platform=" << platformName(platform);
    } else {
        ORVO_LOG_ERROR(kTag) << "controlled_upgrade_query result=failed trigger=" << trigger;
    }
}

void VideoContentWindow::notifyControlledVersionResult(const client_core::video::ControlledVersionResult& event) {
    const ControlledUpgradeResult result{event.code, event.update_type, event.version_name};
    if (result.code != 1 || result.updateVersion.empty()) {
        ORVO_LOG_INFO(kTag) << "controlled_upgrade_result result=ignored code=" << result.code
                            << " update_type=" << result.updateType << " version=" << result.updateVersion;
        return;
    }
    ORVO_LOG_INFO(kTag) << "controlled_upgrade_result result=success update_type=" << result.updateType;
    VideoPresenter* p = presenter();
    if (!p) return;
    if (p->controlledUpgradeFlag()) {
        const auto [show, force] = p->controlledUpgradePromptDecision(result.updateType, result.updateVersion);
        if (show) showControlledUpgradePrompt(result, force);
        return;
    }
    QPointer<VideoContentWindow> self(this);
    // The delay may come back on another thread: only the guarded pointer
    // and the copied result cross, posted to the application object (the
    // window may go meanwhile), and the pointer is read on the GUI thread.
    p->scheduleControlledUpdateDelay([self, result](int32_t delayMs) {
        QMetaObject::invokeMethod(
            qApp,
            [self, result, delayMs] {
                if (self) self->startControlledUpgradePromptTimer(result, delayMs);
            },
            Qt::QueuedConnection);
    });
}

void VideoContentWindow::startControlledUpgradePromptTimer(const ControlledUpgradeResult& result, int delayMs) {
    ORVO_LOG_INFO(kTag) << "start controlled upgrade prompt timer, delayMs:" << delayMs
                        << " update_type:" << result.updateType << " update_version:" << result.updateVersion;
    if (QTimer* old = upgradePromptTimer_) {
        old->stop();
        old->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    upgradePromptTimer_ = timer;
    connect(timer, &QTimer::timeout, this, [this, result] {
        VideoPresenter* p = presenter();
        if (!p) return;
        const auto [show, force] = p->controlledUpgradePromptDecision(result.updateType, result.updateVersion);
        if (show) showControlledUpgradePrompt(result, force);
    });
    timer->start(delayMs);
}

QTimer* VideoContentWindow::upgradePromptTimer() const { return upgradePromptTimer_.data(); }

void VideoContentWindow::onReleaseTriggerSent() {
    if (!upgradePromptTimer_) return;
    ORVO_LOG_INFO(kTag) << "release trigger sent, stop pending controlled upgrade prompt timer";
    upgradePromptTimer_->stop();
}

void VideoContentWindow::showControlledUpgradePrompt(const ControlledUpgradeResult& result, bool force) {
    ORVO_LOG_INFO(kTag) << "show controlled upgrade prompt, update_type:" << result.updateType
                        << " update_version:" << result.updateVersion << " force:" << (force ? 1 : 0);
    if (isMiniMode() || !window_) {
        ORVO_LOG_INFO(kTag) << "mini mode or boss key active, ignore show messagebox";
        return;
    }
    QPointer<VideoContentWindow> self(this);
    const QPointer<VideoMessageFrame> previousBox = window_->messageWindow();
    window_->showQuestionMessageBox(
        ui_text::kHostVersionOutdated2, ui_text::kSuggestUpdatingHost, ui_text::kUpdateHost,
        force ? ui_text::kExitRemoteControl : ui_text::kContinueRemoteControl,
        [self, result, force] {
            if (self) self->triggerControlledUpgrade(result, force);
        },
        [self, result, force] {
            if (!self) return;
            if (force) {
                self->closeSessionWindowByUser();
            } else if (VideoPresenter* p = self->presenter()) {
                p->storeControlledUpgradeReminder(result.updateVersion);
            }
        });
    VideoMessageFrame* shown = window_->messageWindow();
    if (!shown || shown == previousBox) {
        // A hidden session window (the boss key hides them all) or a
        // minimised one shows no box: its reminder is not used up unseen.
        ORVO_LOG_INFO(kTag) << "mini mode or boss key active, ignore show messagebox";
        return;
    }
    if (force) {
        // A forced update is answered with a button, never with a key.
        shown->setKeyCloseBlocked(true);
    } else if (VideoPresenter* p = presenter()) {
        // One reminder per version and device.
        p->storeControlledUpgradeReminder(result.updateVersion);
    }
}

void VideoContentWindow::triggerControlledUpgrade(const ControlledUpgradeResult& result, bool force) {
    ORVO_LOG_INFO(kTag) << "trigger controlled upgrade, update_type:" << result.updateType
                        << " update_version:" << result.updateVersion << " force:" << (force ? 1 : 0);
    if (!window_) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=main_window_unavailable";
        return;
    }
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        return;
    }
    upgradeTriggered_ = true;
    p->sendReleaseTrigger(true, force ? ReleaseTriggerScene::kForce : ReleaseTriggerScene::kRemind);
}

void VideoContentWindow::closeSessionWindowByUser() {
    if (window_) window_->closeAsUserExit();
}

void VideoContentWindow::requestVersionControlView(int screenId, bool anyScreen, int content) {
    if (!isScreenShown(screenId, anyScreen)) return;
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        return;
    }
    const bool supported = p->isPeerFeatureSupported(0, "controlled_update");
    ORVO_LOG_INFO(kTag) << "feature_support:" << supported;
    if (supported) {
        showVersionControlView(screenId, anyScreen, content);
    } else {
        showToast(0, ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade, 3);
    }
}

void VideoContentWindow::showVersionControlView(int screenId, bool anyScreen, int content) {
    if (isMiniMode() || !isScreenShown(screenId, anyScreen)) return;
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        return;
    }
    const bool supported = p->isPeerFeatureSupported(0, "controlled_update");
    ORVO_LOG_INFO(kTag) << "feature_support:" << (supported ? 1 : 0);
    if (!supported) {
        showToast(0, ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade, 3);
        return;
    }
    QPointer<VideoContentWindow> self(this);
    auto send = [self](bool immediate) {
        if (!self) return;
        if (VideoPresenter* current = self->presenter()) {
            current->sendReleaseTrigger(immediate, ReleaseTriggerScene::kFunction);
        } else {
            ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        }
    };
    window_->showQuestionMessageBox(ui_text::kHostVersionOutdated,
                                    content == 1 ? ui_text::kTheHostDeviceVersionDoesNotSupport2
                                                 : ui_text::kTheHostDeviceVersionDoesNotSupport,
                                    ui_text::kUpdateNow4, ui_text::kLater3, [send] { send(true); },
                                    [send] { send(false); }, true);
}

// --- The waiting panel while the controlled side upgrades ---------------------

void VideoContentWindow::onServerStartUpgrade() {
    ORVO_LOG_INFO(kTag) << "onServerStartUpgrade";
    showUpgradeLoading();
    upgradeInProgress_ = true;
    upgradeReconnected_ = false;
    firstFrameShown_ = false;
}

void VideoContentWindow::showUpgradeLoading() {
    if (isMiniMode() || !upgradeLoading_) return;
    const bool maximized = window_ && window_->isMaximized();
    ORVO_LOG_INFO(kTag) << "show upgrade loading, bMaximized: " << maximized;
    upgradeLoading_->startCountdown(maximized);
    if (window_) {
        // Placed before it is shown: the window manager places a new window
        // itself when it has no position yet.
        upgradeLoading_->setWidgetSize(window_->width(), window_->height());
        upgradeLoading_->move(window_->mapToGlobal(QPoint(0, 0)));
    }
    upgradeLoading_->show();
    placeUpgradeLoading();
    upgradeLoading_->raise();
}

void VideoContentWindow::placeUpgradeLoading() {
    if (upgradeLoading_ && upgradeLoading_->isVisible() && window_) {
        upgradeLoading_->move(window_->mapToGlobal(QPoint(0, 0)));
    }
}

void VideoContentWindow::resizeUpgradeLoading(int width, int height) {
    if (upgradeLoading_) upgradeLoading_->setWidgetSize(width, height);
}

void VideoContentWindow::startUpgradeReconnect(int stage) {
    ORVO_LOG_INFO(kTag) << "start upgrade reconnect";
    // Also while mini mode hides the panel: its countdown runs on there, and
    // left running it would reconnect a session the peer is reconnecting.
    if (upgradeLoading_) upgradeLoading_->showStage(stage);
}

void VideoContentWindow::markUpgradeReconnected() {
    upgradeReconnected_ = true;
    firstFrameShown_ = false;
}

void VideoContentWindow::onConnectedSuccess() {
    if (upgradeInProgress_) markUpgradeReconnected();
    queryControlledUpgrade("connected_success");
}

void VideoContentWindow::hideUpgradeLoading() {
    ORVO_LOG_INFO(kTag) << "hide upgrade loading";
    if (upgradeLoading_) upgradeLoading_->stopAndHide();
}

void VideoContentWindow::onUpgradeWaitTimeout() {
    VideoPresenter* p = presenter();
    if (!window_ || !p) return;
    p->reconnectWithNewId(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), 0);
}

}  // namespace client_ui::video_ui
