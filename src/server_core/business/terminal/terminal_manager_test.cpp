// The terminal manager driven as a controller would drive it: TERM frames
// in, output frames out, over the real termlink and tmux, with a test user
// as the desktop user.

#include "server_core/business/terminal/terminal_manager.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/x11_window.h"
#include "server_core/business/terminal/terminal_mux_commands.h"
#include "server_core/foundation/connection/manual_clock_loop.h"
#include "server_core/business/terminal/terminal_test_fakes.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "shared/terminal/visible_attach_message.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"

// Last: Xlib's macros (Status, None, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;
using shared::terminal::Frame;
using shared::terminal::FrameType;
using testing::RecordingConnection;
using testing::ScriptedUnlockService;
using testing::TestRuntime;

constexpr uint32_t kController = 7;
constexpr const char* kPassword = "Term-h0st-pw";

std::string frameBytes(FrameType type, uint32_t sessionId, const std::string& payload = {}) {
    Frame frame;
    frame.type = static_cast<uint8_t>(type);
    frame.session_id = sessionId;
    frame.payload = payload;
    std::string bytes;
    EXPECT_TRUE(shared::terminal::encodeFrame(frame, bytes));
    return bytes;
}

nlohmann::json payloadOf(const Frame& frame) { return nlohmann::json::parse(frame.payload); }

std::string lastBytes(const std::string& text) { return text.substr(text.size() > 400 ? text.size() - 400 : 0); }

// Runs `argv` as the local user `uid` (with that user's primary group only).
orvo_test::ProcessResult runAs(uid_t uid, std::vector<std::string> argv) {
    const passwd* account = ::getpwuid(uid);
    std::vector<std::string> command{"setpriv", "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(account ? account->pw_gid : uid), "--clear-groups",
                                     "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return orvo_test::runProcess(command);
}

// What could be read: a /proc file of a process that ends meanwhile fails
// its read (ESRCH), which an istreambuf_iterator would throw.
std::string readWhole(const fs::path& path) { return orvo_test::readFile(path); }

// NUL-separated strings of a /proc file.
std::vector<std::string> procStrings(const fs::path& path) {
    std::vector<std::string> strings;
    const std::string text = readWhole(path);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\0', start);
        strings.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return strings;
}

// This process's children running `name` (as /proc shows their command).
std::vector<pid_t> childrenNamed(const std::string& name) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string text = readWhole(entry.path() / "stat");
        const size_t open = text.find(" (");
        const size_t close = text.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (text.substr(open + 2, close - open - 2) == name && rest >> state >> parent && parent == ::getpid()) {
            children.push_back(static_cast<pid_t>(std::stol(text.substr(0, open))));
        }
    }
    return children;
}

// Report calls of the test, recorded from any thread.
class ReportRecorder {
public:
    ReportRecorder() {
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        });
    }
    ~ReportRecorder() { shared::reporting::testing::clearReportCallHook(); }

    // name -> integer or text value of each field, for every call of `event`.
    std::vector<std::map<std::string, std::string>> events(const std::string& event) const {
        std::lock_guard lock(mutex_);
        std::vector<std::map<std::string, std::string>> found;
        for (const auto& call : calls_) {
            if (call.name != event) continue;
            std::map<std::string, std::string> fields;
            for (const auto& field : call.fields.entries()) {
                if (const auto* number = std::get_if<std::int32_t>(&field.value)) {
                    fields[field.name] = std::to_string(*number);
                } else if (const auto* text = std::get_if<std::string>(&field.value)) {
                    fields[field.name] = *text;
                }
            }
            found.push_back(std::move(fields));
        }
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<shared::reporting::testing::ReportCall> calls_;
};

// The windows on the desktop that carry a visible terminal's token.
std::vector<Window> visibleTerminalWindows(Display* display) {
    std::vector<Window> found;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), clients, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success || data == nullptr) {
        return found;
    }
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        if (!platform::readWindowTextProperty(display, windows[i], "_ORVO_TERMINAL_WINDOW_ID").empty()) {
            found.push_back(windows[i]);
        }
    }
    XFree(data);
    return found;
}

class TerminalManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "runs terminals as another user";
        // A user of this test's own: tests run in parallel processes, and every
        // process numbers its tmux sessions from 1 in the user's tmux folder.
        const auto uid = orvo_test::ensureTestUser("orvoth");
        ASSERT_TRUE(uid);
        uid_ = *uid;
        const std::string user = orvo_test::testUserName("orvoth");
        ASSERT_EQ(orvo_test::runProcess({"chpasswd"}, {.standardInput = user + ":" + kPassword + "\n"})
                      .exitCode,
                  0);
        orvo_test::ensureUserRuntimeDirectory(uid_);
        ASSERT_EQ(::chown(home_.path().c_str(), uid_, uid_), 0);
        ::chmod(home_.path().c_str(), 0755);
        // The desktop that visible terminals open their windows on, with the
        // user's session bus (gnome-terminal registers there).
        display_ = std::make_unique<orvo_test::XvfbDisplay>();
        ASSERT_TRUE(display_->ok()) << display_->error();
        ASSERT_TRUE(display_->startWindowManager());
        orvo_test::DbusDaemonOptions busOptions;
        busOptions.user = uid_;
        bus_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, busOptions);
        ASSERT_TRUE(bus_->ok()) << bus_->error();

        context_.runtime = &runtime_;
        context_.connection = &connection_;
        context_.system = &system_;
        TerminalManager::Options& options = options_;
        // A tmux of this test's own: a manager that shuts down ends the
        // stale tmux servers of its program, which must not be another test's.
        mux_ = muxDirectory_ / "tmux";
        fs::copy_file("/usr/bin/tmux", mux_);
        ::chmod(muxDirectory_.path().c_str(), 0755);
        ::chmod(mux_.c_str(), 0755);
        options.settings.muxExecutable = mux_;
        options.settings.visibleWindowTimeout = std::chrono::seconds(20);  // gnome-terminal on a loaded machine
        options.settings.terminfoDirectory = "/usr/share/terminfo";
        options.settings.bridgeProgram = fs::path(ORVO_BINARY_DIR) / "bin" / "termlink";
        options.desktopUser = [this]() -> std::optional<DesktopUserTarget> {
            if (!loggedIn_.load()) return std::nullopt;
            std::error_code error;
            auto user = platform::makeUserProcessContext(uid_, error);
            if (!user) return std::nullopt;
            std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
            user->environment.push_back("HOME=" + home_.path().string());
            user->environment.push_back("SHELL=/bin/bash");
            user->environment.push_back("DISPLAY=" + display_->name());
            user->environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus_->address());
            user->environment.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(uid_));
            user->environment.push_back("LANG=C.UTF-8");
            // No logind here: every process counts as one of the session.
            DesktopUserTarget target{uid_, desktopSession(), 42, locked_.load(), std::move(*user),
                                     [](int, uint32_t) { return std::error_code(); }};
            return target;
        };
        manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    }
    void TearDown() override { manager_.reset(); }

    // For as long as it lives, a new manager runs on `clock`, a loop the test
    // moves by hand; the manager goes before the clock it posts to.
    class ManualClockScope {
    public:
        ManualClockScope(TerminalManagerTest& test, host::testing::ManualClockLoop& clock) : test_(test) {
            test_.runtime_.setMainLoop(&clock);
            test_.manager_ = std::make_unique<TerminalManager>(test_.context_, test_.unlock_, test_.options_);
        }
        ~ManualClockScope() {
            test_.manager_.reset();
            test_.runtime_.setMainLoop(nullptr);
        }
        ManualClockScope(const ManualClockScope&) = delete;
        ManualClockScope& operator=(const ManualClockScope&) = delete;

    private:
        TerminalManagerTest& test_;
    };

    void send(FrameType type, uint32_t sessionId, const std::string& payload = {}, uint32_t handle = kController) {
        const std::string bytes = frameBytes(type, sessionId, payload);
        manager_->handleTerminalChannelData(handle, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    void input(uint32_t sessionId, const std::string& text) { send(FrameType::stdin_data, sessionId, text); }

    // The first answer of that type to arrive after `already` answers.
    std::optional<Frame> waitFor(FrameType type, size_t already, uint32_t handle = kController) {
        runtime_.runUntil([&] { return connection_.frames(handle, type).size() > already; });
        const auto frames = connection_.frames(handle, type);
        if (frames.size() <= already) return std::nullopt;
        return frames[already];
    }
    bool waitForOutput(uint32_t sessionId, const std::string& text) {
        return runtime_.runUntil(
            [&] { return connection_.output(kController, sessionId).find(text) != std::string::npos; });
    }
    // Whether `stty size` in the terminal prints `size` ("rows cols") past
    // `from` in its output. The visible window may size the terminal in
    // between; the controller's size comes back with its next input, so the
    // question is asked again a few times.
    bool shellSees(uint32_t sessionId, const std::string& size, size_t from = 0) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            input(sessionId, "stty size\r");
            if (runtime_.runUntil(
                    [&] { return connection_.output(kController, sessionId).find(size, from) != std::string::npos; },
                    std::chrono::seconds(3)))
                return true;
        }
        return false;
    }
    // Opens a new terminal and returns its id (0 on failure).
    uint32_t openTerminal(const std::string& option = "verify") {
        const size_t before = connection_.frames(kController, FrameType::open_resp).size();
        send(FrameType::open, 0, nlohmann::json{{"option", option}, {"cols", 100}, {"rows", 30}}.dump());
        const auto answer = waitFor(FrameType::open_resp, before);
        if (!answer) return 0;
        EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 0}, {"message", "ok"}})) << answer->payload;
        return payloadOf(*answer)["code"] == 0 ? answer->session_id : 0;
    }

    // The logind session of the desktop user; a test may change it.
    std::string desktopSession() const {
        std::lock_guard lock(desktopSessionMutex_);
        return desktopSession_;
    }
    void setDesktopSession(std::string session) {
        std::lock_guard lock(desktopSessionMutex_);
        desktopSession_ = std::move(session);
    }
    // Everything the desktop user's tmux needs to be driven from the test.
    platform::UserProcessContext desktopUserContext() const {
        std::error_code error;
        auto user = platform::makeUserProcessContext(uid_, error);
        EXPECT_TRUE(user) << error.message();
        if (!user) return {};
        std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
        user->environment.push_back("HOME=" + home_.path().string());
        return *user;
    }
    TerminalProcessResult tmux(const MuxTarget& target, const std::vector<std::string>& command) const {
        return runMuxCommand(target, command, desktopUserContext(), "/usr/share/terminfo",
                             std::chrono::steady_clock::now() + std::chrono::seconds(5), {});
    }
    MuxTarget muxTargetOf(const std::string& sessionName) {
        const auto found = manager_->executeMuxControlRequest(
            {shared::terminal::mux_control::MuxCommand::Attach, sessionName, {}, {}});
        EXPECT_EQ(found.code, 0u) << found.message;
        return {found.muxExecutable, found.muxConfig, found.muxSession};
    }

    // A tmux in front of the test's own that, once a window was renamed to
    // "play", holds the read-back of the new name: it touches "verifying" in
    // the home folder and waits there for "release".
    fs::path writeGatedMux() {
        const fs::path gated = muxDirectory_ / "gated-tmux";
        std::ofstream script(gated);
        script << "#!/bin/sh\n"
               << "tmux=" << mux_.string() << "\n"
               << "gate=" << home_.path().string() << "\n"
               << "case \" $* \" in\n"
               << "*' rename-window '*' -- play ') \"$tmux\" \"$@\" || exit $?; touch \"$gate/renamed\" ;;\n"
               << "*' display-message '*' #W ')\n"
               << "    [ -e \"$gate/renamed\" ] || exec \"$tmux\" \"$@\"\n"
               << "    out=$(\"$tmux\" \"$@\") || exit $?\n"
               << "    touch \"$gate/verifying\"\n"
               << "    while [ ! -e \"$gate/release\" ]; do sleep 0.02; done\n"
               << "    printf '%s\\n' \"$out\" ;;\n"
               << "*) exec \"$tmux\" \"$@\" ;;\n"
               << "esac\n";
        script.close();
        ::chmod(gated.c_str(), 0755);
        return gated;
    }

    uid_t uid_ = 0;
    mutable std::mutex desktopSessionMutex_;
    std::string desktopSession_ = "c1";
    orvo_test::TempDir home_{"orvo-termhost-home-"};
    orvo_test::TempDir muxDirectory_{"orvo-termhost-mux-"};
    std::unique_ptr<orvo_test::XvfbDisplay> display_;
    std::unique_ptr<orvo_test::DbusDaemon> bus_;
    fs::path mux_;
    std::atomic<bool> locked_{false};
    std::atomic<bool> loggedIn_{true};
    TestRuntime runtime_;
    testing::SessionEventsOnlyServices system_{*runtime_.mainLoop()};
    RecordingConnection connection_{kController};
    ScriptedUnlockService unlock_;
    foundation::BusinessContext context_;
    TerminalManager::Options options_;
    std::unique_ptr<TerminalManager> manager_;
};

TEST_F(TerminalManagerTest, RunsAShellAsTheDesktopUserAndFollowsTheController) {
    const uint32_t id = openTerminal();
    ASSERT_GE(id, 0x80000000u);
    // Until tmux has switched to the alternate screen its terminal is cooked.
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);

    input(id, "echo hi-$((40+2)) uid=$(id -u)\r");
    EXPECT_TRUE(waitForOutput(id, "hi-42 uid=" + std::to_string(uid_))) << connection_.output(kController, id);

    // The visible window reports its own size when it has something to
    // say; the controller's size comes back with the controller's next input.
    send(FrameType::resize, id, R"({"cols":91,"rows":27})");
    EXPECT_TRUE(shellSees(id, "27 91")) << connection_.output(kController, id);

    // A resize or signal whose payload is no JSON object is refused with its own code.
    for (const auto& [type, code, message] : {std::tuple{FrameType::resize, 1002, "invalid RESIZE payload"},
                                              std::tuple{FrameType::signal, 1003, "invalid SIGNAL payload"}}) {
        const size_t errors = connection_.frames(kController, FrameType::error).size();
        send(type, id, "{not json");
        const auto refused = waitFor(FrameType::error, errors);
        ASSERT_TRUE(refused) << message;
        EXPECT_EQ(refused->session_id, id);
        EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", code}, {"message", message}}));
    }

    // The job reports from inside the foreground process group, so the
    // interrupt cannot reach the shell before the job owns the terminal.
    input(id, "sh -c 'echo started-$((2+2)); exec sleep 60'; echo done-$((6+1))\r");
    ASSERT_TRUE(waitForOutput(id, "started-4"));
    const size_t before = connection_.output(kController, id).size();
    send(FrameType::signal, id, R"({"sig":"SIGINT"})");
    // Readline takes the terminal back (bracketed paste on) once sleep is gone.
    ASSERT_TRUE(runtime_.runUntil([&] {
        return connection_.output(kController, id).find("\x1b[?2004h", before) != std::string::npos;
    }));
    input(id, "echo after-$((1+1))\r");
    EXPECT_TRUE(waitForOutput(id, "after-2"));
    EXPECT_EQ(connection_.output(kController, id).find("done-7"), std::string::npos);

    // Only an interrupt is passed on: another signal in the middle of a
    // line leaves the line as it was typed.
    input(id, "echo r=$((5");
    send(FrameType::signal, id, R"({"sig":"SIGTERM"})");
    send(FrameType::signal, id, R"({"sig":"SIG"})");
    input(id, "*7))\r");
    EXPECT_TRUE(waitForOutput(id, "r=35")) << connection_.output(kController, id);

    // Detach and open again: the same tmux session, with its shell state.
    input(id, "export MARK=kept-$((3*3))\r");
    ASSERT_TRUE(waitForOutput(id, "export MARK"));
    send(FrameType::detach, id);
    const size_t answers = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, id, R"({"option":"verify"})");
    const auto resumed = waitFor(FrameType::open_resp, answers);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->session_id, id);
    EXPECT_EQ(payloadOf(*resumed)["code"], 0) << resumed->payload;
    input(id, "echo mark=$MARK\r");
    EXPECT_TRUE(waitForOutput(id, "mark=kept-9")) << connection_.output(kController, id);

    input(id, "exit\r");
    const auto exit = waitFor(FrameType::exit, 0);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->session_id, id);
    EXPECT_EQ(payloadOf(*exit), (nlohmann::json{{"exit_code", 0}})) << exit->payload;
}

