#include "server_core/business/terminal/terminal_session_registry.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace host::business::terminal {
namespace {

// Sessions that are never opened: the registry only holds them.
std::unique_ptr<TerminalSession> idleSession(uint32_t id) {
    return std::make_unique<TerminalSession>([](uint32_t, const std::string&) { return true; }, id, [](int) {},
                                             TerminalHostSettings{}, [] { return std::nullopt; });
}

OpenTicket commitNew(TerminalSessionRegistry& registry, uint32_t id, const std::string& name) {
    auto reservation = registry.reserveOpenNamed(id, 0, name);
    const OpenTicket ticket = std::get<OpenTicket>(reservation);
    auto session = idleSession(id);
    EXPECT_EQ(registry.commitOpen(ticket, session, 0, {}, false), 0);
    return ticket;
}

TEST(TerminalSessionRegistryRename, ReservationsKeepNamesUniqueUntilCommitted) {
    TerminalSessionRegistry registry;
    commitNew(registry, 1, "alpha");
    commitNew(registry, 2, "beta");

    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(1, "alpha")), RenameBeginError::Unchanged);
    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(1, "beta")), RenameBeginError::NameConflict);
    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(7, "gamma")), RenameBeginError::NotFound);
    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(1, "")), RenameBeginError::InvalidName);

    const RenameTicket ticket = std::get<RenameTicket>(registry.beginRename(1, "gamma"));
    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(1, "delta")), RenameBeginError::InProgress);
    // The name being given counts as taken for every other way of naming.
    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(2, "gamma")), RenameBeginError::NameConflict);
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpenNamed(3, 0, "gamma")), OpenReserveError::NameConflict);

    EXPECT_EQ(registry.commitRename(ticket), RenameCommitResult::Applied);
    EXPECT_EQ(registry.findIdByName("gamma", true), 1u);
    EXPECT_FALSE(registry.findIdByName("alpha", false));
    EXPECT_EQ(registry.commitRename(ticket), RenameCommitResult::Stale) << "a ticket commits once";

    // A cancelled rename's ticket neither commits nor cancels the next one.
    const RenameTicket cancelled = std::get<RenameTicket>(registry.beginRename(1, "delta"));
    ASSERT_TRUE(registry.cancelRename(cancelled));
    const RenameTicket next = std::get<RenameTicket>(registry.beginRename(1, "epsilon"));
    EXPECT_EQ(registry.commitRename(cancelled), RenameCommitResult::Stale);
    EXPECT_FALSE(registry.cancelRename(cancelled));
    EXPECT_EQ(registry.findIdByName("gamma", true), 1u);
    EXPECT_EQ(registry.commitRename(next), RenameCommitResult::Applied);
    EXPECT_EQ(registry.findIdByName("epsilon", true), 1u);

    // A ticket naming another instance of the session, serial and all, is
    // not the reservation's: it neither commits nor cancels it.
    const RenameTicket real = std::get<RenameTicket>(registry.beginRename(1, "zeta"));
    RenameTicket forged = real;
    forged.instance += 1;
    EXPECT_EQ(registry.commitRename(forged), RenameCommitResult::Stale);
    EXPECT_FALSE(registry.cancelRename(forged));
    EXPECT_EQ(registry.commitRename(real), RenameCommitResult::Applied);
    EXPECT_EQ(registry.findIdByName("zeta", true), 1u);
}

