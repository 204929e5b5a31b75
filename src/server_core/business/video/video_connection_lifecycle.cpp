#include "server_core/business/video/video_connection_lifecycle.h"

#include "utils/log/log.h"

namespace host::business::video {
namespace {

constexpr const char* kTag = "Server.Session";
constexpr std::string_view kControlChannel = "CONTROL_DATA_CHANNEL";

void call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

VideoConnectionLifecycle::VideoConnectionLifecycle(Callbacks callbacks, utils::thread_runtime::ITaskRunner& mainRunner,
                                                   std::chrono::milliseconds retryPeriod)
    : callbacks_(std::move(callbacks)),
      main_runner_(mainRunner),
      posted_(utils::thread_runtime::makeWeakCallbackSource()),
      retry_timer_(0, retryPeriod.count()) {
    retry_timer_.start([this](utils::Timer&) { onRetryTimer(); });
}

VideoConnectionLifecycle::~VideoConnectionLifecycle() {
    retry_timer_.stop();
    posted_->invalidate();
}

void VideoConnectionLifecycle::stopRetryTimer() { retry_timer_.stop(); }

void VideoConnectionLifecycle::setConnected(bool connected) {
    connected_ = connected;
    ORVO_LOG_INFO(kTag) << "connect state changed. state=" << (connected ? "connected" : "disconnected");
    if (callbacks_.onConnectionStateChanged) callbacks_.onConnectionStateChanged(connected);
    if (connected) {
        peer_ready_ = false;
        retry_count_ = 0;
        give_up_posted_ = false;
        call(callbacks_.onConnected);
        call(callbacks_.sendEchoRequest);
        return;
    }
    control_channel_open_ = false;
    peer_ready_ = false;
    call(callbacks_.onDisconnected);
    pending_screen_info_ = false;
}

void VideoConnectionLifecycle::onDataChannel(std::string_view name) {
    if (name != kControlChannel) return;
    control_channel_open_ = true;
    if (pending_screen_info_) call(callbacks_.onPendingScreenInfo);
    call(callbacks_.onControlChannelOpened);
}

void VideoConnectionLifecycle::notifyPeerReady(const std::string& response) {
    if (peer_ready_) return;
    if (connected_) peer_ready_ = true;
    ORVO_LOG_INFO(kTag) << "display_peer result=ready response_bytes=" << response.size();
    peer_ready_signal_.emit(nullptr);
    if (callbacks_.onPeerReady) callbacks_.onPeerReady(response);
}

// Timer thread: decides, and leaves the session work to the main loop.
void VideoConnectionLifecycle::onRetryTimer() {
    if (!control_channel_open_ || peer_ready_) return;
    if (retry_count_ < kMaxRetries) {
        const std::uint32_t count = ++retry_count_;
        ORVO_LOG_INFO(kTag) << "peer ready retry count=" << count;
        post([this] {
            if (!peer_ready_) call(callbacks_.sendEchoRequest);
        });
        return;
    }
    if (give_up_posted_.exchange(true)) return;
    post([this] { notifyPeerReady(std::string()); });
}

void VideoConnectionLifecycle::post(std::function<void()> work) {
    if (!main_runner_.postTask(utils::thread_runtime::makeGuardedTask(posted_->makeGuard(), std::move(work)))) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "peer_ready_retry result=dropped reason=main_thread_unavailable";
    }
}

}  // namespace host::business::video
