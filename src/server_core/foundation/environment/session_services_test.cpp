// The logind client, the desktop context, the lock state, the session
// events and the service monitor against python-dbusmock's logind on a
// private system bus.

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/environment/linux_session_events.h"
#include "server_core/foundation/environment/logind_dbus_linux.h"
#include "server_core/foundation/environment/service_monitor_linux.h"
#include "server_core/foundation/environment/system_services_linux.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"
#include "utils/system/process_utils.h"
#include "utils/thread_runtime/loop_runner.h"

namespace foundation {
namespace {

using orvo_test::waitFor;
using support::system::BusHandle;

// A loop runner on its own thread, standing for the server's main loop.
class MainLoopThread {
public:
    // The loop object exists before the thread starts, and the thread itself binds and runs it.
    // The constructor then waits for the thread id, because the destructor needs that id as the
    // target of its quit request.
    MainLoopThread() : loop_(utils::thread_runtime::createLoopRunner()) {
        thread_ = std::thread([this] {
            loop_->bind();
            // Stored after bind() and read from the constructing thread, hence atomic. A non-zero
            // value is the sign that the loop is already bound.
            threadId_ = static_cast<int>(utils::currentThreadId());
            loop_->runLoop();
        });
        waitFor([this] { return threadId_.load() != 0; });
    }
    // The order matters: the quit request ends runLoop(), join() waits for the thread to leave it,
    // and only then is the loop unbound, when no thread is running it any more.
    ~MainLoopThread() {
        int error = 0;
        loop_->postQuit(threadId_, error);
        thread_.join();
        loop_->unbind();
    }
    utils::thread_runtime::ILoopRunner& loop() { return *loop_; }
    int threadId() const { return threadId_; }
    // Runs `work` on the loop and waits for it.
    void run(std::function<void()> work) {
        // The flag and `work` are captured by reference and live on the caller's stack while the
        // loop thread uses them. The flag is set after work() has returned, so the results of
        // `work` can be read once run() is back.
        std::atomic<bool> done{false};
        loop_->postTask([&] {
            work();
            done = true;
        });
        waitFor([&] { return done.load(); });
    }

private:
    std::unique_ptr<utils::thread_runtime::ILoopRunner> loop_;
    std::atomic<int> threadId_{0};
    std::thread thread_;
};

// Gives a test a private system bus with a mocked logind and an environment cleared of session
// seeds. The tests add sessions to the mock, name one of them in XDG_SESSION_ID and then call the
// code under test, which finds the bus and the session through the process environment.
class LogindFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A machine that cannot run the private bus skips the test. A mock that will not start
        // fails it instead, through the assertion below.
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        // Comes before any client code runs, since openSystemBus() takes no address and has to
        // find this bus by itself.
        bus_.exportAddress();
        logind_ = bus_.startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_) << "python3-dbusmock";
        // Makes logind answer that the asked process is in no session, whatever pid is given. The
        // test process can therefore pass a membership check only through the fallback that looks
        // at the user's sessions.
        ASSERT_EQ(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                            {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                             "raise dbus.exceptions.DBusException('none', "
                             "name='org.freedesktop.login1.NoSessionForPID')"})
                      .exitCode,
                  0);
        // Seeds inherited from the desktop or service that runs the tests would be compared with
        // the mocked sessions and refuse them, so these start out unset.
        for (const char* name : {"XDG_SEAT", "XDG_SESSION_CLASS", "XDG_SESSION_TYPE", "DISPLAY",
                                 "ORVO_LOGIND_CREATED_MONOTONIC", "ORVO_SERVICE_STOP_FD"}) {
            sessionEnvironment_.push_back(std::make_unique<orvo_test::ScopedEnvironment>(name, std::nullopt));
        }
        // Each test names its own session; the one the program had comes back after it.
        const char* sessionId = std::getenv("XDG_SESSION_ID");
        // The variable is set to the value it already has. The object is kept for what it does at
        // the end, since the tests overwrite the variable with plain setenv().
        sessionEnvironment_.push_back(std::make_unique<orvo_test::ScopedEnvironment>(
            "XDG_SESSION_ID", sessionId ? std::optional<std::string>(sessionId) : std::nullopt));
    }
    // Adds a session on seat0 that is an x11 session on display :7, started at 500, unless `extra`
    // says otherwise. `extra` is a list of dictionary entries without braces. When the tests run
    // as root the owner is uid 1000, because a session of root is not accepted as a desktop user.
    std::string addSession(const std::string& id, bool active, const std::string& extra,
                           uid_t uid = geteuid() == 0 ? 1000 : geteuid()) {
        // `extra` comes last so that a key it repeats, such as 'Type' or 'Display', replaces the
        // default before it. The audit number is 40 plus the character code of the id's last
        // character: "c1" gives 40 + 49 = 89. Sessions that a test tells apart by audit number
        // need different last characters.
        return bus_.addLogindSession(id, "seat0", uid, "desk", active,
                                     "{'Type': <'x11'>, 'Display': <':7'>, 'TimestampMonotonic': <uint64 500>, "
                                     "'Audit': <uint32 " + std::to_string(40 + id.back()) + ">" +
                                         (extra.empty() ? "" : ", " + extra) + "}");
    }
    // Changes properties of a session that was added before. Unlike the `extra` of addSession(),
    // `properties` is a whole dictionary with its braces. The id goes into the object path as it
    // is, so it has to be made of characters a D-Bus path allows.
    void update(const std::string& id, const std::string& properties) {
        bus_.updateProperties("org.freedesktop.login1", "/org/freedesktop/login1/session/" + id,
                              "org.freedesktop.login1.Session", properties);
    }

    // Members are destroyed in reverse order, so the mock goes first, then the bus, and these
    // variables come back last, when nothing of the fixture is left to read them.
    std::vector<std::unique_ptr<orvo_test::ScopedEnvironment>> sessionEnvironment_;
    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    // Declared after the bus because the process is a client of it and has to end before the
    // daemon does.
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
};

