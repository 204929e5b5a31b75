#include "client_core/session_demo/signal_waiter.h"

#include <gtest/gtest.h>

#include <thread>

namespace session_demo {
namespace {

using namespace std::chrono_literals;

// The model emits on its own thread: wait() may return, and the step drop
// its waiter, while that emit is still returning from the waiter's slot or
// is about to call it. Nothing of the waiter may be touched then (the
// thread sanitizer build reports the freed waiter's mutex otherwise).
TEST(SignalWaiterTest, WaiterGoesWhileTheEmitterIsStillInItsSlot) {
    utils::Signal<const int> signal;
    for (int round = 0; round < 500; ++round) {
        auto waiter = std::make_unique<SignalWaiter<int>>(signal);
        std::thread emitter([&signal, round] {
            int event = round;
            signal.emit(nullptr, event);
            signal.emit(nullptr, event);
        });
        ASSERT_EQ(waiter->wait(10s), round);
        waiter.reset();
        emitter.join();
    }
}

TEST(SignalWaiterTest, TakesTheFirstMatchingEventOnly) {
    utils::Signal<const int> signal;
    SignalWaiter<int> even(signal, [](int event) { return event % 2 == 0; });
    EXPECT_EQ(even.wait(0ms), std::nullopt);
    for (int event : {1, 3, 4, 6}) signal.emit(nullptr, event);
    EXPECT_EQ(even.wait(0ms), 4);
    EXPECT_EQ(even.wait(0ms), std::nullopt) << "the event is handed out once";
}

}  // namespace
}  // namespace session_demo
