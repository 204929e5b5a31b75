#include "server_core/business/session_auth/auto_logon.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server_core/business/session_auth/session_auth_module.h"
#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/foundation/i_system_services.h"
#include "server_core/foundation/i_system_session_state.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/logind_session_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace host::business::session_auth {
namespace {

namespace fs = std::filesystem;

// Records what would reach the kernel's uinput device.
class RecordingDevice final : public VirtualInputDevice {
public:
    explicit RecordingDevice(std::vector<std::array<int32_t, 3>>* events) : events_(events) {}
    bool create() override {
        writes_ = 0;
        return created_ = !failCreate;
    }
    void destroy() override {
        created_ = false;
        if (destroyed) *destroyed = true;
    }
    bool writeEvent(uint16_t type, uint16_t code, int32_t value) override {
        if (!created_ || writes_++ == failingWrite) return false;
        events_->push_back({type, code, value});
        return true;
    }
    // The write (counted from 0 since creation) that fails; -1: none.
    int failingWrite = -1;
    bool failCreate = false;
    std::atomic<bool>* destroyed = nullptr;  // set by destroy()

private:
    void holdPause() override {}
    std::vector<std::array<int32_t, 3>>* events_;
    bool created_ = false;
    int writes_ = 0;
};

// A login screen of a second user: its session bus and accessibility bus
// (dbus-daemons run as that user) and the fake accessibility tree, run as
// that user too; the server side is this (root) process.
class GreeterLogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the greeter user";
        const std::optional<uid_t> uid = orvo_test::ensureTestUser("orvogreeter");
        if (!uid) GTEST_SKIP() << "no test user";
        greeterUid_ = *uid;
        ::chmod(state_.path().c_str(), 0777);
    }

    // Starts the buses and the tree; `a11yAsRoot` runs the accessibility
    // bus as root instead of the greeter user.
    void startGreeter(std::vector<std::string> options = {}, bool a11yAsRoot = false) {
        // The sockets lie in the state folder, where the greeter user may bind.
        // As on a real greeter, both names are activatable: StartServiceByName
        // answers "already running" for their owners.
        const fs::path services = state_.path() / "services";
        fs::create_directories(services);
        for (const char* name : {"org.a11y.Bus", "org.a11y.atspi.Registry"}) {
            std::ofstream(services / (std::string(name) + ".service"))
                << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\n";
        }
        ::chmod(services.c_str(), 0755);
        orvo_test::DbusDaemonOptions asGreeter;
        asGreeter.user = greeterUid_;
        asGreeter.serviceDirectory = services.string();
        asGreeter.socketPath = (state_.path() / "session.sock").string();
        session_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, asGreeter);
        orvo_test::DbusDaemonOptions a11yOptions = asGreeter;
        a11yOptions.socketPath = (state_.path() / "a11y.sock").string();
        if (a11yAsRoot) a11yOptions.user.reset();
        a11y_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, a11yOptions);
        ASSERT_TRUE(session_->ok() && a11y_->ok()) << session_->error() << a11y_->error();
        const std::string id = std::to_string(greeterUid_);
        std::vector<std::string> argv = {
            "setpriv",           "--reuid=" + id,    "--regid=" + id,
            "--clear-groups",    "/usr/bin/python3", std::string(ORVO_TEST_SUPPORT_DIR) + "/fake_greeter_a11y.py",
            session_->address(), a11y_->address(),   state_.path().string()};
        argv.insert(argv.end(), options.begin(), options.end());
        tree_ = std::make_unique<orvo_test::BackgroundProcess>(argv);
        // Python's start and its two bus connections take long on a loaded
        // machine: waits until the tree is ready or has ended.
        const fs::path ready = state_.path() / "ready";
        ASSERT_TRUE(orvo_test::waitFor([&] { return fs::exists(ready) || !tree_->running(); }, std::chrono::minutes(2)));
        ASSERT_TRUE(fs::exists(ready)) << "the fake greeter ended before it was ready";
    }

    foundation::LinuxDesktopContext greeterContext(bool userSession = false) {
        foundation::LinuxDesktopContext context;
        context.uid = greeterUid_;
        context.isUserSession = userSession;
        const pid_t tree = tree_ ? tree_->pid() : -1;
        // Only the tree's process belongs to the greeter session here.
        context.ownerCheck = [tree, this](int pid, uint32_t uid) {
            const bool member = treeInSession_ && uid == greeterUid_ && (pid == tree || isChildOf(pid, tree));
            return member ? std::error_code() : std::error_code(EACCES, std::generic_category());
        };
        return context;
    }
    static bool isChildOf(int pid, pid_t parent) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5)) == parent;
        }
        return false;
    }

    AutoLogon::Environment environment(bool userSession = false) {
        AutoLogon::Environment environment = AutoLogon::systemEnvironment();
        environment.readDesktopContext = [this, userSession](std::error_code&) {
            return std::optional(greeterContext(userSession));
        };
        environment.readSessionUserContext = [this](const foundation::LinuxDesktopContext&, std::error_code& error) {
            auto context = platform::makeUserProcessContext(greeterUid_, error);
            if (context) context->environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionAddress_);
            return context;
        };
        environment.makeInputDevice = [this] { return std::make_unique<RecordingDevice>(&events_); };
        environment.deviceSettle = std::chrono::milliseconds(0);
        return environment;
    }

    std::unique_ptr<AutoLogon> makeLogon(bool userSession = false) {
        if (session_) sessionAddress_ = session_->address();
        return std::make_unique<AutoLogon>([this] { return !fs::exists(state_.path() / "unlocked"); },
                                           [this](int code, const std::string& message, int type) {
                                               std::lock_guard lock(mutex_);
                                               reports_.push_back({code, message, type});
                                           },
                                           environment(userSession));
    }
    bool finished(const AutoLogon& logon) { return logon.outcome() != AutoLogon::kPending; }
    std::string events() {
        std::ifstream in(state_.path() / "events");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    uid_t greeterUid_ = 0;
    bool treeInSession_ = true;
    orvo_test::TempDir state_{"orvo-greeter-"};
    std::unique_ptr<orvo_test::DbusDaemon> session_;
    std::unique_ptr<orvo_test::DbusDaemon> a11y_;
    std::unique_ptr<orvo_test::BackgroundProcess> tree_;
    std::string sessionAddress_;
    std::vector<std::array<int32_t, 3>> events_;
    std::mutex mutex_;
    struct Report {
        int code;
        std::string message;
        int type;
    };
    std::vector<Report> reports_;
};

