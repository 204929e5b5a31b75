/*
 * Counts the running calls of one connection in an atomic word whose top bit refuses new ones, and
 * lets a disconnecting thread wait until the count is zero.
 */
#include "utils/thread_runtime/signal.h"

namespace utils::detail {
namespace {
thread_local const SignalCallGuard* emissionChain = nullptr;
}  // namespace

bool SignalCallTracker::enter() {
    uint64_t value = inUse.load();
    // A failed exchange reloads value, so the torn-down bit is checked again before every attempt.
    do {
        if (value & kTornDown) return false;
    } while (!inUse.compare_exchange_weak(value, value + 1));
    return true;
}

void SignalCallTracker::leave() {
    const uint64_t before = inUse.fetch_sub(1);
    if ((before & kTornDown) && (before & kCountMask) == 1) {
        // Taking the mutex orders this wake-up after the waiter's check.
        { std::lock_guard<std::mutex> lock(mutex); }
        idle.notify_all();
    }
}

void SignalCallTracker::tearDownAndWait() {
    inUse.fetch_or(kTornDown);
    // Waiting here would deadlock, since this thread's own call keeps the count above zero.
    if (SignalCallGuard::isInCallOf(this)) return;
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return (inUse.load() & kCountMask) == 0; });
}

// Needs a successful enter() beforehand; the destructor does only the matching leave().
SignalCallGuard::SignalCallGuard(SignalCallTracker* tracker) : tracker_(tracker), previous_(emissionChain) {
    emissionChain = this;
}

SignalCallGuard::~SignalCallGuard() {
    emissionChain = previous_;
    tracker_->leave();
}

bool SignalCallGuard::isInCallOf(const SignalCallTracker* tracker) {
    for (const SignalCallGuard* guard = emissionChain; guard != nullptr; guard = guard->previous_) {
        if (guard->tracker_ == tracker) return true;
    }
    return false;
}

}  // namespace utils::detail