TEST_F(TerminalManagerTest, ALockedDesktopOpensOnlyForTheConnectionThatProvedThePassword) {
    locked_ = true;
    send(FrameType::open, 0, R"({"option":"none"})");
    auto refused = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 401}, {"message", "device_locked"}}))
        << "the controller's word alone does not skip the lock";

    send(FrameType::unlock_req, 5, nlohmann::json{{"password", "wrong"}}.dump());
    auto answer = waitFor(FrameType::unlock_resp, 0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->session_id, 5u);
    EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 1}, {"message", "password_error"}}));

    send(FrameType::unlock_req, 5, nlohmann::json{{"password", kPassword}}.dump());
    answer = waitFor(FrameType::unlock_resp, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 0}, {"message", "verified"}}));
    manager_->onControllerConnectionClosed(kController + 1);  // another connection's end takes nothing
    EXPECT_NE(openTerminal("verify"), 0u) << "the verified connection opens with the lock in place";
    Display* display = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(visibleTerminalWindows(display).empty()) << "a locked desktop shows no terminal window";
    XCloseDisplay(display);

    // Another controller connection does not inherit the grant, not even
    // one that comes back under the same handle.
    manager_->onControllerConnectionClosed(kController);
    const size_t opensBefore = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, 0, R"({"option":"none"})");
    refused = waitFor(FrameType::open_resp, opensBefore);
    ASSERT_TRUE(refused);
    EXPECT_EQ(payloadOf(*refused)["code"], 401) << "the grant ended with its connection";
    connection_.current.handleValue = kController + 1;
    send(FrameType::open, 0, R"({"option":"none"})", kController + 1);
    refused = waitFor(FrameType::open_resp, 0, kController + 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(payloadOf(*refused)["code"], 401);

    locked_ = false;
    send(FrameType::unlock_req, 0, R"({"password":"x"})", kController + 1);
    answer = waitFor(FrameType::unlock_resp, 0, kController + 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payloadOf(*answer)["message"], "already_unlocked");
}

// The password proves access to the desktop it was checked on: another
// desktop session that becomes active, locked, is not opened by it.
TEST_F(TerminalManagerTest, ThePasswordGrantHoldsOnlyForTheDesktopItWasCheckedOn) {
    locked_ = true;
    send(FrameType::unlock_req, 5, nlohmann::json{{"password", kPassword}}.dump());
    const auto answer = waitFor(FrameType::unlock_resp, 0);
    ASSERT_TRUE(answer);
    ASSERT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 0}, {"message", "verified"}}));

    setDesktopSession("c2");
    send(FrameType::open, 0, R"({"option":"verify"})");
    const auto refused = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 401}, {"message", "device_locked"}}));

    setDesktopSession("c1");
    EXPECT_NE(openTerminal(), 0u) << "on its own desktop the grant still holds";
}

// Each kind of answer is logged under its own event word.
TEST_F(TerminalManagerTest, AnswersAreLoggedByTheirKind) {
    orvo_test::StderrCapture capture;
    send(FrameType::open, 0xFFFFFFFFu, R"({"option":"verify"})");
    send(FrameType::signal, 9, R"({"sig":"SIGINT"})");
    send(FrameType::unlock_req, 5, R"({"password":"x"})");
    ASSERT_TRUE(waitFor(FrameType::unlock_resp, 0));
    const std::string log = capture.finish();
    for (const char* line : {"terminal_open_response result=sent response_code=400",
                             "terminal_error_response result=sent response_code=1001",
                             "terminal_unlock_response result=sent session_id=5 response_code=0"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << lastBytes(log);
    }
}

TEST_F(TerminalManagerTest, TheGreeterUnlockIsPolledUntilItsOutcome) {
    locked_ = true;
    loggedIn_ = false;  // no desktop user to check the password against
    unlock_.starts = false;
    send(FrameType::unlock_req, 1, R"({"password":"pw"})");
    auto answer = waitFor(FrameType::unlock_resp, 0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 2}, {"message", "unlock_not_available"}}));
    ASSERT_EQ(unlock_.credentials.size(), 1u);
    EXPECT_EQ(unlock_.credentials[0], R"({"key":"pw"})");

    struct Case {
        int state;
        int code;
        const char* message;
    };
    const Case cases[] = {{1, 0, "ok"}, {2, 1, "password_error"}, {3, 2, "unlock_not_available"}};
    size_t seen = 1;
    for (const Case& c : cases) {
        unlock_.starts = true;
        unlock_.state = 0;
        send(FrameType::unlock_req, 1, R"({"password":"pw"})");
        runtime_.runUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(connection_.frames(kController, FrameType::unlock_resp).size(), seen) << "no answer while running";
        unlock_.state = c.state;
        answer = waitFor(FrameType::unlock_resp, seen++);
        ASSERT_TRUE(answer) << c.state;
        EXPECT_EQ(answer->session_id, 1u) << c.state;
        EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", c.code}, {"message", c.message}})) << c.state;
    }
    send(FrameType::unlock_req, 1, "not json");
    answer = waitFor(FrameType::unlock_resp, seen);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payloadOf(*answer)["message"], "invalid_payload");
}

// An unlock whose outcome never comes: the greeter is asked at once and then
// once a poll interval; the 50th question without an outcome answers
// "timeout" and ends the polling.
TEST_F(TerminalManagerTest, AnUnlockWithoutOutcomeTimesOutAtTheFiftiethPoll) {
    manager_.reset();
    host::testing::ManualClockLoop clock(*runtime_.mainLoop());
    const ManualClockScope onClock(*this, clock);
    locked_ = true;
    loggedIn_ = false;
    unlock_.starts = true;
    const auto answers = [&] { return connection_.frames(kController, FrameType::unlock_resp).size(); };
    send(FrameType::unlock_req, 1, R"({"password":"pw"})");
    ASSERT_TRUE(runtime_.runUntil([&] { return unlock_.stateQueries == 1; }));
    for (int poll = 2; poll <= 50; ++poll) {
        ASSERT_EQ(answers(), 0u) << "answered after " << poll - 1 << " polls";
        clock.advance(options_.unlockPollInterval);
        ASSERT_TRUE(runtime_.runUntil([&] { return unlock_.stateQueries == poll; })) << "poll " << poll;
    }
    ASSERT_TRUE(runtime_.runUntil([&] { return answers() == 1; }));
    EXPECT_EQ(payloadOf(connection_.frames(kController, FrameType::unlock_resp)[0]),
              (nlohmann::json{{"code", 2}, {"message", "timeout"}}));
    clock.advance(options_.unlockPollInterval);
    EXPECT_TRUE(clock.waitingDelays().empty()) << "the polling ended";
    EXPECT_EQ(unlock_.stateQueries, 50);
}

// On a locked desktop the desktop user's password is checked first; only a
// check that passed for the desktop that is still there grants the
// connection access, and a password the check cannot judge goes to the
// greeter.
TEST_F(TerminalManagerTest, TheDesktopPasswordCheckDecidesTheGrant) {
    struct Case {
        const char* what;
        std::string password;
        bool verifies;
        const char* verifyError;
        bool desktopChangesDuringCheck;
        int code;
        const char* message;
        int checks;
        size_t greeterRequests;
        bool granted;
    };
    const Case cases[] = {
        {"verified", kPassword, true, "", false, 0, "verified", 1, 0, true},
        {"wrong password", "wrong", false, "password_error", false, 1, "password_error", 1, 0, false},
        {"a NUL byte is never checked", std::string("pw\0x", 4), true, "", false, 1, "password_error", 0, 0, false},
        {"another desktop by the end of the check", kPassword, true, "", true, 2, "unlock_not_available", 1, 1, false},
        {"no native check", kPassword, false, "native_unavailable", false, 2, "unlock_not_available", 1, 1, false},
    };
    locked_ = true;
    unlock_.starts = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int checks = 0;
        TerminalManager::Options options = options_;
        options.verifyCredential = [&](uint32_t uid, const std::string& password, std::string& error) {
            ++checks;
            EXPECT_EQ(uid, uid_);
            EXPECT_EQ(password, c.password);
            if (c.desktopChangesDuringCheck) setDesktopSession("c2");
            error = c.verifyError;
            return c.verifies;
        };
        manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
        unlock_.credentials.clear();
        const size_t answers = connection_.frames(kController, FrameType::unlock_resp).size();
        send(FrameType::unlock_req, 6, nlohmann::json{{"password", c.password}}.dump());
        const auto answer = waitFor(FrameType::unlock_resp, answers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->session_id, 6u);
        EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", c.code}, {"message", c.message}}));
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(unlock_.credentials.size(), c.greeterRequests);

        // Past the lock an open fails only for its shell, which is not allowed.
        const size_t opens = connection_.frames(kController, FrameType::open_resp).size();
        send(FrameType::open, 0, R"({"option":"verify","shell":"sh"})");
        const auto opened = waitFor(FrameType::open_resp, opens);
        ASSERT_TRUE(opened);
        EXPECT_EQ(payloadOf(*opened)["code"], c.granted ? 500 : 401) << opened->payload;
        setDesktopSession("c1");
    }
}

// The greeter's logon is polled; a desktop found unlocked ends it as done
// even while the greeter has no outcome yet.
TEST_F(TerminalManagerTest, AnUnlockEndsOnceTheDesktopIsUnlocked) {
    locked_ = true;
    unlock_.starts = true;
    unlock_.state = 0;
    TerminalManager::Options options = options_;
    options.verifyCredential = [](uint32_t, const std::string&, std::string& error) {
        error = "native_unavailable";
        return false;
    };
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    send(FrameType::unlock_req, 2, R"({"password":"pw"})");
    ASSERT_TRUE(runtime_.runUntil([&] { return unlock_.stateQueries >= 2; }));
    EXPECT_TRUE(connection_.frames(kController, FrameType::unlock_resp).empty()) << "no answer while still locked";
    locked_ = false;
    const auto answer = waitFor(FrameType::unlock_resp, 0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->session_id, 2u);
    EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 0}, {"message", "ok"}}));
}

TEST_F(TerminalManagerTest, AControllerThatMayNotControlIsRefusedEveryRequest) {
    connection_.current.controllable = false;
    send(FrameType::open, 0, R"({"option":"verify"})");
    send(FrameType::list_sessions_req, 0);
    send(FrameType::kill_session_req, 0, R"({"session_id":5})");
    send(FrameType::unlock_req, 0, R"({"password":"x"})");
    runtime_.runUntil([&] { return connection_.sent().size() >= 4; });
    const auto expectRefused = [&](FrameType type) {
        const auto frames = connection_.frames(kController, type);
        ASSERT_EQ(frames.size(), 1u) << shared::terminal::frameTypeName(static_cast<uint8_t>(type));
        EXPECT_EQ(payloadOf(frames[0]), (nlohmann::json{{"code", 403}, {"message", "control_not_allowed"}}));
    };
    expectRefused(FrameType::open_resp);
    expectRefused(FrameType::error);
    expectRefused(FrameType::kill_session_resp);
    expectRefused(FrameType::unlock_resp);
    EXPECT_TRUE(unlock_.credentials.empty());
}

// What the controller sends on the terminal channel that is no frame, no
// message or no terminal request is dropped; a flood of it is counted in the
// log, not written line by line, and the channel still serves requests.
TEST_F(TerminalManagerTest, AFloodOfUnreadableTrafficIsCountedInTheLog) {
    constexpr int kFlood = 10000;
    qz_pb::Message notTerminal;
    notTerminal.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP);
    const std::string unreadable[] = {"TERM", "\x07", notTerminal.SerializeAsString()};
    orvo_test::StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) {
        for (const std::string& bytes : unreadable) {
            manager_->handleTerminalChannelData(kController, bytes.size(),
                                                reinterpret_cast<const uint8_t*>(bytes.data()));
        }
    }
    const std::string log = capture.finish();
    for (const char* line :
         {"terminal frame decode result=failed", "terminal_pb_message result=discarded reason=decode_failed",
          "terminal_pb_message result=discarded reason=invalid_envelope"}) {
        std::size_t lines = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
        EXPECT_GE(lines, 1u) << line;
        EXPECT_LE(lines, kFlood / 100 + 1) << line;
    }
    send(FrameType::list_sessions_req, 0);
    const auto list = waitFor(FrameType::list_sessions_resp, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->payload, "[]");
}

TEST_F(TerminalManagerTest, ListsAndKillsTerminals) {
    const auto wallMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const int64_t beforeOpen = wallMs();
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    const int64_t opened = wallMs();
    // The clock counts milliseconds: the input comes in a later one.
    while (wallMs() <= opened) {
    }
    input(id, "echo active-$((1+1))\r");
    ASSERT_TRUE(waitForOutput(id, "active-2"));
    send(FrameType::list_sessions_req, 3);
    auto list = waitFor(FrameType::list_sessions_resp, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->session_id, 3u);
    const nlohmann::json sessions = payloadOf(*list);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["session_id"], id);
    EXPECT_EQ(sessions[0]["state"], "running");
    EXPECT_EQ(sessions[0]["shell"], "bash");
    EXPECT_EQ(sessions[0]["name"], "session1");
    EXPECT_GE(sessions[0]["created_at_ms"].get<int64_t>(), beforeOpen);
    EXPECT_LE(sessions[0]["created_at_ms"].get<int64_t>(), opened);
    EXPECT_GT(sessions[0]["last_active_ms"].get<int64_t>(), opened) << "the input and its output came later";

    struct Case {
        std::string payload;
        int code;
    };
    const Case bad[] = {{"[]", 400}, {R"({})", 400}, {R"({"session_id":0})", 400}, {R"({"session_id":4294967295})", 400},
                        {R"({"session_id":"5"})", 400}, {R"({"session_id":-1})", 400}, {R"({"session_id":12345})", 404}};
    size_t seen = 0;
    for (const Case& c : bad) {
        send(FrameType::kill_session_req, 0, c.payload);
        const auto answer = waitFor(FrameType::kill_session_resp, seen++);
        ASSERT_TRUE(answer) << c.payload;
        EXPECT_EQ(payloadOf(*answer)["code"], c.code) << c.payload;
    }
    send(FrameType::kill_session_req, 0, nlohmann::json{{"session_id", id}}.dump());
    const auto killed = waitFor(FrameType::kill_session_resp, seen++);
    ASSERT_TRUE(killed);
    EXPECT_EQ(payloadOf(*killed), (nlohmann::json{{"code", 0}, {"message", "session " + std::to_string(id) + " killed"}}));
    EXPECT_GE(connection_.notices(), 2) << "session-list changes are announced";

    send(FrameType::list_sessions_req, 0);
    list = waitFor(FrameType::list_sessions_resp, 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->payload, "[]");
    input(id, "echo gone\r");
    send(FrameType::signal, id, R"({"sig":"sigint"})");
    const auto error = waitFor(FrameType::error, 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(payloadOf(*error)["code"], 1001);
}

// A shell that exits by itself takes its terminal out of the list, and its
// name is free for the next terminal.
TEST_F(TerminalManagerTest, AShellThatExitsLeavesTheListAndFreesItsName) {
    const std::string named = R"({"option":"verify","name":"work"})";
    send(FrameType::open, 0, named);
    const auto opened = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(opened);
    ASSERT_EQ(payloadOf(*opened)["code"], 0) << opened->payload;
    const uint32_t id = opened->session_id;
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    const int noticesBefore = connection_.notices();

    input(id, "exit\r");
    ASSERT_TRUE(waitFor(FrameType::exit, 0));
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.notices() > noticesBefore; }))
        << "the exit is announced as a change of the list";
    send(FrameType::list_sessions_req, 0);
    const auto list = waitFor(FrameType::list_sessions_resp, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->payload, "[]");
    EXPECT_EQ(manager_->executeMuxControlRequest({shared::terminal::mux_control::MuxCommand::List, {}, {}, {}})
                  .sessions.size(),
              0u);

    send(FrameType::open, 0, named);
    const auto again = waitFor(FrameType::open_resp, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(payloadOf(*again), (nlohmann::json{{"code", 0}, {"message", "ok"}})) << "the name is free again";
}

