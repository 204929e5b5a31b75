#pragma once

// Waits on one thread for the first event of a model's signal, emitted on
// another, that matches a condition. Connects on construction and
// disconnects on destruction, from any thread.
//
// The connection owns what the event is handed to: an emit that took its
// list of slots before the disconnect, or that is still returning from the
// slot after wait() woke, touches that shared state and never the waiter,
// which may be gone by then (the model's signals do not wait for calls in
// flight when disconnecting).

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "utils/thread_runtime/signal.h"

namespace session_demo {

template <typename Event>
class SignalWaiter {
public:
    using Match = std::function<bool(const Event&)>;

    SignalWaiter(utils::Signal<const Event>& signal, Match match = {})
        : signal_(signal), shared_(std::make_shared<Shared>(std::move(match))), slot_(makeSlot(shared_)) {
        future_ = shared_->promise.get_future();
        signal_.connect(slot_);
    }
    ~SignalWaiter() { signal_.disconnect(slot_); }
    SignalWaiter(const SignalWaiter&) = delete;
    SignalWaiter& operator=(const SignalWaiter&) = delete;

    // The matching event, or nothing when `limit` passed first.
    std::optional<Event> wait(std::chrono::milliseconds limit) {
        if (!future_.valid() || future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return future_.get();
    }

private:
    struct Shared {
        explicit Shared(Match m) : match(std::move(m)) {}
        void onEvent(const Event& event) {
            std::lock_guard<std::mutex> lock(mutex);
            if (settled || (match && !match(event))) return;
            settled = true;
            promise.set_value(event);
        }
        Match match;
        std::mutex mutex;
        bool settled = false;
        std::promise<Event> promise;
    };

    // Matched by its owner and member on disconnect; its callback keeps the
    // shared state alive for as long as the signal holds the connection.
    static typename utils::Signal<const Event>::Slot makeSlot(const std::shared_ptr<Shared>& shared) {
        auto slot = utils::makeSignalSlot<const Event>(shared.get(), &Shared::onEvent);
        slot.callback = [shared](const void*, const Event& event) { shared->onEvent(event); };
        return slot;
    }

    utils::Signal<const Event>& signal_;
    std::shared_ptr<Shared> shared_;
    typename utils::Signal<const Event>::Slot slot_;
    std::future<Event> future_;
};

}  // namespace session_demo