// The line that ends a run, once it is written.
std::string finishedLine(orvo_test::StderrCapture& log) {
    constexpr char kFinished[] = "auto_logon_task result=finished";
    std::string text;
    if (!orvo_test::waitFor([&] { return (text = log.text()).find(kFinished) != std::string::npos; },
                            std::chrono::seconds(20))) {
        return {};
    }
    const std::size_t at = text.find(kFinished);
    return text.substr(at, text.find('\n', at) - at);
}

TEST_F(GreeterLogonTest, RightPasswordIsTypedActivatedAndUnlocks) {
    startGreeter();
    auto logon = makeLogon();
    orvo_test::StderrCapture log;
    logon->start(R"({"key":"right"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon->outcome(), AutoLogon::kUnlocked);
    EXPECT_EQ(events(), "text right\naction activate\n");
    EXPECT_TRUE(reports_.empty());
    EXPECT_NE(finishedLine(log).find("outcome_code=1 reason=unlocked attempts=1 "), std::string::npos);
}

// A session found unlocked ends the run at once: nothing typed, the outcome
// left as it was.
TEST_F(GreeterLogonTest, AnUnlockedSessionEndsTheRunWithoutTyping) {
    startGreeter();
    std::ofstream(state_.path() / "unlocked").put('1');
    auto logon = makeLogon();
    orvo_test::StderrCapture log;
    logon->start(R"({"key":"right"})");
    EXPECT_NE(finishedLine(log).find("outcome_code=0 reason=retry_exhausted attempts=1 "), std::string::npos);
    EXPECT_EQ(logon->outcome(), AutoLogon::kPending);
    EXPECT_EQ(events(), "");
}

// A submitted password is watched for 10 checks on the first attempt and
// for 20 on the second, the last one. Here the session unlocks at the 14th
// check of the second attempt: each attempt asks three times before its
// checks and once after them.
TEST_F(GreeterLogonTest, TheSecondAttemptWatchesTwiceAsLong) {
    startGreeter();
    if (session_) sessionAddress_ = session_->address();
    constexpr int kAskedBeforeUnlock = 3 + 10 + 1 + 3 + 13;
    std::atomic<int> asked{0};
    AutoLogon::Environment quick = environment();
    quick.watchInterval = std::chrono::milliseconds(1);
    AutoLogon logon([&] { return ++asked <= kAskedBeforeUnlock; }, nullptr, quick);
    orvo_test::StderrCapture log;
    logon.start(R"({"key":"right"})");
    EXPECT_NE(finishedLine(log).find("outcome_code=1 reason=unlocked attempts=2 "), std::string::npos);
    EXPECT_EQ(logon.outcome(), AutoLogon::kUnlocked);
    EXPECT_EQ(events(), "text right\naction activate\ntext right\naction activate\n");

    // Never unlocked: both watches run out, 10 checks and then 20, with a
    // pause after each check.
    std::atomic<int> askedAgain{0};
    AutoLogon::Environment paced = quick;
    paced.watchInterval = std::chrono::milliseconds(50);
    AutoLogon stuck([&] { return ++askedAgain > 0; }, nullptr, paced);
    orvo_test::StderrCapture stuckLog;
    const auto began = std::chrono::steady_clock::now();
    stuck.start(R"({"key":"right"})");
    EXPECT_NE(finishedLine(stuckLog).find("outcome_code=0 reason=retry_exhausted attempts=2 "), std::string::npos);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 30 * paced.watchInterval);
    EXPECT_EQ(askedAgain.load(), (3 + 10 + 1) + (3 + 20 + 1));
}