using LogindClientTest = LogindFixture;

TEST_F(LogindClientTest, SessionRecordAndProcessMembership) {
    // The empty Display replaces the default ':7', to tell a property that is present but empty
    // from one that is absent.
    addSession("c1", true, "'Display': <''>");
    BusHandle bus = support::system::openSystemBus();
    ASSERT_TRUE(bus);
    std::error_code error;
    const auto session = support::system::readLogindSession(bus.get(), "/org/freedesktop/login1/session/c1", error);
    ASSERT_TRUE(session) << error.message();
    EXPECT_EQ(session->id, "c1");
    ASSERT_TRUE(session->display);
    EXPECT_EQ(*session->display, "") << "an empty Display is present";
    EXPECT_EQ(session->timestampMonotonic, 500u);
    // An object logind does not have is an I/O fault (EIO). A record that exists but is malformed
    // gives EPROTO instead, as the next test shows.
    EXPECT_FALSE(support::system::readLogindSession(bus.get(), "/org/freedesktop/login1/session/none", error));
    EXPECT_EQ(error, std::error_code(EIO, std::generic_category()));

    // No session for the process: accepted as the user's only live graphical session.
    const uint32_t uid = *session->uid;
    EXPECT_EQ(support::system::verifyProcessInSession(bus.get(), *session, getpid(), uid).value(), 0);
    // Pid 0 names no process that could be looked up, so it is refused even though the uid is the
    // right one.
    EXPECT_EQ(support::system::checkProcessSession(bus.get(), *session, 0, uid),
              std::error_code(EACCES, std::generic_category()));
    EXPECT_EQ(support::system::checkProcessSession(bus.get(), *session, getpid(), uid + 1),
              std::error_code(EACCES, std::generic_category()))
        << "a process of another user";
    // Both added sessions are inactive and belong to the same user, so being remote is what makes
    // this one not count. The local one after it does count, although it is inactive too.
    addSession("c2", false, "'Remote': <true>");
    EXPECT_EQ(support::system::verifyProcessInSession(bus.get(), *session, getpid(), uid).value(), 0)
        << "a remote second session is ignored";
    // With two live local sessions the fallback can no longer tell which one the process belongs
    // to, so it refuses rather than pick one.
    addSession("c3", false, "'Type': <'wayland'>");
    EXPECT_EQ(support::system::verifyProcessInSession(bus.get(), *session, getpid(), uid),
              std::error_code(EACCES, std::generic_category()))
        << "a second live local session";
}

// A record whose required property has the wrong type is a protocol fault;
// a process lookup logind refuses for any reason but "no session" is an
// I/O fault, not a pass.
TEST_F(LogindClientTest, AMalformedRecordOrARefusedProcessLookupIsAFault) {
    // The uint32 replaces the string that Type has by default, while the rest of the record stays
    // valid.
    addSession("c1", true, "'Type': <uint32 11>");
    addSession("c2", true, "");
    BusHandle bus = support::system::openSystemBus();
    ASSERT_TRUE(bus);
    std::error_code error;
    EXPECT_FALSE(support::system::readLogindSession(bus.get(), "/org/freedesktop/login1/session/c1", error));
    EXPECT_EQ(error, std::error_code(EPROTO, std::generic_category()));
    const auto session = support::system::readLogindSession(bus.get(), "/org/freedesktop/login1/session/c2", error);
    ASSERT_TRUE(session) << error.message();
    // Replaces the method installed by SetUp(), so the lookup now fails with an error other than
    // NoSessionForPID. The fallback to the user's only session must not be taken here, although c2
    // would otherwise be accepted.
    ASSERT_EQ(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                        {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                         "raise dbus.exceptions.DBusException('no', name='org.freedesktop.DBus.Error.AccessDenied')"})
                  .exitCode,
              0);
    EXPECT_EQ(support::system::checkProcessSession(bus.get(), *session, getpid(), *session->uid),
              std::error_code(EIO, std::generic_category()));
}

using DesktopContextTest = LogindFixture;

