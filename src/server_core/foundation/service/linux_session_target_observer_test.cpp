#include "server_core/foundation/service/linux_session_target_observer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/wait_for.h"

namespace server {
namespace {

// A logind of dbusmock on a private system bus; each session added becomes
// the seat's active one.
class SessionTargetObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        if (const char* previous = std::getenv(bus_.addressVariable())) previousAddress_ = previous;
        bus_.exportAddress();
        logind_ = bus_.startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_);
        observer_ = std::make_unique<SessionTargetObserver>();
    }
    void TearDown() override {
        observer_.reset();
        if (!bus_.ok()) return;
        if (previousAddress_) {
            ::setenv(bus_.addressVariable(), previousAddress_->c_str(), 1);
        } else {
            ::unsetenv(bus_.addressVariable());
        }
    }
    void addSession(const std::string& id, bool active, const std::string& sessionClass, const std::string& type,
                    bool remote = false) {
        ASSERT_FALSE(bus_.addLogindSession(id, "seat0", 1000, "desk", active,
                                           "{'Type': <'" + type + "'>, 'Class': <'" + sessionClass +
                                               "'>, 'Remote': <" + (remote ? "true" : "false") +
                                               ">, 'TimestampMonotonic': <uint64 " + std::to_string(id.size() * 100) +
                                               ">}")
                          .empty());
    }
    std::optional<SessionTarget> snapshot() {
        std::error_code error;
        const std::optional<SessionTarget> target = observer_->snapshot(error);
        EXPECT_EQ(error.value(), 0) << error.message();
        return target;
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
    std::unique_ptr<SessionTargetObserver> observer_;
    std::optional<std::string> previousAddress_;
};

// Only an active, local, graphical session of class "user" or "greeter" is
// the target; each row's session is the seat's active one in turn.
TEST_F(SessionTargetObserverTest, OnlyAnActiveLocalGraphicalUserOrGreeterSessionIsTheTarget) {
    struct Case {
        const char* id;
        bool active;
        const char* sessionClass;
        const char* type;
        bool remote;
        bool target;
    };
    const Case cases[] = {
        {"c1", true, "user", "x11", false, true},
        {"c22", true, "greeter", "wayland", false, true},
        {"c333", true, "background", "x11", false, false},
        {"c4444", true, "user", "tty", false, false},
        {"c55555", true, "user", "x11", true, false},
        {"c666666", false, "user", "x11", false, false},
        {"c7777777", true, "user", "wayland", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        addSession(c.id, c.active, c.sessionClass, c.type, c.remote);
        const std::optional<SessionTarget> target = snapshot();
        ASSERT_EQ(target.has_value(), c.target);
        if (!target) continue;
        EXPECT_EQ(*target, (SessionTarget{"seat0", c.id, 1000, c.sessionClass, c.type,
                                          static_cast<uint64_t>(std::string(c.id).size() * 100)}));
    }
}

// The seat is read again at the end of a snapshot: a seat that has gone by
// then makes the snapshot unavailable, not the session read before.
TEST_F(SessionTargetObserverTest, ASeatGoneBeforeItsSecondReadMakesTheSnapshotUnavailable) {
    addSession("c1", true, "user", "x11");
    // The session is looked up between the two reads of the seat.
    ASSERT_EQ(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                        {"''", "'GetSession'", "'s'", "'o'",
                         "'self.RemoveObject(\"/org/freedesktop/login1/seat/seat0\"); "
                         "ret = \"/org/freedesktop/login1/session/\" + args[0]'"})
                  .exitCode,
              0);
    std::error_code error;
    EXPECT_FALSE(observer_->snapshot(error));
    EXPECT_NE(error.value(), 0);
    EXPECT_TRUE(observer_->poll()) << "another snapshot is due";
}

// A machine without seat0 has no target and no fault; any other refusal of
// the seat makes the snapshot unavailable and another one due.
TEST_F(SessionTargetObserverTest, NoSeatIsNoTargetAndAnotherRefusalIsUnavailable) {
    const struct {
        const char* errorName;
        int code;
    } cases[] = {
        {"org.freedesktop.login1.NoSuchSeat", 0},
        {"org.freedesktop.DBus.Error.AccessDenied", EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorName);
        const std::string body = std::string("'raise dbus.exceptions.DBusException(\"refused\", name=\"") +
                                 c.errorName + "\")'";
        ASSERT_EQ(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                            {"''", "'GetSeat'", "'s'", "'o'", body})
                      .exitCode,
                  0);
        std::error_code error;
        EXPECT_FALSE(observer_->snapshot(error));
        EXPECT_EQ(error.value(), c.code) << error.message();
        if (c.code != 0) {
            EXPECT_TRUE(observer_->poll()) << "another snapshot is due";
        }
    }
}

// Before the first snapshot a snapshot is due; after one, poll tells of a
// change only once logind signals one.
TEST_F(SessionTargetObserverTest, PollTellsOfLogindsSignals) {
    EXPECT_TRUE(observer_->poll()) << "not connected yet";
    addSession("c1", true, "user", "x11");
    ASSERT_TRUE(snapshot());
    // Signals of the set-up may still come in; once they are read, none is due.
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            if (!observer_->poll()) return true;
            snapshot();
            return false;
        },
        std::chrono::seconds(10)));
    addSession("c22", true, "user", "x11");
    EXPECT_TRUE(orvo_test::waitFor([&] { return observer_->poll(); }, std::chrono::seconds(10)));
    const std::optional<SessionTarget> after = snapshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->sessionId, "c22");
}

}  // namespace
}  // namespace server