// A stop while the login screen is still awaited for its password field
// ends the run as stopped: nothing is typed and nothing counts as failed.
TEST_F(GreeterLogonTest, AStopWhileTheFieldIsAwaitedEndsTheRunUnfailed) {
    startGreeter({"--no-field"});
    auto logon = makeLogon();
    orvo_test::StderrCapture log;
    logon->start(R"({"key":"right"})");
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return log.text().find("auto_logon_user_selection result=attempted") != std::string::npos; },
        std::chrono::seconds(20)))
        << "the user tile was never clicked";
    logon->stop();
    EXPECT_NE(finishedLine(log).find("outcome_code=0 reason=stop_requested attempts=1 "), std::string::npos)
        << log.text();
    EXPECT_EQ(logon->outcome(), AutoLogon::kPending);
    EXPECT_EQ(events(), "");
}

// No process context for the greeter user: the run fails before typing.
TEST_F(GreeterLogonTest, WithoutTheGreeterUsersContextTheRunFails) {
    AutoLogon::Environment failing = environment();
    failing.makeUserContext = [](uid_t, std::error_code& error) -> std::optional<platform::UserProcessContext> {
        error = std::make_error_code(std::errc::no_such_process);
        return std::nullopt;
    };
    AutoLogon logon([] { return true; }, nullptr, failing);
    orvo_test::StderrCapture log;
    logon.start(R"({"key":"right"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon.outcome(), AutoLogon::kFailed);
    logon.stop();
    EXPECT_NE(log.finish().find("auto_logon_greeter result=failed stage=user_context code=" +
                                std::to_string(ESRCH)),
              std::string::npos);
    EXPECT_TRUE(events_.empty());
}

// The greeter's session environment not readable yet (EAGAIN, EIO) is asked
// for again and the run goes on; any other error ends it untyped.
TEST_F(GreeterLogonTest, AGreeterEnvironmentNotReadableYetIsAskedForAgain) {
    startGreeter();
    sessionAddress_ = session_->address();
    const struct Case {
        std::errc error;
        int outcome;
        const char* events;
    } cases[] = {
        {std::errc::resource_unavailable_try_again, AutoLogon::kUnlocked, "text right\naction activate\n"},
        {std::errc::io_error, AutoLogon::kUnlocked, "text right\naction activate\n"},
        {std::errc::permission_denied, AutoLogon::kFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::make_error_code(c.error).message());
        fs::remove(state_.path() / "unlocked");
        fs::remove(state_.path() / "events");
        AutoLogon::Environment once = environment();
        auto failures = std::make_shared<int>(1);
        once.readSessionUserContext = [read = once.readSessionUserContext, failures, error = c.error](
                                          const foundation::LinuxDesktopContext& desktop,
                                          std::error_code& code) -> std::optional<platform::UserProcessContext> {
            if ((*failures)-- > 0) {
                code = std::make_error_code(error);
                return std::nullopt;
            }
            return read(desktop, code);
        };
        AutoLogon logon([this] { return !fs::exists(state_.path() / "unlocked"); }, nullptr, once);
        logon.start(R"({"key":"right"})");
        ASSERT_TRUE(orvo_test::waitFor([&] { return finished(logon); }, std::chrono::seconds(20)));
        EXPECT_EQ(logon.outcome(), c.outcome);
        logon.stop();
        EXPECT_EQ(events(), c.events);
    }
}

// A stop while the new input device settles ends the run there: it never
// goes on as the greeter's user, and a stopped run is no failure.
TEST(AutoLogonStopTest, AStopWhileTheDeviceSettlesEndsTheRunThere) {
    std::vector<std::array<int32_t, 3>> events;
    std::atomic<bool> deviceMade = false;
    std::atomic<int> userContexts = 0;
    AutoLogon::Environment environment;
    environment.readDesktopContext = [](std::error_code&) {
        return std::optional(foundation::LinuxDesktopContext{});  // the greeter
    };
    environment.makeInputDevice = [&] {
        deviceMade = true;
        return std::make_unique<RecordingDevice>(&events);
    };
    environment.deviceSettle = std::chrono::seconds(2);
    environment.makeUserContext = [&](uid_t, std::error_code& error) -> std::optional<platform::UserProcessContext> {
        ++userContexts;
        error = std::make_error_code(std::errc::no_such_process);
        return std::nullopt;
    };
    AutoLogon logon([] { return true; }, nullptr, environment);
    logon.start(R"({"key":"right"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return deviceMade.load(); }));
    logon.stop();
    EXPECT_EQ(userContexts, 0);
    EXPECT_EQ(logon.outcome(), AutoLogon::kPending);
    EXPECT_TRUE(events.empty());
}

// A run whose input device cannot be made fails before it acts as the
// greeter's user; a run that ends by itself destroys its device at once.
TEST(AutoLogonStopTest, ARunEndsWithItsDeviceDestroyedAndFailsWithoutADevice) {
    for (const bool deviceFails : {true, false}) {
        SCOPED_TRACE(deviceFails ? "the device cannot be made" : "no greeter user");
        std::vector<std::array<int32_t, 3>> events;
        std::atomic<bool> destroyed = false;
        std::atomic<int> userContexts = 0;
        AutoLogon::Environment environment;
        environment.readDesktopContext = [](std::error_code&) {
            return std::optional(foundation::LinuxDesktopContext{});  // the greeter
        };
        environment.makeInputDevice = [&] {
            auto device = std::make_unique<RecordingDevice>(&events);
            device->failCreate = deviceFails;
            device->destroyed = &destroyed;
            return device;
        };
        environment.deviceSettle = std::chrono::milliseconds(0);
        environment.makeUserContext = [&](uid_t, std::error_code& error) -> std::optional<platform::UserProcessContext> {
            ++userContexts;
            error = std::make_error_code(std::errc::no_such_process);
            return std::nullopt;
        };
        AutoLogon logon([] { return true; }, nullptr, environment);
        logon.start(R"({"key":"right"})");
        ASSERT_TRUE(orvo_test::waitFor([&] { return logon.outcome() != AutoLogon::kPending; }));
        EXPECT_EQ(logon.outcome(), AutoLogon::kFailed);
        EXPECT_EQ(userContexts, deviceFails ? 0 : 1);
        EXPECT_TRUE(orvo_test::waitFor([&] { return destroyed.load(); })) << "before any stop";
        logon.stop();
        EXPECT_TRUE(events.empty());
    }
}

// The greeter context read from logind (the mock on a private system bus):
// a greeter-class session of the greeter user, whose processes logind
// places in no session, so only that user's processes belong to it.
TEST_F(GreeterLogonTest, GreeterSessionFromLogind) {
    orvo_test::DbusDaemon systemBus(orvo_test::DbusDaemon::Kind::System);
    ASSERT_TRUE(systemBus.ok()) << systemBus.error();
    systemBus.exportAddress();
    auto logind = systemBus.startMock({"--template", "logind"}, "org.freedesktop.login1");
    ASSERT_TRUE(logind) << "python3-dbusmock";
    ASSERT_EQ(systemBus
                  .call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                        {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                         "raise dbus.exceptions.DBusException('none', "
                         "name='org.freedesktop.login1.NoSessionForPID')"})
                  .exitCode,
              0);
    systemBus.addLogindSession("c1", "seat0", greeterUid_, orvo_test::testUserName("orvogreeter"), true,
                               "{'Type': <'x11'>, 'Display': <':7'>, 'TimestampMonotonic': <uint64 500>, "
                               "'Class': <'greeter'>}");
    const orvo_test::LogindSessionEnvironment sessionEnvironment;

    startGreeter();
    AutoLogon::Environment logindEnvironment = environment();
    logindEnvironment.readDesktopContext = foundation::readLinuxDesktopContext;
    sessionAddress_ = session_->address();
    AutoLogon logon([this] { return !fs::exists(state_.path() / "unlocked"); }, nullptr, logindEnvironment);
    logon.start(R"({"key":"right"})");
    EXPECT_TRUE(orvo_test::waitFor([&] { return finished(logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon.outcome(), AutoLogon::kUnlocked);
    EXPECT_EQ(events(), "text right\naction activate\n");
    logon.stop();
}

TEST_F(GreeterLogonTest, WrongPasswordIsReportedOnceAndNotRetried) {
    startGreeter();
    auto logon = makeLogon();
    logon->start(R"({"key":"wrong"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    logon->stop();
    EXPECT_EQ(logon->outcome(), AutoLogon::kPasswordError);
    EXPECT_EQ(events(), "text wrong\naction activate\n") << "one attempt";
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].code, -5);
    EXPECT_EQ(reports_[0].type, 0);
}

TEST_F(GreeterLogonTest, FieldWithoutActivateIsSubmittedWithEnter) {
    startGreeter({"--no-activate"});
    auto logon = makeLogon();
    logon->start(R"({"key":"right"})");
    // Nothing tells the fake tree about the key: the run watches until told.
    ASSERT_TRUE(orvo_test::waitFor([&] { return events() == "text right\n"; }, std::chrono::seconds(20)));
    ASSERT_TRUE(orvo_test::waitFor([&] { return events_.size() >= 4; }));
    logon->stop();
    const std::vector<std::array<int32_t, 3>> enter = {
        {EV_KEY, KEY_ENTER, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_ENTER, 0}, {EV_SYN, SYN_REPORT, 0}};
    EXPECT_EQ(events_, enter);
}

// An Enter that did not go out fails the run rather than watching a field
// nobody submitted.
TEST_F(GreeterLogonTest, AnEnterThatDidNotGoOutFailsTheRun) {
    startGreeter({"--no-activate"});
    if (session_) sessionAddress_ = session_->address();
    AutoLogon::Environment failing = environment();
    failing.makeInputDevice = [this] {
        auto device = std::make_unique<RecordingDevice>(&events_);
        device->failingWrite = 0;
        return device;
    };
    AutoLogon logon([this] { return !fs::exists(state_.path() / "unlocked"); }, nullptr, failing);
    logon.start(R"({"key":"right"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon.outcome(), AutoLogon::kFailed);
    EXPECT_EQ(events(), "text right\n") << "typed once, not tried again";
}

// A field that will not take the text is never submitted: activating it
// would send whatever it held instead of the password.
TEST_F(GreeterLogonTest, FieldRefusingTheTextFailsWithoutSubmitting) {
    startGreeter({"--refuse-text"});
    auto logon = makeLogon();
    logon->start(R"({"key":"right"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    logon->stop();
    EXPECT_EQ(logon->outcome(), AutoLogon::kFailed);
    EXPECT_EQ(events(), "refused right\n");
    EXPECT_TRUE(events_.empty()) << "no Enter pressed either";
}

TEST_F(GreeterLogonTest, UntrustedOrAmbiguousGreetersFailAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool a11yAsRoot;
        bool userSession;
        bool treeInSession = true;
        const char* sessionAddress = nullptr;  // in the greeter's environment instead of its bus
    } cases[] = {
        {"two password fields", {"--two-fields"}, false, false},
        {"accessibility bus of another user", {}, true, false},
        {"oversized node", {"--wide", "513"}, false, false},
        {"not a greeter session", {}, false, true},
        {"peer outside the greeter session", {}, false, false, false},
        {"session bus not on a Unix socket", {}, false, false, true, "tcp:host=127.0.0.1,port=9"},
    };
    for (const Case& c : cases) {
        a11y_.reset();
        session_.reset();
        for (const char* name : {"ready", "events", "session.sock", "a11y.sock"}) fs::remove(state_.path() / name);
        startGreeter(c.options, c.a11yAsRoot);
        treeInSession_ = c.treeInSession;
        auto logon = makeLogon(c.userSession);
        if (c.sessionAddress) sessionAddress_ = c.sessionAddress;
        orvo_test::StderrCapture log;
        logon->start(R"({"key":"right"})");
        ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20))) << c.name;
        // Polled for until the preparation's deadline, the failure would say
        // so ("reason=timeout") and come far later.
        EXPECT_EQ(log.finish().find("reason=timeout"), std::string::npos) << c.name << ": no retries";
        EXPECT_EQ(logon->outcome(), AutoLogon::kFailed) << c.name;
        EXPECT_EQ(events(), "") << c.name << ": nothing typed";
        logon.reset();
        tree_.reset();
    }
}

// The greeter's bus answers a node's children in full; the search takes 512
// of them and refuses one more, null references among them counted too. The
// stage content holds the layer and one small panel beside the extra labels.
TEST_F(GreeterLogonTest, TheStageContentTakes512ChildrenAndRefusesTheNext) {
    const struct {
        int children;
        int nullChildren;
        int outcome;
    } cases[] = {{512, 0, AutoLogon::kUnlocked}, {513, 0, AutoLogon::kFailed}, {513, 1, AutoLogon::kFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nullChildren) + " of them null");
        a11y_.reset();
        session_.reset();
        for (const char* name : {"ready", "events", "session.sock", "a11y.sock", "unlocked"}) {
            fs::remove(state_.path() / name);
        }
        startGreeter({"--wide-content", std::to_string(c.children - c.nullChildren - 2), "--null-content",
                      std::to_string(c.nullChildren)});
        auto logon = makeLogon();
        logon->start(R"({"key":"right"})");
        ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20))) << c.children;
        EXPECT_EQ(logon->outcome(), c.outcome) << c.children;
        EXPECT_EQ(events(), c.outcome == AutoLogon::kUnlocked ? "text right\naction activate\n" : "") << c.children;
        logon.reset();
        tree_.reset();
    }
}