TEST_F(DesktopContextTest, SeedsMustMatchLogind) {
    addSession("c1", true, "");
    ::setenv("XDG_SESSION_ID", "c1", 1);
    ::setenv("DISPLAY", ":7", 1);
    // A null `created` means the variable is unset, which is different from set but empty: the
    // first is accepted and the second refused.
    struct Case {
        const char* created;
        bool accepted;
    };
    // The session started at 500. "000500" is accepted because the number is compared and not the
    // text. A sign or a trailing blank is refused although the digits match, and the last value
    // has twenty digits and does not fit in 64 bits.
    const Case cases[] = {{nullptr, true}, {"500", true}, {"000500", true}, {"501", false},
                          {"+500", false}, {"500 ", false}, {"", false}, {"99999999999999999999", false}};
    for (const Case& c : cases) {
        if (c.created) {
            ::setenv("ORVO_LOGIND_CREATED_MONOTONIC", c.created, 1);
        } else {
            ::unsetenv("ORVO_LOGIND_CREATED_MONOTONIC");
        }
        // A fresh error for each row, so a refusal has to set it itself and cannot pass on what an
        // earlier row left behind.
        std::error_code error;
        const auto context = readLinuxDesktopContext(error);
        EXPECT_EQ(context.has_value(), c.accepted) << (c.created ? c.created : "unset");
        if (!c.accepted) {
            EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
        }
    }
    ::unsetenv("ORVO_LOGIND_CREATED_MONOTONIC");
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    // From here one seed at a time is made wrong and then put right, so each refusal has one
    // cause. The start seed is unset again before this, because the last row left an overflowing
    // value in it.
    std::error_code error;
    EXPECT_FALSE(readLinuxDesktopContext(error)) << "type seed mismatch";
    ::unsetenv("XDG_SESSION_TYPE");
    ::setenv("DISPLAY", "", 1);
    EXPECT_FALSE(readLinuxDesktopContext(error)) << "an x11 session needs DISPLAY";
    ::setenv("DISPLAY", ":7", 1);

    // With the wrong seeds taken back the same session is accepted again, and this context is the
    // one revalidated below.
    const auto context = readLinuxDesktopContext(error);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->isUserSession);
    EXPECT_EQ(context->createdMonotonic, 500u);
    // The uid is right, so the refusal comes from pid 0 alone.
    EXPECT_EQ(context->ownerCheck(0, context->uid), std::error_code(EACCES, std::generic_category()));
    EXPECT_EQ(revalidateLinuxDesktopContext(*context).value(), 0);

    addSession("c2", true, "");  // the seat's active session moves away
    // The environment still names c1 and c1 still exists. The context is stale because the seat
    // now shows c2.
    EXPECT_EQ(revalidateLinuxDesktopContext(*context), std::error_code(EACCES, std::generic_category()));
    ::setenv("XDG_SESSION_ID", "", 1);
    // An empty session id is refused like a wrong one, and does not fall back to whichever session
    // is active.
    EXPECT_FALSE(readLinuxDesktopContext(error));
    EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
}

// '/' and ':' are the ASCII neighbours of '0' and '9', so they catch a digit range that is one too
// wide at either end. The limit is exact: 18446744073709551615 is the largest 64-bit value and is
// accepted, one more is refused.
TEST(CreatedMonotonicTest, OnlyPlainDecimalDigitsAreATime) {
    EXPECT_EQ(parseCreatedMonotonic("1234567890"), 1234567890u);
    // Zero is a valid time. The optional holds 0, which differs from the empty optional that
    // stands for a refusal.
    EXPECT_EQ(parseCreatedMonotonic("0"), 0u);
    for (const char* refused : {"", "/1", ":1", "1:", "12a", "-1", "18446744073709551616"}) {
        EXPECT_FALSE(parseCreatedMonotonic(refused)) << refused;
    }
    EXPECT_EQ(parseCreatedMonotonic("18446744073709551615"), UINT64_MAX);
}

TEST_F(DesktopContextTest, GreeterIsNotLockedThroughLogind) {
    addSession("c1", true, "'Class': <'greeter'>");
    ::setenv("XDG_SESSION_ID", "c1", 1);
    ::setenv("DISPLAY", ":7", 1);
    std::error_code error;
    const auto context = readLinuxDesktopContext(error);
    ASSERT_TRUE(context);
    // A greeter is a valid desktop but not a user session, and this flag carries the difference to
    // the callers. Locking is then refused with EACCES.
    EXPECT_FALSE(context->isUserSession);
    EXPECT_EQ(lockLinuxDesktopSession(), std::error_code(EACCES, std::generic_category()));
    SystemSessionState state;
    // Without a user session the state falls on the cautious side: it reports locked, while
    // hasLockState() tells that this is not a reading from logind. The user name is empty for the
    // same reason.
    EXPECT_TRUE(state.isLocked());
    EXPECT_FALSE(state.hasLockState());
    EXPECT_EQ(state.sessionUserName(), "");
}

TEST_F(DesktopContextTest, UserContextRevalidatesOnlyTheSameUserSession) {
    addSession("c1", true, "'LockedHint': <false>");
    ::setenv("XDG_SESSION_ID", "c1", 1);
    ::setenv("DISPLAY", ":7", 1);
    std::error_code error;
    const auto context = readLinuxDesktopUserContext(error);
    ASSERT_TRUE(context) << error.message();
    // Reading and then revalidating with nothing changed has to succeed, otherwise the refusals
    // below would prove nothing.
    EXPECT_EQ(revalidateLinuxDesktopUserContext(*context).value(), 0);

    struct Case {
        const char* name;
        // Changes one field of a copied context, so that each row shows that this field takes part
        // in the comparison with a fresh reading.
        std::function<void(LinuxDesktopContext&)> stale;
    };
    const Case cases[] = {
        {"another session", [](LinuxDesktopContext& c) { c.sessionId = "c9"; }},
        {"another user", [](LinuxDesktopContext& c) { c.uid += 1; }},
        {"a restarted session", [](LinuxDesktopContext& c) { c.createdMonotonic += 1; }},
        {"not a user session", [](LinuxDesktopContext& c) { c.isUserSession = false; }},
    };
    for (const Case& c : cases) {
        // Copied anew for each row, so changes do not add up and a refusal belongs to the field
        // named in the row.
        LinuxDesktopContext stale = *context;
        c.stale(stale);
        EXPECT_EQ(revalidateLinuxDesktopUserContext(stale), std::error_code(EACCES, std::generic_category())) << c.name;
    }
    ::unsetenv("XDG_SESSION_ID");
    // Accepts any error, since what matters is that a context cannot outlive the means to check
    // it.
    EXPECT_NE(revalidateLinuxDesktopUserContext(*context).value(), 0) << "the session can no longer be read";
}

