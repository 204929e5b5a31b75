#include "server_core/business/video/video_connection_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/desktop_access/test_main_runner.h"
#include "tests/support/wait_for.h"

namespace host::business::video {
namespace {

using namespace std::chrono_literals;

class VideoConnectionLifecycleTest : public ::testing::Test {
protected:
    VideoConnectionLifecycle::Callbacks callbacks() {
        VideoConnectionLifecycle::Callbacks c;
        c.sendEchoRequest = [this] {
            ++echoes_;
            offMainThread_ = offMainThread_ || std::this_thread::get_id() != mainThread_;
        };
        c.onPeerReady = [this](const std::string& response) {
            responses_.push_back(response);
            offMainThread_ = offMainThread_ || std::this_thread::get_id() != mainThread_;
        };
        c.onPendingScreenInfo = [this] { ++screenInfoSent_; };
        return c;
    }

    // Returns once the shared timer service has run `periods` retry periods
    // from now: a lifecycle armed before on the same service and period has
    // come due as often meanwhile.
    static void waitForRetryPeriods(int periods) {
        std::atomic<int> ticks{0};
        utils::Timer witness(kRetryPeriod.count(), kRetryPeriod.count());
        witness.start([&](utils::Timer&) { ++ticks; });
        EXPECT_TRUE(orvo_test::waitFor([&] { return ticks.load() >= periods; }));
        witness.stop();
    }