// A password the field could only take cut short is never typed.
TEST_F(GreeterLogonTest, APasswordWithANulCharacterIsNeverTyped) {
    startGreeter();
    auto logon = makeLogon();
    logon->start(R"({"key":"right\u0000tail"})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon->outcome(), AutoLogon::kFailed);
    EXPECT_EQ(events(), "");
}

TEST_F(GreeterLogonTest, BadRequestSubmitsAnEmptyPasswordAndARestartBeginsAnew) {
    startGreeter();
    auto logon = makeLogon();
    logon->start("not json");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon->outcome(), AutoLogon::kPasswordError);
    EXPECT_EQ(events(), "text \naction activate\n");
    // A key written as a number is typed as its digits.
    logon->start(R"({"key":42})");
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon->outcome(), AutoLogon::kPasswordError);
    EXPECT_EQ(events(), "text \naction activate\ntext 42\naction activate\n");
    logon->start(R"({"key":"right"})");
    EXPECT_EQ(logon->outcome(), AutoLogon::kPending);
    ASSERT_TRUE(orvo_test::waitFor([&] { return finished(*logon); }, std::chrono::seconds(20)));
    EXPECT_EQ(logon->outcome(), AutoLogon::kUnlocked);
}

TEST(VirtualInputDeviceTest, ClicksAreBoundedAndHeld) {
    std::vector<std::array<int32_t, 3>> events;
    RecordingDevice device(&events);
    EXPECT_FALSE(device.clickAt(0.5, 0.5)) << "not created";
    ASSERT_TRUE(device.create());
    events.clear();
    const double above = std::nextafter(1.0, 2.0);
    const double below = std::nextafter(0.0, -1.0);
    const struct {
        double x;
        double y;
    } outside[] = {{1.5, 0.5}, {0.5, -0.1}, {above, 0.5}, {0.5, above}, {below, 0.5}, {0.5, below}, {NAN, 0.5}};
    for (const auto& point : outside) EXPECT_FALSE(device.clickAt(point.x, point.y)) << point.x << "," << point.y;
    EXPECT_TRUE(events.empty());
    // Both ends of each axis are on the screen.
    const struct {
        double x;
        double y;
        int32_t absX;
        int32_t absY;
    } corners[] = {{1.0, 0.0, 32767, 0}, {0.0, 1.0, 0, 32767}};
    for (const auto& corner : corners) {
        events.clear();
        ASSERT_TRUE(device.clickAt(corner.x, corner.y)) << corner.x << "," << corner.y;
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], (std::array<int32_t, 3>{EV_ABS, ABS_X, corner.absX}));
        EXPECT_EQ(events[1], (std::array<int32_t, 3>{EV_ABS, ABS_Y, corner.absY}));
    }
    events.clear();
    ASSERT_TRUE(device.clickAt(0.5, 1.0));
    const std::vector<std::array<int32_t, 3>> click = {
        {EV_ABS, ABS_X, 16383},  {EV_ABS, ABS_Y, 32767}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, BTN_LEFT, 1},
        {EV_SYN, SYN_REPORT, 0}, {EV_KEY, BTN_LEFT, 0},  {EV_SYN, SYN_REPORT, 0}};
    EXPECT_EQ(events, click);

    // A press that did not go out in full is released all the same.
    struct Failure {
        const char* name;
        int failingWrite;
        std::vector<std::array<int32_t, 3>> events;
    } failures[] = {
        {"click press", 3,
         {{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, BTN_LEFT, 0}, {EV_SYN, SYN_REPORT, 0}}},
        {"Enter report", 1, {{EV_KEY, KEY_ENTER, 1}, {EV_KEY, KEY_ENTER, 0}, {EV_SYN, SYN_REPORT, 0}}},
    };
    for (const Failure& f : failures) {
        ASSERT_TRUE(device.create());
        events.clear();
        device.failingWrite = f.failingWrite;
        EXPECT_FALSE(f.events[0][0] == EV_ABS ? device.clickAt(0, 0) : device.pressEnter()) << f.name;
        EXPECT_EQ(events, f.events) << f.name;
    }
}

