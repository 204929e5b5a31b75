#include "server_core/foundation/messaging/ipc_command_backlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace host {
namespace {

using Ticket = std::shared_ptr<void>;

std::future<Ticket> reserveOnThread(const std::shared_ptr<IpcCommandBacklog>& backlog, std::size_t bytes) {
    return std::async(std::launch::async, [backlog, bytes] { return backlog->reserve(bytes); });
}

// Waits for a reader that should get through; a reader that stays blocked is
// let go by closing the backlog, so a failing test still ends.
bool getsThrough(IpcCommandBacklog& backlog, std::future<Ticket>& reader) {
    const bool through = reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!through) backlog.close();
    return through;
}

// Up to the bound, commands wait side by side; a command alone always fits,
// however large.
TEST(IpcCommandBacklogTest, CommandsUpToTheBoundAndALoneLargeCommandGetThrough) {
    auto backlog = std::make_shared<IpcCommandBacklog>(100);
    Ticket first = backlog->reserve(60);
    auto exactFit = reserveOnThread(backlog, 40);
    ASSERT_TRUE(getsThrough(*backlog, exactFit)) << "60 + 40 bytes fill a bound of 100 exactly";
    EXPECT_EQ(exactFit.get().use_count(), 1) << "an open backlog hands out a ticket";

    auto lone = std::make_shared<IpcCommandBacklog>(100);
    auto large = reserveOnThread(lone, 500);
    ASSERT_TRUE(getsThrough(*lone, large)) << "a command larger than the bound fits an empty backlog";
}

// A reader past the bound waits until a ticket is given back.
TEST(IpcCommandBacklogTest, AReaderPastTheBoundWaitsForATicketToBeGivenBack) {
    auto backlog = std::make_shared<IpcCommandBacklog>(100);
    Ticket held = backlog->reserve(80);
    auto reader = reserveOnThread(backlog, 21);
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    held.reset();
    ASSERT_TRUE(getsThrough(*backlog, reader));
    EXPECT_EQ(reader.get().use_count(), 1);
}

// While closed, reserve hands out no ticket and counts nothing, and closing
// lets a waiting reader go with none.
TEST(IpcCommandBacklogTest, AClosedBacklogCountsNothingAndLetsWaitingReadersGo) {
    auto backlog = std::make_shared<IpcCommandBacklog>(100);
    Ticket held = backlog->reserve(100);
    auto waiting = reserveOnThread(backlog, 1);
    backlog->close();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get().use_count(), 0);
    held.reset();

    Ticket whileClosed = backlog->reserve(100);
    EXPECT_EQ(whileClosed.use_count(), 0);
    backlog->open();
    auto afterOpen = reserveOnThread(backlog, 1);
    ASSERT_TRUE(getsThrough(*backlog, afterOpen)) << "bytes offered while closed were not counted";
    EXPECT_EQ(afterOpen.get().use_count(), 1);
}

}  // namespace
}  // namespace host