// A bridge ended by a signal reports 128 plus the signal's number, as a
// shell would.
TEST_F(TerminalManagerTest, ABridgeEndedByASignalReportsItsNumberPast128) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    const std::vector<pid_t> bridges = childrenNamed("termlink");
    ASSERT_EQ(bridges.size(), 1u);
    ASSERT_EQ(::kill(bridges[0], SIGKILL), 0);
    const auto exit = waitFor(FrameType::exit, 0);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->session_id, id);
    EXPECT_EQ(payloadOf(*exit), (nlohmann::json{{"exit_code", 128 + SIGKILL}})) << exit->payload;
}

// The manager goes while a new terminal is half open, its bridge already
// running: the open's worker closes that terminal before the destructor
// returns, rather than leaving it to a task that would find no manager.
TEST_F(TerminalManagerTest, AManagerDestroyedDuringAnOpenLeavesNoBridgeBehind) {
    const fs::path held = muxDirectory_ / "held-tmux";
    {
        std::ofstream script(held);
        script << "#!/bin/sh\n"
               << "case \" $* \" in\n"
               << "*' set-option -s set-clipboard '*)\n"
               << "    touch " << (home_ / "opening").string() << "\n"
               << "    while :; do sleep 0.02; done ;;\n"
               << "esac\n"
               << "exec " << mux_.string() << " \"$@\"\n";
    }
    ::chmod(held.c_str(), 0755);
    manager_.reset();
    options_.settings.muxExecutable = held;
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
    const auto bridges = [] {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const size_t close = line.rfind(')');
            if (close == std::string::npos || line.find("(termlink)") == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid()) found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
        }
        return found;
    };
    ASSERT_TRUE(bridges().empty());

    send(FrameType::open, 0, R"({"option":"verify"})");
    ASSERT_TRUE(runtime_.runUntil([&] { return fs::exists(home_ / "opening"); }, std::chrono::seconds(20)))
        << "the open never reached tmux's clipboard option";
    ASSERT_EQ(bridges().size(), 1u) << "the open has started its bridge";
    manager_.reset();
    const std::vector<pid_t> left = bridges();
    EXPECT_TRUE(left.empty()) << "a bridge outlived the manager, pid " << (left.empty() ? 0 : left[0]);
    for (pid_t pid : left) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A kill that comes while the terminal is still opening ends the open: the
// kill is answered, the open never is, and no terminal is left.
TEST_F(TerminalManagerTest, AKillDuringTheOpenEndsTheOpeningTerminal) {
    const uint32_t chosen = 0x80000200u;
    send(FrameType::open, chosen, R"({"option":"verify"})");
    const int noticesBefore = connection_.notices();
    orvo_test::StderrCapture capture;
    send(FrameType::kill_session_req, 4, nlohmann::json{{"session_id", chosen}}.dump());
    const auto killed = waitFor(FrameType::kill_session_resp, 0);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->session_id, 4u) << "the answer carries the request's id";
    EXPECT_EQ(payloadOf(*killed), (nlohmann::json{{"code", 0}, {"message", "ok"}}));
    EXPECT_EQ(connection_.notices(), noticesBefore) << "the list never showed the terminal";
    const std::string log = capture.finish();
    EXPECT_NE(log.find("terminal session termination result=success request_session_id=4 target_session_id=" +
                       std::to_string(chosen) + " pending=true rebuild=false"),
              std::string::npos)
        << lastBytes(log);

    const uint32_t other = openTerminal();
    ASSERT_NE(other, 0u);
    send(FrameType::list_sessions_req, 0);
    const auto list = waitFor(FrameType::list_sessions_resp, 0);
    ASSERT_TRUE(list);
    const nlohmann::json sessions = payloadOf(*list);
    ASSERT_EQ(sessions.size(), 1u) << list->payload;
    EXPECT_EQ(sessions[0]["session_id"], other);
    for (const Frame& frame : connection_.frames(kController, FrameType::open_resp)) {
        EXPECT_NE(frame.session_id, chosen) << "the killed open is not answered";
    }
}

// A kill of a terminal that is not open yet drops the input and the size
// waiting for it: a later open of that id starts clean.
TEST_F(TerminalManagerTest, AKillOfATerminalNotOpenYetDropsWhatWaitsForIt) {
    const uint32_t chosen = 0x80000250u;
    input(chosen, "echo stale-$((1+1))\r");
    send(FrameType::resize, chosen, R"({"cols":71,"rows":19})");
    send(FrameType::kill_session_req, 0, nlohmann::json{{"session_id", chosen}}.dump());
    const auto killed = waitFor(FrameType::kill_session_resp, 0);
    ASSERT_TRUE(killed);
    EXPECT_EQ(payloadOf(*killed), (nlohmann::json{{"code", 404}, {"message", "session_not_found"}}));

    send(FrameType::open, chosen, R"({"option":"verify","cols":100,"rows":30})");
    const auto opened = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(opened);
    ASSERT_EQ(payloadOf(*opened)["code"], 0) << opened->payload;
    ASSERT_TRUE(waitForOutput(chosen, "\x1b[?1049h")) << connection_.output(kController, chosen);
    input(chosen, "echo fresh-$((2+2)) $(stty size)\r");
    ASSERT_TRUE(waitForOutput(chosen, "fresh-4 ")) << connection_.output(kController, chosen);
    EXPECT_TRUE(shellSees(chosen, "30 100")) << connection_.output(kController, chosen);
    EXPECT_EQ(connection_.output(kController, chosen).find("stale-2"), std::string::npos)
        << connection_.output(kController, chosen);
}

TEST_F(TerminalManagerTest, RenamesATerminalAndItsTmuxWindowForTheController) {
    const uint32_t first = openTerminal();
    const uint32_t second = openTerminal();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    int64_t requestId = 40;
    // The answer to a rename (names that are not UTF-8 are written as given).
    auto rename = [&](uint32_t id, const std::string& name) -> std::pair<int, std::string> {
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_request_header()->set_request_id(++requestId);
        request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_session_id(id);
        request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_name(name);
        const std::string bytes = request.SerializeAsString();
        const size_t before = connection_.envelopes().size();
        manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
        if (!runtime_.runUntil([&] { return connection_.envelopes().size() > before; })) return {-1, "no answer"};
        qz_pb::Message answer;
        if (!answer.ParseFromString(connection_.envelopes()[before])) return {-1, "undecodable answer"};
        EXPECT_EQ(answer.rpc_response().response_header().request_id(), requestId);
        const auto& response = answer.rpc_response().terminal_rename_session_resp();
        EXPECT_EQ(response.session_id(), id);
        return {response.code(), response.message()};
    };

    const size_t envelopesBefore = connection_.envelopes().size();
    EXPECT_EQ(rename(first, "build"), std::make_pair(0, std::string("ok")));
    ASSERT_EQ(connection_.envelopes().size(), envelopesBefore + 2) << "the answer and the notice of the change";
    qz_pb::Message notice;
    ASSERT_TRUE(notice.ParseFromString(connection_.envelopes().back()));
    EXPECT_TRUE(notice.has_terminal_session_changed());
    const auto found = manager_->executeMuxControlRequest({shared::terminal::mux_control::MuxCommand::Attach, "build", {}, {}});
    ASSERT_EQ(found.code, 0u) << found.message;
    EXPECT_EQ(found.sessionId, first);
    std::error_code error;
    auto user = platform::makeUserProcessContext(uid_, error);
    ASSERT_TRUE(user);
    std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
    user->environment.push_back("HOME=" + home_.path().string());
    const auto windows = runMuxCommand({found.muxExecutable, found.muxConfig, found.muxSession},
                                       {"list-windows", "-F", "#{window_name}"}, *user, "/usr/share/terminfo",
                                       std::chrono::steady_clock::now() + std::chrono::seconds(5), {});
    EXPECT_EQ(windows.output, "build\n");

    struct Case {
        uint32_t id;
        std::string name;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {first, "build", 0, "ok"},
        {second, "build", 3, "session_name_conflict"},
        {second, "", 1, "invalid_rename_request"},
        {second, "\xff\xfe", 1, "invalid_rename_request"},
        {0, "other", 1, "invalid_rename_request"},
        {4294967295u, "other", 1, "invalid_rename_request"},
        {12345, "other", 2, "session_not_found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rename(c.id, c.name), std::make_pair(c.code, c.message)) << c.id << " " << c.name;
    }
    // A multiplexer others may change is not run to rename; the name stays free.
    ASSERT_EQ(::chmod(mux_.c_str(), 0775), 0);
    EXPECT_EQ(rename(second, "deploy"), std::make_pair(5, std::string("rename_session_failed")));
    ASSERT_EQ(::chmod(mux_.c_str(), 0755), 0);
    EXPECT_EQ(rename(first, "deploy"), std::make_pair(0, std::string("ok")));
    EXPECT_EQ(rename(first, "build"), std::make_pair(0, std::string("ok")));
    // A terminal of a desktop that is gone is not renamed.
    setDesktopSession("c2");
    EXPECT_EQ(rename(first, "elsewhere"), std::make_pair(5, std::string("rename_session_failed")));
    setDesktopSession("c1");

    // An open naming a taken session is refused as a conflict.
    const size_t opensBefore = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, 0, R"({"option":"verify","name":"build"})");
    const auto taken = waitFor(FrameType::open_resp, opensBefore);
    ASSERT_TRUE(taken);
    EXPECT_EQ(payloadOf(*taken), (nlohmann::json{{"code", 409}, {"message", "session_name_conflict"}}));

    // A request that fails to parse only for its name is answered at once,
    // and only with a request id above 0 and a usable session id.
    const auto undecodable = [&](int64_t id, uint32_t sessionId) {
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
        request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_session_id(sessionId);
        request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_name("\xff\xfe");
        const std::string bytes = request.SerializeAsString();
        const size_t before = connection_.envelopes().size();
        manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
        return connection_.envelopes().size() - before;
    };
    // Zeros written out on the wire, which a serialiser leaves out.
    const auto explicitZeros = [&](bool zeroRequestId, bool zeroSession, std::string header = {}) {
        qz_pb::RenameSessionReq rename;
        rename.set_session_id(zeroSession ? 0 : second);
        rename.set_name("\xff\xfe");
        std::string renameBytes = rename.SerializeAsString();
        if (zeroSession) renameBytes.insert(0, std::string("\x08\x00", 2));
        if (header.empty()) header = zeroRequestId ? std::string("\x08\x00", 2) : std::string("\x08\x53", 2);
        std::string request = std::string("\x0a") + static_cast<char>(header.size()) + header;
        request += std::string("\xea\x01", 2) + static_cast<char>(renameBytes.size()) + renameBytes;
        const std::string bytes = std::string("\xaa\x01", 2) + static_cast<char>(request.size()) + request;
        const size_t before = connection_.envelopes().size();
        manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
        return connection_.envelopes().size() - before;
    };
    EXPECT_EQ(explicitZeros(true, false), 0u) << "request id 0";
    EXPECT_EQ(explicitZeros(false, true), 0u) << "session id 0";
    EXPECT_EQ(explicitZeros(false, false), 1u) << "the same bytes with both ids set";
    // A member written twice counts with its last value, as a parser keeps it.
    EXPECT_EQ(explicitZeros(false, false, std::string("\x08\x53\x08\x00", 4)), 0u) << "request id 83, then 0";
    ASSERT_EQ(explicitZeros(false, false, std::string("\x08\x00\x08\x54", 4)), 1u) << "request id 0, then 84";
    qz_pb::Message repeated;
    ASSERT_TRUE(repeated.ParseFromString(connection_.envelopes().back()));
    EXPECT_EQ(repeated.rpc_response().response_header().request_id(), 84);
    EXPECT_EQ(undecodable(0, second), 0u);
    EXPECT_EQ(undecodable(-5, second), 0u);
    EXPECT_EQ(undecodable(80, 0), 0u);
    EXPECT_EQ(undecodable(81, 4294967295u), 0u);
    ASSERT_EQ(undecodable(82, second), 1u);
    qz_pb::Message answer;
    ASSERT_TRUE(answer.ParseFromString(connection_.envelopes().back()));
    EXPECT_EQ(answer.rpc_response().response_header().request_id(), 82);
    EXPECT_EQ(answer.rpc_response().terminal_rename_session_resp().session_id(), second);
    EXPECT_EQ(answer.rpc_response().terminal_rename_session_resp().code(), 1);
}

TEST_F(TerminalManagerTest, AControllersTerminalIsAlsoShownInAWindowOnTheDesktop) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    Display* display = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(display, nullptr);
    std::vector<Window> windows = visibleTerminalWindows(display);
    ASSERT_EQ(windows.size(), 1u) << "one gnome-terminal window marked with the attempt's token";

    // Two tmux clients: the controller's bridge and the window's termlink.
    const auto found = manager_->executeMuxControlRequest({shared::terminal::mux_control::MuxCommand::Attach, "session1", {}, {}});
    ASSERT_EQ(found.code, 0u) << found.message;
    std::error_code error;
    auto user = platform::makeUserProcessContext(uid_, error);
    ASSERT_TRUE(user);
    std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
    user->environment.push_back("HOME=" + home_.path().string());
    const auto clients = [&] {
        const auto listed = runMuxCommand({found.muxExecutable, found.muxConfig, found.muxSession},
                                          {"list-clients", "-F", "#{client_pid}"}, *user, "/usr/share/terminfo",
                                          std::chrono::steady_clock::now() + std::chrono::seconds(5), {});
        return std::count(listed.output.begin(), listed.output.end(), '\n');
    };
    EXPECT_EQ(clients(), 2);

    // The window resized on the desktop sizes the controller's terminal too,
    // however often it changes; the window and the controller's tmux client
    // then show the same size.
    const auto sizes = [&] {
        return runMuxCommand({found.muxExecutable, found.muxConfig, found.muxSession},
                             {"list-clients", "-F", "#{client_width}x#{client_height}"}, *user, "/usr/share/terminfo",
                             std::chrono::steady_clock::now() + std::chrono::seconds(5), {})
            .output;
    };
    // One size for both clients, and none of those shown before.
    std::set<std::string> seen{"100x30"};
    const auto oneNewSize = [&] {
        std::istringstream lines(sizes());
        std::set<std::string> listed;
        for (std::string line; std::getline(lines, line);) listed.insert(line);
        return listed.size() == 1 && !seen.contains(*listed.begin());
    };
    for (const auto& [width, height] : {std::pair{900u, 560u}, std::pair{620u, 380u}}) {
        std::istringstream before(sizes());
        for (std::string line; std::getline(before, line);) seen.insert(line);
        ASSERT_TRUE(
            platform::sendWindowManagerMessage(display, static_cast<uint32_t>(windows[0]), "_NET_ACTIVE_WINDOW"));
        XResizeWindow(display, windows[0], width, height);
        XFlush(display);
        EXPECT_TRUE(runtime_.runUntil(oneNewSize)) << width << "x" << height << "\n" << sizes();
    }
    // The controller's next input brings its own size back.
    input(id, "\r");
    EXPECT_TRUE(runtime_.runUntil([&] { return sizes().find("100x30\n") != std::string::npos; })) << sizes();

    // Closing the window ends the visible terminal; the controller's goes on.
    // The window's link goes with it, and its monitor ends saying why.
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(platform::sendWindowManagerMessage(display, static_cast<uint32_t>(windows[0]), "_NET_CLOSE_WINDOW"));
    XFlush(display);
    EXPECT_TRUE(runtime_.runUntil([&] { return clients() == 1; }));
    const std::string monitorEnded =
        "terminal visible attach result=closed stage=monitor candidate=linux_terminal "
        "session_id=" +
        std::to_string(id) + " code=disconnected";
    EXPECT_TRUE(runtime_.runUntil([&] { return capture.text().find(monitorEnded) != std::string::npos; }))
        << lastBytes(capture.text());
    input(id, "echo still-$((5+5))\r");
    EXPECT_TRUE(waitForOutput(id, "still-10")) << connection_.output(kController, id);
    XCloseDisplay(display);
}