TEST(TerminalSessionRegistryRename, ALateCommitChangesNothing) {
    TerminalSessionRegistry registry;
    const OpenTicket open = commitNew(registry, 1, "alpha");

    // The session ended while its window was being renamed.
    const RenameTicket ended = std::get<RenameTicket>(registry.beginRename(1, "beta"));
    auto taken = registry.takeSession(open);
    ASSERT_TRUE(taken);
    EXPECT_EQ(registry.commitRename(ended), RenameCommitResult::SessionEnded);
    EXPECT_EQ(std::get<RenameBeginError>(registry.beginRename(1, "beta")), RenameBeginError::SessionEnded);

    // Reopened under the same id: a rename reserved before is stale.
    auto reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    auto session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 0);
    const RenameTicket before = std::get<RenameTicket>(registry.beginRename(1, "gamma"));
    ASSERT_TRUE(registry.takeSession(reopen));
    reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 0);
    EXPECT_EQ(registry.commitRename(before), RenameCommitResult::Stale);
    EXPECT_FALSE(registry.cancelRename(before));
    EXPECT_FALSE(registry.findIdByName("gamma", false));

    reopen = std::get<OpenTicket>(registry.reserveOpen(2, 0));
    session = idleSession(2);
    ASSERT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 0);
    // Removing a session drops its rename, and the name is free again.
    const RenameTicket dropped = std::get<RenameTicket>(registry.beginRename(2, "delta"));
    registry.removeSession(2);
    EXPECT_EQ(registry.commitRename(dropped), RenameCommitResult::NotFound);
    EXPECT_TRUE(std::holds_alternative<RenameTicket>(registry.beginRename(1, "delta")));
}

TEST(TerminalSessionRegistryRename, DefaultNamesSkipNamesBeingGiven) {
    TerminalSessionRegistry registry;
    commitNew(registry, 1, "alpha");
    ASSERT_TRUE(std::holds_alternative<RenameTicket>(registry.beginRename(1, "session1")));
    EXPECT_EQ(registry.nextDefaultName(), "session2");
}

TEST(TerminalSessionRegistryOpen, ReservationRefusalsAndWhatTheyLeave) {
    TerminalSessionRegistry registry;
    commitNew(registry, 1, "alpha");
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpen(1, 0)), OpenReserveError::AlreadyActive);
    const OpenTicket pending = std::get<OpenTicket>(registry.reserveOpenNamed(2, 0, "  beta  "));
    EXPECT_EQ(pending.name, "beta") << "the name is stored normalised";
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpen(2, 0)), OpenReserveError::OpenInProgress);
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpenNamed(3, 0, "\t")), OpenReserveError::InvalidName);
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpenNamed(3, 0, "beta")), OpenReserveError::NameConflict)
        << "a name reserved by a pending open is taken";
    const auto renamed = registry.beginRename(1, "beta");
    ASSERT_TRUE(std::holds_alternative<RenameBeginError>(renamed)) << "a rename may not take it either";
    EXPECT_EQ(std::get<RenameBeginError>(renamed), RenameBeginError::NameConflict);
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpenNamed(3, 0, "alpha")), OpenReserveError::NameConflict);
    EXPECT_TRUE(std::holds_alternative<OpenTicket>(registry.reserveOpen(3, 0))) << "a refused name leaves no open behind";

    // A cancelled reservation commits nothing and leaves the session with the caller.
    ASSERT_TRUE(registry.cancelOpen(pending));
    EXPECT_FALSE(registry.cancelOpen(pending));
    auto session = idleSession(2);
    EXPECT_EQ(registry.commitOpen(pending, session, 0, {}, false), 1);
    EXPECT_TRUE(session);
    EXPECT_EQ(registry.find(2), nullptr);
}

TEST(TerminalSessionRegistryOpen, DefaultNamesFillTheFirstGapAndAReplacedRecordGetsAFreshOne) {
    TerminalSessionRegistry registry;
    const OpenTicket first = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    EXPECT_EQ(first.name, "session1");
    auto session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(first, session, 0, {}, false), 0);
    commitNew(registry, 2, "session3");
    EXPECT_EQ(registry.nextDefaultName(), "session2");

    // Session 1 ends and is opened again without a name: it gets the first free default.
    ASSERT_TRUE(registry.takeSession(first));
    const OpenTicket reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    EXPECT_EQ(reopen.name, "") << "a reopen names itself at commit";
    session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 0);
    EXPECT_EQ(registry.findIdByName("session2", true), 1u);
    EXPECT_FALSE(registry.findIdByName("session1", false));
}

