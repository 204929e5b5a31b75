#pragma once

// The signal on which the push model publishes one event type. Subscribers
// use it as a utils::Signal (connect, disconnect and isConnected with
// utils::makeSignalSlot), but one subscriber cannot take the event from the
// others: an exception escaping a slot is logged and the next slot is still
// called, in connection order.
//
// Threading: connect, disconnect and emit from any thread; emit calls the
// slots on the emitting thread, without holding the signal's mutex, and
// skips a slot disconnected since the emission began.

#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "utils/log/log.h"
#include "utils/thread_runtime/signal.h"

namespace client_core::push {

template <typename Record>
class PushSignal {
public:
    using Slot = utils::detail::SignalSlot<const Record>;

    PushSignal() = default;
    PushSignal(const PushSignal&) = delete;
    PushSignal& operator=(const PushSignal&) = delete;

    void connect(const Slot& slot) {
        std::lock_guard lock(mutex_);
        slots_.push_back(std::make_shared<State>(slot));
    }

    bool isConnected(const Slot& slot) const {
        std::lock_guard lock(mutex_);
        for (const auto& state : slots_) {
            if (state->slot.matches(slot)) return true;
        }
        return false;
    }

    // Removes the first matching connection.
    void disconnect(const Slot& slot) {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            if ((*it)->slot.matches(slot)) {
                (*it)->connected = false;
                slots_.erase(it);
                return;
            }
        }
    }

    // The number of slots that threw.
    int emit(const void* sender, const Record& record) {
        std::vector<std::shared_ptr<State>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = slots_;
        }
        int failures = 0;
        for (const auto& state : snapshot) {
            if (!state->connected) continue;
            try {
                state->slot.callback(sender, record);
            } catch (const std::exception& error) {
                ++failures;
                ORVO_LOG_WARN("Client.Push") << "message_push_delivery result=subscriber_failed";
            }
        }
        return failures;
    }

private:
    struct State {
        explicit State(const Slot& s) : slot(s) {}
        std::atomic<bool> connected{true};
        Slot slot;
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<State>> slots_;
};

}  // namespace client_core::push
