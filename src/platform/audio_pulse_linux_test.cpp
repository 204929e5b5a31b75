/*
 * Checks against a PulseAudio daemon that a wait which gives up cancels its request and leaves the
 * caller's flags untouched. A connection is brought up with the same tick function the waits use.
 * Each case then abandons one request and completes a second on the same connection, which gives
 * the first reply time to arrive before the flags are checked.
 */
#include "platform/audio_pulse_linux.h"

#include "tests/support/pulse_daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using namespace platform::audio;
using orvo_test::PulseDaemon;

// Owns a main loop and a context on it. The constructor returns early when connecting fails or
// takes over ten seconds, so ready() must be checked before use.
class PulseConnection {
public:
    explicit PulseConnection(const std::string& server) {
        loop_ = pa_mainloop_new();
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "orvo-test");
        if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return;
            if (!runPulseTick(loop_, deadline, nullptr)) return;
        }
    }
    ~PulseConnection() {
        // The context works through the loop's API, so it is let go before the loop is freed.
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
    }
    bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
    pa_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// A wait that gives up leaves no request behind: its callback must never
// write into the caller's flags once the caller has moved on.
TEST(PulseOperationWait, AnAbandonedRequestIsCancelledAndItsReplyIgnored) {
    PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    PulseConnection connection(pulse.server());
    ASSERT_TRUE(connection.ready());

    const std::atomic<bool> stopped{true};
    const std::atomic<bool> running{false};
    struct Case {
        const char* name;
        Clock::duration untilDeadline;
        const std::atomic<bool>* stop;
    };
    // Each case trips one condition alone: the first has ten seconds left, the second a stop flag
    // that stays false. Either way the tick returns before iterating the loop, so the request is
    // still running when the wait gives up.
    const Case cases[] = {
        {"stop requested", std::chrono::seconds(10), &stopped},
        {"deadline passed", -std::chrono::seconds(1), &running},
    };
    for (const Case& c : cases) {
        PulseOperationFlags abandoned;
        pa_operation* operation = pa_context_set_name(connection.context(), "first", onPulseSuccess, &abandoned);
        ASSERT_NE(operation, nullptr) << c.name;
        // The wait drops one reference; this extra one keeps the operation valid for the state
        // check below.
        pa_operation_ref(operation);
        EXPECT_FALSE(waitPulseOperation(connection.loop(), connection.context(), operation, abandoned,
                                        Clock::now() + c.untilDeadline, c.stop))
            << c.name;
        EXPECT_EQ(pa_operation_get_state(operation), PA_OPERATION_CANCELLED) << c.name;
        pa_operation_unref(operation);

        // The server answers in order: once the next request is done, the
        // first one's reply has come in as well.
        PulseOperationFlags next;
        EXPECT_TRUE(waitPulseOperation(connection.loop(), connection.context(),
                                       pa_context_set_name(connection.context(), "second", onPulseSuccess, &next), next,
                                       Clock::now() + std::chrono::seconds(10), nullptr))
            << c.name;
        EXPECT_FALSE(abandoned.done) << c.name;
    }
}

}  // namespace