// The session's own seeds (seat, class, type, start, and an x11 session's
// display) must agree with logind for the desktop; the user flavour does
// not look at the display.
TEST_F(DesktopContextTest, EverySeedIsComparedWithItsOwnLogindProperty) {
    // In `seeds`, a name with a value is set and a name with nullopt is unset. `desktop` and
    // `user` tell whether each of the two readers should accept the row.
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> seeds;
        std::string properties;
        bool desktop;
        bool user;
    };
    const std::optional<std::string> unset;
    // A display other than logind's ':7' separates the two readers: the desktop refuses it and the
    // user flavour accepts it. When logind's own Display is empty there is nothing to compare
    // with, so even ':9' passes. A wayland session is accepted with DISPLAY unset although its
    // record still carries ':7'.
    const Case cases[] = {
        {"all seeds agree",
         {{"XDG_SEAT", "seat0"}, {"XDG_SESSION_CLASS", "user"}, {"XDG_SESSION_TYPE", "x11"},
          {"ORVO_LOGIND_CREATED_MONOTONIC", "500"}},
         "",
         true,
         true},
        {"another seat", {{"XDG_SEAT", "seat1"}}, "", false, false},
        {"another class", {{"XDG_SESSION_CLASS", "greeter"}}, "", false, false},
        {"another type", {{"XDG_SESSION_TYPE", "wayland"}}, "", false, false},
        {"another start", {{"ORVO_LOGIND_CREATED_MONOTONIC", "501"}}, "", false, false},
        {"another display", {{"DISPLAY", ":8"}}, "", false, true},
        {"no display", {{"DISPLAY", unset}}, "", false, true},
        {"logind's display empty", {{"DISPLAY", ":9"}}, "'Display': <''>", true, true},
        {"a wayland session needs no display", {{"DISPLAY", unset}}, "'Type': <'wayland'>", true, true},
    };
    // The letter is raised before use, so the nine rows run from "sb" to "sj" and no row reuses a
    // session.
    char id[] = "sa";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id[1];  // each row's session is the seat's newest, so its active one
        addSession(id, true, "'LockedHint': <false>" + (c.properties.empty() ? "" : ", " + c.properties));
        ::setenv("XDG_SESSION_ID", id, 1);
        ::setenv("DISPLAY", ":7", 1);
        // Applied after the common DISPLAY of ':7', so that a row can replace or remove it.
        for (const auto& [name, value] : c.seeds) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // Both readers write into this one error, so the result of the first is checked before the
        // second is called.
        std::error_code error;
        EXPECT_EQ(readLinuxDesktopContext(error).has_value(), c.desktop) << error.message();
        if (!c.desktop) {
            EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
        }
        EXPECT_EQ(readLinuxDesktopUserContext(error).has_value(), c.user) << error.message();
        if (!c.user) {
            EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
        }
        // Takes the row's seeds out again so the next row does not inherit them. DISPLAY and
        // XDG_SESSION_ID may be dropped as well, since each row sets them anew.
        for (const auto& [name, value] : c.seeds) ::unsetenv(name.c_str());
    }
}