TEST_F(TerminalManagerTest, RefusesBadOpens) {
    struct Case {
        uint32_t sessionId;
        std::string payload;
        FrameType answer;
        int code;
        const char* platform = "Linux";
        bool cliV2 = true;
        const char* message = nullptr;  // checked where given
    };
    const Case cases[] = {
        {0xFFFFFFFFu, R"({"option":"verify"})", FrameType::open_resp, 400},
        // A phone's controller needs the second terminal protocol; others do not.
        {0, R"({"option":"verify","shell":"sh"})", FrameType::error, 1004, "Android", false},
        {0, R"({"option":"verify","shell":"sh"})", FrameType::error, 1004, "iOS", false},
        {0, R"({"option":"verify","shell":"sh"})", FrameType::open_resp, 500, "Android", true},
        {0, R"({"option":"verify","shell":"sh"})", FrameType::open_resp, 500, "MacOS", false},
        {0, "not json", FrameType::open_resp, 400},
        {0, R"({"cols":80})", FrameType::error, 1004},
        {0, R"({"option":""})", FrameType::error, 1004},
        {0, R"({"option":"verify","name":""})", FrameType::open_resp, 400},
        {0, R"({"option":"verify","name":7})", FrameType::open_resp, 400},
        // A name that is not UTF-8 never reaches the session: the payload is refused.
        {0, "{\"option\":\"verify\",\"name\":\"build\xC3\"}", FrameType::open_resp, 400},
        {0, R"({"option":"verify","shell":"sh"})", FrameType::open_resp, 500},
        {0, R"({"option":null})", FrameType::error, 1004},
        {0, R"({"option":"verify","shell":7})", FrameType::open_resp, 500},
        // A null name counts as none: the open goes on to its shell.
        {0, R"({"option":"verify","name":null,"shell":"sh"})", FrameType::open_resp, 500},
        // Names that are blank or carry control characters once read.
        {0, R"({"option":"verify","name":"   "})", FrameType::open_resp, 400, "Linux", true, "invalid_session_name"},
        {0, R"({"option":"verify","name":"a\tb"})", FrameType::open_resp, 400, "Linux", true, "invalid_session_name"},
    };
    for (const Case& c : cases) {
        connection_.current.platform = c.platform;
        connection_.current.cliV2 = c.cliV2;
        const size_t before = connection_.frames(kController, c.answer).size();
        const auto answers = [&] {
            return connection_.frames(kController, FrameType::open_resp).size() +
                   connection_.frames(kController, FrameType::error).size();
        };
        const size_t answersBefore = answers();
        send(FrameType::open, c.sessionId, c.payload);
        const auto answer = waitFor(c.answer, before);
        ASSERT_TRUE(answer) << c.payload;
        EXPECT_EQ(answers(), answersBefore + 1) << c.payload << ": one answer at once";
        EXPECT_EQ(payloadOf(*answer)["code"], c.code) << c.payload;
        if (c.message) {
            EXPECT_EQ(payloadOf(*answer)["message"], c.message) << c.payload;
        }
        EXPECT_EQ(answer->session_id, c.sessionId) << c.payload;
    }
    connection_.current.platform = "Linux";
    loggedIn_ = false;
    const size_t before = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, 0, R"({"option":"verify"})");
    const auto answer = waitFor(FrameType::open_resp, before);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 401}, {"message", "device_not_logged_in"}}));
}

// A second open while the first is still being set up is turned away; the
// first goes on to open.
TEST_F(TerminalManagerTest, ASecondOpenOfTheSameTerminalWhileTheFirstRunsIsBusy) {
    const uint32_t chosen = 0x80000123u;
    for (const uint32_t id : {0u, chosen}) {
        const size_t before = connection_.frames(kController, FrameType::open_resp).size();
        send(FrameType::open, id, R"({"option":"verify"})");
        send(FrameType::open, id, R"({"option":"verify"})");
        const auto busy = waitFor(FrameType::open_resp, before);
        ASSERT_TRUE(busy) << id;
        EXPECT_EQ(busy->session_id, id);
        EXPECT_EQ(payloadOf(*busy), (nlohmann::json{{"code", 503}, {"message", "terminal_open_in_progress"}})) << id;
        const auto opened = waitFor(FrameType::open_resp, before + 1);
        ASSERT_TRUE(opened) << id;
        EXPECT_EQ(payloadOf(*opened), (nlohmann::json{{"code", 0}, {"message", "ok"}})) << id;
        if (id != 0) {
            EXPECT_EQ(opened->session_id, id);
        }
    }
    // An open of a chosen id holds up no new terminal of the same connection.
    const size_t before = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, 0x80000124u, R"({"option":"verify"})");
    send(FrameType::open, 0, R"({"option":"verify"})");
    ASSERT_TRUE(
        runtime_.runUntil([&] { return connection_.frames(kController, FrameType::open_resp).size() >= before + 2; }));
    const auto answers = connection_.frames(kController, FrameType::open_resp);
    for (size_t at = before; at < answers.size(); ++at) {
        EXPECT_EQ(payloadOf(answers[at])["code"], 0) << answers[at].payload;
    }

    // Nor does another connection's new terminal.
    const size_t mine = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, 0, R"({"option":"verify"})");
    const uint32_t other = kController + 1;
    connection_.current.handleValue = other;
    send(FrameType::open, 0, R"({"option":"verify"})", other);
    const auto theirs = waitFor(FrameType::open_resp, 0, other);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(payloadOf(*theirs), (nlohmann::json{{"code", 0}, {"message", "ok"}}));
    const auto first = waitFor(FrameType::open_resp, mine);
    ASSERT_TRUE(first);
    EXPECT_EQ(payloadOf(*first), (nlohmann::json{{"code", 0}, {"message", "ok"}}));
}

// What the controller is told when the server's own parts cannot start a
// terminal: a bridge missing or dying at its start is a passing outage (503),
// a multiplexer the server may not trust is a failure (500).
TEST_F(TerminalManagerTest, AnOpenThatCannotStartItsPartsAnswersWhy) {
    const fs::path garbage = muxDirectory_ / "not-a-program";
    std::ofstream(garbage) << "\x01\x02 not an executable\n";
    ::chmod(garbage.c_str(), 0755);
    const fs::path writableMux = muxDirectory_ / "tmux-group-writable";
    fs::copy_file(mux_, writableMux);
    ::chmod(writableMux.c_str(), 0775);
    struct Case {
        const char* what;
        fs::path bridge;
        fs::path mux;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"missing bridge", muxDirectory_ / "no-such-bridge", mux_, 503, "terminal_open_failed"},
        {"bridge that dies at its start", garbage, mux_, 503, "terminal_bridge_unavailable"},
        {"multiplexer others may change", options_.settings.bridgeProgram, writableMux, 500, "terminal_open_failed"},
    };
    const TerminalManager::Options working = options_;
    for (const Case& c : cases) {
        manager_.reset();
        options_ = working;
        options_.settings.bridgeProgram = c.bridge;
        options_.settings.muxExecutable = c.mux;
        manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
        const size_t before = connection_.frames(kController, FrameType::open_resp).size();
        send(FrameType::open, 0, R"({"option":"verify"})");
        const auto answer = waitFor(FrameType::open_resp, before);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", c.code}, {"message", c.message}})) << c.what;
    }
    manager_.reset();
    options_ = working;
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
    EXPECT_NE(openTerminal(), 0u) << "the same controller opens once the parts are sound";
}

// A main loop that, while `refuse` holds, takes tasks but no delayed ones,
// as one that is stopping.
class NoDelayedTasksLoop final : public utils::thread_runtime::ILoopRunner {
public:
    explicit NoDelayedTasksLoop(utils::thread_runtime::ILoopRunner& real) : real_(real) {}
    void bind() override {}
    void unbind() override {}
    bool postTask(utils::thread_runtime::Task task, std::source_location location) override {
        return real_.postTask(std::move(task), location);
    }
    utils::thread_runtime::TaskHandle postDelayedTask(utils::thread_runtime::Task task, std::chrono::milliseconds delay,
                                                      std::source_location location) override {
        if (refuse) return {};
        return real_.postDelayedTask(std::move(task), delay, location);
    }
    utils::thread_runtime::TaskHandle postRepeatingTask(utils::thread_runtime::Task task,
                                                        std::chrono::milliseconds interval, int count,
                                                        std::source_location location) override {
        if (refuse) return {};
        return real_.postRepeatingTask(std::move(task), interval, count, location);
    }

    std::atomic<bool> refuse{true};

    bool runsTasksOnCurrentThread() const override { return real_.runsTasksOnCurrentThread(); }
    void setMode(int) override {}
    void requestStop() override {}

private:
    utils::thread_runtime::ILoopRunner& real_;
};

// An open whose time-out cannot be armed is refused at once and leaves
// neither its reservation nor its work behind.
TEST_F(TerminalManagerTest, AnOpenWhoseTimeoutCannotBeArmedIsRefused) {
    NoDelayedTasksLoop loop(*runtime_.mainLoop());
    manager_.reset();
    runtime_.setMainLoop(&loop);
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
    const uint32_t chosen = 0x80000400u;
    send(FrameType::open, chosen, R"({"option":"verify"})");
    const auto refused = waitFor(FrameType::open_resp, 0);
    loop.refuse = false;
    std::optional<Frame> opened;
    if (refused && payloadOf(*refused)["code"] != 0) {
        send(FrameType::open, chosen, R"({"option":"verify"})");
        opened = waitFor(FrameType::open_resp, 1);
    }
    manager_.reset();
    runtime_.setMainLoop(nullptr);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->session_id, chosen);
    EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 503}, {"message", "terminal_open_unavailable"}}));
    ASSERT_TRUE(opened);
    EXPECT_EQ(payloadOf(*opened)["code"], 0) << "nothing of the refused open is left: " << opened->payload;
}

TEST_F(TerminalManagerTest, ServesTheLocalTerminalCommands) {
    using shared::terminal::mux_control::MuxCommand;
    using shared::terminal::mux_control::Request;
    using shared::terminal::mux_control::Response;
    auto run = [&](MuxCommand command, std::string name = {}, std::string newName = {}) {
        std::optional<Response> answered;
        manager_->answerMuxControlRequest(Request{command, std::move(name), std::move(newName), {}},
                                          [&](Response response) { answered = std::move(response); });
        runtime_.runUntil([&] { return answered.has_value(); });
        return answered.value_or(Response{});
    };
    const ReportRecorder reports;
    connection_.current.platform = "MacOS";
    send(FrameType::list_sessions_req, 0);  // the controller that hears of changes
    Response answer = run(MuxCommand::List);
    EXPECT_EQ(answer.code, 0u);
    EXPECT_TRUE(answer.sessions.empty());

    // The desktop user's own commands need no control by the controller.
    connection_.current.controllable = false;
    answer = run(MuxCommand::New, "  work ");
    ASSERT_EQ(answer.code, 202u) << answer.message;
    EXPECT_EQ(answer.message, "terminal_open_pending");
    const uint32_t id = answer.sessionId;
    EXPECT_EQ(manager_->executeMuxControlRequest({MuxCommand::Has, "work", {}, {}}).code, 1u)
        << "a terminal still opening is not there yet";
    ASSERT_TRUE(runtime_.runUntil([&] { return run(MuxCommand::Has, "work").code == 0; }));
    connection_.current.controllable = true;
    EXPECT_TRUE(connection_.sent().empty() || connection_.frames(kController, FrameType::open_resp).empty())
        << "a local open answers no controller";
    using Fields = std::map<std::string, std::string>;
    EXPECT_EQ(reports.events("terminal_session_num"),
              (std::vector<Fields>{{{"controller_platform", "4"}, {"count_terminal_session", "1"}}}));
    const auto executions = reports.events("event_cli_execution");
    ASSERT_GE(executions.size(), 3u);
    EXPECT_EQ(executions[0], (Fields{{"cli_module", "lterm"}, {"cli_detail", "lterm ls"}}));
    EXPECT_EQ(executions[1], (Fields{{"cli_module", "lterm"}, {"cli_detail", "lterm new"}}));
    EXPECT_EQ(executions[2], (Fields{{"cli_module", "lterm"}, {"cli_detail", "lterm has"}}));

    answer = run(MuxCommand::List);
    ASSERT_EQ(answer.sessions.size(), 1u);
    EXPECT_EQ(answer.sessions[0].sessionId, id);
    EXPECT_EQ(answer.sessions[0].name, "work");
    EXPECT_EQ(answer.sessions[0].state, 1);
    EXPECT_EQ(answer.sessions[0].shell, "bash");
    send(FrameType::list_sessions_req, 0);
    const auto listed = waitFor(FrameType::list_sessions_resp, 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(payloadOf(*listed)[0]["created_at_ms"].get<uint64_t>(), answer.sessions[0].createdAtMs)
        << "both lists give the time the terminal was opened";

    answer = run(MuxCommand::Attach, "work");
    ASSERT_EQ(answer.code, 0u) << answer.message;
    EXPECT_EQ(answer.sessionId, id);
    EXPECT_EQ(answer.muxExecutable, fs::canonical(mux_).string());
    EXPECT_EQ(fs::path(answer.muxConfig).filename(), "orvo-mux.conf");
    std::error_code error;
    auto user = platform::makeUserProcessContext(uid_, error);
    ASSERT_TRUE(user);
    std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
    user->environment.push_back("HOME=" + home_.path().string());
    const MuxTarget target{answer.muxExecutable, answer.muxConfig, answer.muxSession};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    EXPECT_TRUE(runMuxCommand(target, {"has-session", "-t", answer.muxSession}, *user, "/usr/share/terminfo", deadline,
                              {})
                    .succeeded())
        << "orvo-cli attaches to a tmux session that exists";
    const std::vector<std::string> windowSize{"display-message", "-p", "-t", answer.muxSession,
                                              "#{window_width}x#{window_height}"};
    EXPECT_EQ(runMuxCommand(target, windowSize, *user, "/usr/share/terminfo", deadline, {}).output, "120x40\n")
        << "a local terminal opens at 120 columns and 40 rows";
    EXPECT_EQ(runMuxCommand(target, {"show-options", "-s", "-v", "set-clipboard"}, *user, "/usr/share/terminfo",
                            deadline, {})
                  .output,
              "off\n")
        << "a local terminal passes no copied text to the controller";

    int notices = connection_.notices();
    EXPECT_EQ(run(MuxCommand::Rename, "work", "play").code, 0u);
    EXPECT_EQ(connection_.notices(), notices + 1) << "the controller hears of the rename";
    EXPECT_EQ(runMuxCommand(target, {"display-message", "-p", "-t", answer.muxSession + ":0", "#W"}, *user,
                            "/usr/share/terminfo", deadline, {})
                  .output,
              "play\n");
    // The window's name becomes the title of the terminal showing it.
    for (const auto& [option, value] : {std::pair{"set-titles", "on\n"}, std::pair{"set-titles-string", "#W\n"}}) {
        EXPECT_EQ(runMuxCommand(target, {"show-options", "-t", answer.muxSession, "-v", option}, *user,
                                "/usr/share/terminfo", std::chrono::steady_clock::now() + std::chrono::seconds(5), {})
                      .output,
                  value)
            << option;
    }
    EXPECT_EQ(run(MuxCommand::Rename, "play", "play").code, 0u) << "a rename to its own name changes nothing";
    EXPECT_EQ(run(MuxCommand::Rename, "play", "\tbad").code, 400u);
    // A name another terminal holds is refused as a bad name: the terminal
    // asked for is there.
    ASSERT_EQ(run(MuxCommand::New, "held").code, 202u);
    ASSERT_TRUE(runtime_.runUntil([&] { return run(MuxCommand::Has, "held").code == 0; }));
    answer = run(MuxCommand::Rename, "play", "held");
    EXPECT_EQ(answer.code, 400u);
    EXPECT_EQ(answer.message, "invalid_session_name");
    EXPECT_EQ(run(MuxCommand::Kill, "held").code, 0u);
    answer = run(MuxCommand::Rename, "held", "other");
    EXPECT_EQ(answer.code, 404u) << "a terminal that is gone is not renamed";
    EXPECT_EQ(answer.message, "session_not_found");
    setDesktopSession("c2");
    answer = run(MuxCommand::Rename, "play", "other");
    EXPECT_EQ(answer.code, 400u);
    EXPECT_EQ(answer.message, "orvo_mux_rename_prepare_user_token_failed") << "not renamed on another desktop";
    setDesktopSession("c1");
    EXPECT_EQ(run(MuxCommand::Has, "work").code, 1u);

    // From the control server's thread, answered by the main loop.
    std::optional<Response> fromThread;
    std::thread caller([&] { fromThread = manager_->handleMuxControlRequest(Request{MuxCommand::Has, "play", {}, {}}); });
    runtime_.runUntil([&] { return fromThread.has_value(); });
    caller.join();
    ASSERT_TRUE(fromThread);
    EXPECT_EQ(fromThread->code, 0u);
    // Only answerMuxControlRequest renames; the immediate path must not claim
    // a rename it never made.
    const Response direct = manager_->executeMuxControlRequest({MuxCommand::Rename, "play", "other", {}});
    EXPECT_EQ(direct.code, 503u);
    EXPECT_EQ(direct.message, "terminal_control_unavailable");
    EXPECT_EQ(run(MuxCommand::Has, "play").code, 0u);

    notices = connection_.notices();
    EXPECT_EQ(run(MuxCommand::Kill, "play").code, 0u);
    EXPECT_EQ(connection_.notices(), notices + 1) << "the controller hears of the kill";
    EXPECT_EQ(run(MuxCommand::Has, "play").code, 1u);
    EXPECT_EQ(run(MuxCommand::Kill, "play").code, 404u);
    EXPECT_EQ(run(MuxCommand::Attach, "play").code, 404u);

    EXPECT_EQ(run(MuxCommand::New, "a\xE2\x80\x8B" "b").code, 400u);
    locked_ = true;
    EXPECT_EQ(run(MuxCommand::New).message, "device_locked");
    loggedIn_ = false;
    answer = run(MuxCommand::New);
    EXPECT_EQ(answer.code, 401u);
    EXPECT_EQ(answer.message, "device_not_logged_in");

    std::set<std::string> details;
    for (const auto& execution : reports.events("event_cli_execution")) details.insert(execution.at("cli_detail"));
    EXPECT_EQ(details, (std::set<std::string>{"lterm ls", "lterm new", "lterm has", "lterm attach", "lterm rename",
                                              "lterm kill"}))
        << "each command reports its own word";
    // A command this server does not know (a newer orvo-cli's) is refused as such.
    const Response unknown = manager_->executeMuxControlRequest({static_cast<MuxCommand>(0x7f), "work", {}, {}});
    EXPECT_EQ(unknown.code, 400u);
    EXPECT_EQ(unknown.message, "invalid_command");
}

// orvo-cli renames a terminal that is killed while tmux still reads the new
// name back: the rename is answered, and with the terminal being gone. The
// tmux in front holds the read-back after the rename to "play" until the
// test lets it go.
TEST_F(TerminalManagerTest, ARenameWhoseTerminalIsKilledMeanwhileAnswersSessionNotFound) {
    using shared::terminal::mux_control::MuxCommand;
    using shared::terminal::mux_control::Request;
    using shared::terminal::mux_control::Response;
    const fs::path verifying = home_ / "verifying";
    const fs::path release = home_ / "release";
    TerminalManager::Options options = options_;
    options.settings.muxExecutable = writeGatedMux();
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);

    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    const Response listed = manager_->executeMuxControlRequest({MuxCommand::List, {}, {}, {}});
    ASSERT_EQ(listed.sessions.size(), 1u);
    const std::string name = listed.sessions[0].name;

    std::optional<Response> answered;
    manager_->answerMuxControlRequest(Request{MuxCommand::Rename, name, "play", {}},
                                      [&](Response response) { answered = std::move(response); });
    ASSERT_TRUE(runtime_.runUntil([&] { return fs::exists(verifying) || answered.has_value(); }))
        << "tmux reads the new name back";
    ASSERT_FALSE(answered) << answered->code << " " << answered->message;
    EXPECT_EQ(manager_->executeMuxControlRequest({MuxCommand::Kill, name, {}, {}}).code, 0u);
    { std::ofstream gate(release); }
    ASSERT_TRUE(runtime_.runUntil([&] { return answered.has_value(); })) << "the rename is answered";
    EXPECT_EQ(answered->code, 404u);
    EXPECT_EQ(answered->message, "session_not_found");
    EXPECT_EQ(answered->sessionId, id);
    EXPECT_EQ(manager_->executeMuxControlRequest({MuxCommand::Has, "play", {}, {}}).code, 1u);

    // The controller's rename of a terminal killed meanwhile: answered as not
    // found, and no change of the list is announced for it.
    for (const char* file : {"renamed", "verifying", "release"}) fs::remove(home_ / file);
    const uint32_t second = openTerminal();
    ASSERT_NE(second, 0u);
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_request_header()->set_request_id(51);
    request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_session_id(second);
    request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_name("play");
    const std::string bytes = request.SerializeAsString();
    const size_t before = connection_.envelopes().size();
    manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    ASSERT_TRUE(runtime_.runUntil([&] { return fs::exists(verifying); })) << "tmux reads the new name back";
    ASSERT_EQ(connection_.envelopes().size(), before);
    send(FrameType::kill_session_req, 0, nlohmann::json{{"session_id", second}}.dump());
    ASSERT_TRUE(waitFor(FrameType::kill_session_resp, 0));
    const size_t afterKill = connection_.envelopes().size();
    { std::ofstream gate(release); }
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.envelopes().size() > afterKill; }));
    qz_pb::Message answer;
    ASSERT_TRUE(answer.ParseFromString(connection_.envelopes()[afterKill]));
    EXPECT_EQ(answer.rpc_response().terminal_rename_session_resp().code(), 2);
    EXPECT_EQ(answer.rpc_response().terminal_rename_session_resp().message(), "session_not_found");
    EXPECT_EQ(connection_.envelopes().size(), afterKill + 1) << "no change is announced for it";
}

