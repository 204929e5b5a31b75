#pragma once

// utils::Signal<Event...>: a typed, thread-safe event signal. An owner keeps
// one signal per event type as a member; subscribers connect a member
// function; emit() calls every connected slot on the emitting thread with
// the sender and the event.
//
//   utils::Signal<const StateEvent> stateChanged{utils::SignalDisconnectMode::WaitForCalls};
//   auto slot = utils::makeSignalSlot<const StateEvent>(this, &Presenter::onState);
//   if (!stateChanged.isConnected(slot)) stateChanged.connect(slot);
//   stateChanged.emit(this, event);
//
// Threading: connect, disconnect, isConnected, emit and forwarding may be
// called from any thread at any time; slots run without the signal's lock,
// so a slot may connect, disconnect or emit on any signal, its own included.
// In WaitForCalls mode, disconnect() returns only when no call of that
// connection is running on another thread (a slot disconnecting itself does
// not wait). In Immediate mode it only removes the connection.

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace utils {

enum class SignalDisconnectMode : int {
    Immediate = 0,
    WaitForCalls = 1,
};

namespace detail {

// Tracks the calls in flight of one connection: bits 0-62 count them,
// bit 63 marks the connection as torn down.
struct SignalCallTracker {
    static constexpr uint64_t kTornDown = uint64_t(1) << 63;
    static constexpr uint64_t kCountMask = kTornDown - 1;

    std::atomic<uint64_t> inUse{0};
    std::mutex mutex;
    std::condition_variable idle;

    // False when the connection is torn down; then the call must not start.
    bool enter();
    void leave();
    // Marks torn down and, unless the current thread is inside a call of
    // this connection, waits until no call is in progress.
    void tearDownAndWait();
};

// Stack record of one tracked slot call on the current thread.
class SignalCallGuard {
public:
    explicit SignalCallGuard(SignalCallTracker* tracker);
    ~SignalCallGuard();
    SignalCallGuard(const SignalCallGuard&) = delete;
    SignalCallGuard& operator=(const SignalCallGuard&) = delete;

    static bool isInCallOf(const SignalCallTracker* tracker);

private:
    SignalCallTracker* tracker_;
    const SignalCallGuard* previous_;
};

template <typename M>
struct SignalMemberTypeTag {
    static constexpr char id = 0;
};

template <typename M>
bool compareSignalMembers(const std::any& a, const std::any& b) {
    const M* left = std::any_cast<M>(&a);
    const M* right = std::any_cast<M>(&b);
    return left && right && *left == *right;
}

template <typename... Args>
struct SignalSlot {
    int kind = 0;  // 0: member function of owner; 1: forwarding, keyed by owner alone
    const void* owner = nullptr;
    const void* memberType = nullptr;
    std::any member;
    bool (*compareMembers)(const std::any&, const std::any&) = nullptr;
    std::function<void(const void*, Args&...)> callback;

    bool matches(const SignalSlot& other) const {
        if (kind != other.kind) return false;
        if (kind == 1) return owner == other.owner;
        if (owner != other.owner) return false;
        if (!compareMembers || !other.compareMembers) return !compareMembers && !other.compareMembers;
        return memberType == other.memberType && compareMembers(member, other.member);
    }
};

template <typename... Args>
struct SignalSlotState {
    explicit SignalSlotState(const SignalSlot<Args...>& slot, bool tracked)
        : descriptor(slot), tracker(tracked ? std::make_unique<SignalCallTracker>() : nullptr) {}

    std::atomic<bool> connected{true};
    SignalSlot<Args...> descriptor;
    std::unique_ptr<SignalCallTracker> tracker;
};

// The callback of a kind-0 descriptor: calls the member function with the
// event arguments, or with the sender first when it takes one.
template <typename Owner, typename... Args, typename Member>
std::function<void(const void*, Args&...)> makeSignalCallback(Owner* owner, Member member) {
    return [owner, member](const void* sender, Args&... args) {
        if constexpr (std::is_invocable_v<Member, Owner*, const void*, Args&...>) {
            (owner->*member)(sender, args...);
        } else {
            (owner->*member)(args...);
        }
    };
}

}  // namespace detail

// The descriptor with which a subscriber connects, checks and disconnects.
template <typename... Args, typename Owner, typename Member>
detail::SignalSlot<Args...> makeSignalSlot(Owner* owner, Member member) {
    detail::SignalSlot<Args...> slot;
    slot.kind = 0;
    slot.owner = owner;
    slot.memberType = &detail::SignalMemberTypeTag<Member>::id;
    slot.member = member;
    slot.compareMembers = &detail::compareSignalMembers<Member>;
    slot.callback = detail::makeSignalCallback<Owner, Args...>(owner, member);
    return slot;
}

template <typename... Args>
class Signal {
public:
    using Slot = detail::SignalSlot<Args...>;

    explicit Signal(SignalDisconnectMode mode = SignalDisconnectMode::Immediate) : mode_(mode) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Does not look for duplicates; ask isConnected first.
    void connect(const Slot& slot) {
        auto state = std::make_shared<State>(slot, mode_ == SignalDisconnectMode::WaitForCalls);
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(std::move(state));
    }

    bool isConnected(const Slot& slot) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& state : slots_) {
            if (state->descriptor.matches(slot)) return true;
        }
        return false;
    }

    // Removes the first matching connection.
    void disconnect(const Slot& slot) {
        std::shared_ptr<State> removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = slots_.begin(); it != slots_.end(); ++it) {
                if ((*it)->descriptor.matches(slot)) {
                    removed = *it;
                    removed->connected = false;
                    slots_.erase(it);
                    break;
                }
            }
        }
        if (removed && removed->tracker) removed->tracker->tearDownAndWait();
    }

    void emit(const void* sender, Args&... args) {
        std::vector<std::shared_ptr<State>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = slots_;
        }
        for (const auto& state : snapshot) {
            if (!state->connected) continue;
            if (!state->tracker) {
                state->descriptor.callback(sender, args...);
                continue;
            }
            if (!state->tracker->enter()) continue;
            detail::SignalCallGuard guard(state->tracker.get());
            state->descriptor.callback(sender, args...);
        }
    }

    // Re-emits every event of this signal on `target` with the same sender.
    void operator+=(Signal& target) {
        if (&target == this) return;
        Slot slot;
        slot.kind = 1;
        slot.owner = &target;
        slot.callback = [&target](const void* sender, Args&... args) { target.emit(sender, args...); };
        connect(slot);
    }

    bool isForwardingTo(const Signal& target) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& state : slots_) {
            if (state->descriptor.kind == 1 && state->descriptor.owner == &target) return true;
        }
        return false;
    }

private:
    using State = detail::SignalSlotState<Args...>;

    const SignalDisconnectMode mode_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<State>> slots_;
};

}  // namespace utils