TEST(TerminalSessionRegistryChannels, ExitedRecordsAndChannelZeroAreLeftAlone) {
    TerminalSessionRegistry registry;
    const OpenTicket open = commitNew(registry, 1, "alpha");
    EXPECT_EQ(registry.detachChannelEverywhere(0), 0u);
    EXPECT_FALSE(registry.attachedChannel(1));
    ASSERT_TRUE(registry.takeSession(open));
    EXPECT_THROW(registry.attachChannel(1, 4, 80, 24, {}), std::out_of_range);
    EXPECT_THROW(registry.attachChannel(9, 4, 80, 24, {}), std::out_of_range);
    const std::vector<TerminalSessionInfo> list = registry.snapshot();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].exited);
    EXPECT_EQ(list[0].name, "alpha");
    EXPECT_FALSE(registry.findIdByName("alpha", true)) << "an exited record is not live";
    EXPECT_EQ(registry.findIdByName("alpha", false), 1u);
}

// Lists show the newest terminal first, whatever its id.
TEST(TerminalSessionRegistryChannels, ListsTheNewestFirst) {
    TerminalSessionRegistry registry;
    commitNew(registry, 5, "older");
    const int64_t olderAt = registry.snapshot().front().createdAtMs;
    // The clock moves on before the next open, so the two differ in age.
    while (std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() <= olderAt) {
    }
    commitNew(registry, 3, "newer");
    const std::vector<TerminalSessionInfo> list = registry.snapshot();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "newer");
    EXPECT_EQ(list[1].name, "older");
    EXPECT_GT(list[0].createdAtMs, list[1].createdAtMs);

    // Two opened within the same millisecond: the higher id first.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        TerminalSessionRegistry same;
        commitNew(same, 3, "three");
        commitNew(same, 5, "five");
        const std::vector<TerminalSessionInfo> tied = same.snapshot();
        if (tied[0].createdAtMs != tied[1].createdAtMs) continue;
        EXPECT_EQ(tied[0].sessionId, 5u);
        EXPECT_EQ(tied[1].sessionId, 3u);
        return;
    }
    ADD_FAILURE() << "no two opens within one millisecond";
}

// A ticket of an earlier reservation or instance of the same id acts on nothing.
TEST(TerminalSessionRegistryOpen, StaleTicketsCommitCancelAndTakeNothing) {
    TerminalSessionRegistry registry;
    const OpenTicket first = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    ASSERT_TRUE(registry.cancelOpen(first));
    const OpenTicket second = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    EXPECT_FALSE(registry.cancelOpen(first));
    auto session = idleSession(1);
    EXPECT_EQ(registry.commitOpen(first, session, 0, {}, false), 1);
    EXPECT_TRUE(session) << "a refused commit leaves the session with the caller";
    std::unique_ptr<TerminalSession> none;
    EXPECT_EQ(registry.commitOpen(second, none, 0, {}, false), 1) << "no session to commit";
    EXPECT_EQ(registry.find(1), nullptr);
    ASSERT_EQ(registry.commitOpen(second, session, 0, {}, false), 0) << "the reservation outlives a commit of nothing";

    ASSERT_TRUE(registry.takeSession(second));
    const OpenTicket reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 0);
    TerminalSession* const live = registry.find(1);
    EXPECT_FALSE(registry.takeSession(second)) << "the ticket of the ended instance";
    const auto other = idleSession(9);
    EXPECT_FALSE(registry.takeSessionIf(1, other.get()));
    EXPECT_FALSE(registry.takeSessionIf(1, nullptr));
    EXPECT_EQ(registry.find(1), live);
    EXPECT_TRUE(registry.takeSessionIf(1, live));
}

