// What the controlled side and the connection report to the content
// window: progress, errors, relay changes, super-screen and virtual-display
// answers, the new screen list, the upgrade package and the quality text.
#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/prompts/virtual_display_result.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "shared/streaming/screen_source.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr char kTag[] = "Client.Control";
constexpr int kPlatformLinux = 8;

void storeDeviceTrueColor(const QString& deviceId, bool on) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (core && core->configStore()) core->configStore()->userDevicePreferences().setTrueColor(deviceId.toStdString(), on);
}

void storeDeviceFrameRate(const QString& deviceId, int fps) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (core && core->configStore()) core->configStore()->userDevicePreferences().setFrameRate(deviceId.toStdString(), fps);
}

}  // namespace

void VideoContentWindow::showConnectStage(int screenId, int stage) {
    if (!isScreenShown(screenId, true)) return;
    static const QString* const kStages[] = {&ui_text::kConnectingToServer, &ui_text::kSettingUpRemoteSession,
                                             &ui_text::kSyncingConnectionInfo, nullptr, &ui_text::kOptimizingRoute,
                                             &ui_text::kTransferring};
    if (stage == 3) {
        ORVO_LOG_INFO(kTag) << "toast_p2p_answer";
        return;
    }
    if (stage < 0 || stage > 5) return;
    connectStageText_ = *kStages[stage];
    if (videoWidget_) videoWidget_->setStatusText(connectStageText_);
    Q_EMIT connectStageChanged(connectStageText_);
}

void VideoContentWindow::onVideoSessionFailed(int code) {
    ORVO_LOG_ERROR(kTag) << "video_session result=failed code=" << code;
    if (code == -9) {
        showToast(0, ui_text::kTheHostDeviceSessionChangedTheScreen, 3);
    } else if (code == -4) {
        showToast(1, ui_text::kTheControlledDevicesOSIsOutdatedForced, 3);
    }
}

void VideoContentWindow::showPeerMessage(const std::wstring& text) {
    if (window_ && window_->isMinimized()) return;
    showToast(1, QString::fromStdWString(text), 3);
}

void VideoContentWindow::onVideoCapabilityUnsupported(int code) {
    ORVO_LOG_WARN(kTag) << "video_capability result=unsupported code=" << code;
    if (code == 1) {
        showToast(3, ui_text::kTheHostDeviceOSDoesNotSupport, 3);
    } else if (code == 2) {
        showToast(3, ui_text::kTheHostOSDoesNotSupportThese, 3);
    }
}

void VideoContentWindow::onRelayStateChanged(bool switching, bool switched, bool tooFrequent) {
    if (isMiniMode()) return;
    ORVO_LOG_INFO(kTag) << "relay_switching:" << switching << " relay_switched:" << switched
                        << " click_too_frequent:" << tooFrequent;
    if (switched) {
        showToast(1, ui_text::kSwitchedToSecureRelayConnection, 3);
    } else if (switching) {
        showToast(0, ui_text::kSwitchingConnectionChannel, 3);
    } else if (tooFrequent) {
        showToast(0, ui_text::kTooManyRequestsPleaseWait, 3);
    }
}

void VideoContentWindow::onSuperScreenEnterResult(int code) {
    if (code == 0) {
        ORVO_LOG_INFO(kTag) << "super_screen_enter result=success";
        frameRateRollbackPending_ = false;
        rollbackFrameRate_ = 0;
        rollbackFrameRateCount_ = 0;
        showToast(1, ui_text::kSuperScreenCreatedSuccessfullyTheControlledDevices, 3);
        return;
    }
    ORVO_LOG_ERROR(kTag) << "super_screen_enter result=failed code=" << code;
    superScreenPending_ = false;
    VideoPresenter* p = presenter();
    if (frameRateRollbackPending_ && window_ && p) {
        ORVO_LOG_WARN(kTag) << "super_screen_frame_rate result=rolled_back";
        storeDeviceFrameRate(deviceId_, rollbackFrameRate_);
        p->setFrameRateState(rollbackFrameRate_, rollbackFrameRateCount_);
    }
    frameRateRollbackPending_ = false;
    rollbackFrameRate_ = 0;
    rollbackFrameRateCount_ = 0;
    showToast(3, ui_text::kFailedToCreateSuperScreenErrorCode.arg(code), 3);
}

void VideoContentWindow::onScreenListUpdated(bool applied, const std::vector<shared::streaming::ScreenSource>& screens) {
    if (!window_) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=main_window_unavailable";
        return;
    }
    window_->updatePrimaryScreen(screens);
    if (!superScreenPending_ || !applied) return;
    for (const shared::streaming::ScreenSource& screen : screens) {
        if (!screen.isSuperScreen) continue;
        setVideoResolution(screen.id, screen.current.width, screen.current.height, screen.current.pixelWidth,
                           screen.current.pixelHeight);
        superScreenPending_ = false;
        return;
    }
}

