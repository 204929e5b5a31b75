/*
 * Checks on a single thread which pushes ask for a drain, and in what state take and abandonDrain
 * leave the queue.
 */
#include "shared/protocols/ipc/ipc_send_queue.h"

#include <gtest/gtest.h>

namespace shared::ipc {
namespace {

IpcOutgoingFrame frame(std::string payload) { return {IpcFrameHeader{}, std::move(payload)}; }

// Reduces frames to their payloads, so that one comparison covers both content and order.
std::vector<std::string> payloads(const std::vector<IpcOutgoingFrame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.payload);
    return out;
}

TEST(IpcSendQueueTest, OnlyThePushIntoAnIdleQueueAsksForADrain) {
    IpcSendQueue queue;
    EXPECT_TRUE(queue.push(frame("a")));
    EXPECT_FALSE(queue.push(frame("b")));
    EXPECT_EQ(payloads(queue.take()), (std::vector<std::string>{"a", "b"}));
    // The drain is still running until a take comes back empty.
    EXPECT_FALSE(queue.push(frame("c")));
    EXPECT_EQ(payloads(queue.take()), (std::vector<std::string>{"c"}));
    // The take that returned "c" left the drain pending; only this empty one makes the queue idle,
    // so "d" asks again.
    EXPECT_TRUE(queue.take().empty());
    EXPECT_TRUE(queue.push(frame("d")));
}

TEST(IpcSendQueueTest, AbandonedDrainDropsQueuedFramesAndLetsTheNextPushAskAgain) {
    IpcSendQueue queue;
    // Abandoning an idle queue is allowed and counts nothing.
    EXPECT_EQ(queue.abandonDrain(), 0u);
    EXPECT_TRUE(queue.push(frame("a")));
    EXPECT_FALSE(queue.push(frame("b")));
    EXPECT_EQ(queue.abandonDrain(), 2u);
    EXPECT_TRUE(queue.push(frame("c"))) << "the drain ended with the abandon, not with a later take";
    EXPECT_EQ(payloads(queue.take()), (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace shared::ipc