// Only the seat's active, local, graphical user or greeter session is the
// desktop; every other answer of logind refuses with its own error.
TEST_F(DesktopContextTest, OnlyTheSeatsActiveLocalGraphicalSessionIsTheDesktop) {
    // The three errors separate the kinds of answer: EACCES for a readable session that does not
    // qualify, EPROTO for a record that contradicts itself, and EIO for an object that cannot be
    // read.
    const std::error_code refused(EACCES, std::generic_category());
    const std::error_code invalid(EPROTO, std::generic_category());
    const std::error_code unreadable(EIO, std::generic_category());
    struct Case {
        const char* name;
        const char* properties;
        std::error_code error;
    };
    // The properties replace the defaults, so 'Active': false wins over the `true` handed to
    // addSession(). The last three rows differ in the seat: no name and no object, a name with the
    // empty path '/', and a well-formed path to a seat that was never added.
    const Case cases[] = {
        {"a remote session", "'Remote': <true>", refused},
        {"a text session", "'Type': <'tty'>", refused},
        {"a background session", "'Class': <'background'>", refused},
        {"an inactive session", "'Active': <false>", refused},
        {"a session without seat", "'Seat': <('', objectpath '/')>", invalid},
        {"a seat named but without its object", "'Seat': <('seat0', objectpath '/')>", invalid},
        {"a seat logind cannot read", "'Seat': <('seat9', objectpath '/org/freedesktop/login1/seat/seat9')>",
         unreadable},
    };
    ::setenv("DISPLAY", ":7", 1);
    int index = 0;
    for (const Case& c : cases) {
        // A new session for each row, "d0" to "d6", so the properties of one row cannot reach the
        // next.
        const std::string id = "d" + std::to_string(index++);
        addSession(id, true, c.properties);
        ::setenv("XDG_SESSION_ID", id.c_str(), 1);
        std::error_code error;
        EXPECT_FALSE(readLinuxDesktopContext(error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    ::setenv("XDG_SESSION_ID", "c404", 1);
    std::error_code error;
    EXPECT_FALSE(readLinuxDesktopContext(error)) << "a session logind does not know";
    // The exact code is left open for an unknown session. An error has to be set all the same.
    EXPECT_NE(error.value(), 0);
}

// A peer process of the desktop is accepted only while the desktop is the
// same session it was when the context was read.
TEST_F(DesktopContextTest, OwnerCheckFollowsTheDesktopSession) {
    const std::error_code refused(EACCES, std::generic_category());
    addSession("c1", true, "");
    ::setenv("XDG_SESSION_ID", "c1", 1);
    ::setenv("DISPLAY", ":7", 1);
    std::error_code error;
    const auto context = readLinuxDesktopContext(error);
    ASSERT_TRUE(context) << error.message();
    // The mock finds no session for this process, so it is accepted as belonging to the user's
    // only live session, which has to be the one in the context.
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid).value(), 0);
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid + 1), refused) << "another user";

    // The context object stays the same throughout. What changes is logind, so these answers show
    // that ownerCheck asks logind at each call instead of relying on what was read at the start.
    update("c1", "{'Active': <false>}");
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), refused) << "the desktop is no longer active";
    // Active again, but with start 600 instead of 500: the same id with a different start counts
    // as a different session.
    update("c1", "{'Active': <true>, 'TimestampMonotonic': <uint64 600>}");
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), refused) << "the session restarted";
    EXPECT_EQ(revalidateLinuxDesktopContext(*context), refused) << "the session restarted";
    // With the original start back the same context is accepted again, so a refusal leaves no
    // lasting mark on it.
    update("c1", "{'TimestampMonotonic': <uint64 500>}");
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid).value(), 0);
    LinuxDesktopContext another = *context;
    another.sessionId = "c9";
    EXPECT_EQ(revalidateLinuxDesktopContext(another), refused) << "a context of another session";
    LinuxDesktopContext greeter = *context;
    greeter.isUserSession = false;
    EXPECT_EQ(revalidateLinuxDesktopContext(greeter), refused) << "a context read of a greeter";
    // Changes the id in the seat's ActiveSession pair but leaves the object path on c1. The
    // refusal that follows thus comes from comparing the id, not from reading another session's
    // object.
    const auto activeSession = [&](const std::string& id) {
        bus_.call("org.freedesktop.login1", "/org/freedesktop/login1/seat/seat0",
                  "org.freedesktop.DBus.Mock.UpdateProperties",
                  {"org.freedesktop.login1.Seat",
                   "{'ActiveSession': <('" + id + "', objectpath '/org/freedesktop/login1/session/c1')>}"});
    };
    activeSession("c9");
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), refused) << "the seat names another active session";
    activeSession("c1");
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid).value(), 0);

    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvo-bus", 1);
    // With the bus out of reach the answer is EIO and not EACCES, so a caller can tell "could not
    // ask" from "was refused".
    const std::error_code noBus(EIO, std::generic_category());
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), noBus);
    // A peer without a pid of ours (pid 0: another pid namespace) is refused
    // for what it is, not reported as a bus failure worth a retry.
    for (int pid : {0, -1}) EXPECT_EQ(context->ownerCheck(pid, context->uid), refused) << "pid " << pid;
    EXPECT_FALSE(readLinuxDesktopContext(error));
    EXPECT_EQ(error, noBus);
    // The context handed in is still the valid one, so the failure comes from the bus.
    EXPECT_FALSE(makeDesktopProcessContext(*context, error));
    EXPECT_EQ(error, noBus);
}

// A user session logind is closing has no desktop user, until it is one again.
TEST_F(DesktopContextTest, AClosingUserSessionHasNoDesktopUser) {
    // The session is still active on its seat, so the closing state alone has to refuse it.
    addSession("c1", true, "'State': <'closing'>");
    ::setenv("XDG_SESSION_ID", "c1", 1);
    ::setenv("DISPLAY", ":7", 1);
    std::error_code error;
    EXPECT_FALSE(readLinuxDesktopUserContext(error));
    EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
    // The same session is accepted once its state changes, without a new session or a different
    // environment.
    update("c1", "{'State': <'active'>}");
    const auto context = readLinuxDesktopUserContext(error);
    ASSERT_TRUE(context) << error.message();
    EXPECT_EQ(context->sessionId, "c1");
}

