#pragma once

// Waits on another thread for the first event of a model's signal that
// matches a condition. Connects on construction and disconnects on
// destruction; both must run on the thread that owns the signal (the GUI
// thread), while wait() runs on any other.

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "utils/thread_runtime/signal.h"

namespace session_demo {

template <typename Event>
class SignalWaiter {
public:
    using Match = std::function<bool(const Event&)>;

    SignalWaiter(utils::Signal<const Event>& signal, Match match = {}) : signal_(signal), match_(std::move(match)) {
        signal_.connect(utils::makeSignalSlot<const Event>(this, &SignalWaiter::onEvent));
    }
    ~SignalWaiter() { signal_.disconnect(utils::makeSignalSlot<const Event>(this, &SignalWaiter::onEvent)); }
    SignalWaiter(const SignalWaiter&) = delete;
    SignalWaiter& operator=(const SignalWaiter&) = delete;

    // The matching event, or nothing when `limit` passed first.
    std::optional<Event> wait(std::chrono::milliseconds limit) {
        if (future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return future_.get();
    }

private:
    void onEvent(const Event& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (settled_ || (match_ && !match_(event))) return;
        settled_ = true;
        promise_.set_value(event);
    }

    utils::Signal<const Event>& signal_;
    Match match_;
    std::mutex mutex_;
    bool settled_ = false;
    std::promise<Event> promise_;
    std::future<Event> future_ = promise_.get_future();
};

}  // namespace session_demo
