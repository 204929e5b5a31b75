#pragma once

// Where the current controller connection stands on its way to a working
// video session: connected, control data channel open, echo handshake
// answered ("peer ready"). Until the controller answers, the echo request is
// repeated every 200 ms; after 20 repeats the lifecycle proceeds as if the
// controller had answered with an empty response.
//
// Threading: setConnected, onDataChannel and notifyPeerReady run on the
// main loop. The retry timer ticks on the timer service's thread and only
// posts: the repeated echo request and the give-up run on the main loop,
// never on the timer thread, and not after the lifecycle is gone.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/timer.h"
#include "utils/thread_runtime/weak_callback.h"

namespace host::business::video {

class VideoConnectionLifecycle {
public:
    // Any of them may be empty.
    struct Callbacks {
        std::function<void()> sendEchoRequest;
        std::function<void(const std::string&)> onPeerReady;
        std::function<void(bool)> onConnectionStateChanged;
        std::function<void()> onConnected;
        std::function<void()> onDisconnected;
        std::function<void()> onPendingScreenInfo;
        std::function<void()> onControlChannelOpened;
    };

    static constexpr std::uint32_t kMaxRetries = 20;

    VideoConnectionLifecycle(Callbacks callbacks, utils::thread_runtime::ITaskRunner& mainRunner,
                             std::chrono::milliseconds retryPeriod = std::chrono::milliseconds(200));
    ~VideoConnectionLifecycle();
    VideoConnectionLifecycle(const VideoConnectionLifecycle&) = delete;
    VideoConnectionLifecycle& operator=(const VideoConnectionLifecycle&) = delete;

    void stopRetryTimer();
    void setConnected(bool connected);
    // Only "CONTROL_DATA_CHANNEL" counts.
    void onDataChannel(std::string_view name);
    void notifyPeerReady(const std::string& response);
    void setPendingScreenInfo(bool pending) { pending_screen_info_ = pending; }
    bool hasPendingScreenInfo() const { return pending_screen_info_; }
    bool isConnected() const { return connected_; }
    utils::Signal<>& peerReadySignal() { return peer_ready_signal_; }

private:
    void onRetryTimer();
    void post(std::function<void()> work);

    Callbacks callbacks_;
    utils::thread_runtime::ITaskRunner& main_runner_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> posted_;
    utils::Timer retry_timer_;
    std::atomic<std::uint32_t> retry_count_{0};
    std::atomic<bool> give_up_posted_{false};
    std::atomic<bool> peer_ready_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> control_channel_open_{false};
    std::atomic<bool> pending_screen_info_{false};
    utils::Signal<> peer_ready_signal_;
};

}  // namespace host::business::video