TEST(VirtualInputDeviceTest, RealUinputDevice) {
    if (geteuid() != 0) GTEST_SKIP() << "uinput needs root";
    if (!fs::exists("/dev/uinput")) GTEST_SKIP() << "/dev/uinput is absent on this machine";
    auto device = makeUinputDevice();
    ASSERT_TRUE(device->create());
    EXPECT_TRUE(device->pressEnter());
    device->destroy();
    EXPECT_FALSE(device->pressEnter());
}

TEST(VirtualInputDeviceTest, WithoutUinputNothingIsCreatedOrWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "the identity check passes only as root";
    if (fs::exists("/dev/uinput")) GTEST_SKIP() << "this machine has uinput";
    orvo_test::StderrCapture log;
    auto device = makeUinputDevice();
    EXPECT_FALSE(device->create());
    EXPECT_FALSE(device->writeEvent(EV_KEY, KEY_ENTER, 1));
    EXPECT_FALSE(device->pressEnter());
    EXPECT_FALSE(device->clickAt(0.5, 0.5));
    const std::string asRoot = log.text();
    EXPECT_NE(asRoot.find("auto_logon_uinput result=failed stage=open code=2"), std::string::npos) << asRoot;
    EXPECT_EQ(asRoot.find("invalid_identity"), std::string::npos) << asRoot;
    EXPECT_EQ(asRoot.find("stage=write"), std::string::npos) << "nothing is written to a device never made";

    // Another identity is refused before the device is even opened.
    ASSERT_EQ(::seteuid(65534), 0);
    const bool createdAsNobody = device->create();
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_FALSE(createdAsNobody);
    device.reset();
    const std::string asNobody = log.finish().substr(asRoot.size());
    EXPECT_NE(asNobody.find("auto_logon_uinput result=failed stage=open reason=invalid_identity"), std::string::npos)
        << asNobody;
    EXPECT_EQ(asNobody.find("code="), std::string::npos) << asNobody;
}