// Behind a greeter the desktop user is the one user session on the seat the
// greeter shows; none, or more than one, is refused.
TEST_F(DesktopContextTest, UserBehindTheGreeterIsTheSeatsOnlyUserSession) {
    const std::error_code refused(EACCES, std::generic_category());
    // The same rule as the default owner in addSession(), so the user sessions and the greeter g1
    // share one uid and are told apart by class, not by owner.
    const uid_t user = geteuid() == 0 ? 1000 : geteuid();
    // Of the four sessions added here only u1 counts: "elsewhere" is on another seat, "gone" is
    // closing and "far" is remote. Each of the other three would make the choice ambiguous if its
    // filter failed.
    bus_.addLogindSession("u1", "seat0", user, "desk", false,
                          "{'Type': <'x11'>, 'TimestampMonotonic': <uint64 300>, 'State': <'online'>}");
    bus_.addLogindSession("elsewhere", "seat1", user, "desk", false, "{'Type': <'x11'>, 'State': <'online'>}");
    bus_.addLogindSession("gone", "seat0", user, "desk", false, "{'Type': <'x11'>, 'State': <'closing'>}");
    bus_.addLogindSession("far", "seat0", user, "desk", false, "{'Type': <'x11'>, 'Remote': <true>}");
    // The greeter is the seat's active session and the one the environment names. The reader
    // starts from it and moves on to the user session on the same seat.
    addSession("g1", true, "'Class': <'greeter'>");
    ::setenv("XDG_SESSION_ID", "g1", 1);
    ::setenv("DISPLAY", ":7", 1);
    std::error_code error;
    const auto context = readLinuxDesktopUserContext(error);
    ASSERT_TRUE(context) << error.message();
    // The context describes the user's session and not the greeter's: its id is u1 and its start
    // 300, where the greeter has the default 500.
    EXPECT_EQ(context->sessionId, "u1");
    EXPECT_EQ(context->createdMonotonic, 300u);
    EXPECT_TRUE(context->isUserSession);
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid).value(), 0);
    EXPECT_EQ(context->ownerCheck(0, context->uid), refused);

    // Seat2 holds nothing but this greeter. The user session on seat0 must not be taken for it.
    bus_.addLogindSession("g2", "seat2", user, "gdm", true,
                          "{'Type': <'x11'>, 'Class': <'greeter'>, 'Display': <':7'>}");
    ::setenv("XDG_SESSION_ID", "g2", 1);
    EXPECT_FALSE(readLinuxDesktopUserContext(error)) << "a greeter with no user session behind it";
    EXPECT_EQ(error, refused);
    // Root's session is alone on seat3, local and online, so its owner is the one thing that can
    // refuse it.
    bus_.addLogindSession("r1", "seat3", 0, "root", false, "{'Type': <'x11'>, 'State': <'online'>}");
    bus_.addLogindSession("g3", "seat3", user, "gdm", true,
                          "{'Type': <'x11'>, 'Class': <'greeter'>, 'Display': <':7'>}");
    ::setenv("XDG_SESSION_ID", "g3", 1);
    EXPECT_FALSE(readLinuxDesktopUserContext(error)) << "root's session behind a greeter";
    EXPECT_EQ(error, refused);
    ::setenv("XDG_SESSION_ID", "g1", 1);

    ::setenv("XDG_SEAT", "seat1", 1);
    // g1 is on seat0, so the seed contradicts the greeter itself. The context read earlier is
    // refused too, since its ownerCheck goes by the environment as it is now.
    EXPECT_FALSE(readLinuxDesktopUserContext(error)) << "the seat seed names another seat";
    EXPECT_EQ(error, refused);
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), refused);
    ::unsetenv("XDG_SEAT");

    // One tick later is already another session: the start is compared for equality.
    update("u1", "{'TimestampMonotonic': <uint64 301>}");
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), refused) << "the user session restarted";
    update("u1", "{'TimestampMonotonic': <uint64 300>}");
    // A string in place of the uint64. The start is put back to 300 first, so the type is the only
    // thing wrong. Such a user session is refused with EACCES, as one that cannot be the desktop
    // user, and not reported as EPROTO.
    update("u1", "{'TimestampMonotonic': <'300'>}");
    EXPECT_FALSE(readLinuxDesktopUserContext(error)) << "a user session without a readable start";
    EXPECT_EQ(error, refused);
    update("u1", "{'TimestampMonotonic': <uint64 300>}");

    bus_.addLogindSession("u2", "seat0", user, "desk", false, "{'Type': <'wayland'>, 'State': <'online'>}");
    // Names g1 as the seat's active session once more after u2 was added, so the refusal below
    // comes from the second user session and not from a greeter that is no longer shown.
    bus_.call("org.freedesktop.login1", "/org/freedesktop/login1/seat/seat0", "org.freedesktop.DBus.Mock.UpdateProperties",
              {"org.freedesktop.login1.Seat",
               "{'ActiveSession': <('g1', objectpath '/org/freedesktop/login1/session/g1')>}"});
    EXPECT_FALSE(readLinuxDesktopUserContext(error)) << "two user sessions on the seat";
    EXPECT_EQ(error, refused);

    ::setenv("XDG_SESSION_ID", "", 1);
    EXPECT_FALSE(readLinuxDesktopUserContext(error));
    EXPECT_EQ(error, refused);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvo-bus", 1);
    // XDG_SESSION_ID is still empty here, which alone would give EACCES. The unreachable bus is
    // what has to be reported.
    EXPECT_EQ(context->ownerCheck(getpid(), context->uid), std::error_code(EIO, std::generic_category()));
}

TEST_F(DesktopContextTest, LockStateFollowsTheLockHintOnce) {
    addSession("c1", true, "");
    ::setenv("XDG_SESSION_ID", "c1", 1);
    ::setenv("DISPLAY", ":7", 1);
    SystemSessionState state;
    EXPECT_FALSE(state.isLocked());
    EXPECT_TRUE(state.hasLockState());
    std::vector<bool> announced;
    // Keeps the announced values in order, so the test can check both how many changes were
    // announced and what they were.
    struct Recorder {
        std::vector<bool>* values;
        void onChange(bool locked) { values->push_back(locked); }
    } recorder{&announced};
    state.lockStateChanged().connect(utils::makeSignalSlot<bool>(&recorder, &Recorder::onChange));
    // The number is not the audit number of c1, which is 89. The signal is a cue to read the hint
    // again, and the value announced comes from logind.
    state.onSessionLockSignal(41);
    state.onSessionLockSignal(41);
    state.onSessionLockSignal(41);
    EXPECT_EQ(announced, std::vector<bool>{false}) << "the cache starts locked: one change, not three";
    update("c1", "{'LockedHint': <true>}");
    // The changed hint is picked up with this signal, and it differs from the cached value, so one
    // more change is announced.
    state.onSessionLockSignal(41);
    EXPECT_EQ(announced, (std::vector<bool>{false, true}));
    EXPECT_TRUE(state.isLocked());
}