    static constexpr std::chrono::milliseconds kRetryPeriod{2};
    const std::thread::id mainThread_ = std::this_thread::get_id();
    platform::testing::TestMainRunner main_;
    int echoes_ = 0;
    int screenInfoSent_ = 0;
    bool offMainThread_ = false;
    std::vector<std::string> responses_;
};

// The retries and the give-up are session work: they run on the main loop,
// not on the timer's thread.
TEST_F(VideoConnectionLifecycleTest, RetriesAndGiveUpRunOnTheMainLoop) {
    VideoConnectionLifecycle lifecycle(callbacks(), main_, kRetryPeriod);
    lifecycle.setConnected(true);
    EXPECT_EQ(echoes_, 1) << "the first echo goes out at once";
    lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
    // The timer has ticked once a retry waits on the main loop.
    ASSERT_TRUE(orvo_test::waitFor([&] { return main_.pending() > 0; }));
    EXPECT_EQ(echoes_, 1) << "nothing runs on the timer thread";
    ASSERT_TRUE(main_.runUntil([&] { return !responses_.empty(); }));
    EXPECT_EQ(echoes_, 1 + int(VideoConnectionLifecycle::kMaxRetries));
    EXPECT_EQ(responses_, std::vector<std::string>{""});
    EXPECT_FALSE(offMainThread_);
    waitForRetryPeriods(5);
    main_.runAll();
    EXPECT_EQ(responses_.size(), 1u) << "gives up once";

    // A reconnect gets its own retries; an answer ends them.
    lifecycle.setConnected(false);
    lifecycle.setConnected(true);
    lifecycle.notifyPeerReady("{}");
    lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
    waitForRetryPeriods(5);
    main_.runAll();
    EXPECT_EQ(responses_, (std::vector<std::string>{"", "{}"}));
    EXPECT_EQ(echoes_, 2 + int(VideoConnectionLifecycle::kMaxRetries));
}

// Retries wait for the control channel, which a disconnect closes; once the
// peer answers, no further echo goes out, not even one already queued.
TEST_F(VideoConnectionLifecycleTest, RetriesNeedAnOpenControlChannelAndAnUnansweredPeer) {
    VideoConnectionLifecycle lifecycle(callbacks(), main_, kRetryPeriod);
    lifecycle.setConnected(true);
    waitForRetryPeriods(5);
    EXPECT_EQ(main_.pending(), 0u) << "no retry before the control channel opens";

    lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
    ASSERT_TRUE(orvo_test::waitFor([&] { return main_.pending() > 0; }));
    lifecycle.notifyPeerReady("{}");
    waitForRetryPeriods(1);
    main_.runAll();
    EXPECT_EQ(echoes_, 1) << "a queued retry finds the peer ready";
    waitForRetryPeriods(5);
    EXPECT_EQ(main_.pending(), 0u) << "an answered peer is not retried";

    lifecycle.setConnected(false);
    lifecycle.setConnected(true);
    waitForRetryPeriods(5);
    EXPECT_EQ(main_.pending(), 0u) << "the reconnect waits for its own control channel";
    EXPECT_EQ(echoes_, 2);
}

// A reconnect after a give-up retries the full count and gives up again.
TEST_F(VideoConnectionLifecycleTest, AReconnectRetriesAndGivesUpAfresh) {
    VideoConnectionLifecycle lifecycle(callbacks(), main_, kRetryPeriod);
    for (std::size_t round = 1; round <= 2; ++round) {
        lifecycle.setConnected(true);
        lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
        ASSERT_TRUE(main_.runUntil([&] { return responses_.size() == round; }));
        EXPECT_EQ(echoes_, int(round * (1 + VideoConnectionLifecycle::kMaxRetries)));
        lifecycle.setConnected(false);
    }
    EXPECT_EQ(responses_, (std::vector<std::string>{"", ""}));
}

TEST_F(VideoConnectionLifecycleTest, ChannelNameAndPendingScreenInfo) {
    VideoConnectionLifecycle lifecycle(callbacks(), main_);
    lifecycle.stopRetryTimer();
    lifecycle.setConnected(true);
    lifecycle.setPendingScreenInfo(true);
    lifecycle.onDataChannel("CONTROL_DATA_CHANNEL_2");
    lifecycle.onDataChannel("control_data_channel");
    EXPECT_EQ(screenInfoSent_, 0);
    lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
    EXPECT_EQ(screenInfoSent_, 1);
    lifecycle.setConnected(false);
    EXPECT_FALSE(lifecycle.hasPendingScreenInfo());
    lifecycle.setConnected(true);
    lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
    EXPECT_EQ(screenInfoSent_, 1);
}

TEST_F(VideoConnectionLifecycleTest, AnswerWhileDisconnectedCountsAgainLater) {
    VideoConnectionLifecycle lifecycle(callbacks(), main_);
    int signalled = 0;
    struct Counter {
        int* count;
        void onReady() { ++*count; }
    } counter{&signalled};
    lifecycle.peerReadySignal().connect(utils::makeSignalSlot<>(&counter, &Counter::onReady));
    lifecycle.notifyPeerReady("a");
    lifecycle.notifyPeerReady("b");
    EXPECT_EQ(responses_, (std::vector<std::string>{"a", "b"}));
    lifecycle.setConnected(true);
    lifecycle.notifyPeerReady("c");
    lifecycle.notifyPeerReady("d");
    EXPECT_EQ(responses_.size(), 3u);
    EXPECT_EQ(signalled, 3);
    lifecycle.peerReadySignal().disconnect(utils::makeSignalSlot<>(&counter, &Counter::onReady));
}

// Each connection's answer counts, whether the last one ended with a
// disconnect or a new connection came straight after it.
TEST_F(VideoConnectionLifecycleTest, EachConnectionTakesItsOwnAnswer) {
    VideoConnectionLifecycle lifecycle(callbacks(), main_);
    lifecycle.stopRetryTimer();
    lifecycle.setConnected(true);
    lifecycle.notifyPeerReady("first");
    lifecycle.setConnected(true);
    lifecycle.notifyPeerReady("second");
    lifecycle.setConnected(false);
    lifecycle.notifyPeerReady("while away");
    EXPECT_EQ(responses_, (std::vector<std::string>{"first", "second", "while away"}));
}

TEST_F(VideoConnectionLifecycleTest, WorkQueuedForAGoneLifecycleIsDropped) {
    {
        VideoConnectionLifecycle lifecycle(callbacks(), main_, 1ms);
        lifecycle.setConnected(true);
        lifecycle.onDataChannel("CONTROL_DATA_CHANNEL");
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (main_.pending() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_GT(main_.pending(), 0u);
    }
    main_.runAll();
    EXPECT_EQ(echoes_, 1);
}

}  // namespace
}  // namespace host::business::video
