#include "platform/power_inhibitor_linux.h"

#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace platform;
using orvo_test::DbusDaemon;

constexpr const char* kGnome = "org.gnome.SessionManager";
constexpr const char* kGnomePath = "/org/gnome/SessionManager";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";

int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

class PowerInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!system_.ok() || !session_.ok()) GTEST_SKIP() << system_.error() << session_.error();
        system_.exportAddress();
        session_.exportAddress();
        logind_ = system_.startMock({"--template", "logind"}, kLogind);
        if (!logind_) GTEST_SKIP() << "python3-dbusmock did not start";
    }

    // `refusedFlags`: the Inhibit calls with these flags fail; `zeroCookieFlags`:
    // they answer cookie 0; `refusedCookie`: its Uninhibit fails.
    bool startGnomeSessionManager(DbusDaemon& bus, unsigned refusedFlags = 0, unsigned zeroCookieFlags = 0,
                                  unsigned refusedCookie = 0) {
        gnome_ = bus.startMock({kGnome, kGnomePath, kGnome}, kGnome);
        if (!gnome_) return false;
        // Cookies count up from 1, as the real session manager's do.
        auto added = bus.call(kGnome, kGnomePath, "org.freedesktop.DBus.Mock.AddMethod",
                              {kGnome, "Inhibit", "susu", "u",
                               "if args[3] == " + std::to_string(refusedFlags) + ": raise Exception('refused')\n"
                               "self.next_cookie = getattr(self, 'next_cookie', 0) + 1\nret = self.next_cookie\n"
                               "if args[3] == " + std::to_string(zeroCookieFlags) + ": ret = 0"});
        auto removed = bus.call(
            kGnome, kGnomePath, "org.freedesktop.DBus.Mock.AddMethod",
            {kGnome, "Uninhibit", "u", "",
             "if args[0] == " + std::to_string(refusedCookie) + ": raise Exception('refused')"});
        return added.exitCode == 0 && removed.exitCode == 0;
    }

    std::string gnomeCalls(DbusDaemon& bus) {
        return bus.call(kGnome, kGnomePath, "org.freedesktop.DBus.Mock.GetCalls").out;
    }
    int logindInhibitors() {
        auto out = system_.call(kLogind, kLogindPath, "org.freedesktop.login1.Manager.ListInhibitors").out;
        return count(out, "'orvo'");
    }

    DbusDaemon system_{DbusDaemon::Kind::System};
    DbusDaemon session_{DbusDaemon::Kind::Session};
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
    std::unique_ptr<orvo_test::BackgroundProcess> gnome_;
};

TEST_F(PowerInhibitorTest, HoldsEachInhibitionOnceAndReleasesOnDestruction) {
    ASSERT_TRUE(startGnomeSessionManager(session_));
    {
        PowerInhibitor inhibitor;
        EXPECT_TRUE(inhibitor.update(true, true));
        EXPECT_TRUE(inhibitor.update(true, true));
        std::string calls = gnomeCalls(session_);
        EXPECT_EQ(count(calls, "'Inhibit'"), 2) << calls;
        EXPECT_EQ(logindInhibitors(), 1);

        // Only the idle inhibition goes when the display may sleep again.
        EXPECT_TRUE(inhibitor.update(true, false));
        calls = gnomeCalls(session_);
        EXPECT_EQ(count(calls, "'Uninhibit'"), 1) << calls;
        EXPECT_NE(calls.find("'Uninhibit', [<uint32 2>]"), std::string::npos)
            << "the idle cookie is the second one: " << calls;
        EXPECT_EQ(logindInhibitors(), 1);
    }
    EXPECT_EQ(count(gnomeCalls(session_), "'Uninhibit'"), 2);
    EXPECT_EQ(logindInhibitors(), 0);
}