// Records what a provider raises, in order and with the thread it was raised on. The slots run on
// the provider's side while the test polls from its own thread, so the list is reached under the
// mutex.
class SessionEventsTest : public LogindFixture {
protected:
    // `audit` is the number addSession() derives from the session's id. It is 0 for "ready", which
    // belongs to no single session.
    struct Event {
        std::string kind;
        unsigned int audit;
        bool onLoop;
    };
    void record(const std::string& kind, unsigned int audit) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread is compared at the moment of the call, since it cannot be found out later
        // from the test's own thread.
        events_.push_back({kind, audit, static_cast<int>(utils::currentThreadId()) == loop_.threadId()});
    }
    void onStarted(unsigned int audit) { record("started", audit); }
    void onLocked(unsigned int audit) { record("locked", audit); }
    void onUnlocked(unsigned int audit) { record("unlocked", audit); }
    void onReady() { record("ready", 0); }
    // Returns a copy, so callers can walk the list without the lock while more events arrive.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool hasEvent(const std::string& kind, unsigned int audit) {
        for (const Event& e : events()) {
            if (e.kind == kind && e.audit == audit) return true;
        }
        return false;
    }
    // Called before start() in the tests, so events of the first snapshot are recorded too.
    void connect(SessionEventsProvider& provider) {
        provider.sessionStarted().connect(utils::makeSignalSlot<unsigned int>(this, &SessionEventsTest::onStarted));
        provider.sessionLocked().connect(utils::makeSignalSlot<unsigned int>(this, &SessionEventsTest::onLocked));
        provider.sessionUnlocked().connect(utils::makeSignalSlot<unsigned int>(this, &SessionEventsTest::onUnlocked));
        provider.sessionsReady().connect(utils::makeSignalSlot<>(this, &SessionEventsTest::onReady));
    }

    // A member of the derived class, so its thread is joined before the base fixture takes down
    // the mock, the bus and the environment.
    MainLoopThread loop_;
    std::mutex mutex_;
    std::vector<Event> events_;
};

TEST_F(SessionEventsTest, LockChangesAndNewSessionsReachTheMainLoop) {
    addSession("c1", true, "");
    addSession("r9", false, "'Remote': <true>");  // never raises anything
    ::setenv("XDG_SEAT", "seat0", 1);
    SessionEventsProvider provider(loop_.loop());
    connect(provider);
    // The provider is started on the loop's thread and stopped there as well. The second start()
    // meets a provider that is already started.
    loop_.run([&] {
        provider.start();
        provider.start();
    });
    ASSERT_TRUE(waitFor([&] { return hasEvent("ready", 0); }));
    // Needs no wait of its own: the state of the sessions found at the start is raised before
    // "ready". The number is 40 + 49 = 89.
    EXPECT_TRUE(hasEvent("unlocked", 40 + '1'));
    EXPECT_FALSE(hasEvent("started", 40 + '1')) << "the first snapshot raises no start";

    update("c1", "{'LockedHint': <true>}");
    ASSERT_TRUE(waitFor([&] { return hasEvent("locked", 40 + '1'); }));
    addSession("c2", true, "");
    ASSERT_TRUE(waitFor([&] { return hasEvent("started", 40 + '2'); }));
    EXPECT_TRUE(waitFor([&] { return hasEvent("unlocked", 40 + '2'); }));
    loop_.run([&] { provider.stop(); });
    // Walked after stop() has run on the loop. The number 97 (40 + 57) would belong to r9, the
    // remote session.
    for (const Event& e : events()) {
        EXPECT_TRUE(e.onLoop) << e.kind;
        EXPECT_NE(e.audit, static_cast<unsigned int>(40 + '9')) << "the remote session raises nothing";
    }
}

// Each change raises exactly its own event for its own session: a lock, an
// unlock, a new session (unlocked only once active), and nothing for a
// greeter.
TEST_F(SessionEventsTest, EachChangeRaisesItsOwnEventOnce) {
    addSession("c1", true, "");
    ::setenv("XDG_SEAT", "seat0", 1);
    SessionEventsProvider provider(loop_.loop());
    connect(provider);
    loop_.run([&] { provider.start(); });
    ASSERT_TRUE(waitFor([&] { return hasEvent("ready", 0); }));
    update("c1", "{'LockedHint': <true>}");
    ASSERT_TRUE(waitFor([&] { return hasEvent("locked", 40 + '1'); }));
    update("c1", "{'LockedHint': <false>}");
    // Waits for the count, because an "unlocked" for c1 is already in the list from the first
    // snapshot and hasEvent() would be true at once. The four are unlocked, ready, locked and
    // unlocked.
    ASSERT_TRUE(waitFor([&] { return events().size() == 4; }));
    addSession("g3", true, "'Class': <'greeter'>");
    // Inactive on arrival, so it is started without being unlocked. The "unlocked" has to wait
    // until it becomes active further down.
    addSession("c4", false, "");
    ASSERT_TRUE(waitFor([&] { return hasEvent("started", 40 + '4'); }));
    // A change of its own after the new session's: whatever that session
    // raised on arrival is in the list before it.
    update("c1", "{'LockedHint': <true>}");
    ASSERT_TRUE(waitFor([&] { return events().back().kind == "locked"; }));
    update("c4", "{'Active': <true>}");
    // At least seven rather than exactly seven, so that a surplus event ends the wait and shows up
    // in the comparison below instead of as a timeout.
    ASSERT_TRUE(waitFor([&] { return events().size() >= 7; }));
    loop_.run([&] { provider.stop(); });
    std::vector<std::pair<std::string, unsigned int>> seen;
    for (const Event& e : events()) seen.emplace_back(e.kind, e.audit);
    const unsigned int first = 40 + '1', fourth = 40 + '4';
    // Comparing the whole list checks order, count and session together. The greeter g3 would show
    // up here with 40 + 51 = 91 if it raised anything.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, unsigned int>>{{"unlocked", first},
                                                                        {"ready", 0},
                                                                        {"locked", first},
                                                                        {"unlocked", first},
                                                                        {"started", fourth},
                                                                        {"locked", first},
                                                                        {"unlocked", fourth}}));
}