// Descriptor 0 is a device like any other: a stand-in /dev/uinput (a plain
// file, which refuses every uinput request) opened as 0 fails at its set-up
// and is closed, not taken for a failed open.
TEST(VirtualInputDeviceTest, ADeviceOpenedAsDescriptorZeroIsSetUpAndClosedOnFailure) {
    if (geteuid() != 0) GTEST_SKIP() << "a stand-in /dev/uinput needs a mount namespace (root)";
    const auto standIn = [] {
        return ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) == 0 && std::ofstream("/dev/uinput").good();
    };
    const auto createOnDescriptorZero = [] {
        const int savedInput = ::dup(0);
        ::close(0);
        auto device = makeUinputDevice();
        const bool created = device->create();
        const bool zeroHeld = ::fcntl(0, F_GETFD) != -1;
        device.reset();
        if (savedInput >= 0) ::dup2(savedInput, 0);
        return std::string(created ? "created" : "not created") + (zeroHeld ? ", 0 held" : ", 0 closed");
    };
    orvo_test::StderrCapture log;
    EXPECT_EQ(orvo_test::queryInPrivateMounts(standIn, createOnDescriptorZero), "not created, 0 closed");
    const std::string text = log.finish();
    EXPECT_NE(text.find("auto_logon_uinput result=failed stage=configure"), std::string::npos) << text;
    EXPECT_EQ(text.find("stage=open"), std::string::npos) << text;
}