// What the user sees listed: who holds each inhibition, why and how.
TEST_F(PowerInhibitorTest, InhibitionsNameOrvoAndTheirReasonAndKeepOneConnectionPerBus) {
    ASSERT_TRUE(startGnomeSessionManager(session_));
    auto uniqueNames = [](DbusDaemon& bus) {
        return count(bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames").out,
                     "':");
    };
    const int sessionNames = uniqueNames(session_);
    const int systemNames = uniqueNames(system_);
    {
        PowerInhibitor inhibitor;
        ASSERT_TRUE(inhibitor.update(true, true));
        const std::string calls = gnomeCalls(session_);
        EXPECT_NE(calls.find("'Inhibit', [<'orvo'>, <uint32 0>, <'Prevent automatic suspend while orvo is running'>, "
                             "<uint32 4>]"),
                  std::string::npos)
            << calls;
        EXPECT_NE(calls.find("'Inhibit', [<'orvo'>, <uint32 0>, <'Keep the display active during a remote session'>, "
                             "<uint32 8>]"),
                  std::string::npos)
            << calls;
        const std::string inhibitors =
            system_.call(kLogind, kLogindPath, "org.freedesktop.login1.Manager.ListInhibitors").out;
        EXPECT_NE(inhibitors.find("('idle', 'orvo', 'Prevent idle-triggered suspend while orvo is running', 'block'"),
                  std::string::npos)
            << inhibitors;
        // Released and taken again: over the same connections.
        ASSERT_TRUE(inhibitor.update(false, false));
        ASSERT_TRUE(inhibitor.update(true, true));
        EXPECT_EQ(uniqueNames(session_), sessionNames + 1);
        EXPECT_EQ(uniqueNames(system_), systemNames + 1);
    }
    // Going away releases both GNOME inhibitions, the idle one too.
    const std::string calls = gnomeCalls(session_);
    EXPECT_NE(calls.find("'Uninhibit', [<uint32 3>]"), std::string::npos) << calls;
    EXPECT_NE(calls.find("'Uninhibit', [<uint32 4>]"), std::string::npos) << calls;
}

// An inhibition that cannot reach its bus is a failure, whatever the other bus did.
TEST_F(PowerInhibitorTest, AMissingBusIsAFailedInhibition) {
    ASSERT_TRUE(startGnomeSessionManager(session_));
    for (const char* missing : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
        SCOPED_TRACE(missing);
        const orvo_test::ScopedEnvironment noBus(missing, std::string("unix:path=/nonexistent/bus"));
        PowerInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.update(true, false));
    }
}

TEST_F(PowerInhibitorTest, ReleasingNothingNeedsNoBus) {
    const orvo_test::ScopedEnvironment noSessionBus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus"));
    const orvo_test::ScopedEnvironment noSystemBus("DBUS_SYSTEM_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus"));
    PowerInhibitor inhibitor;
    EXPECT_TRUE(inhibitor.update(false, true));
}

TEST_F(PowerInhibitorTest, WithoutGnomeTheLogindLockIsStillTaken) {
    PowerInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.update(true, false));
    EXPECT_EQ(logindInhibitors(), 1);
    EXPECT_TRUE(inhibitor.update(false, false)) << "nothing of GNOME was held";
    EXPECT_EQ(logindInhibitors(), 0);
}

TEST_F(PowerInhibitorTest, AnyRefusedInhibitionIsReportedAsFailure) {
    constexpr unsigned kSuspend = 4, kIdle = 8;
    struct Case {
        const char* refused;
        unsigned gnomeRefusedFlags;
        bool logindRefuses;
    };
    for (const Case& c : {Case{"automatic suspend", kSuspend, false}, Case{"display idle", kIdle, false},
                          Case{"logind idle", 0, true}}) {
        SCOPED_TRACE(c.refused);
        gnome_.reset();
        ASSERT_TRUE(startGnomeSessionManager(session_, c.gnomeRefusedFlags));
        if (c.logindRefuses) {
            ASSERT_EQ(system_.call(kLogind, kLogindPath, "org.freedesktop.DBus.Mock.AddMethod",
                                   {"org.freedesktop.login1.Manager", "Inhibit", "ssss", "h",
                                    "raise Exception('refused')"})
                          .exitCode,
                      0);
        }
        PowerInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.update(true, true));
    }
}