// Watching began with no session on the seat: the first one to come is a
// new session, and with it the sessions are ready.
TEST_F(SessionEventsTest, TheFirstSessionOnAnEmptySeatIsStarted) {
    ::setenv("XDG_SEAT", "seat0", 1);
    SessionEventsProvider provider(loop_.loop());
    connect(provider);
    loop_.run([&] { provider.start(); });
    // logind answers in order: once it has the listing, that listing was empty.
    ASSERT_TRUE(waitFor([&] {
        // The mock logs the calls it receives, so the test can see that the provider has asked for
        // the sessions. Adding c1 sooner could put it into the first snapshot, which raises no
        // "started".
        return bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.GetCalls", {})
                   .out.find("ListSessions") != std::string::npos;
    }));
    addSession("c1", true, "");
    // "ready" comes last in this case, so waiting for it also covers the two events before it.
    ASSERT_TRUE(waitFor([&] { return hasEvent("ready", 0); }));
    loop_.run([&] { provider.stop(); });
    std::vector<std::pair<std::string, unsigned int>> seen;
    for (const Event& e : events()) seen.emplace_back(e.kind, e.audit);
    const unsigned int first = 40 + '1';
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, unsigned int>>{
                        {"started", first}, {"unlocked", first}, {"ready", 0}}));
}

TEST_F(SessionEventsTest, WithoutSeatNothingIsWatched) {
    SessionEventsProvider provider(loop_.loop());
    // The fixture has unset XDG_SEAT. stop() before the first start() has to be harmless as well.
    loop_.run([&] {
        provider.stop();
        provider.start();
    });
    // There is no condition to wait for when nothing should happen, so the test leaves time for a
    // stray event to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(events().empty());
}

TEST(ServiceMonitorTest, StopEventRaisesStopRequestedOnceOnTheMainLoop) {
    // Puts the variable back at the end, since the test sets and unsets it directly.
    const orvo_test::ScopedEnvironment stopFd("ORVO_SERVICE_STOP_FD", std::nullopt);
    MainLoopThread loop;
    // The monitor is handed a duplicate of this descriptor, so the test keeps its own to write to
    // and to close. Both refer to the same counter.
    const int event = eventfd(0, EFD_CLOEXEC);
    ::setenv("ORVO_SERVICE_STOP_FD", std::to_string(dup(event)).c_str(), 1);
    std::atomic<int> raised{0};
    std::atomic<bool> onLoop{false};
    // Counts the calls and notes whether they came on the loop's thread. The fields are pointers
    // to atomics because the slot runs there while the test reads them here.
    struct Counter {
        std::atomic<int>* raised;
        std::atomic<bool>* onLoop;
        int loopThread;
        void onStop() {
            ++*raised;
            *onLoop = static_cast<int>(utils::currentThreadId()) == loopThread;
        }
    } counter{&raised, &onLoop, loop.threadId()};
    // Held by pointer so that the monitor can be created and destroyed inside tasks on the loop,
    // although the test itself runs on another thread.
    std::unique_ptr<ServiceMonitor> monitor;
    loop.run([&] {
        monitor = std::make_unique<ServiceMonitor>(loop.loop());
        // Connected before start(), so a stop event that is already pending could not be missed.
        monitor->stopRequested().connect(utils::makeSignalSlot<>(&counter, &Counter::onStop));
        monitor->start();
    });
    const uint64_t one = 1;
    // An eventfd takes writes of eight bytes, which are added to its counter.
    ASSERT_EQ(write(event, &one, sizeof one), 8);
    ASSERT_TRUE(waitFor([&] { return raised.load() == 1; }));
    // A second stop event must not raise the signal again. The pause gives a wrong second call
    // time to arrive before the count is checked.
    ASSERT_EQ(write(event, &one, sizeof one), 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(raised.load(), 1);
    EXPECT_TRUE(onLoop.load());
    // Destroyed on the loop's thread, and run() waits for it, so the monitor is gone before the
    // descriptor is closed and before `counter` goes out of scope.
    loop.run([&] { monitor.reset(); });
    close(event);

    ::unsetenv("ORVO_SERVICE_STOP_FD");
    loop.run([&] {
        ServiceMonitor idle(loop.loop());
        idle.start();  // without a stop event: nothing to watch
    });
    ::setenv("ORVO_SERVICE_STOP_FD", "2", 1);
    // Descriptor 2 is standard error and no stop event. A value that is set but unusable makes the
    // constructor throw, whereas an unset one, as just before, leaves the monitor idle.
    EXPECT_THROW(SystemServices services(loop.loop()), std::runtime_error);
}

}  // namespace
}  // namespace foundation