// The controller's connection ends while tmux still renames: the rename
// goes through, and its answer goes to no one, even where the handle is
// still the current one.
TEST_F(TerminalManagerTest, ARenameAnswerOutlivingItsConnectionIsDropped) {
    using shared::terminal::mux_control::MuxCommand;
    TerminalManager::Options options = options_;
    options.settings.muxExecutable = writeGatedMux();
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);

    // A connection that sends nothing but renames.
    const uint32_t other = kController + 1;
    connection_.current.handleValue = other;
    const auto rename = [&](uint32_t sessionId, const std::string& name) {
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_request_header()->set_request_id(31);
        request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_session_id(sessionId);
        request.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_name(name);
        const std::string bytes = request.SerializeAsString();
        manager_->handleTerminalChannelData(other, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    };
    const size_t before = connection_.envelopes().size();
    rename(id, "play");
    ASSERT_TRUE(runtime_.runUntil([&] { return fs::exists(home_ / "verifying"); })) << "tmux reads the new name back";
    manager_->onControllerConnectionClosed(other);
    rename(0, "next");  // the next connection on that handle, answered at once
    { std::ofstream gate(home_ / "release"); }
    ASSERT_TRUE(runtime_.runUntil(
        [&] { return manager_->executeMuxControlRequest({MuxCommand::Has, "play", {}, {}}).code == 0; }))
        << "the rename goes through";
    const std::vector<std::string> envelopes = connection_.envelopes();
    for (size_t at = before; at < envelopes.size(); ++at) {
        qz_pb::Message sent;
        ASSERT_TRUE(sent.ParseFromString(envelopes[at]));
        EXPECT_FALSE(sent.rpc_response().has_terminal_rename_session_resp() &&
                     sent.rpc_response().terminal_rename_session_resp().session_id() == id)
            << "the answer went to a connection that had ended";
    }
}

// A new terminal's id is one no terminal has, whether it is open or still
// opening.
TEST_F(TerminalManagerTest, NewTerminalIdsSkipThoseInUse) {
    using shared::terminal::mux_control::MuxCommand;
    const uint32_t first = 0x80000000u;
    send(FrameType::open, first + 3, R"({"option":"verify"})");
    const auto open = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(open);
    ASSERT_EQ(payloadOf(*open)["code"], 0) << open->payload;
    send(FrameType::open, first + 1, R"({"option":"verify"})");  // still opening below
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        const auto created = manager_->executeMuxControlRequest({MuxCommand::New, {}, {}, {}});
        ASSERT_EQ(created.code, 202u) << created.message;
        ids.push_back(created.sessionId);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{first, first + 2, first + 4}));
    const auto opened = waitFor(FrameType::open_resp, 1);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->session_id, first + 1);
    EXPECT_EQ(payloadOf(*opened)["code"], 0) << opened->payload;
}

// The terminal count reported after each new terminal carries the
// controller's platform as a number.
TEST_F(TerminalManagerTest, TheTerminalCountNamesTheControllersPlatform) {
    using shared::terminal::mux_control::MuxCommand;
    const ReportRecorder reports;
    const std::pair<const char*, const char*> platforms[] = {
        {"Windows", "1"}, {"Android", "2"}, {"iOS", "3"}, {"MacOS", "4"}, {"AndroidTV", "5"}, {"Linux", "0"}};
    int count = 0;
    for (const auto& [platform, code] : platforms) {
        connection_.current.platform = platform;
        const std::string name = std::string("on-") + platform;
        ASSERT_EQ(manager_->executeMuxControlRequest({MuxCommand::New, name, {}, {}}).code, 202u) << platform;
        ++count;
        ASSERT_TRUE(runtime_.runUntil([&] { return reports.events("terminal_session_num").size() == size_t(count); }))
            << platform;
        EXPECT_EQ(reports.events("terminal_session_num").back(),
                  (std::map<std::string, std::string>{{"controller_platform", code},
                                                      {"count_terminal_session", std::to_string(count)}}))
            << platform;
    }
    // Two at once: each report counts the terminals open by then.
    for (const char* name : {"both-a", "both-b"}) {
        ASSERT_EQ(manager_->executeMuxControlRequest({MuxCommand::New, name, {}, {}}).code, 202u) << name;
    }
    ASSERT_TRUE(runtime_.runUntil([&] { return reports.events("terminal_session_num").size() == size_t(count + 2); }));
    const auto events = reports.events("terminal_session_num");
    EXPECT_EQ(events[count].at("count_terminal_session"), std::to_string(count + 1));
    EXPECT_EQ(events[count + 1].at("count_terminal_session"), std::to_string(count + 2));
}

// Input typed before the terminal is ready waits for it, up to 64 KiB: a
// command that saves what follows it, filler lines to the limit, and for
// the second terminal one byte past it, which is dropped.
TEST_F(TerminalManagerTest, InputBeforeTheTerminalIsReadyIsKeptUpTo64KiB) {
    constexpr size_t kLimit = 64 * 1024;
    struct Case {
        const char* file;
        size_t queued;
    };
    for (const Case& c : {Case{"pending-at-limit.txt", kLimit}, Case{"pending-past-limit.txt", kLimit + 1}}) {
        SCOPED_TRACE(c.file);
        const std::string command = std::string("cat > ") + c.file + "\r";
        std::string typed = command;
        while (typed.size() < kLimit) typed += typed.size() % 64 == 63 ? '\r' : 'x';
        typed.back() = '\r';
        typed.resize(c.queued, 'y');
        for (size_t at = 0; at < typed.size(); at += 1000) input(0, typed.substr(at, 1000));

        const uint32_t id = openTerminal();
        ASSERT_NE(id, 0u);
        // An empty line, the end of cat's input, then the size of what it saved.
        input(id, std::string("\r\x04") + "echo saved=$(wc -c < " + c.file + ")\r");
        const auto saved = [&]() -> std::optional<size_t> {
            const std::string output = connection_.output(kController, id);
            for (size_t at = output.find("saved="); at != std::string::npos; at = output.find("saved=", at + 1)) {
                if (at + 6 < output.size() && std::isdigit(static_cast<unsigned char>(output[at + 6]))) {
                    return std::stoul(output.substr(at + 6));
                }
            }
            return std::nullopt;
        };
        ASSERT_TRUE(runtime_.runUntil([&] { return saved().has_value(); }, std::chrono::seconds(60)))
            << lastBytes(connection_.output(kController, id));
        EXPECT_EQ(*saved(), kLimit - command.size() + 1);
    }
}

// A resize that comes before the terminal is open sets the size it opens with;
// one that does not read is dropped.
// A controller sends input and sizes for many terminals it never opens: 16
// of them per connection wait, the rest get "terminal session not found";
// the terminal it does open still gets what was typed before.
TEST_F(TerminalManagerTest, InputAndSizesWaitForAtMost16TerminalsOfAConnection) {
    input(0, "echo typed-before-$((6*7))\r");
    for (uint32_t id = 1000; id < 1040; ++id) {
        input(id, std::string(64 * 1024, 'x'));
        send(FrameType::resize, id, R"({"cols":80,"rows":24})");
    }
    // A terminal that already waits keeps taking input and sizes when the
    // room is full.
    input(0, "echo typed-later-$((6*8))\r");
    send(FrameType::resize, 1000, R"({"cols":81,"rows":25})");
    std::map<uint32_t, int> refusals;
    for (const Frame& error : connection_.frames(kController, FrameType::error)) {
        EXPECT_EQ(payloadOf(error), (nlohmann::json{{"code", 1001}, {"message", "terminal session not found"}}));
        ++refusals[error.session_id];
    }
    // Input waits for the terminal to open and 15 more; sizes for 16.
    std::map<uint32_t, int> expected;
    for (uint32_t id = 1015; id < 1040; ++id) expected[id] = id == 1015 ? 1 : 2;
    EXPECT_EQ(refusals, expected);

    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(waitForOutput(id, "typed-before-42")) << connection_.output(kController, id);
    EXPECT_TRUE(waitForOutput(id, "typed-later-48")) << connection_.output(kController, id);
}

// A second open of a terminal whose first open still runs, refused for its
// payload, leaves the input typed before the first open waiting for it.
TEST_F(TerminalManagerTest, ARefusedSecondOpenKeepsTheInputWaitingForTheFirst) {
    input(0, "echo typed-before-$((6*7))\r");
    send(FrameType::open, 0, R"({"option":"verify"})");
    const uint32_t id = 0x80000000u;  // the first id the manager hands out
    send(FrameType::open, id, "{not json");
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.frames(kController, FrameType::open_resp).size() >= 2; }));
    std::map<int, uint32_t> answers;  // code -> terminal
    for (const Frame& answer : connection_.frames(kController, FrameType::open_resp)) {
        answers[payloadOf(answer)["code"].get<int>()] = answer.session_id;
    }
    EXPECT_EQ(answers, (std::map<int, uint32_t>{{0, id}, {400, id}}));
    EXPECT_TRUE(waitForOutput(id, "typed-before-42")) << connection_.output(kController, id);
}

// The same holds for a second open of a chosen id that is refused as busy.
TEST_F(TerminalManagerTest, ABusySecondOpenOfAChosenIdKeepsTheInputWaitingForTheFirst) {
    const uint32_t chosen = 0x80000321u;
    input(chosen, "echo typed-before-$((6*7))\r");
    send(FrameType::open, chosen, R"({"option":"verify"})");
    orvo_test::StderrCapture capture;
    send(FrameType::open, chosen, R"({"option":"verify"})");
    const std::string log = capture.finish();
    EXPECT_NE(log.find("terminal_open result=failed session_id=" + std::to_string(chosen) +
                       " code=503 reason=open_in_progress"),
              std::string::npos)
        << lastBytes(log);
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.frames(kController, FrameType::open_resp).size() >= 2; }));
    std::map<int, std::string> answers;  // code -> message
    for (const Frame& answer : connection_.frames(kController, FrameType::open_resp)) {
        EXPECT_EQ(answer.session_id, chosen);
        answers[payloadOf(answer)["code"].get<int>()] = payloadOf(answer)["message"];
    }
    EXPECT_EQ(answers, (std::map<int, std::string>{{0, "ok"}, {503, "terminal_open_in_progress"}}));
    EXPECT_TRUE(waitForOutput(chosen, "typed-before-42")) << connection_.output(kController, chosen);
}

// Another connection that goes away takes nothing of this one's: its open
// still answers, and the size and the input sent before it still reach the
// terminal.
TEST_F(TerminalManagerTest, AnotherConnectionsEndLeavesThisOnesOpenAndInput) {
    input(0, "echo typed-before-$((6*7))\r");
    send(FrameType::resize, 0, R"({"cols":83,"rows":23})");  // the opening size
    send(FrameType::open, 0, R"({"option":"verify"})");
    manager_->onControllerConnectionClosed(kController + 1);
    const auto opened = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(opened);
    ASSERT_EQ(payloadOf(*opened)["code"], 0) << opened->payload;
    const uint32_t id = opened->session_id;
    EXPECT_TRUE(waitForOutput(id, "typed-before-42")) << connection_.output(kController, id);
    EXPECT_TRUE(shellSees(id, "23 83")) << connection_.output(kController, id);
}

