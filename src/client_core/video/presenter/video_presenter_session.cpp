// Session life of the session presenter: the connect clock and the
// inactive-screen check that run from the first frame, the end of the
// session's video when its last window closes, and the usage reports of a
// session's windows and screens.

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"

namespace {

constexpr const char* kTag = "Client.Video";
constexpr int64_t kTickMs = 1000;

}  // namespace

int32_t VideoPresenter::localScreenCount() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core && core->uiDelegate() ? core->uiDelegate()->screenCount() : 0;
}

void VideoPresenter::startClockTimer() {
    if (!clock_timer_) clock_timer_ = std::make_unique<utils::Timer>(kTickMs, kTickMs);
    const bool started = clock_timer_->start(weakCallback([this](utils::Timer&) {
        client_core::ClientCore* core = client_core::ClientCore::instance();
        if (core) core->postMainThreadTask(weakCallback([this] { onClockTick(); }), 0);
    }));
    if (started) {
        ORVO_LOG_INFO(kTag) << "video_connect_clock result=started control_mode=" << control_mode_;
    } else {
        ORVO_LOG_WARN(kTag) << "video_connect_clock result=failed reason=timer_start_rejected control_mode="
                            << control_mode_;
    }
}

void VideoPresenter::startStreamTimer() {
    if (!stream_timer_) stream_timer_ = std::make_unique<utils::Timer>(kTickMs, kTickMs);
    stream_timer_->start(weakCallback([this](utils::Timer&) {
        client_core::ClientCore* core = client_core::ClientCore::instance();
        if (core) core->postMainThreadTask(weakCallback([this] { onStreamTimerTick(); }), 0);
    }));
}

void VideoPresenter::stopSessionTimers() {
    if (clock_timer_) clock_timer_->stop();
    clock_ticks_ = 0;
    if (stream_timer_) stream_timer_->stop();
}

void VideoPresenter::onClockTick() {
    ++clock_ticks_;
    for (auto* window : windows_) {
        if (window) window->onUpdateConnectSeconds(static_cast<int64_t>(clock_ticks_));
    }
}

void VideoPresenter::onStreamTimerTick() {
    if (!screen_ || !model_ || !model_->isConnected() || !model_->isStopStreamingSupported()) return;
    // A screen that came back within the grace time keeps its stream.
    std::vector<int> inactive;
    screen_->collectInactiveScreens(inactive);
    for (int screen : inactive) model_->stopScreenCapture(screen);
}

void VideoPresenter::onAllWindowsClosed() {
    if (viewing_mode_) {
        ORVO_LOG_INFO(kTag) << "view_mode_clipboard result=unblocked reason=all_views_closed";
        if (model_) model_->syncClipboardState(false);
    }
    if (model_) {
        model_->stopAudioRender();
        model_->stopSession();
    }
    if (!first_frame_received_) {
        ORVO_LOG_ERROR(kTag)
            << "video_connection result=failed reason=first_frame_missing action=report_and_request_log_upload";
        reportConnectionResult(false, connect_error_code_, localScreenCount());
    }
    frame_rects_.clear();
    adaptive_scales_.clear();
    video_stopped_ = true;
    if (model_) {
        model_->resetErrorReportData();
        model_->releaseQosSubscription();
        model_->stopKeyboardHeartbeat();
    }
    stopSessionTimers();
    shared::reporting::ReportFields fields;
    fields.add("content_num", static_cast<int>(video_view_max_count_));
    fields.add("controlled_platform", static_cast<int>(model_ ? model_->peerPlatform() : 0));
    shared::reporting::reportFields("event_connect_window", std::move(fields));
    ORVO_LOG_INFO(kTag) << "event_connect_window video_view_max_count_:" << video_view_max_count_;
    video_view_max_count_ = 1;
}

void VideoPresenter::reportConnectionResult(bool success, int32_t code, int32_t screenCount) {
    if (!model_) {
        ORVO_LOG_ERROR(kTag) << "video_connection_report result=failed reason=model_missing";
        return;
    }
    model_->reportConnectionResult(success, code, screenCount);
}

void VideoPresenter::reportControlEnd(int32_t localScreenCount) {
    if (!screen_) {
        ORVO_LOG_ERROR(kTag) << "screen_ is null";
        return;
    }
    nlohmann::json resolutions = nlohmann::json::object();
    int32_t virtualScreens = 0;
    int32_t physicalScreens = 0;
    bool superScreen = false;
    int number = 1;
    for (const auto& source : screen_->screenSources()) {
        resolutions["screen" + std::to_string(number++)] =
            std::to_string(source.current.width) + "x" + std::to_string(source.current.height);
        if (source.isVirtual || source.isSuperScreen) {
            ++virtualScreens;
        } else {
            ++physicalScreens;
        }
        superScreen = superScreen || source.isSuperScreen;
    }
    const std::string text = utils::json::dump(resolutions);
    shared::reporting::ReportFields fields;
    fields.add("content4_num", static_cast<int>(localScreenCount));
    fields.add("content5_num", static_cast<int>(virtualScreens + physicalScreens));
    fields.add("content6_num", static_cast<int>(virtualScreens));
    fields.add("content7_num", static_cast<int>(physicalScreens));
    fields.add("content8_string", text);
    fields.add("type_bool", superScreen);
    fields.add("controlled_platform", static_cast<int>(model_ ? model_->peerPlatform() : 0));
    shared::reporting::reportFields("event_control_end", std::move(fields));
    ORVO_LOG_INFO(kTag) << "screen_count:" << localScreenCount << " virtual_screen_count:" << virtualScreens
                        << " physics_screen_count:" << physicalScreens << " screens_resolution:" << text
                        << " super_screen:" << superScreen;
}

void VideoPresenter::showNetworkStatus(bool show) {
    for (auto* window : windows_) {
        if (window) window->showNetworkStatus(show);
    }
}

void VideoPresenter::hideFloatingBall(bool hide) {
    for (auto* window : windows_) {
        if (window) window->hideFloatingBall(hide);
    }
}

void VideoPresenter::onPrivacyScreenRequestFailed(const int32_t& code) {
    // 3: the peer's version lacks the privacy screen.
    if (code != 3) return;
    for (auto* window : windows_) {
        if (window) window->offerControlledUpdate(-1, true, false);
    }
}
