#include "client_core/video/input_diag/input_diag.h"

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace {

TEST(InputDiagTest, RingKeepsTheLast512LinesAndLogsOnlyInAWindow) {
    orvo_test::StderrCapture quiet;
    InputDiag::recordEvent(
        "[InputDiag] side=client stage=handle_key key=65 vk=41 pressed=1 decision=cursor_in_window_sent");
    const auto first = InputDiag::snapshot().back();
    EXPECT_EQ(first.substr(0, 3), "ts=");
    EXPECT_EQ(first.substr(first.find(' ') + 1),
              "side=client stage=handle_key pressed=1 decision=cursor_in_window_sent");
    for (int i = 1; i <= 513; ++i) InputDiag::recordEvent("n=" + std::to_string(i));
    EXPECT_EQ(quiet.finish().find("input_diag_event"), std::string::npos) << "closed window: memory only";
    const auto lines = InputDiag::snapshot();
    ASSERT_EQ(lines.size(), InputDiag::kRingSize);
    EXPECT_NE(lines.front().find(" n=2"), std::string::npos);
    EXPECT_NE(lines.back().find(" n=513"), std::string::npos);

    orvo_test::StderrCapture capture;
    InputDiag::enable("diag-1", -1);  // the largest negative time: none
    InputDiag::recordEvent("after");
    InputDiag::enable("diag-2", 60000);
    InputDiag::recordEvent("inside");
    InputDiag::disable();
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("input_diag result=enabled side=client diag_id=diag-1 duration_ms=0"), std::string::npos);
    EXPECT_NE(logged.find("input_diag_dump result=started side=client diag_id=diag-1 count=512"), std::string::npos);
    EXPECT_EQ(logged.find(" after"), logged.rfind(" after")) << "only replayed, not logged while closed";
    EXPECT_NE(logged.find(" after"), std::string::npos) << "replayed when the second window opened";
    EXPECT_NE(logged.find("input_diag_event replay=1 ts="), std::string::npos);
    EXPECT_NE(logged.find("input_diag_event ts="), std::string::npos);
    EXPECT_EQ(InputDiag::diagId(), "diag-2");
}

TEST(InputDiagTest, SequenceNumbersAreUniqueAcrossThreads) {
    // No other test here takes a number: this is the process's first one.
    const uint64_t first = InputDiag::nextSequence();
    EXPECT_EQ(first, 1u) << "numbering starts at 1";
    std::set<uint64_t> seen;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                const uint64_t n = InputDiag::nextSequence();
                std::lock_guard lock(mutex);
                seen.insert(n);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(seen.size(), 4000u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(*seen.begin(), first + 1);
    EXPECT_EQ(*seen.rbegin(), first + 4000) << "no number skipped";
}

}  // namespace

namespace {

// The two read-only queries of the code that sends input events.
TEST(InputDiagQueriesTest, WindowIsOpenStrictlyBeforeItsDeadline) {
    orvo_test::StderrCapture quiet;
    InputDiag::disable();
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto [closedAt, closed] = InputDiag::diagnosticsWindowOpen();
    EXPECT_FALSE(closed) << "deadline 0";
    EXPECT_GE(closedAt, before) << "the current time comes back even when closed";
    InputDiag::enable("q", 0);
    EXPECT_FALSE(InputDiag::diagnosticsWindowOpen().second) << "a window of 0 ms ends at once";
    InputDiag::enable("q", 60000);
    const auto [openAt, open] = InputDiag::diagnosticsWindowOpen();
    EXPECT_TRUE(open);
    EXPECT_LT(openAt - before, 60000);
    InputDiag::disable();
    EXPECT_FALSE(InputDiag::diagnosticsWindowOpen().second) << "closed at once";
    EXPECT_FALSE(InputDiag::mouseMoveAggregationEnabled()) << "off until someone turns it on";
    InputDiag::setMouseMoveAggregation(true);
    EXPECT_TRUE(InputDiag::mouseMoveAggregationEnabled());
    InputDiag::setMouseMoveAggregation(false);
    EXPECT_FALSE(InputDiag::mouseMoveAggregationEnabled());
}

}  // namespace