// A connection that ends lets go of the sizes and input it sent ahead of
// its opens: the next connection on that handle has the whole room again.
TEST_F(TerminalManagerTest, AConnectionsEndLetsGoOfWhatItSentAheadOfItsOpens) {
    for (uint32_t id = 1000; id < 1016; ++id) {
        send(FrameType::resize, id, R"({"cols":80,"rows":24})");
        input(id, "x");
    }
    ASSERT_TRUE(connection_.frames(kController, FrameType::error).empty()) << "16 terminals may wait";
    manager_->onControllerConnectionClosed(kController);
    send(FrameType::resize, 1016, R"({"cols":80,"rows":24})");
    input(1017, "x");
    EXPECT_TRUE(connection_.frames(kController, FrameType::error).empty());
}

TEST_F(TerminalManagerTest, AResizeBeforeTheOpenSetsTheOpeningSize) {
    send(FrameType::resize, 0, R"({"cols":77,"rows":21})");
    send(FrameType::resize, 0, "{not json");
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    EXPECT_TRUE(shellSees(id, "21 77")) << connection_.output(kController, id);
    EXPECT_TRUE(connection_.frames(kController, FrameType::error).empty());

    // An open that names no size gets 120 columns and 40 rows.
    send(FrameType::open, 0, R"({"option":"verify"})");
    const auto opened = waitFor(FrameType::open_resp, 1);
    ASSERT_TRUE(opened);
    ASSERT_EQ(payloadOf(*opened)["code"], 0) << opened->payload;
    const uint32_t unsized = opened->session_id;
    ASSERT_TRUE(waitForOutput(unsized, "\x1b[?1049h")) << connection_.output(kController, unsized);
    EXPECT_TRUE(shellSees(unsized, "40 120")) << connection_.output(kController, unsized);

    // A size sent ahead that names only the columns keeps the default rows.
    send(FrameType::resize, 0, R"({"cols":90})");
    send(FrameType::open, 0, R"({"option":"verify"})");
    const auto third = waitFor(FrameType::open_resp, 2);
    ASSERT_TRUE(third);
    ASSERT_EQ(payloadOf(*third)["code"], 0) << third->payload;
    ASSERT_TRUE(waitForOutput(third->session_id, "\x1b[?1049h"));
    EXPECT_TRUE(shellSees(third->session_id, "40 90")) << connection_.output(kController, third->session_id);

    // A size sent while the open runs is the terminal's once it is open.
    const uint32_t chosen = 0x80000300u;
    send(FrameType::open, chosen, R"({"option":"verify"})");
    send(FrameType::resize, chosen, R"({"cols":83,"rows":23})");
    const auto fourth = waitFor(FrameType::open_resp, 3);
    ASSERT_TRUE(fourth);
    ASSERT_EQ(payloadOf(*fourth)["code"], 0) << fourth->payload;
    ASSERT_TRUE(waitForOutput(chosen, "\x1b[?1049h")) << connection_.output(kController, chosen);
    EXPECT_TRUE(shellSees(chosen, "23 83")) << connection_.output(kController, chosen);
}

// A size that fits in 32 bits is held to what a terminal can have (1 to
// 65535); one past 32 bits keeps the default. The controller's tmux client
// shows the size its terminal got.
TEST_F(TerminalManagerTest, AResizeAtTheEndsOf32BitsIsClampedAndOnePastThemKeepsTheDefault) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    const MuxTarget target = muxTargetOf("session1");
    const auto clientSizes = [&] {
        return "\n" + tmux(target, {"list-clients", "-F", "#{client_width}x#{client_height}"}).output;
    };
    const std::pair<const char*, const char*> cases[] = {
        {R"({"cols":2147483647,"rows":-2147483648})", "65535x1"},
        {R"({"cols":2147483648,"rows":-2147483649})", "120x40"},
    };
    for (const auto& [payload, size] : cases) {
        send(FrameType::resize, id, payload);
        // The visible window may size the terminal in between; the
        // controller's size comes back with its next input.
        bool resized = false;
        for (int attempt = 0; attempt < 5 && !resized; ++attempt) {
            input(id, "\r");
            resized = runtime_.runUntil(
                [&] { return clientSizes().find("\n" + std::string(size) + "\n") != std::string::npos; },
                std::chrono::seconds(3));
        }
        EXPECT_TRUE(resized) << payload << clientSizes();
    }
}

TEST_F(TerminalManagerTest, OnlyTheAttachedConnectionMayCloseATerminal) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    // Another controller connection is the current one now; the terminal
    // stays attached to the first.
    const uint32_t other = kController + 1;
    connection_.current.handleValue = other;
    send(FrameType::close, id, {}, other);
    const auto refused = waitFor(FrameType::error, 0, other);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->session_id, id);
    EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 1001}, {"message", "terminal session not found"}}));
    send(FrameType::list_sessions_req, 0, {}, other);
    auto list = waitFor(FrameType::list_sessions_resp, 0, other);
    ASSERT_TRUE(list);
    ASSERT_EQ(payloadOf(*list).size(), 1u) << "the terminal still runs: " << list->payload;

    // A frame of a type the controller never sends is refused only where
    // the terminal is not attached.
    send(FrameType::stdout_data, id, "stray", other);
    const auto stray = waitFor(FrameType::error, 1, other);
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->session_id, id);
    EXPECT_EQ(payloadOf(*stray)["code"], 1001);

    connection_.current.handleValue = kController;
    send(FrameType::stdout_data, id, "stray");
    send(FrameType::list_sessions_req, 0);
    ASSERT_TRUE(waitFor(FrameType::list_sessions_resp, 0));
    EXPECT_TRUE(connection_.frames(kController, FrameType::error).empty());
    input(id, "echo alive-$((2*21))\r");
    EXPECT_TRUE(waitForOutput(id, "alive-42")) << connection_.output(kController, id);
    const long noticesBeforeClose = connection_.noticesTo(kController);
    send(FrameType::close, id);
    send(FrameType::list_sessions_req, 0);
    list = waitFor(FrameType::list_sessions_resp, 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->payload, "[]") << "the owner's close ends it";
    EXPECT_EQ(connection_.noticesTo(kController), noticesBeforeClose + 1) << "the close is announced";
    EXPECT_EQ(connection_.noticesTo(other), 0) << "a connection no longer current hears of no change";
}

// Input sent while the terminal is detached or reopening, and a size sent
// while it is detached, wait for the reopen.
TEST_F(TerminalManagerTest, InputAndASizeSentWhileDetachedReachTheReopenedTerminal) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    send(FrameType::detach, id);
    send(FrameType::stdout_data, id, "stray");
    const auto notAttached = waitFor(FrameType::error, 0);
    ASSERT_TRUE(notAttached) << "the detached terminal is no longer this connection's";
    EXPECT_EQ(notAttached->session_id, id);
    EXPECT_EQ(payloadOf(*notAttached)["code"], 1001);
    input(id, "echo while-away-$((3*5))\r");
    send(FrameType::resize, id, R"({"cols":87,"rows":26})");
    send(FrameType::open, id, R"({"option":"verify"})");
    // And while the reopen still runs.
    input(id, "echo during-$((2*9))\r");
    const auto resumed = waitFor(FrameType::open_resp, 1);
    ASSERT_TRUE(resumed);
    ASSERT_EQ(payloadOf(*resumed)["code"], 0) << resumed->payload;
    EXPECT_TRUE(waitForOutput(id, "while-away-15")) << connection_.output(kController, id);
    EXPECT_TRUE(waitForOutput(id, "during-18")) << connection_.output(kController, id);
    EXPECT_TRUE(shellSees(id, "26 87")) << connection_.output(kController, id);

    // A size sent while the reopen runs is the terminal's once it is back.
    send(FrameType::detach, id);
    send(FrameType::open, id, R"({"option":"verify"})");
    send(FrameType::resize, id, R"({"cols":86,"rows":25})");
    const auto again = waitFor(FrameType::open_resp, 2);
    ASSERT_TRUE(again);
    ASSERT_EQ(payloadOf(*again)["code"], 0) << again->payload;
    // The reopened tmux client may take the size a moment after the shell
    // answered; the size comes back with the next input.
    const size_t before = connection_.output(kController, id).size();
    EXPECT_TRUE(shellSees(id, "25 86", before)) << connection_.output(kController, id);
}

// A controller that comes back on a new connection takes its terminal over
// from the old one; what it sent ahead of the open reaches the terminal.
TEST_F(TerminalManagerTest, ANewConnectionTakesATerminalOverWithWhatItSentAhead) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    const uint32_t other = kController + 1;
    connection_.current.handleValue = other;
    send(FrameType::stdin_data, id, "echo taken-over-$((4*4))\r", other);
    send(FrameType::resize, id, R"({"cols":89,"rows":28})", other);
    send(FrameType::open, id, R"({"option":"verify"})", other);
    const auto resumed = waitFor(FrameType::open_resp, 0, other);
    ASSERT_TRUE(resumed);
    ASSERT_EQ(payloadOf(*resumed)["code"], 0) << resumed->payload;
    const auto outputHas = [&](const std::string& text) {
        return runtime_.runUntil([&] { return connection_.output(other, id).find(text) != std::string::npos; });
    };
    EXPECT_TRUE(outputHas("taken-over-16")) << connection_.output(other, id);
    send(FrameType::stdin_data, id, "stty size\r", other);
    EXPECT_TRUE(outputHas("28 89")) << connection_.output(other, id);

    // Its end detaches the terminal: the handle that comes back has none.
    manager_->onControllerConnectionClosed(other);
    send(FrameType::stdout_data, id, "stray", other);
    const auto stray = waitFor(FrameType::error, 0, other);
    ASSERT_TRUE(stray);
    EXPECT_EQ(payloadOf(*stray)["code"], 1001);
}

// While one connection opens a terminal, another connection's open of it
// that is refused takes along what that other connection sent ahead: when
// it takes the terminal over later, nothing stale is typed.
TEST_F(TerminalManagerTest, ARefusedOpenOfAnotherConnectionsOpeningTerminalDropsItsOwnInput) {
    const uint32_t other = kController + 1;
    const std::pair<uint32_t, const char*> refusals[] = {
        {0x80000260u, "{not json"},                          // refused before the open starts
        {0x80000261u, R"({"option":"verify","shell":"sh"})"},  // refused for its shell
    };
    for (const auto& [id, payload] : refusals) send(FrameType::open, id, R"({"option":"verify"})");
    connection_.current.handleValue = other;
    for (const auto& [id, payload] : refusals) {
        send(FrameType::stdin_data, id, "echo stale-$((1+1))\r", other);
        send(FrameType::open, id, payload, other);
    }
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.frames(other, FrameType::open_resp).size() == 2; }));
    for (const Frame& refused : connection_.frames(other, FrameType::open_resp)) {
        EXPECT_NE(payloadOf(refused)["code"], 0) << refused.payload;
    }
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.frames(kController, FrameType::open_resp).size() == 2; }));
    size_t answers = 2;
    for (const auto& [id, payload] : refusals) {
        SCOPED_TRACE(payload);
        send(FrameType::open, id, R"({"option":"verify"})", other);
        const auto resumed = waitFor(FrameType::open_resp, answers++, other);
        ASSERT_TRUE(resumed);
        ASSERT_EQ(payloadOf(*resumed)["code"], 0) << resumed->payload;
        send(FrameType::stdin_data, id, "echo fresh-$((2+2))\r", other);
        ASSERT_TRUE(runtime_.runUntil(
            [&] { return connection_.output(other, id).find("fresh-4") != std::string::npos; }))
            << connection_.output(other, id);
        EXPECT_EQ(connection_.output(other, id).find("stale-2"), std::string::npos) << connection_.output(other, id);
    }
}

// A detached terminal comes back only on the desktop it was opened on.
TEST_F(TerminalManagerTest, ADetachedTerminalIsNotReattachedOnAnotherDesktop) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    send(FrameType::detach, id);
    setDesktopSession("c2");
    send(FrameType::open, id, R"({"option":"verify"})");
    const auto refused = waitFor(FrameType::open_resp, 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->session_id, id);
    EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 503}, {"message", "terminal_bridge_unavailable"}}));
    setDesktopSession("c1");
    send(FrameType::open, id, R"({"option":"verify"})");
    const auto resumed = waitFor(FrameType::open_resp, 2);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(payloadOf(*resumed)["code"], 0) << resumed->payload;
}

// A Windows controller keeps its own clipboard: tmux passes no copied text
// to it; every other controller gets it.
TEST_F(TerminalManagerTest, TmuxPassesTheClipboardToAllButWindowsControllers) {
    const std::pair<const char*, const char*> cases[] = {{"Windows", "off"}, {"Linux", "on"}};
    for (const auto& [platform, clipboard] : cases) {
        connection_.current.platform = platform;
        const uint32_t id = openTerminal();
        ASSERT_NE(id, 0u) << platform;
        const size_t lists = connection_.frames(kController, FrameType::list_sessions_resp).size();
        send(FrameType::list_sessions_req, 0);
        const auto list = waitFor(FrameType::list_sessions_resp, lists);
        ASSERT_TRUE(list);
        std::string name;
        for (const auto& session : payloadOf(*list)) {
            if (session["session_id"] == id) name = session["name"];
        }
        const MuxTarget target = muxTargetOf(name);
        EXPECT_EQ(tmux(target, {"show-options", "-s", "-v", "set-clipboard"}).output, std::string(clipboard) + "\n")
            << platform;
    }

    // A Windows controller that reopens the Linux controller's terminal
    // turns the clipboard off for it.
    const uint32_t id = connection_.frames(kController, FrameType::open_resp).back().session_id;
    ASSERT_TRUE(waitForOutput(id, "\x1b[?1049h")) << connection_.output(kController, id);
    send(FrameType::detach, id);
    connection_.current.platform = "Windows";
    const size_t opens = connection_.frames(kController, FrameType::open_resp).size();
    send(FrameType::open, id, R"({"option":"verify"})");
    const auto reopened = waitFor(FrameType::open_resp, opens);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(payloadOf(*reopened)["code"], 0) << reopened->payload;
    EXPECT_EQ(tmux(muxTargetOf("session2"), {"show-options", "-s", "-v", "set-clipboard"}).output, "off\n");
}

TEST_F(TerminalManagerTest, ATmuxServerRestartedUnderTheSameNameIsNeitherReattachedNorKilled) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    const MuxTarget target = muxTargetOf("session1");
    send(FrameType::detach, id);
    // Another tmux server takes the terminal's socket with a session of the
    // same name.
    const auto first =
        parseMuxServerPid(tmux(target, {"display-message", "-p", "-t", target.session, "#{pid}"}).output);
    ASSERT_TRUE(first);
    tmux(target, {"kill-server"});
    ASSERT_TRUE(runtime_.runUntil([&] { return !fs::exists("/proc/" + std::to_string(*first)); }));
    // Run directly: the test user's login shell is nologin.
    ASSERT_EQ(tmux(target, {"new-session", "-d", "-s", target.session, "/bin/sleep", "600"}).exitCode, 0);

    send(FrameType::open, id, R"({"option":"verify"})");
    const auto refused = waitFor(FrameType::open_resp, 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->session_id, id);
    EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 503}, {"message", "terminal_mux_session_unavailable"}}));

    orvo_test::StderrCapture log;
    send(FrameType::kill_session_req, 0, nlohmann::json{{"session_id", id}}.dump());
    const auto killed = waitFor(FrameType::kill_session_resp, 0);
    ASSERT_TRUE(killed);
    EXPECT_EQ(payloadOf(*killed)["code"], 0);
    const std::string fallback = "terminal_mux_kill stage=fallback result=success session_id=" + std::to_string(id);
    EXPECT_TRUE(runtime_.runUntil([&] { return log.text().find(fallback) != std::string::npos; }));
    EXPECT_EQ(tmux(target, {"has-session", "-t", target.session}).exitCode, 0)
        << "the other server's session is not the terminal's to kill";
    tmux(target, {"kill-server"});
}