void VideoContentWindow::addPendingVirtualDisplaySeq(uint64_t seq) {
    ORVO_LOG_INFO(kTag) << "seq:" << seq;
    if (!pendingVirtualDisplaySeqs_.insert(seq).second) ORVO_LOG_WARN(kTag) << "seq is exist. seq:" << seq;
}

void VideoContentWindow::onVirtualDisplayResponse(const VirtualDisplayResponse& response) {
    if (pendingVirtualDisplaySeqs_.erase(response.seq) == 0) {
        ORVO_LOG_INFO(kTag) << "can not find seq";
        return;
    }
    for (const VirtualDisplayResult& result : response.results) {
        if (result.status == -6) {
            handleTrueColorResult(result.json);
        } else if (result.status == -5) {
            ORVO_LOG_WARN(kTag) << "virtual_display_create result=failed code=" << result.status;
            showVirtualDisplayCreateResult(result.json);
        }
    }
}

void VideoContentWindow::showVirtualDisplayCreateResult(const std::string& json) {
    int code = 0;
    if (!parseVirtualDisplayErrorCode(json, &code)) return;
    if (code == 0) {
        showToast(1, ui_text::kUniversalScreenCreatedSuccessfullyOtherDisplaysOn, 3);
    } else {
        showToast(3, ui_text::kFailedToCreateUniversalScreenErrorCode.arg(code), 3);
    }
}

void VideoContentWindow::handleTrueColorResult(const std::string& json) {
    int code = 0;
    const bool parsed = parseVirtualDisplayErrorCode(json, &code);
    if (parsed) {
        ORVO_LOG_INFO(kTag) << "virtual_display_error_parse result=success code=" << code;
    } else {
        ORVO_LOG_ERROR(kTag) << "virtual_display_error_parse result=failed";
    }
    VideoPresenter* p = presenter();
    if (!parsed || !window_ || !p) return;
    struct Outcome {
        const QString* text;
        int kind;
        bool trueColor;
    };
    static const Outcome kOutcomes[] = {
        {&ui_text::kTrueColorModeEnabled, 1, true},
        {&ui_text::kTheHostDeviceDoesNotSupportTrue, 0, false},
        {&ui_text::kThisDeviceDoesNotSupportEnablingTrue, 0, false},
        {&ui_text::kTheSetImageQualityIsNotSupported, 0, true},
        {&ui_text::kCurrentImageQualityIsNotSupportedIn, 0, true},
        {&ui_text::kTrueColorModeDisabled, 0, false},
    };
    if (code < 0 || code > 5) return;
    // The refusals wait while the model still settles earlier requests.
    if (code >= 1 && code <= 4 && p->hasPendingControlledVersionResult()) return;
    const Outcome& outcome = kOutcomes[code];
    showToast(outcome.kind, *outcome.text, 3);
    storeDeviceTrueColor(deviceId_, outcome.trueColor);
    p->setScreenTrueColor(outcome.trueColor);
}

void VideoContentWindow::onControlledUpdatePackageReady() {
    ORVO_LOG_INFO(kTag) << "controlled_update_package result=decompressed device_present=" << !deviceId_.isEmpty();
    const bool noButton = devicePlatform() == kPlatformLinux || upgradeTriggered_;
    delete toast_.data();
    toast_ = new ui_kit::ToastWidget(ui_kit::ToastType::kWithBtn, ui_text::kTheHostDeviceWillCompleteUpdatingAnd,
                                     noButton ? QString() : ui_text::kNotUpdated, QPoint(-1, 80), false, this);
    connect(toast_.data(), &ui_kit::ToastWidget::sendBtnClicked, this, [this] {
        if (VideoPresenter* p = presenter()) {
            ORVO_LOG_INFO(kTag) << "stop acquire update";
            p->stopAcquireUpdate();
        }
    });
    toast_->showToast(10, true);
}

QString VideoContentWindow::currentQualityText() const {
    VideoPresenter* p = presenter();
    if (!window_ || !p) return QStringLiteral("auto");
    int32_t autoLevel = 0;
    switch (p->qualityLevel(&autoLevel)) {
        case 0:
            return QStringLiteral("1080P");
        case 1:
            return QStringLiteral("480P");
        case 2:
            return QStringLiteral("2K");
        case 3:
            return QStringLiteral("4K");
        case 4: {
            static const char* const kAuto[] = {"1080P auto", "480P auto", "2K auto", "4K auto"};
            return autoLevel >= 0 && autoLevel <= 3 ? QString::fromLatin1(kAuto[autoLevel]) : QStringLiteral("auto");
        }
        case 5:
            return QStringLiteral("%1 Mbps").arg(p->customBitrate() / 1000000);
        default:
            return QStringLiteral("auto");
    }
}

}  // namespace client_ui::video_ui