// A cookie of 0 names no inhibition: the request failed, and asking again
// asks the session manager again.
TEST_F(PowerInhibitorTest, AZeroCookieIsAFailedInhibition) {
    constexpr unsigned kSuspend = 4, kIdle = 8;
    for (const unsigned zeroFor : {kSuspend, kIdle}) {
        SCOPED_TRACE(zeroFor);
        gnome_.reset();
        ASSERT_TRUE(startGnomeSessionManager(session_, 0, zeroFor));
        PowerInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.update(true, true));
        EXPECT_FALSE(inhibitor.update(true, true));
        const std::string calls = gnomeCalls(session_);
        EXPECT_EQ(count(calls, "'Inhibit'"), 3) << "only the zero cookie is asked for again: " << calls;
    }
}

// A release the session manager refuses is a failure, whichever cookie it
// was, and the next request takes a new inhibition.
TEST_F(PowerInhibitorTest, ARefusedReleaseIsReportedAsFailure) {
    struct Case {
        const char* refused;
        unsigned cookie;
        bool stillInhibit;
    };
    for (const Case& c : {Case{"suspend, on release", 1, false}, Case{"idle, on release", 2, false},
                          Case{"idle, display may sleep", 2, true}}) {
        SCOPED_TRACE(c.refused);
        gnome_.reset();
        ASSERT_TRUE(startGnomeSessionManager(session_, 0, 0, c.cookie));
        PowerInhibitor inhibitor;
        ASSERT_TRUE(inhibitor.update(true, true));
        EXPECT_FALSE(inhibitor.update(c.stillInhibit, false));
        EXPECT_EQ(logindInhibitors(), c.stillInhibit ? 1 : 0);
        EXPECT_TRUE(inhibitor.update(true, true));
        EXPECT_EQ(count(gnomeCalls(session_), "'Inhibit'"), c.stillInhibit ? 3 : 4);
    }
}

// The logind lock dies with the system bus; a new bus gets a new one.
TEST_F(PowerInhibitorTest, ClosedSystemBusIsAskedAgain) {
    ASSERT_TRUE(startGnomeSessionManager(session_));
    auto first = std::make_unique<DbusDaemon>(DbusDaemon::Kind::System);
    ASSERT_TRUE(first->ok());
    first->exportAddress();
    auto firstLogind = first->startMock({"--template", "logind"}, kLogind);
    ASSERT_TRUE(firstLogind);
    PowerInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.update(true, false));
    EXPECT_EQ(logindInhibitors(), 0) << "taken on the first bus";

    firstLogind.reset();
    first.reset();
    system_.exportAddress();
    // The old connection may take a moment to notice the end of its socket.
    EXPECT_TRUE(orvo_test::waitFor([&] { return inhibitor.update(true, false) && logindInhibitors() == 1; }));
    EXPECT_EQ(count(gnomeCalls(session_), "'Inhibit'"), 1) << "the session bus kept its inhibition";
}

TEST_F(PowerInhibitorTest, ClosedSessionBusIsAskedAgain) {
    auto first = std::make_unique<DbusDaemon>(DbusDaemon::Kind::Session);
    ASSERT_TRUE(first->ok());
    first->exportAddress();
    ASSERT_TRUE(startGnomeSessionManager(*first));
    PowerInhibitor inhibitor;
    EXPECT_TRUE(inhibitor.update(true, true));

    gnome_.reset();
    first.reset();  // the session bus goes away; the program must live on
    ASSERT_TRUE(startGnomeSessionManager(session_));
    session_.exportAddress();
    // The old connection may take a moment to notice the end of its socket.
    bool requested = false;
    for (int i = 0; i < 100 && !requested; ++i) {
        inhibitor.update(true, true);
        requested = count(gnomeCalls(session_), "'Inhibit'") == 2;
        if (!requested) usleep(20000);
    }
    EXPECT_TRUE(requested) << gnomeCalls(session_);
}

}  // namespace