TEST_F(TerminalManagerTest, AReconnectPastItsDeadlineAnswersTimeout) {
    using shared::terminal::mux_control::MuxCommand;
    manager_.reset();
    options_.openTimeout = std::chrono::seconds(8);
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
    const auto created = manager_->executeMuxControlRequest({MuxCommand::New, "slow", {}, {}});
    ASSERT_EQ(created.code, 202u) << created.message;
    ASSERT_TRUE(runtime_.runUntil([&] {
        return manager_->executeMuxControlRequest({MuxCommand::Has, "slow", {}, {}}).code == 0;
    }));
    const uint32_t id = created.sessionId;
    send(FrameType::open, id, R"({"option":"verify"})");
    auto answer = waitFor(FrameType::open_resp, 0);
    ASSERT_TRUE(answer);
    ASSERT_EQ(payloadOf(*answer)["code"], 0) << answer->payload;
    send(FrameType::detach, id);

    // The tmux server stops answering; the reconnect runs into the deadline.
    const MuxTarget target = muxTargetOf("slow");
    const auto pid = parseMuxServerPid(tmux(target, {"display-message", "-p", "-t", target.session, "#{pid}"}).output);
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGSTOP), 0);
    send(FrameType::open, id, R"({"option":"verify"})");
    answer = waitFor(FrameType::open_resp, 1);
    ::kill(static_cast<pid_t>(*pid), SIGCONT);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payloadOf(*answer), (nlohmann::json{{"code", 503}, {"message", "terminal_open_timeout"}}));
    EXPECT_EQ(connection_.frames(kController, FrameType::open_resp).size(), 2u) << "one answer per open";
}

// While a terminal's bridge reconnects to a tmux server that does not
// answer, the main loop still lists the terminals and answers local commands.
TEST_F(TerminalManagerTest, AReconnectWaitingOnTmuxHoldsNoMainLoop) {
    using shared::terminal::mux_control::MuxCommand;
    manager_.reset();
    options_.openTimeout = std::chrono::seconds(10);
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
    const auto created = manager_->executeMuxControlRequest({MuxCommand::New, "stuck", {}, {}});
    ASSERT_EQ(created.code, 202u) << created.message;
    ASSERT_TRUE(runtime_.runUntil([&] {
        return manager_->executeMuxControlRequest({MuxCommand::Has, "stuck", {}, {}}).code == 0;
    }));
    const uint32_t id = created.sessionId;
    send(FrameType::open, id, R"({"option":"verify"})");
    ASSERT_TRUE(waitFor(FrameType::open_resp, 0));
    send(FrameType::detach, id);

    const MuxTarget target = muxTargetOf("stuck");
    const auto pid = parseMuxServerPid(tmux(target, {"display-message", "-p", "-t", target.session, "#{pid}"}).output);
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGSTOP), 0);
    send(FrameType::open, id, R"({"option":"verify"})");
    // The reconnect's first tmux command now waits for the stopped server.
    const auto reconnectWaits = [&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::vector<std::string> argv = procStrings(entry.path() / "cmdline");
            if (!argv.empty() && argv[0] == mux_.string() &&
                std::find(argv.begin(), argv.end(), "set-clipboard") != argv.end()) {
                return true;
            }
        }
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!reconnectWaits() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    const bool waiting = reconnectWaits();

    send(FrameType::list_sessions_req, 0);
    const auto attach = manager_->executeMuxControlRequest({MuxCommand::Attach, "stuck", {}, {}});
    // Held, the calls would return only once the reconnect had given up.
    const bool answeredWhileWaiting = reconnectWaits();
    ::kill(static_cast<pid_t>(*pid), SIGCONT);
    ASSERT_TRUE(waiting) << "the reconnect never reached tmux";
    EXPECT_TRUE(answeredWhileWaiting) << "the list and the attach waited for the reconnect";
    EXPECT_EQ(connection_.frames(kController, FrameType::list_sessions_resp).size(), 1u);
    EXPECT_EQ(attach.code, 0u) << attach.message;
    ASSERT_TRUE(waitFor(FrameType::open_resp, 1));
}

// Another local user creates tmux's folder in /tmp before the desktop user
// ever opened a terminal.
TEST_F(TerminalManagerTest, ATmuxFolderAnotherUserTookInTmpDeniesNoTerminal) {
    const auto outsider = orvo_test::ensureTestUser("orvosquat");
    ASSERT_TRUE(outsider);
    const fs::path squatted = "/tmp/tmux-" + std::to_string(uid_);
    fs::remove_all(squatted);
    ASSERT_EQ(runAs(*outsider, {"mkdir", "-m", "700", squatted.string()}).exitCode, 0);

    const uint32_t id = openTerminal();
    EXPECT_NE(id, 0u);
    input(id, "echo in-$((6*7)) $TMUX_TMPDIR\r");
    EXPECT_TRUE(waitForOutput(id, "in-42 /run/user/" + std::to_string(uid_))) << connection_.output(kController, id);
    struct stat folder {};
    EXPECT_EQ(::stat(("/run/user/" + std::to_string(uid_) + "/tmux-" + std::to_string(uid_)).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, uid_);
    fs::remove_all(squatted);
}

TEST_F(TerminalManagerTest, NoOtherUserSeesTheVisibleTerminalsTokenOnACommandLine) {
    const uint32_t id = openTerminal();
    ASSERT_NE(id, 0u);
    // The token the window's termlink proved itself with, read as root
    // from wherever it was handed over.
    std::string token;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat owner {};
        if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != uid_) continue;  // this test's user only
        const std::vector<std::string> arguments = procStrings(entry.path() / "cmdline");
        if (std::find(arguments.begin(), arguments.end(), "--visible-attach") == arguments.end()) continue;
        const std::string variable = std::string(kAttemptTokenVariable) + "=";
        for (const std::string& setting : procStrings(entry.path() / "environ")) {
            if (setting.starts_with(variable)) token = setting.substr(variable.size());
        }
        const auto option = std::find(arguments.begin(), arguments.end(), "--attempt-token");
        if (option != arguments.end() && option + 1 != arguments.end()) token = *(option + 1);
    }
    ASSERT_EQ(token.size(), 36u) << "a visible termlink runs with its attempt token";

    const auto outsider = orvo_test::ensureTestUser("orvopeek");
    ASSERT_TRUE(outsider);
    const auto seen =
        runAs(*outsider, {"sh", "-c", "for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' < \"$f\"; echo; done"});
    ASSERT_GT(seen.out.size(), 0u);
    std::string compact = token;
    std::erase(compact, '-');
    EXPECT_EQ(seen.out.find(token), std::string::npos) << "the token is on a command line";
    EXPECT_EQ(seen.out.find(compact), std::string::npos) << "the token is in an application id";
}

TEST_F(TerminalManagerTest, TheEnvironmentCheckReportsTheMultiplexerAndGrantsAccess) {
    std::optional<orvo_test::ScopedEnvironment> runtimeDir(std::in_place, "XDG_RUNTIME_DIR",
                                                           orvo_test::ensureUserRuntimeDirectory(uid_).string());
    const fs::path groupWritable = home_ / "tmux-gw";
    fs::copy_file("/usr/bin/tmux", groupWritable);
    fs::permissions(groupWritable, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                       fs::perms::others_exec);
    ASSERT_EQ(::chown(groupWritable.c_str(), 0, 0), 0);
    struct Case {
        fs::path mux;
        bool locked;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {home_ / "missing-tmux", false, 5, "terminal_component_unavailable"},
        {groupWritable, false, 5, "terminal_component_unavailable"},
        {home_ / "missing-tmux", true, 5, "terminal_component_unavailable"},
        {mux_, true, 2, "device_locked"},
        {mux_, false, 0, "ok"},
    };
    int64_t requestId = 10;
    for (const Case& c : cases) {
        TerminalManager::Options options = options_;
        options.settings.muxExecutable = c.mux;
        locked_ = c.locked;
        manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_request_header()->set_request_id(++requestId);
        request.mutable_rpc_request()->mutable_terminal_check_env_req();
        const std::string bytes = request.SerializeAsString();
        const size_t before = connection_.envelopes().size();
        manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
        ASSERT_TRUE(runtime_.runUntil([&] { return connection_.envelopes().size() > before; })) << c.mux;
        qz_pb::Message answer;
        ASSERT_TRUE(answer.ParseFromString(connection_.envelopes()[before]));
        EXPECT_EQ(answer.rpc_response().response_header().request_id(), requestId);
        EXPECT_EQ(answer.rpc_response().terminal_check_env_resp().code(), c.code) << c.mux;
        EXPECT_EQ(answer.rpc_response().terminal_check_env_resp().message(), c.message) << c.mux;
        if (c.locked) {
            const size_t opens = connection_.frames(kController, FrameType::open_resp).size();
            send(FrameType::open, 0, R"({"option":"verify"})");
            const auto refused = waitFor(FrameType::open_resp, opens);
            ASSERT_TRUE(refused);
            EXPECT_EQ(payloadOf(*refused), (nlohmann::json{{"code", 401}, {"message", "device_locked"}}))
                << "a refused check grants nothing";
        }
    }
    runtimeDir.reset();
    locked_ = true;
    EXPECT_NE(openTerminal(), 0u) << "the passed check granted this connection access";
}

// A request whose header carries no positive request id is no terminal
// request: the controller could not match an answer to it, so none is sent.
TEST_F(TerminalManagerTest, RequestsWithoutAPositiveRequestIdGetNoAnswer) {
    const auto deliver = [&](const qz_pb::Message& message) {
        const std::string bytes = message.SerializeAsString();
        manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    };
    qz_pb::Message headerless;
    headerless.mutable_rpc_request()->mutable_terminal_check_env_req();
    qz_pb::Message negative = headerless;
    negative.mutable_rpc_request()->mutable_request_header()->set_request_id(-5);
    qz_pb::Message rename;
    rename.mutable_rpc_request()->mutable_request_header()->set_request_id(0);
    rename.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_session_id(0);
    for (const qz_pb::Message* message : {&headerless, &negative, &rename}) deliver(*message);

    qz_pb::Message valid = headerless;
    valid.mutable_rpc_request()->mutable_request_header()->set_request_id(12);
    deliver(valid);
    ASSERT_TRUE(runtime_.runUntil([&] { return !connection_.envelopes().empty(); }));
    runtime_.runUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_EQ(connection_.envelopes().size(), 1u) << "only the request with an id is answered";
    qz_pb::Message answer;
    ASSERT_TRUE(answer.ParseFromString(connection_.envelopes()[0]));
    EXPECT_EQ(answer.rpc_response().response_header().request_id(), 12);
}

// A controller floods environment checks: they share probes (each starts a
// process as the desktop user), and past 16 waiting ones a check gets
// "environment_check_failed" at once.
TEST_F(TerminalManagerTest, FloodedEnvironmentChecksShareProbes) {
    std::optional<orvo_test::ScopedEnvironment> runtimeDir(std::in_place, "XDG_RUNTIME_DIR",
                                                           orvo_test::ensureUserRuntimeDirectory(uid_).string());
    const fs::path probes = home_ / "probes";
    const fs::path counting = muxDirectory_ / "counting-tmux";
    {
        std::ofstream script(counting);
        script << "#!/bin/sh\necho probe >> " << probes.string() << "\nsleep 0.3\nexec " << mux_.string()
               << " \"$@\"\n";
    }
    ::chmod(counting.c_str(), 0755);
    TerminalManager::Options options = options_;
    options.settings.muxExecutable = counting;
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);

    constexpr int kChecks = 40;
    const size_t before = connection_.envelopes().size();
    for (int64_t id = 1; id <= kChecks; ++id) {
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
        request.mutable_rpc_request()->mutable_terminal_check_env_req();
        const std::string bytes = request.SerializeAsString();
        manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.envelopes().size() >= before + kChecks; }));
    std::map<int64_t, std::string> answers;
    for (size_t at = before; at < connection_.envelopes().size(); ++at) {
        qz_pb::Message answer;
        ASSERT_TRUE(answer.ParseFromString(connection_.envelopes()[at]));
        answers[answer.rpc_response().response_header().request_id()] =
            answer.rpc_response().terminal_check_env_resp().message();
    }
    ASSERT_EQ(answers.size(), static_cast<size_t>(kChecks)) << "one answer per check";
    for (const auto& [id, message] : answers) {
        EXPECT_EQ(message, id <= 16 ? "ok" : "environment_check_failed") << "check " << id;
    }
    const auto probeCount = [&] {
        const std::string text = readWhole(probes);
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(probeCount(), 2) << "the first probe, then one for the checks that came while it ran";

    const size_t later = connection_.envelopes().size();
    qz_pb::Message again;
    again.mutable_rpc_request()->mutable_request_header()->set_request_id(kChecks + 1);
    again.mutable_rpc_request()->mutable_terminal_check_env_req();
    const std::string bytes = again.SerializeAsString();
    manager_->handleTerminalChannelData(kController, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.envelopes().size() > later; }));
    qz_pb::Message answer;
    ASSERT_TRUE(answer.ParseFromString(connection_.envelopes()[later]));
    EXPECT_EQ(answer.rpc_response().terminal_check_env_resp().message(), "ok") << "a check after the flood is served";
    runtimeDir.reset();
}