// Many reservations later, the ticket of the live instance and that of an
// ended one agree in their low byte: only the live one's takes the session.
TEST(TerminalSessionRegistryOpen, TicketsStayApartPastAByteOfSerials) {
    TerminalSessionRegistry registry;
    const OpenTicket first = commitNew(registry, 1, "alpha");
    ASSERT_TRUE(registry.takeSession(first));
    OpenTicket reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    while (reopen.serial % 256 != first.serial % 256) {
        ASSERT_TRUE(registry.cancelOpen(reopen));
        reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    }
    auto session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 0);
    EXPECT_FALSE(registry.takeSession(first)) << "the ticket of the ended instance";
    ASSERT_NE(registry.find(1), nullptr);
    EXPECT_TRUE(registry.takeSession(reopen));
    EXPECT_EQ(registry.find(1), nullptr);
}

// An ended terminal removed while its reopen was being set up: the reopen
// commits nothing, leaves its session with the caller and holds up no later
// open.
TEST(TerminalSessionRegistryOpen, AReopenOfARemovedTerminalCommitsNothing) {
    TerminalSessionRegistry registry;
    const OpenTicket open = commitNew(registry, 1, "alpha");
    ASSERT_TRUE(registry.takeSession(open));
    const OpenTicket reopen = std::get<OpenTicket>(registry.reserveOpen(1, 0));
    registry.removeSession(1);
    auto session = idleSession(1);
    EXPECT_EQ(registry.commitOpen(reopen, session, 0, {}, false), 1);
    EXPECT_TRUE(session);
    EXPECT_EQ(registry.find(1), nullptr);
    EXPECT_FALSE(registry.findIdByName("alpha", false));
    const auto again = registry.reserveOpen(1, 0);
    ASSERT_TRUE(std::holds_alternative<OpenTicket>(again)) << "the refused reopen is no longer in progress";
    EXPECT_EQ(registry.commitOpen(std::get<OpenTicket>(again), session, 0, {}, false), 0);
    EXPECT_NE(registry.find(1), nullptr);
}

// A name is never taken by the id that asks for it: its own default name,
// its own ended record, or its own rename under way.
TEST(TerminalSessionRegistryOpen, AnIdsOwnNamesDoNotConflictWithIt) {
    TerminalSessionRegistry registry;
    EXPECT_EQ(std::get<OpenTicket>(registry.reserveOpenNamed(1, 0, "session1")).name, "session1");
    const OpenTicket open = commitNew(registry, 2, "alpha");
    ASSERT_TRUE(std::holds_alternative<RenameTicket>(registry.beginRename(2, "beta")));
    ASSERT_TRUE(registry.takeSession(open));
    const auto ownRecord = registry.reserveOpenNamed(2, 0, "alpha");
    ASSERT_TRUE(std::holds_alternative<OpenTicket>(ownRecord));
    ASSERT_TRUE(registry.cancelOpen(std::get<OpenTicket>(ownRecord)));
    const auto ownRename = registry.reserveOpenNamed(2, 0, "beta");
    ASSERT_TRUE(std::holds_alternative<OpenTicket>(ownRename));
    ASSERT_TRUE(registry.cancelOpen(std::get<OpenTicket>(ownRename)));
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpenNamed(3, 0, "beta")), OpenReserveError::NameConflict);

    commitNew(registry, 4, "gamma");
    EXPECT_TRUE(registry.renameSession(4, "gamma")) << "its own name";
    EXPECT_FALSE(registry.renameSession(4, "alpha")) << "the ended record's name";
    EXPECT_TRUE(registry.renameSession(4, "delta"));
    EXPECT_FALSE(registry.renameSession(99, "zeta")) << "no such session";
    EXPECT_EQ(registry.findIdByName("delta", true), 4u);
}

