/*
 * Runs both lock functions against a mock logind on a system bus that the fixture starts. A test
 * adds sessions, bends a property or a method of the mock, calls a lock function and then checks
 * two things: the returned code and whether the mock recorded a Lock call. Changes to the mock add
 * up within a test, so the order of the steps in a test matters. The tests of the caller's own
 * session act as a second user and are skipped unless they run as root.
 */
#include "platform/logind_session.h"
#include "platform/user_context.h"

#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_user.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <unistd.h>

namespace {

using namespace platform;
using orvo_test::DbusDaemon;

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManager = "/org/freedesktop/login1";

class LogindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and googletest then leaves out the test body, so a machine
        // without the daemon or the Python mock reports skipped tests rather than failed ones.
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        // The code under test opens its own connection in each call and takes no bus argument, so
        // the address has to be published before the first call.
        bus_.exportAddress();
        mock_ = bus_.startMock({"--template", "logind"}, kLogind);
        if (!mock_) GTEST_SKIP() << "python3-dbusmock did not start";
        // A test that wants a session id in the environment sets it itself with setenv; the others
        // count on there being none.
        noSessionId_.emplace("XDG_SESSION_ID", std::nullopt);
    }

    // The id goes into the object path unchanged, and D-Bus allows only letters, digits and
    // underscores in a path element, so ids used here must keep to those: "c1" gives
    // /org/freedesktop/login1/session/c1.
    std::string sessionPath(const std::string& id) { return std::string(kManager) + "/session/" + id; }

    // A desktop user whose sessions this process may lock: any user for
    // root, else only the caller itself.
    static uid_t desktopUid() { return ::geteuid() == 0 ? 1000 : ::geteuid(); }

    // A local, active x11 session of `uid` on its own seat (unless `seat` is given).
    void addSession(const std::string& id, uid_t uid, const std::string& seat = "") {
        // The default seat name is built from the id, so "c1" sits alone on "seatc1"; sessions
        // share a seat only when a test passes the same seat for both. The last argument marks the
        // session as active.
        auto result = bus_.call(kLogind, kManager, "org.freedesktop.DBus.Mock.AddSession",
                                {id, seat.empty() ? "seat" + id : seat, std::to_string(uid), "user" + std::to_string(uid),
                                 "true"});
        // A fatal assertion ends only the helper it stands in, not the calling test, so after a
        // failed set-up the test runs on and further mismatches may follow this first message.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The tests expect only x11 and wayland sessions to be locked. A test that wants another
        // type overrides this one afterwards.
        setSessionProperty(id, "Type", "<'x11'>");
    }

    // The value is a variant in GVariant text form, angle brackets included: <'x11'> holds a
    // string, <uint32 1> a number. The type counts as much as the value, since some tests store a
    // wrong one on purpose.
    void setSessionProperty(const std::string& id, const std::string& name, const std::string& value) {
        auto result = bus_.call(kLogind, sessionPath(id), "org.freedesktop.DBus.Properties.Set",
                                {"org.freedesktop.login1.Session", name, value});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // The in and out arguments are D-Bus signatures. The code is Python that the mock runs on each
    // call: args holds the arguments, ret becomes the answer, and a raised DBusException becomes
    // the D-Bus error of that name. A replacement stays until the next one, so later checks in the
    // same test still meet it.
    void replaceManagerMethod(const std::string& name, const std::string& in, const std::string& out,
                              const std::string& code) {
        auto result = bus_.call(kLogind, kManager, "org.freedesktop.DBus.Mock.AddMethod",
                                {"org.freedesktop.login1.Manager", name, in, out, code});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // The mock's record of calls to a session builds up, so a refusal has to be checked before the
    // first successful lock of the same session. The quotes belong to the search: 'Unlock' does
    // not match.
    bool lockWasCalled(const std::string& id) {
        auto result = bus_.call(kLogind, sessionPath(id), "org.freedesktop.DBus.Mock.GetCalls");
        return result.out.find("'Lock'") != std::string::npos;
    }

    // Members are destroyed in reverse order, so the environment setting goes first, then the
    // mock's process, and the bus that the mock is connected to goes last.
    DbusDaemon bus_{DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> mock_;
    std::optional<orvo_test::ScopedEnvironment> noSessionId_;
};

TEST_F(LogindTest, LocksTheNamedSessionOnlyWithItsCreationTime) {
    addSession("c1", desktopUid());
    // The mock's sessions have the creation time 42. The id alone matches here, and that must not
    // be enough.
    EXPECT_EQ(lockLogindSession("c1", 43), std::errc::permission_denied);
    EXPECT_FALSE(lockWasCalled("c1"));
    // Comparing with std::error_code() needs the same value and the same category, so success has
    // to be a default-constructed code. The refusals are compared with a std::errc, which matches
    // as a generic condition.
    EXPECT_EQ(lockLogindSession("c1", 42), std::error_code());
    EXPECT_TRUE(lockWasCalled("c1"));

    EXPECT_EQ(lockLogindSession("", 42), std::errc::permission_denied);
    EXPECT_EQ(lockLogindSession("c1", 0), std::errc::permission_denied);
    // Replaced only after the checks that need "c1" to be found, because from here on each lookup
    // raises this error.
    replaceManagerMethod("GetSession", "s", "o",
                         "raise dbus.exceptions.DBusException('no', name='org.freedesktop.login1.NoSuchSession')");
    EXPECT_EQ(lockLogindSession("nope", 42), std::errc::no_such_process);
}

TEST_F(LogindTest, IneligibleSessionsAreNeverLocked) {
    // Each case starts from a session that could be locked and changes one property, so the
    // refusal can come only from that property. "userclass" shows that the class is compared with
    // its case, and "rootseat" that a seat name without a seat object is not enough.
    struct Case {
        const char* id;
        const char* property;
        const char* value;
    } cases[] = {
        {"remote", "Remote", "<true>"},
        {"greeter", "Class", "<'greeter'>"},
        {"tty", "Type", "<'tty'>"},
        {"inactive", "Active", "<false>"},
        {"root", "User", "<(uint32 0, objectpath '/org/freedesktop/login1/user/0')>"},
        {"noseat", "Seat", "<('', objectpath '/')>"},
        {"rootseat", "Seat", "<('seat9', objectpath '/')>"},
        {"userclass", "Class", "<'User'>"},
        {"mir", "Type", "<'mir'>"},
    };
    for (const Case& c : cases) {
        addSession(c.id, desktopUid());
        setSessionProperty(c.id, c.property, c.value);
        EXPECT_EQ(lockLogindSession(c.id, 42), std::errc::permission_denied) << c.id;
        EXPECT_FALSE(lockWasCalled(c.id)) << c.id;
    }
    // A property of another type is a broken answer, not a refusal.
    const Case mistyped[] = {
        {"remotetext", "Remote", "<'false'>"},  {"activetext", "Active", "<'true'>"},
        {"typenumber", "Type", "<uint32 1>"},   {"classnumber", "Class", "<uint32 1>"},
        {"idnumber", "Id", "<uint32 1>"},       {"userflat", "User", "<uint32 1000>"},
        {"seatflat", "Seat", "<'seat0'>"},      {"timetext", "TimestampMonotonic", "<'42'>"},
    };
    // The texts 'false', 'true' and '42' spell the very values that would pass, so a reader that
    // converted text to the wanted type would lock these sessions instead of reporting a broken
    // answer.
    for (const Case& c : mistyped) {
        addSession(c.id, desktopUid());
        setSessionProperty(c.id, c.property, c.value);
        EXPECT_EQ(lockLogindSession(c.id, 42), std::errc::protocol_error) << c.id;
        EXPECT_FALSE(lockWasCalled(c.id)) << c.id;
    }
    // Both graphical kinds are locked.
    addSession("wl", desktopUid());
    setSessionProperty("wl", "Type", "<'wayland'>");
    EXPECT_EQ(lockLogindSession("wl", 42), std::error_code());
    EXPECT_TRUE(lockWasCalled("wl"));
    // The newer session on the seat is the active one.
    addSession("older", desktopUid(), "shared");
    // Both sessions belong to the same user and differ only in the order in which they were added
    // to the seat, so the order alone decides which of them is locked.
    addSession("newer", desktopUid(), "shared");
    EXPECT_EQ(lockLogindSession("older", 42), std::errc::permission_denied);
    EXPECT_EQ(lockLogindSession("newer", 42), std::error_code());

    // A session object that lacks most of its properties.
    auto added = bus_.call(kLogind, kManager, "org.freedesktop.DBus.Mock.AddObject",
                           {sessionPath("broken"), "org.freedesktop.login1.Session", "{'Id': <'broken'>}",
                            "@a(ssss) []"});
    // The object exists and has its Id, so the lookup succeeds and it is the reading of the absent
    // properties that fails.
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(lockLogindSession("broken", 42), std::errc::protocol_error);
}

// What logind answers with decides the code: a session it does not know is
// ESRCH, a refusal EACCES, anything else EIO.
TEST_F(LogindTest, LogindErrorsKeepTheirMeaning) {
    // NoSuchSeat is a logind error too, but it does not speak of a session: the code depends on
    // the full error name, not on a shared prefix such as "NoSuch".
    const std::pair<const char*, std::errc> lookups[] = {
        {"org.freedesktop.login1.NoSuchSession", std::errc::no_such_process},
        {"org.freedesktop.login1.NoSessionForPID", std::errc::no_such_process},
        {"org.freedesktop.DBus.Error.AccessDenied", std::errc::permission_denied},
        {"org.freedesktop.login1.NoSuchSeat", std::errc::io_error},
    };
    for (const auto& [name, expected] : lookups) {
        replaceManagerMethod("GetSession", "s", "o",
                             std::string("raise dbus.exceptions.DBusException('no', name='") + name + "')");
        EXPECT_EQ(lockLogindSession("any", 42), expected) << name;
    }
    // Puts back a lookup that turns an id into its path. Without it the last raising GetSession
    // would stay in place and the loop below would not get as far as Lock.
    bus_.call(kLogind, kManager, "org.freedesktop.DBus.Mock.AddMethod",
              {"org.freedesktop.login1.Manager", "GetSession", "s", "o",
               "ret = '/org/freedesktop/login1/session/' + args[0]"});
    const std::pair<const char*, std::errc> locks[] = {
        {"org.freedesktop.DBus.Error.AccessDenied", std::errc::permission_denied},
        {"org.freedesktop.DBus.Error.Failed", std::errc::io_error},
    };
    int n = 0;
    for (const auto& [name, expected] : locks) {
        // A new session for each round, refusing0 and then refusing1, so each one carries its own
        // replaced Lock method.
        const std::string id = "refusing" + std::to_string(n++);
        addSession(id, desktopUid());
        // Only Lock itself fails here. The session passes the checks before it, so the code must
        // come from the answer to the last call.
        auto replaced = bus_.call(kLogind, sessionPath(id), "org.freedesktop.DBus.Mock.AddMethod",
                                  {"org.freedesktop.login1.Session", "Lock", "", "",
                                   std::string("raise dbus.exceptions.DBusException('no', name='") + name + "')"});
        ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
        EXPECT_EQ(lockLogindSession(id, 42), expected) << name;
    }

    // D-Bus strings must be valid UTF-8, so this id cannot be sent as one; the expected code is a
    // refusal, not EIO.
    EXPECT_EQ(lockLogindSession("\xff\xfe", 42), std::errc::permission_denied) << "not UTF-8";
    // Comes last because it points the code under test at a socket that does not exist. "c1" was
    // not added in this test, which does not matter when the connection already fails.
    const orvo_test::ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus"));
    EXPECT_EQ(lockLogindSession("c1", 42), std::errc::io_error) << "no system bus";
}

// Only the session its seat names as active, by both id and object, is
// locked; a path logind hands back for another id is not the one asked for.
TEST_F(LogindTest, TheSeatsActiveSessionMustBeTheSameSessionByIdAndPath) {
    // The seat object comes into being with the session, so addSession has to run first: "s1"
    // brings the seat "seats1".
    const auto setSeat = [this](const std::string& seat, const std::string& active) {
        auto result = bus_.call(kLogind, std::string(kManager) + "/seat/" + seat, "org.freedesktop.DBus.Properties.Set",
                                {"org.freedesktop.login1.Seat", "ActiveSession", active});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    };
    addSession("s1", desktopUid());
    setSeat("seats1", "<('s1', objectpath '/org/freedesktop/login1/session/other')>");
    EXPECT_EQ(lockLogindSession("s1", 42), std::errc::permission_denied) << "same id, other object";
    addSession("s2", desktopUid());
    setSeat("seats2", "<('other', objectpath '/org/freedesktop/login1/session/s2')>");
    EXPECT_EQ(lockLogindSession("s2", 42), std::errc::permission_denied) << "same object, other id";
    addSession("s3", desktopUid());
    // A plain string where a pair of id and object path belongs. Unlike a mistyped property of the
    // session, which gives EPROTO, this counts as a refusal.
    setSeat("seats3", "<'s3'>");
    EXPECT_EQ(lockLogindSession("s3", 42), std::errc::permission_denied) << "no readable active session";
    addSession("s4", desktopUid());
    setSessionProperty("s4", "Seat", "<('gone', objectpath '/org/freedesktop/login1/seat/gone')>");
    EXPECT_EQ(lockLogindSession("s4", 42), std::errc::io_error) << "a seat logind cannot describe";
    for (const char* id : {"s1", "s2", "s3", "s4"}) EXPECT_FALSE(lockWasCalled(id)) << id;

    addSession("asked", desktopUid());
    addSession("handed", desktopUid());
    // Answers with the path of "handed" whatever id is asked for, so the id asked for and the Id
    // read from the object disagree for "asked".
    replaceManagerMethod("GetSession", "s", "o", "ret = '/org/freedesktop/login1/session/handed'");
    EXPECT_EQ(lockLogindSession("asked", 42), std::errc::permission_denied);
    EXPECT_FALSE(lockWasCalled("handed"));
    // The replaced lookup is still in place and "handed" is locked through it, so the refusal
    // above came from the differing id.
    EXPECT_EQ(lockLogindSession("handed", 42), std::error_code()) << "the control";
}

TEST_F(LogindTest, OwnSessionIsFoundForAProcessOutsideAnySession) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    EXPECT_EQ(lockCurrentLogindSession(), std::errc::permission_denied) << "root is refused";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    const std::string noSession =
        "raise dbus.exceptions.DBusException('no', name='org.freedesktop.login1.NoSessionForPID')";
    // With both lookups reporting no session, the function has to go through the user's sessions.
    // GetSession raises only for "auto" and still resolves other ids; the four spaces put the
    // raise inside the Python if.
    replaceManagerMethod("GetSessionByPID", "u", "o", noSession);
    replaceManagerMethod("GetSession", "s", "o", "if args[0] == 'auto':\n    " + noSession +
                                                     "\nret = '/org/freedesktop/login1/session/' + args[0]");
    addSession("otheruser", *uid + 1);
    addSession("mine", *uid);

    std::error_code result;
    runAsUser(*uid, [&] { result = lockCurrentLogindSession(); });
    EXPECT_EQ(result, std::error_code());
    EXPECT_TRUE(lockWasCalled("mine"));
    EXPECT_FALSE(lockWasCalled("otheruser"));
    setenv("XDG_SESSION_ID", "", 1);
    runAsUser(*uid, [&] { result = lockCurrentLogindSession(); });
    EXPECT_EQ(result, std::error_code()) << "an empty session id names none";
    unsetenv("XDG_SESSION_ID");

    // A session of the user that is closing is no longer its desktop.
    addSession("closing", *uid);
    // "closing" is otherwise like "mine". If it counted, there would be two candidates and the
    // result would be the refusal that "second" gets at the end of this test.
    setSessionProperty("closing", "State", "<'closing'>");
    runAsUser(*uid, [&] { result = lockCurrentLogindSession(); });
    EXPECT_EQ(result, std::error_code()) << "the closing session is passed over";

    // "mine" could be locked just before this, so the refusal shows that an id given in the
    // environment is binding and the search does not step in for it.
    setenv("XDG_SESSION_ID", "not-mine", 1);
    runAsUser(*uid, [&] { result = lockCurrentLogindSession(); });
    EXPECT_EQ(result, std::errc::permission_denied);
    unsetenv("XDG_SESSION_ID");

    addSession("second", *uid);
    runAsUser(*uid, [&] { result = lockCurrentLogindSession(); });
    EXPECT_EQ(result, std::errc::permission_denied) << "two graphical sessions are ambiguous";
}

// The caller's own session, as logind names it or as found among the
// user's sessions: each refusal keeps its code, and only a local graphical
// session of the user's own class may be the desktop.
TEST_F(LogindTest, OwnSessionLookupRefusesWhatIsNotTheCallersDesktop) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    const auto lockAsUser = [&] {
        std::error_code result;
        runAsUser(*uid, [&] { result = lockCurrentLogindSession(); });
        return result;
    };
    const auto raising = [](const char* name) {
        return std::string("raise dbus.exceptions.DBusException('no', name='") + name + "')";
    };
    addSession("theirs", *uid + 1);
    addSession("zero", *uid);
    // The user and the type are right here; only the creation time of 0 stands in the way.
    setSessionProperty("zero", "TimestampMonotonic", "<uint64 0>");
    const std::pair<const char*, std::errc> named[] = {{"theirs", std::errc::permission_denied},
                                                       {"zero", std::errc::permission_denied}};
    for (const auto& [id, expected] : named) {
        replaceManagerMethod("GetSessionByPID", "u", "o", std::string("ret = '") + sessionPath(id) + "'");
        EXPECT_EQ(lockAsUser(), expected) << id;
        EXPECT_FALSE(lockWasCalled(id)) << id;
    }
    // A failed lookup is not a missing session: nothing else is tried.
    addSession("auto", *uid);
    // GetSession would now lead to a session that can be locked, so falling through to it after
    // the failed lookup by process would show up as a Lock call on "auto".
    replaceManagerMethod("GetSession", "s", "o", std::string("ret = '") + sessionPath("auto") + "'");
    replaceManagerMethod("GetSessionByPID", "u", "o", raising("org.freedesktop.DBus.Error.Failed"));
    EXPECT_EQ(lockAsUser(), std::errc::io_error);
    EXPECT_FALSE(lockWasCalled("auto"));
    // Takes "auto" out of the running, or it would be a second graphical session beside "mine"
    // further down.
    setSessionProperty("auto", "Type", "<'tty'>");

    // This error, unlike Failed, lets the lookup go on to the next source, which the following
    // checks rely on.
    replaceManagerMethod("GetSessionByPID", "u", "o", raising("org.freedesktop.login1.NoSessionForPID"));
    setenv("XDG_SESSION_ID", "\xff", 1);
    EXPECT_EQ(lockAsUser(), std::errc::permission_denied) << "a session id that is not UTF-8";
    unsetenv("XDG_SESSION_ID");
    replaceManagerMethod("GetSession", "s", "o", raising("org.freedesktop.DBus.Error.Failed"));
    EXPECT_EQ(lockAsUser(), std::errc::io_error);

    // Among the user's sessions, remote and text ones are passed over.
    replaceManagerMethod("GetSession", "s", "o", raising("org.freedesktop.login1.NoSessionForPID"));
    setSessionProperty("zero", "Type", "<'tty'>");
    addSession("remote", *uid);
    setSessionProperty("remote", "Remote", "<true>");
    addSession("mine", *uid);
    EXPECT_EQ(lockAsUser(), std::error_code());
    EXPECT_TRUE(lockWasCalled("mine"));
    // The same session was locked a moment ago and only its class has changed.
    setSessionProperty("mine", "Class", "<'greeter'>");
    EXPECT_EQ(lockAsUser(), std::errc::permission_denied) << "a greeter is no desktop";
    // The class is still 'greeter', so the state is read, and its type checked, even for a session
    // that would be refused anyway.
    setSessionProperty("mine", "State", "<uint32 1>");
    EXPECT_EQ(lockAsUser(), std::errc::protocol_error);
    setSessionProperty("mine", "State", "<'active'>");

    // Each property the choice reads must have its own type, also in a
    // session that would not be chosen.
    addSession("odd", *uid);
    // The starting point for the loop: with all types right the answer is a refusal, so each
    // EPROTO below comes from the one mistyped property.
    EXPECT_EQ(lockAsUser(), std::errc::permission_denied);
    const std::tuple<const char*, const char*, const char*> mistyped[] = {
        {"Type", "<uint32 1>", "<'x11'>"}, {"Class", "<uint32 1>", "<'user'>"}, {"Remote", "<'no'>", "<false>"}};
    for (const auto& [name, bad, good] : mistyped) {
        setSessionProperty("odd", name, bad);
        EXPECT_EQ(lockAsUser(), std::errc::protocol_error) << name;
        // Restored in each round, so that no more than one property is wrong at a time.
        setSessionProperty("odd", name, good);
    }
    EXPECT_FALSE(lockWasCalled("odd"));
}

}  // namespace