// A connection that is no longer the current one while its environment
// check runs gets no answer, and no access from it.
TEST_F(TerminalManagerTest, AnEnvironmentCheckOutlivingItsConnectionIsNotAnswered) {
    std::optional<orvo_test::ScopedEnvironment> runtimeDir(std::in_place, "XDG_RUNTIME_DIR",
                                                           orvo_test::ensureUserRuntimeDirectory(uid_).string());
    const fs::path started = home_ / "probe-started";
    const fs::path release = home_ / "probe-release";
    const fs::path held = muxDirectory_ / "held-tmux";
    {
        std::ofstream script(held);
        script << "#!/bin/sh\ntouch " << started.string() << "\nwhile [ ! -e " << release.string()
               << " ]; do sleep 0.02; done\nexec " << mux_.string() << " \"$@\"\n";
    }
    ::chmod(held.c_str(), 0755);
    TerminalManager::Options options = options_;
    options.settings.muxExecutable = held;
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    const auto check = [&](uint32_t handle, int64_t requestId) {
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_request_header()->set_request_id(requestId);
        request.mutable_rpc_request()->mutable_terminal_check_env_req();
        const std::string bytes = request.SerializeAsString();
        manager_->handleTerminalChannelData(handle, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    };
    check(kController, 1);
    ASSERT_TRUE(runtime_.runUntil([&] { return fs::exists(started); })) << "the probe runs";
    // The old connection has as many checks waiting as it may have; they
    // take no room from the next connection.
    for (int64_t requestId = 3; requestId <= 17; ++requestId) check(kController, requestId);
    const uint32_t other = kController + 1;
    connection_.current.handleValue = other;
    check(other, 2);  // answered by the next probe, once the first is done
    { std::ofstream gate(release); }
    ASSERT_TRUE(runtime_.runUntil([&] { return connection_.noticesTo(other) == 1; }));
    EXPECT_EQ(connection_.noticesTo(kController), 0) << "the old connection was answered";
    qz_pb::Message answer;
    ASSERT_TRUE(answer.ParseFromString(connection_.envelopes().back()));
    EXPECT_EQ(answer.rpc_response().response_header().request_id(), 2);
    EXPECT_EQ(answer.rpc_response().terminal_check_env_resp().message(), "ok");
    runtimeDir.reset();
}

// orvo-cli as the desktop user, beside (or away from) the server, through
// the real control endpoint; the main loop runs while it waits.
class LocalControlEndpointTest : public TerminalManagerTest {
protected:
    void SetUp() override {
        TerminalManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const fs::path& folder : {beside_.path(), elsewhere_.path()}) {
            fs::copy_file(fs::path(ORVO_BINARY_DIR) / "bin" / "orvo-cli", folder / "orvo-cli");
            fs::permissions(folder, fs::perms(0755));
        }
        manager_.reset();
        options_.cliProgramDirectory = beside_.path();
        manager_ = std::make_unique<TerminalManager>(context_, unlock_, options_);
    }

    std::vector<std::string> asDesktopUser(const fs::path& folder, const std::vector<std::string>& arguments) const {
        const passwd* account = ::getpwuid(uid_);
        std::vector<std::string> argv{"setpriv", "--reuid=" + std::to_string(uid_),
                                      "--regid=" + std::to_string(account ? account->pw_gid : uid_), "--clear-groups",
                                      "--", (folder / "orvo-cli").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    orvo_test::ProcessOptions userEnvironment() const {
        orvo_test::ProcessOptions options;
        options.environment = {{"XDG_SESSION_ID", desktopSession()},
                               {"XDG_RUNTIME_DIR", "/run/user/" + std::to_string(uid_)},
                               {"HOME", home_.path().string()},
                               // Else its logs go beside the copy's folder, in /tmp.
                               {"ZRB_LOG_ROOT", (home_ / "log").string()},
                               {"LANG", "C"},
                               {"TERM", "vt100"},  // tells orvo-cli's tmux client apart
                               {"LC_ALL", std::nullopt},
                               {"ORVO_IN_MUX", std::nullopt},
                               {"TMUX", std::nullopt}};
        return options;
    }
    std::future<orvo_test::ProcessResult> launch(std::vector<std::string> argv) const {
        return std::async(std::launch::async,
                          [argv = std::move(argv), options = userEnvironment()] { return orvo_test::runProcess(argv, options); });
    }
    orvo_test::ProcessResult cli(const std::vector<std::string>& arguments, const fs::path& folder = {}) {
        auto running = launch(asDesktopUser(folder.empty() ? beside_.path() : folder, arguments));
        runtime_.runUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(30));
        return running.get();
    }

    orvo_test::TempDir beside_{"orvo-termctl-bin-"};
    orvo_test::TempDir elsewhere_{"orvo-termctl-other-"};
};

TEST_F(LocalControlEndpointTest, OrvoCliBesideTheServerRunsTheLocalTerminalCommands) {
    EXPECT_FALSE(manager_->isMuxControlRunning()) << "nothing listens before the runtime has started";
    runtime_.startedSignal().emit(nullptr);
    ASSERT_TRUE(manager_->isMuxControlRunning());

    auto listed = cli({"lterm", "ls"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("No terminal sessions"), std::string::npos) << listed.out;

    // new asks for the session, waits for it and attaches tmux on its terminal.
    const std::string command = (beside_.path() / "orvo-cli").string() + " lterm new work";
    std::vector<std::string> onTerminal = asDesktopUser(beside_.path(), {});
    onTerminal.back() = "script";  // the user's own terminal: a pseudo-terminal
    onTerminal.insert(onTerminal.end(), {"-qec", command, "/dev/null"});
    auto attached = launch(onTerminal);
    ASSERT_TRUE(runtime_.runUntil(
        [&] {
            auto found = manager_->executeMuxControlRequest({shared::terminal::mux_control::MuxCommand::Attach, "work", {}, {}});
            if (found.code != 0) return false;
            std::error_code error;
            auto user = platform::makeUserProcessContext(uid_, error);
            if (!user) return false;
            std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
            user->environment.push_back("HOME=" + home_.path().string());
            const auto clients = runMuxCommand({found.muxExecutable, found.muxConfig, found.muxSession},
                                               {"list-clients", "-F", "#{client_termname}"}, *user,
                                               "/usr/share/terminfo",
                                               std::chrono::steady_clock::now() + std::chrono::seconds(5), {});
            return clients.output.find("vt100") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << "orvo-cli lterm new attached a tmux client to the new session";

    listed = cli({"lterm", "ls"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("work"), std::string::npos) << listed.out;
    EXPECT_EQ(cli({"lterm", "has", "work"}).exitCode, 0);
    const auto renamed = cli({"lterm", "rename", "work", "build"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.out << renamed.err;
    EXPECT_EQ(cli({"lterm", "has", "build"}).exitCode, 0);
    EXPECT_NE(cli({"lterm", "has", "work"}).exitCode, 0);

    // Inside one of its own tmux sessions orvo-cli refuses to nest another.
    std::vector<std::string> nested = asDesktopUser(beside_.path(), {"lterm", "attach", "build"});
    nested.insert(nested.begin(), {"env", "ORVO_IN_MUX=1"});
    auto refusedNesting = launch(nested);
    ASSERT_TRUE(runtime_.runUntil(
        [&] { return refusedNesting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(refusedNesting.get().exitCode, 122);

    // Another copy of orvo-cli is closed without an answer; the endpoint
    // keeps serving the admitted one.
    const auto refused = cli({"lterm", "ls"}, elsewhere_.path());
    EXPECT_EQ(refused.exitCode, 105) << refused.out << refused.err;
    EXPECT_EQ(refused.out.find("work"), std::string::npos);

    const auto killed = cli({"lterm", "kill", "build"});
    EXPECT_EQ(killed.exitCode, 0) << killed.out << killed.err;
    ASSERT_TRUE(runtime_.runUntil(
        [&] { return attached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(20)))
        << "the attached client ends with its session";
    const auto ended = attached.get();
    EXPECT_FALSE(ended.timedOut) << ended.out << ended.err;
    EXPECT_NE(cli({"lterm", "has", "work"}).exitCode, 0);

    // The socket belongs to the desktop user and goes with the manager.
    const std::string path = "/run/user/" + std::to_string(uid_) + "/orvo-utils-local-socket-" + std::to_string(uid_);
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_uid, uid_);
    manager_.reset();
    EXPECT_NE(cli({"lterm", "ls"}).exitCode, 0) << "nothing serves the endpoint after the manager is gone";
}

// The user's tmux server stops answering while orvo-cli renames one of its
// sessions: the tmux commands wait out their deadline on a worker, and the
// main loop, which serves every controller, keeps running meanwhile.
TEST_F(LocalControlEndpointTest, ARenameThatTmuxNeverAnswersHoldsNoMainLoop) {
    using shared::terminal::mux_control::MuxCommand;
    runtime_.startedSignal().emit(nullptr);
    ASSERT_TRUE(manager_->isMuxControlRunning());
    ASSERT_NE(openTerminal(), 0u);
    const MuxTarget target = muxTargetOf("session1");
    const auto pid = parseMuxServerPid(tmux(target, {"display-message", "-p", "-t", target.session, "#{pid}"}).output);
    ASSERT_TRUE(pid);

    ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGSTOP), 0);
    auto renaming = launch(asDesktopUser(beside_.path(), {"lterm", "rename", "session1", "build"}));
    const auto renameStarted = std::chrono::steady_clock::now();
    auto last = renameStarted;
    std::chrono::steady_clock::duration longestHold{};
    runtime_.runUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            longestHold = std::max(longestHold, now - last);
            last = now;
            return renaming.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(30));
    ::kill(static_cast<pid_t>(*pid), SIGCONT);
    const auto refused = renaming.get();
    EXPECT_EQ(refused.exitCode, 104) << refused.out << refused.err;
    // Held, the loop would stand still for the whole rename, which waits out
    // its deadline on the stopped server; a loaded machine only slows it.
    const auto renameTook = last - renameStarted;
    EXPECT_LT(longestHold, renameTook / 2) << "the main loop ran throughout the rename";
    EXPECT_EQ(manager_->executeMuxControlRequest({MuxCommand::Has, "session1", {}, {}}).code, 0u)
        << "the failed rename keeps the name";

    const auto renamed = cli({"lterm", "rename", "session1", "build"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.out << renamed.err;
    EXPECT_EQ(tmux(target, {"display-message", "-p", "-t", target.session + ":0", "#W"}).output, "build\n");
    EXPECT_EQ(manager_->executeMuxControlRequest({MuxCommand::Has, "build", {}, {}}).code, 0u);
}

TEST_F(LocalControlEndpointTest, ALogonAndAChangedSetOfSessionsServeTheEndpointForTheNewSession) {
    runtime_.startedSignal().emit(nullptr);
    ASSERT_TRUE(manager_->isMuxControlRunning());
    EXPECT_EQ(cli({"lterm", "ls"}).exitCode, 0);

    // The desktop user logs on into a new logind session.
    setDesktopSession("c2");
    manager_->restartMuxControl(uid_);
    EXPECT_EQ(cli({"lterm", "ls"}).exitCode, 0) << "served for the session of the logon";

    // logind's set of sessions changed again (the session of the logon is
    // now the active console's): the endpoint follows the newest session.
    setDesktopSession("c3");
    system_.events().sessionsReady().emit(nullptr);
    EXPECT_EQ(cli({"lterm", "ls"}).exitCode, 0) << "served for the session that logind now reports";
    setDesktopSession("c2");
    EXPECT_NE(cli({"lterm", "ls"}).exitCode, 0) << "no longer served for the earlier one";
}

TEST_F(LocalControlEndpointTest, NoDesktopUserRetriesUntilOneLogsOn) {
    loggedIn_ = false;
    manager_->startMuxControl();
    EXPECT_FALSE(manager_->isMuxControlRunning());
    loggedIn_ = true;
    EXPECT_TRUE(runtime_.runUntil([&] { return manager_->isMuxControlRunning(); }, std::chrono::seconds(5)))
        << "the first retry after a second starts the endpoint";
    EXPECT_EQ(cli({"lterm", "ls"}).exitCode, 0);
}

// The same user's orvo-cli in another of its logind sessions (a remote
// login, say) is closed without an answer.
TEST_F(LocalControlEndpointTest, AnOrvoCliOfAnotherLogindSessionIsClosedWithoutAnAnswer) {
    manager_.reset();
    TerminalManager::Options options = options_;
    std::atomic<int> asked{0};
    options.desktopUser = [this, &asked]() -> std::optional<DesktopUserTarget> {
        std::optional<DesktopUserTarget> target = options_.desktopUser();
        if (target) {
            target->ownerCheck = [&asked](int, uint32_t) {
                ++asked;
                return std::make_error_code(std::errc::permission_denied);
            };
        }
        return target;
    };
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    runtime_.startedSignal().emit(nullptr);
    ASSERT_TRUE(manager_->isMuxControlRunning());
    const auto refused = cli({"lterm", "ls"});
    EXPECT_EQ(refused.exitCode, 105) << refused.out << refused.err;
    EXPECT_GT(asked.load(), 0) << "the desktop session was asked about the peer";
    manager_.reset();

    // A desktop that cannot be asked about its peers admits none of them.
    options.desktopUser = [this]() -> std::optional<DesktopUserTarget> {
        std::optional<DesktopUserTarget> target = options_.desktopUser();
        if (target) target->ownerCheck = nullptr;
        return target;
    };
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    runtime_.startedSignal().emit(nullptr);
    ASSERT_TRUE(manager_->isMuxControlRunning());
    const auto unasked = cli({"lterm", "ls"});
    EXPECT_EQ(unasked.exitCode, 105) << unasked.out << unasked.err;
    manager_.reset();
}

// While no desktop user resolves, the endpoint's retries back off along
// their table, then every ten minutes; the first five of them log a warning.
// root on the console (a greeter) is no desktop user to serve the endpoint for.
TEST_F(LocalControlEndpointTest, ARootConsoleServesNoEndpoint) {
    manager_.reset();
    TerminalManager::Options options = options_;
    options.desktopUser = [this]() -> std::optional<DesktopUserTarget> {
        std::optional<DesktopUserTarget> target = options_.desktopUser();
        if (target) target->uid = 0;
        return target;
    };
    manager_ = std::make_unique<TerminalManager>(context_, unlock_, options);
    orvo_test::StderrCapture capture;
    manager_->startMuxControl();
    const std::string log = capture.finish();
    EXPECT_FALSE(manager_->isMuxControlRunning());
    EXPECT_NE(log.find("terminal mux control result=deferred reason=active_session_unavailable"), std::string::npos)
        << lastBytes(log);
}

TEST_F(LocalControlEndpointTest, RetriesBackOffAlongTheirTableThenWaitTenMinutes) {
    manager_.reset();
    host::testing::ManualClockLoop clock(*runtime_.mainLoop());
    const ManualClockScope onClock(*this, clock);
    loggedIn_ = false;
    orvo_test::StderrCapture log;
    manager_->startMuxControl();
    const auto waiting = [&](int seconds) {
        const auto delays = clock.waitingDelays();
        return std::find(delays.begin(), delays.end(), std::chrono::seconds(seconds)) != delays.end();
    };
    const int expected[] = {1, 2, 3, 5, 8, 13, 600, 600};
    for (std::size_t attempt = 0; attempt < std::size(expected); ++attempt) {
        ASSERT_TRUE(runtime_.runUntil([&] { return waiting(expected[attempt]); }, std::chrono::seconds(5)))
            << "retry " << attempt << " waits " << expected[attempt] << " s";
        clock.advance(std::chrono::seconds(expected[attempt]));
    }
    EXPECT_FALSE(manager_->isMuxControlRunning());
    const std::string text = log.finish();
    for (int attempt = 1; attempt <= 6; ++attempt) {
        const bool logged = text.find("retry_attempt=" + std::to_string(attempt) + " ") != std::string::npos;
        EXPECT_EQ(logged, attempt <= 5) << "warning of retry " << attempt;
    }
}

// The endpoint is down (no start-up yet, or its retries have not caught a
// logon): the next terminal open brings it up for the commands run inside.
TEST_F(LocalControlEndpointTest, ATerminalOpenStartsTheEndpointItFindsDown) {
    ASSERT_FALSE(manager_->isMuxControlRunning());
    const uint32_t id = openTerminal();
    ASSERT_GE(id, 0x80000000u);
    EXPECT_TRUE(manager_->isMuxControlRunning());
    EXPECT_EQ(cli({"lterm", "ls"}).exitCode, 0);
}

// Raw bytes on the endpoint from a program admitted by its place: a copy of
// python3 installed as the orvo-cli beside the server.
TEST_F(LocalControlEndpointTest, BadRequestsGetInvalidRequestOrNoAnswer) {
    fs::remove(beside_ / "orvo-cli");
    fs::copy_file(fs::canonical("/usr/bin/python3"), beside_ / "orvo-cli");
    manager_->startMuxControl();
    ASSERT_TRUE(manager_->isMuxControlRunning());
    const std::string user = std::to_string(uid_);
    const std::string socketPath = "/run/user/" + user + "/orvo-utils-local-socket-" + user + "/" +
                                   utils::localEndpointFileName(muxControlEndpointNameFor(uid_, "c1"));
    // Sends the hex bytes, half-closes, prints the hex of everything answered.
    const std::string client =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\ns.sendall(bytes.fromhex(sys.argv[2]))\ns.shutdown("
        "socket.SHUT_WR)\n"
        "data=b''\nwhile True:\n  c=s.recv(65536)\n  if not c: break\n  data+=c\nprint(data.hex())\n";
    auto ask = [&](const std::string& hex) {
        auto result = cli({"-c", client, socketPath, hex});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::string answer;
        for (size_t i = 0; i + 1 < result.out.size(); i += 2) {
            answer.push_back(static_cast<char>(std::stoi(result.out.substr(i, 2), nullptr, 16)));
        }
        return answer;
    };
    auto framed = [](const std::string& payloadHex) {
        const size_t length = payloadHex.size() / 2;
        char prefix[9];
        std::snprintf(prefix, sizeof prefix, "%02zx%02zx%02zx%02zx", length & 0xff, (length >> 8) & 0xff,
                      (length >> 16) & 0xff, (length >> 24) & 0xff);
        return prefix + payloadHex;
    };
    const std::string emptyStrings = "000000000000000000000000";
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t code;  // 0: no answer at all
    };
    const Case cases[] = {
        {"a well-formed list",
         framed("02000000"
                "06" +
                emptyStrings),
         0},
        {"one byte more than the fields",
         framed("02000000"
                "06" +
                emptyStrings + "00"),
         400},
        {"version 3",
         framed("03000000"
                "06" +
                emptyStrings),
         400},
        {"command 0",
         framed("02000000"
                "00" +
                emptyStrings),
         400},
        {"command 7",
         framed("02000000"
                "07" +
                emptyStrings),
         400},
        {"a frame above 1 MiB", "01001000", UINT32_MAX},
        {"a frame cut short",
         "20000000"
         "0200",
         UINT32_MAX},
    };
    for (const Case& c : cases) {
        const std::string answer = ask(c.bytes);
        if (c.code == UINT32_MAX) {
            EXPECT_TRUE(answer.empty()) << c.what;
            continue;
        }
        ASSERT_GE(answer.size(), 4u) << c.what;
        shared::terminal::mux_control::Response response;
        ASSERT_TRUE(shared::terminal::mux_control::decodeResponse(answer.substr(4), response)) << c.what;
        EXPECT_EQ(response.code, c.code) << c.what;
        if (c.code == 400) {
            EXPECT_EQ(response.message, "invalid_request") << c.what;
        }
    }
}

}  // namespace
}  // namespace host::business::terminal