TEST(TerminalSessionRegistryChannels, OnlyTheAttachedChannelDetaches) {
    TerminalSessionRegistry registry;
    const OpenTicket open = std::get<OpenTicket>(registry.reserveOpenNamed(1, 0, "alpha"));
    auto session = idleSession(1);
    ASSERT_EQ(registry.commitOpen(open, session, 4, {}, false), 0);
    EXPECT_FALSE(registry.attachedChannel(1)) << "opened without attaching its channel";
    const auto [replacedFirst, attachedFirst] = registry.attachChannel(1, 4, 80, 24, {});
    ASSERT_TRUE(attachedFirst);
    EXPECT_FALSE(replacedFirst);
    const auto [replacedSame, attachedSame] = registry.attachChannel(1, 4, 80, 24, {});
    ASSERT_TRUE(attachedSame);
    EXPECT_FALSE(replacedSame) << "the same channel again replaces nobody";
    registry.detachChannel(1, 5);
    EXPECT_EQ(registry.attachedChannel(1), 4u) << "another channel detaches nothing";
    const auto [replacedOther, attachedOther] = registry.attachChannel(1, 5, 80, 24, {});
    ASSERT_TRUE(attachedOther);
    EXPECT_TRUE(replacedOther);
    registry.detachChannel(1, 5);
    EXPECT_FALSE(registry.attachedChannel(1));
}

// A connection that goes away detaches from its own terminals only.
TEST(TerminalSessionRegistryChannels, AGoneChannelDetachesFromItsOwnTerminalsOnly) {
    TerminalSessionRegistry registry;
    commitNew(registry, 1, "alpha");
    commitNew(registry, 2, "beta");
    commitNew(registry, 3, "gamma");
    ASSERT_TRUE(registry.attachChannel(1, 4, 80, 24, {}).second);
    ASSERT_TRUE(registry.attachChannel(2, 5, 80, 24, {}).second);
    ASSERT_TRUE(registry.attachChannel(3, 4, 80, 24, {}).second);
    EXPECT_EQ(registry.detachChannelEverywhere(4), 2u);
    EXPECT_FALSE(registry.attachedChannel(1));
    EXPECT_EQ(registry.attachedChannel(2), 5u);
    EXPECT_FALSE(registry.attachedChannel(3));
    EXPECT_EQ(registry.detachChannelEverywhere(4), 0u) << "nothing left on it";
}

// The session cap counts live sessions and opens under way alike; a record
// whose session ended holds no place.
TEST(TerminalSessionRegistryLimit, LiveSessionsAndPendingOpensShareTheCap) {
    TerminalSessionRegistry registry;
    constexpr uint32_t kPending = 24;
    constexpr uint32_t kLive = kMaxTerminalSessions - kPending;
    std::vector<OpenTicket> live;
    for (uint32_t id = 1; id <= kLive; ++id) {
        const OpenTicket ticket = std::get<OpenTicket>(registry.reserveOpen(id, 0));
        auto session = idleSession(id);
        ASSERT_EQ(registry.commitOpen(ticket, session, 0, {}, false), 0);
        live.push_back(ticket);
    }
    std::vector<OpenTicket> pending;
    for (uint32_t id = kLive + 1; id <= kMaxTerminalSessions; ++id) {
        pending.push_back(std::get<OpenTicket>(registry.reserveOpen(id, 0)));
    }
    const uint32_t next = kMaxTerminalSessions + 1;
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpen(next, 0)), OpenReserveError::LimitReached);
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpenNamed(next, 0, "extra")), OpenReserveError::LimitReached);

    ASSERT_TRUE(registry.cancelOpen(pending.back()));
    EXPECT_TRUE(std::holds_alternative<OpenTicket>(registry.reserveOpen(next, 0)));
    EXPECT_EQ(std::get<OpenReserveError>(registry.reserveOpen(next + 1, 0)), OpenReserveError::LimitReached);

    ASSERT_TRUE(registry.takeSession(live.front()));
    EXPECT_TRUE(std::holds_alternative<OpenTicket>(registry.reserveOpen(next + 1, 0)));
}

}  // namespace
}  // namespace host::business::terminal