// Keeps the real hold time and records when each event was written.
class TimedDevice final : public VirtualInputDevice {
public:
    bool create() override { return true; }
    void destroy() override {}
    bool writeEvent(uint16_t type, uint16_t, int32_t value) override {
        if (type == EV_KEY) keys.push_back({value, std::chrono::steady_clock::now()});
        return true;
    }
    std::vector<std::pair<int32_t, std::chrono::steady_clock::time_point>> keys;
};

TEST(VirtualInputDeviceTest, PressesAreHeldLongEnoughForTheGreeterToSeeThem) {
    TimedDevice device;
    ASSERT_TRUE(device.pressEnter());
    ASSERT_TRUE(device.clickAt(0.25, 0.75));
    ASSERT_EQ(device.keys.size(), 4u);
    for (std::size_t press : {0u, 2u}) {
        EXPECT_EQ(device.keys[press].first, 1);
        EXPECT_EQ(device.keys[press + 1].first, 0);
        EXPECT_GE(device.keys[press + 1].second - device.keys[press].second, std::chrono::milliseconds(80)) << press;
    }
}

TEST(PasswordErrorTextTest, OnlyTheGreetersPhrases) {
    EXPECT_TRUE(isPasswordErrorText("Sorry, that didn\u2019t work. Please try again."));
    EXPECT_TRUE(isPasswordErrorText("\u5bc6\u7801\u9a8c\u8bc1\u5931\u8d25"));
    EXPECT_FALSE(isPasswordErrorText("Sorry, that didn't work")) << "an ASCII apostrophe";
    EXPECT_FALSE(isPasswordErrorText(""));
}

class NoController final : public host::business::testing::ControlledConnectionStub {
public:
    foundation::IConnectionContext* currentConnection() override { return nullptr; }
    uint32_t currentHandle() const override { return handle; }
    bool isCurrentHandle(uint32_t) const override { return false; }
    int32_t joinType() const override { return 0; }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return -1; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return -1; }
    uint32_t handle = 0;
};

TEST(SessionAuthModuleTest, StartsOnlyForAControllerInTheGreeter) {
    std::optional<foundation::LinuxDesktopContext> desktop;
    std::error_code readError;
    int starts = 0;
    SessionAuthModule module(
        nullptr,
        [&](std::function<bool()> isLocked, SessionAuthModule::ReportError report) {
            AutoLogon::Environment environment;
            environment.readDesktopContext = [&](std::error_code&) {
                ++starts;
                return std::optional<foundation::LinuxDesktopContext>();
            };
            return std::make_unique<AutoLogon>(std::move(isLocked), std::move(report), environment);
        },
        [&](std::error_code& error) {
            error = readError;
            return desktop;
        });
    EXPECT_EQ(module.autoLogonState(), 3);
    EXPECT_FALSE(module.startAutoLogon(R"({"key":"x"})")) << "before initialize";

    NoController connection;
    foundation::BusinessContext context;
    context.connection = &connection;
    module.initialize(context);
    desktop = foundation::LinuxDesktopContext{};  // the greeter
    EXPECT_FALSE(module.startAutoLogon(R"({"key":"x"})")) << "no controller";
    connection.handle = 3;
    desktop.reset();
    readError = std::error_code(EIO, std::generic_category());
    EXPECT_FALSE(module.startAutoLogon(R"({"key":"x"})")) << "no desktop context";
    readError.clear();
    desktop = foundation::LinuxDesktopContext{};
    desktop->isUserSession = true;
    EXPECT_FALSE(module.startAutoLogon(R"({"key":"x"})")) << "a signed-in desktop";
    desktop->isUserSession = false;
    EXPECT_TRUE(module.startAutoLogon(R"({"key":"x"})"));
    EXPECT_TRUE(orvo_test::waitFor([&] { return module.autoLogonState() == 3; }))
        << "the log-on's own check finds no greeter";
    EXPECT_EQ(starts, 1);
    module.deinitialize();
    EXPECT_EQ(module.autoLogonState(), 3);
    EXPECT_FALSE(module.startAutoLogon(R"({"key":"x"})"));
}

// The module reports the log-on's own outcome, each of them as it stands,
// and "failed" while it has none to ask.
class FixedSessionState final : public foundation::ISystemSessionState {
public:
    bool isLocked() override { return locked; }
    std::string sessionUserName() override { return {}; }
    bool hasLockState() override { return true; }
    utils::Signal<bool>& lockStateChanged() override { return changed; }
    bool locked = true;
    utils::Signal<bool> changed;
};

class SessionStateOnly final : public foundation::ISystemServices {
public:
    foundation::ISessionEventsProvider& sessionEventsProvider() override { std::abort(); }
    foundation::ISystemSessionState& sessionState() override { return state; }
    foundation::IServiceMonitor& serviceMonitor() override { std::abort(); }
    FixedSessionState state;
};

// The log-on asks the server's session state whether the desktop is locked;
// without the system services it is taken as locked, as in the greeter.
TEST(SessionAuthModuleTest, TheLogonAsksTheSessionStateWhetherItIsLocked) {
    std::function<bool()> query;
    SessionAuthModule module(
        nullptr,
        [&](std::function<bool()> isLocked, SessionAuthModule::ReportError) {
            query = std::move(isLocked);
            return std::make_unique<AutoLogon>(nullptr, nullptr, AutoLogon::Environment{});
        },
        [](std::error_code&) { return std::optional<foundation::LinuxDesktopContext>(); });
    foundation::BusinessContext context;
    module.initialize(context);
    ASSERT_TRUE(query);
    EXPECT_TRUE(query()) << "no system services";
    SessionStateOnly system;
    context.system = &system;
    module.initialize(context);
    EXPECT_TRUE(query());
    system.state.locked = false;
    EXPECT_FALSE(query());
    module.deinitialize();
}

TEST_F(GreeterLogonTest, TheModuleReportsEachOutcomeOfItsLogon) {
    startGreeter();
    SessionAuthModule module(
        nullptr, [this](std::function<bool()>, SessionAuthModule::ReportError) { return makeLogon(); },
        [this](std::error_code&) { return std::optional(greeterContext()); });
    EXPECT_EQ(module.autoLogonState(), AutoLogon::kFailed) << "before initialize";
    NoController connection;
    connection.handle = 3;
    foundation::BusinessContext context;
    context.connection = &connection;
    module.initialize(context);
    EXPECT_EQ(module.autoLogonState(), AutoLogon::kPending) << "not started";
    const struct {
        const char* request;
        int outcome;
    } rows[] = {{R"({"key":"wrong"})", AutoLogon::kPasswordError}, {R"({"key":"right"})", AutoLogon::kUnlocked}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        ASSERT_TRUE(module.startAutoLogon(row.request));
        EXPECT_TRUE(orvo_test::waitFor([&] { return module.autoLogonState() != AutoLogon::kPending; },
                                       std::chrono::seconds(20)));
        EXPECT_EQ(module.autoLogonState(), row.outcome);
    }
    module.deinitialize();
    EXPECT_EQ(module.autoLogonState(), AutoLogon::kFailed);
}

}  // namespace
}  // namespace host::business::session_auth
