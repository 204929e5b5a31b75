// termlink in visible-attach mode inside a real xterm on Xvfb with openbox,
// against a stand-in of the server's visible-attach endpoint, attaching the
// real tmux.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "shared/terminal/terminal_names.h"
#include "shared/terminal/visible_attach_message.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/shell_quote.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using host::business::terminal::VisibleAttachFrameBuffer;
using host::business::terminal::VisibleAttachKind;
using host::business::terminal::VisibleAttachMessage;

constexpr const char* kToken = "5b1f0c1e-9a2d-4c3b-8e7f-0123456789ab";
constexpr const char* kMarker = "0d9e6a57-3c1b-4f2a-9e8d-fedcba987654";
constexpr std::uint32_t kSessionId = 2147483648u;

// Reads frames from the connection until one arrives or the time is up.
std::optional<VisibleAttachMessage> nextMessage(utils::LocalSocket& socket, VisibleAttachFrameBuffer& buffer,
                                                std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (auto payload = buffer.takeFrame()) return host::business::terminal::decodeVisibleAttachMessage(*payload);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (!socket.waitForReadyRead(100).ok()) continue;
        buffer.append(socket.readAll().bytes);
    }
}

void send(utils::LocalSocket& socket, VisibleAttachKind kind) {
    socket.write(*host::business::terminal::frameVisibleAttachMessage(VisibleAttachMessage::of(kind)), 1000);
}

// The next message is an Activity carrying the window's own size, 90x25.
::testing::AssertionResult sizeGoesOutUnchanged(utils::LocalSocket& peer, VisibleAttachFrameBuffer& buffer) {
    const auto activity = nextMessage(peer, buffer, 5s);
    if (!activity) return ::testing::AssertionFailure() << "nothing went out";
    if (activity->kind != static_cast<std::uint8_t>(VisibleAttachKind::Activity)) {
        return ::testing::AssertionFailure() << "message kind " << int{activity->kind} << " is no Activity";
    }
    if (activity->columns != 90 || activity->rows != 25) {
        return ::testing::AssertionFailure() << "the size went out as " << activity->columns << "x" << activity->rows;
    }
    return ::testing::AssertionSuccess();
}

// A mapped top-level window of this process carrying the marker as its
// title. This process is the xterm's parent, so the window counts as one of
// termlink's own ancestors.
class MarkedWindow {
public:
    MarkedWindow() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        const unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XStoreName(display_, window_, kMarker);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~MarkedWindow() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    MarkedWindow(const MarkedWindow&) = delete;
    MarkedWindow& operator=(const MarkedWindow&) = delete;

    bool ok() const { return display_ != nullptr; }
    void destroy() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_ = 0;
};

class VisibleAttachTest : public ::testing::Test {
protected:
    // `moreServerArguments`: further arguments of the X server, such as
    // another screen.
    explicit VisibleAttachTest(const std::vector<std::string>& moreServerArguments = {})
        : x_("1920x1080x24", moreServerArguments) {}

    void SetUp() override {
        if (::access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed";
        if (!x_.ok()) GTEST_SKIP() << x_.error();
        ASSERT_TRUE(startDesktop());
        runtimeDir_.emplace("XDG_RUNTIME_DIR", dir_.path().string());
        config_ = dir_.writeFile("orvo-mux.conf", "set -g status off\n").string();
        session_ = "va" + std::to_string(::getpid());
        tmux({"-f", config_, "new-session", "-d", "-s", session_, "sh -c 'echo visible-ok; exec cat'"});
        ASSERT_TRUE(server_->listen(endpoint_).ok());
    }
    void TearDown() override {
        tmux({"kill-server"});
    }

    // The display the terminals open on, with a window manager.
    virtual bool startDesktop() {
        x_.exportDisplay();
        return x_.startWindowManager();
    }

    orvo_test::ProcessResult tmux(std::vector<std::string> command) {
        std::vector<std::string> argv{"/usr/bin/tmux", "-L", "orvo-terminal-" + session_};
        argv.insert(argv.end(), command.begin(), command.end());
        orvo_test::ProcessOptions options;
        options.environment = {{"TMUX", std::nullopt},
                               {"TMUX_TMPDIR", orvo_test::ensureUserRuntimeDirectory(::geteuid()).string()}};
        return orvo_test::runProcess(argv, options);
    }

    // xterm, given `xtermOptions`, running termlink (inside `setUp`'s shell
    // command when given); its exit code lands in a file.
    std::unique_ptr<orvo_test::BackgroundProcess> startTerminal(const std::string& setUp = {},
                                                                const std::vector<std::string>& xtermOptions = {}) {
        const fs::path termlink = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "termlink";
        std::string command = orvo_test::shellQuoted(termlink.string()) + " --visible-attach --ipc-server " + endpoint_ +
                              " --window-marker " + kMarker + " --candidate-type linux-terminal --session-id " +
                              std::to_string(kSessionId) + " --orvo-mux-session " + session_ + " --orvo-mux-config " +
                              orvo_test::shellQuoted(config_) + " --orvo-mux-executable /usr/bin/tmux";
        if (!setUp.empty()) command = "unshare -m sh -c " + orvo_test::shellQuoted(setUp + " && exec " + command);
        command += "; echo $? > " + orvo_test::shellQuoted(exitFile().string());
        orvo_test::ProcessOptions options;
        options.environment[host::business::terminal::kAttemptTokenVariable] = kToken;
        std::vector<std::string> argv{"/usr/bin/xterm", "-geometry", "90x25"};
        argv.insert(argv.end(), xtermOptions.begin(), xtermOptions.end());
        argv.insert(argv.end(), {"-e", "sh", "-c", command});
        return std::make_unique<orvo_test::BackgroundProcess>(argv, options);
    }

    fs::path exitFile() const { return dir_ / "exit-code"; }

    // The X window of this test's terminal; empty while there is none.
    static std::string terminalWindow() {
        const std::string found = orvo_test::runProcess({"/usr/bin/xdotool", "search", "--name", kMarker}).out;
        return found.substr(0, found.find('\n'));
    }

    // The termlink process of this test's terminal; 0 while there is none.
    pid_t termlinkPid() const {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error).filename() != "termlink") continue;
            if (orvo_test::readFile(entry.path() / "cmdline").find(session_) == std::string::npos) continue;
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        }
        return 0;
    }

    // How often the process has waited so far: each pass of termlink's
    // watch ends in a wait on the server's socket.
    static long waitsOf(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
        }
        return -1;
    }

    std::optional<int> waitForExitCode() {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = orvo_test::readFile(exitFile());
            if (!text.empty() && text.back() == '\n') return std::stoi(text);
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Waits for three passes of termlink's watch, so that every event it
    // had then is handled, and drops the messages that arrived meanwhile.
    void settle(utils::LocalSocket& peer, VisibleAttachFrameBuffer& buffer) {
        const pid_t termlink = termlinkPid();
        ASSERT_GT(termlink, 0);
        const long waits = waitsOf(termlink);
        ASSERT_TRUE(orvo_test::waitFor([&] { return waitsOf(termlink) >= waits + 3; }));
        readWaiting(peer, buffer);
        while (buffer.takeFrame()) {
        }
    }

    // Moves what has arrived on the connection into the buffer, waiting for
    // nothing.
    static void readWaiting(utils::LocalSocket& peer, VisibleAttachFrameBuffer& buffer) {
        while (peer.waitForReadyRead(0).ok()) {
            const auto read = peer.readAll();
            if (read.bytes.empty()) break;
            buffer.append(read.bytes);
        }
    }

    // Hello answered with Accepted, then the Ready and the first Activity.
    ::testing::AssertionResult attach(utils::LocalSocket& peer, VisibleAttachFrameBuffer& buffer) {
        if (!nextMessage(peer, buffer, 3s)) return ::testing::AssertionFailure() << "no Hello";
        send(peer, VisibleAttachKind::Accepted);
        const auto ready = nextMessage(peer, buffer, 5s);
        if (!ready || ready->kind != static_cast<std::uint8_t>(VisibleAttachKind::Ready)) {
            return ::testing::AssertionFailure() << "no Ready";
        }
        const auto activity = nextMessage(peer, buffer, 5s);
        if (!activity || activity->kind != static_cast<std::uint8_t>(VisibleAttachKind::Activity)) {
            return ::testing::AssertionFailure() << "no Activity";
        }
        return ::testing::AssertionSuccess();
    }

    // A terminal whose termlink has connected, been accepted and sent its
    // Ready and first Activity.
    struct AttachedTerminal {
        std::unique_ptr<orvo_test::BackgroundProcess> terminal;
        std::unique_ptr<utils::LocalSocket> peer;
        VisibleAttachFrameBuffer buffer;
    };

    void startAttached(AttachedTerminal& attached) {
        attached.terminal = startTerminal();
        attached.peer = acceptPeer();
        ASSERT_TRUE(attached.peer);
        ASSERT_TRUE(attach(*attached.peer, attached.buffer));
    }

    std::unique_ptr<utils::LocalSocket> acceptPeer() {
        auto accepted = std::async(std::launch::async, [this] { return server_->accept(); });
        if (accepted.wait_for(15s) != std::future_status::ready) {
            server_->close();
            return nullptr;
        }
        auto result = accepted.get();
        return result.ok() ? std::move(result.socket) : nullptr;
    }

    orvo_test::XvfbDisplay x_;
    orvo_test::TempDir dir_{"termlink-visible-"};
    std::optional<orvo_test::ScopedEnvironment> runtimeDir_;
    std::optional<orvo_test::ScopedEnvironment> display_;
    std::string config_;
    std::string session_;
    std::string endpoint_ = "orvo-terminal-visible-test" + std::to_string(::getpid());
    std::unique_ptr<utils::LocalSocketServer> server_ = utils::LocalSocketServer::create();
};

TEST_F(VisibleAttachTest, HelloReadyAndActivityThenCloseEndsWithZero) {
    auto terminal = startTerminal();
    auto peer = acceptPeer();
    ASSERT_TRUE(peer) << "termlink found its window and connected";
    VisibleAttachFrameBuffer buffer;
    const auto hello = nextMessage(*peer, buffer, 3s);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->kind, static_cast<std::uint8_t>(VisibleAttachKind::Hello));
    EXPECT_EQ(hello->token, kToken);
    EXPECT_EQ(hello->sessionId, kSessionId);
    EXPECT_EQ(hello->candidateType, 4);
    send(*peer, VisibleAttachKind::Accepted);

    const auto ready = nextMessage(*peer, buffer, 5s);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, static_cast<std::uint8_t>(VisibleAttachKind::Ready));
    EXPECT_EQ(tmux({"list-clients", "-t", session_}).out.empty(), false) << "the tmux client runs in the window";
    const std::string clientPid = tmux({"list-clients", "-t", session_, "-F", "#{client_pid}"}).out;
    const std::string environment = orvo_test::readFile("/proc/" + clientPid.substr(0, clientPid.find('\n')) + "/environ");
    EXPECT_FALSE(environment.empty());
    EXPECT_EQ(environment.find(host::business::terminal::kAttemptTokenVariable), std::string::npos)
        << "the attempt's token stays with termlink, not with the client and its shell";

    // openbox focuses the new window, so its size goes out once ready.
    ASSERT_TRUE(sizeGoesOutUnchanged(*peer, buffer));

    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
    EXPECT_EQ(tmux({"has-session", "-t", session_}).exitCode, 0) << "the session outlives the window";
}

// A tmux client that ends on its own (detached from the session) ends the
// attached mode with 0: the window stays no longer than its client, and the
// session outlives both.
TEST_F(VisibleAttachTest, ATmuxClientThatEndsEndsTheAttachedModeWithZero) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    ASSERT_EQ(tmux({"detach-client", "-s", session_}).exitCode, 0);
    EXPECT_EQ(waitForExitCode(), 0);
    EXPECT_EQ(tmux({"has-session", "-t", session_}).exitCode, 0);
}

// A Close ends the tmux client and termlink waits for it before it exits:
// nothing of the client is left for the desktop's init to collect. This
// process takes in its descendants' orphans meanwhile, so a client that
// termlink left behind, ended or not, becomes its child.
TEST_F(VisibleAttachTest, ACloseEndsTheTmuxClientBeforeTermlinkExits) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    const std::string listed = tmux({"list-clients", "-t", session_, "-F", "#{client_pid}"}).out;
    ASSERT_FALSE(listed.empty());
    const pid_t client = static_cast<pid_t>(std::stoi(listed));
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    send(*attached.peer, VisibleAttachKind::Close);
    const std::optional<int> exitCode = waitForExitCode();
    const pid_t adopted = ::waitpid(client, nullptr, WNOHANG);
    const bool notOurs = adopted < 0 && errno == ECHILD;
    if (!notOurs) ::waitpid(client, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(notOurs) << "termlink exited before its tmux client had ended";
}

// The attached window destroyed while its tmux client runs on ends the
// attached mode at once, with 0 and the client ended, as a Close does. The
// window is this test's own and the xterm keeps its title, so that the
// terminal and the client outlive the window.
TEST_F(VisibleAttachTest, TheWindowDestroyedUnderARunningClientEndsTheAttachedMode) {
    MarkedWindow window;
    ASSERT_TRUE(window.ok());
    auto terminal = startTerminal({}, {"-xrm", "*allowTitleOps: false"});
    auto peer = acceptPeer();
    ASSERT_TRUE(peer);
    VisibleAttachFrameBuffer buffer;
    ASSERT_TRUE(nextMessage(*peer, buffer, 3s));
    send(*peer, VisibleAttachKind::Accepted);
    const auto ready = nextMessage(*peer, buffer, 5s);
    ASSERT_TRUE(ready && ready->kind == static_cast<std::uint8_t>(VisibleAttachKind::Ready));
    ASSERT_FALSE(tmux({"list-clients", "-t", session_}).out.empty());

    window.destroy();
    const auto connectionClosed = [&] {
        const utils::LocalSocketResult waited = peer->waitForReadyRead(100);
        if (waited.ok()) peer->readAll();
        return !waited.ok() && waited.status != utils::LocalSocketStatus::timeout;
    };
    EXPECT_TRUE(orvo_test::waitFor(connectionClosed, 10s)) << "termlink closes its connection";
    EXPECT_EQ(waitForExitCode(), 0);
    EXPECT_TRUE(orvo_test::waitFor([&] { return tmux({"list-clients", "-t", session_}).out.empty(); }));
    // Ends a client that a watch still running left behind.
    tmux({"detach-client", "-s", session_});
}

// A key pressed while the terminal is the active window counts as the
// user's activity: its size goes out again though nothing of it changed.
// A key counts wherever the pointer is, a button inside the window.
TEST_F(VisibleAttachTest, AKeyPressedInTheActiveWindowResendsTheSize) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    auto& [terminal, peer, buffer] = attached;
    const std::string window = terminalWindow();
    ASSERT_FALSE(window.empty());
    // A warp moves the pointer without input: to the screen's corner,
    // outside the window, then a key.
    ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "mousemove", "0", "0"}).exitCode, 0);
    settle(*peer, buffer);
    ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "key", "shift"}).exitCode, 0);
    ASSERT_TRUE(sizeGoesOutUnchanged(*peer, buffer)) << "after a key pressed in the active window";
    // Onto the middle of the window, then a button; reports are at most one
    // a second, so it is pressed until one goes out.
    ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "mousemove", "--window", window, "20", "20"}).exitCode, 0);
    settle(*peer, buffer);
    std::optional<VisibleAttachMessage> report;
    for (int turn = 0; !report && turn < 40; ++turn) {
        ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "click", "2"}).exitCode, 0);
        report = nextMessage(*peer, buffer, 300ms);
    }
    ASSERT_TRUE(report) << "after a button pressed in the window";
    EXPECT_EQ(report->kind, static_cast<std::uint8_t>(VisibleAttachKind::Activity));
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// A message of the server other than Close changes nothing: the window
// goes on reporting the user's activity, and a Close still ends it.
TEST_F(VisibleAttachTest, AMessageOtherThanCloseKeepsTheAttachedMode) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    auto& [terminal, peer, buffer] = attached;
    ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "mousemove", "0", "0"}).exitCode, 0);
    settle(*peer, buffer);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send(*peer, VisibleAttachKind::Accepted);
        // Reports are at most one a second: a key until one goes out.
        std::optional<VisibleAttachMessage> report;
        for (int turn = 0; !report && turn < 40; ++turn) {
            ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "key", "shift"}).exitCode, 0);
            report = nextMessage(*peer, buffer, 300ms);
        }
        ASSERT_TRUE(report) << "the attached mode ended on a message other than Close";
        EXPECT_EQ(report->kind, static_cast<std::uint8_t>(VisibleAttachKind::Activity));
    }
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// The size goes out again when only one of its sides changes. The pty is
// resized underneath the window, so no X event marks the change: only the
// comparison with the last size sent can see it.
TEST_F(VisibleAttachTest, AChangeOfEitherSideOfTheSizeAloneIsReported) {
    auto terminal = startTerminal();
    auto peer = acceptPeer();
    ASSERT_TRUE(peer);
    VisibleAttachFrameBuffer buffer;
    ASSERT_TRUE(nextMessage(*peer, buffer, 3s));
    send(*peer, VisibleAttachKind::Accepted);
    const auto nextActivity = [&]() -> std::optional<VisibleAttachMessage> {
        for (;;) {
            auto message = nextMessage(*peer, buffer, 5s);
            if (!message || message->kind == static_cast<std::uint8_t>(VisibleAttachKind::Activity)) return message;
        }
    };
    auto first = nextActivity();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->columns, 90);
    ASSERT_EQ(first->rows, 25);

    const std::string tty = tmux({"list-clients", "-t", session_, "-F", "#{client_tty}"}).out;
    ASSERT_FALSE(tty.empty());
    const int fd = ::open(tty.substr(0, tty.find('\n')).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << tty;
    struct Step {
        const char* what;
        unsigned short columns;
        unsigned short rows;
    };
    const auto resize = [fd](unsigned short columns, unsigned short rows) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        return ::ioctl(fd, TIOCSWINSZ, &size) == 0;
    };
    // A size with a side of 0 is no size: it is not reported, and the next
    // real size is the next Activity.
    for (const Step& step : {Step{"rows only", 90, 30}, Step{"columns only", 100, 30}, Step{"after 0 rows", 100, 35},
                             Step{"after 0 columns", 110, 35}}) {
        SCOPED_TRACE(step.what);
        const std::string what = step.what;
        if (what == "after 0 rows" || what == "after 0 columns") {
            ASSERT_TRUE(what == "after 0 rows" ? resize(step.columns, 0) : resize(0, step.rows));
            // Two whole passes of the watch see the size with a side of 0.
            const pid_t termlink = termlinkPid();
            ASSERT_GT(termlink, 0);
            const long waits = waitsOf(termlink);
            ASSERT_TRUE(orvo_test::waitFor([&] { return waitsOf(termlink) >= waits + 3; }));
        }
        ASSERT_TRUE(resize(step.columns, step.rows));
        std::optional<VisibleAttachMessage> activity;
        // An X event may still repeat the old size; the new one must follow.
        do {
            activity = nextActivity();
        } while (activity && activity->columns == first->columns && activity->rows == first->rows);
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->columns, step.columns);
        EXPECT_EQ(activity->rows, step.rows);
        first = activity;
    }
    ::close(fd);
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// Focus coming back to the window, and a move of the window, make its size
// go out again, unchanged. The focus moves from the window to its own child
// and back, so that the window stays the active one and does not move.
TEST_F(VisibleAttachTest, FocusComingBackOrAMoveResendsTheSize) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    auto& [terminal, peer, buffer] = attached;
    const std::string window = terminalWindow();
    ASSERT_FALSE(window.empty());
    const std::string tree = orvo_test::runProcess({"/usr/bin/xwininfo", "-children", "-id", window}).out;
    const std::size_t childLine = tree.find("child:");
    ASSERT_NE(childLine, std::string::npos) << tree;
    const std::size_t childAt = tree.find("0x", childLine);
    const std::string child = tree.substr(childAt, tree.find(' ', childAt) - childAt);
    // Each step is one X event that changes nothing of the size.
    const std::vector<std::vector<std::string>> steps[] = {
        {{"windowfocus", "--sync", child}, {"windowfocus", "--sync", window}},
        {{"windowmove", "--sync", window, "40", "60"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.front().front());
        settle(*peer, buffer);
        for (const auto& command : step) {
            std::vector<std::string> argv{"/usr/bin/xdotool"};
            argv.insert(argv.end(), command.begin(), command.end());
            ASSERT_EQ(orvo_test::runProcess(argv).exitCode, 0);
        }
        ASSERT_TRUE(sizeGoesOutUnchanged(*peer, buffer));
    }
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// While another window is the active one, a new size of the terminal is
// held back: it goes out once the terminal is active again.
TEST_F(VisibleAttachTest, ASizeChangedWhileAnotherWindowIsActiveWaitsForTheFocus) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    auto& [terminal, peer, buffer] = attached;
    const std::string window = terminalWindow();
    ASSERT_FALSE(window.empty());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    const auto activate = [](const std::string& id) {
        return orvo_test::runProcess({"/usr/bin/xdotool", "windowactivate", "--sync", id}).exitCode == 0;
    };
    ASSERT_TRUE(activate(std::to_string(other)));
    settle(*peer, buffer);

    const std::string tty = tmux({"list-clients", "-t", session_, "-F", "#{client_tty}"}).out;
    const int fd = ::open(tty.substr(0, tty.find('\n')).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << tty;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ASSERT_EQ(::ioctl(fd, TIOCSWINSZ, &size), 0);
    ::close(fd);
    const pid_t termlink = termlinkPid();
    ASSERT_GT(termlink, 0);
    const long waits = waitsOf(termlink);
    ASSERT_TRUE(orvo_test::waitFor([&] { return waitsOf(termlink) >= waits + 3; }));
    readWaiting(*peer, buffer);
    EXPECT_FALSE(buffer.takeFrame()) << "the size went out while another window was active";

    ASSERT_TRUE(activate(window));
    const auto activity = nextMessage(*peer, buffer, 5s);
    ASSERT_TRUE(activity) << "the size went out once the terminal was active again";
    EXPECT_EQ(activity->kind, static_cast<std::uint8_t>(VisibleAttachKind::Activity));
    EXPECT_EQ(activity->columns, 100);
    EXPECT_EQ(activity->rows, 30);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// Pointer motion counts as activity only inside the window: a pointer one
// pixel past any of its four edges sends nothing, one on its last column and
// row or on its first does. The window stays the active one throughout.
TEST_F(VisibleAttachTest, PointerMotionCountsOnlyInsideTheWindow) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    auto& [terminal, peer, buffer] = attached;
    const std::string window = terminalWindow();
    ASSERT_FALSE(window.empty());
    const std::string info = orvo_test::runProcess({"/usr/bin/xwininfo", "-id", window}).out;
    const auto field = [&](const std::string& name) {
        const std::size_t at = info.find(name + ":");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size() + 1));
    };
    const int left = field("Absolute upper-left X");
    const int top = field("Absolute upper-left Y");
    const int width = field("Width");
    const int height = field("Height");
    ASSERT_GT(left, 0) << info;
    ASSERT_GT(top, 0) << info;
    ASSERT_GT(width, 2) << info;
    ASSERT_GT(height, 2) << info;
    // A warp next to the spot moves the pointer without input; the last
    // pixel's relative motion is input, the raw motion termlink sees. One
    // xdotool runs both in order.
    const auto moveTo = [&](int x, int y) {
        return orvo_test::runProcess({"/usr/bin/xdotool", "mousemove", std::to_string(left + x - 1),
                                      std::to_string(top + y), "mousemove_relative", "--sync", "1", "0"})
                   .exitCode == 0;
    };
    struct Spot {
        const char* what;
        int x;
        int y;
    };
    // Three passes of termlink's watch after the motion: any message it
    // sent for it has arrived by then.
    const auto sentNothing = [&]() -> ::testing::AssertionResult {
        const pid_t termlink = termlinkPid();
        const long waits = waitsOf(termlink);
        if (!orvo_test::waitFor([&] { return waitsOf(termlink) >= waits + 3; })) {
            return ::testing::AssertionFailure() << "termlink's watch stopped";
        }
        readWaiting(*peer, buffer);
        if (auto frame = buffer.takeFrame()) return ::testing::AssertionFailure() << "a message went out";
        return ::testing::AssertionSuccess();
    };
    for (const Spot& spot : {Spot{"right of the window", width, height / 2}, Spot{"below it", width / 2, height},
                             Spot{"left of it", -1, height / 2}, Spot{"above it", width / 2, -1}}) {
        SCOPED_TRACE(spot.what);
        settle(*peer, buffer);
        ASSERT_TRUE(moveTo(spot.x, spot.y));
        EXPECT_TRUE(sentNothing());
    }
    settle(*peer, buffer);
    ASSERT_TRUE(moveTo(width - 1, height - 1));
    ASSERT_TRUE(sizeGoesOutUnchanged(*peer, buffer)) << "after a motion onto the last column and row";
    // Reports are at most one a second: the first column and row, taken in
    // turns with a spot that never counts, is reported once that has passed.
    std::optional<VisibleAttachMessage> report;
    for (int turn = 0; !report && turn < 40; ++turn) {
        ASSERT_TRUE(moveTo(turn % 2 == 0 ? 0 : -1, 0));
        report = nextMessage(*peer, buffer, 300ms);
    }
    ASSERT_TRUE(report) << "after motions onto the first column and row";
    EXPECT_EQ(report->kind, static_cast<std::uint8_t>(VisibleAttachKind::Activity));
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// Raw input comes from every device of the desktop, however fast it moves:
// a burst of pointer motion over the active window costs the watch a few
// questions to the X server, not one or more for each event, and a Close
// that follows is answered as soon as the burst has passed.
TEST_F(VisibleAttachTest, ABurstOfRawMotionCostsTheWatchNoQuestionPerEvent) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached));
    auto& [terminal, peer, buffer] = attached;
    const std::string window = terminalWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(orvo_test::runProcess({"/usr/bin/xdotool", "mousemove", "--window", window, "20", "20"}).exitCode, 0);
    settle(*peer, buffer);
    const pid_t termlink = termlinkPid();
    ASSERT_GT(termlink, 0);
    const long before = waitsOf(termlink);

    constexpr int kMotions = 4000;
    Display* input = XOpenDisplay(nullptr);
    ASSERT_NE(input, nullptr);
    for (int i = 0; i < kMotions; ++i) XTestFakeRelativeMotionEvent(input, i % 2 == 0 ? 1 : -1, 0, CurrentTime);
    XSync(input, False);
    XCloseDisplay(input);

    send(*peer, VisibleAttachKind::Close);
    long last = before;
    for (long now = waitsOf(termlink); now >= 0; now = waitsOf(termlink)) last = now;
    EXPECT_LT(last - before, kMotions / 4) << "termlink waited on the X server for each motion";
    EXPECT_EQ(waitForExitCode(), 0);
}

// Bytes from the server that are no frame (a length of 0, or one past the
// largest payload of 47), or a frame that does not decode, end the attached
// mode as a Close does, the tmux client with it.
TEST_F(VisibleAttachTest, BytesThatAreNoMessageEndTheAttachedMode) {
    std::string undecodable = *host::business::terminal::frameVisibleAttachMessage(
        VisibleAttachMessage::of(VisibleAttachKind::Ready));
    undecodable.back() ^= 0x7F;  // the kind byte
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a length of 0", std::string(4 + 48, '\0')},
        {"a length of 48", "\x30" + std::string(3 + 48, '\0')},
        {"a frame that does not decode", undecodable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(exitFile().c_str());
        AttachedTerminal attached;
        ASSERT_NO_FATAL_FAILURE(startAttached(attached));
        auto& [terminal, peer, buffer] = attached;
        ASSERT_TRUE(peer->write(c.bytes, 1000).ok());
        EXPECT_EQ(waitForExitCode(), 0);
        EXPECT_TRUE(orvo_test::waitFor([&] { return tmux({"list-clients", "-t", session_}).out.empty(); }));
    }
}

// A terminal on the display's second screen: the active window is the one
// its own screen's window manager names, so its size goes out as on the
// first screen.
class VisibleAttachOnSecondScreenTest : public VisibleAttachTest {
protected:
    VisibleAttachOnSecondScreenTest() : VisibleAttachTest({"-screen", "1", "1024x768x24"}) {}

    bool startDesktop() override {
        const std::string display = x_.name() + ".1";
        display_.emplace("DISPLAY", display);
        orvo_test::ProcessOptions options;
        const std::string home = (dir_ / "openbox-home").string();
        fs::create_directories(home);
        options.environment["HOME"] = home;
        options.environment["XDG_CONFIG_HOME"] = home + "/config";
        options.environment["XDG_CACHE_HOME"] = home + "/cache";
        options.environment["XDG_DATA_HOME"] = home + "/data";
        options.environment["XDG_STATE_HOME"] = home + "/state";
        windowManager_ =
            std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
        return orvo_test::waitFor([] {
            return orvo_test::runProcess({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                   std::string::npos;
        }, 15s);
    }

    void TearDown() override {
        VisibleAttachTest::TearDown();
        windowManager_.reset();
    }

    std::unique_ptr<orvo_test::BackgroundProcess> windowManager_;
};

TEST_F(VisibleAttachOnSecondScreenTest, TheSizeGoesOutWhileTheTerminalIsActive) {
    AttachedTerminal attached;
    ASSERT_NO_FATAL_FAILURE(startAttached(attached)) << "the first Activity follows the Ready";
    auto& [terminal, peer, buffer] = attached;
    send(*peer, VisibleAttachKind::Close);
    EXPECT_EQ(waitForExitCode(), 0);
}

// Only Accepted attaches: every other answer to the Hello, and a frame
// that does not decode, ends the mode with 2 before any tmux client starts.
struct Answer {
    const char* name;
    std::string frame;
};
void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

std::string framed(const VisibleAttachMessage& message) {
    return *host::business::terminal::frameVisibleAttachMessage(message);
}

std::vector<Answer> refusingAnswers() {
    VisibleAttachMessage hello = VisibleAttachMessage::of(VisibleAttachKind::Hello);
    hello.sessionId = kSessionId;
    hello.token = kToken;
    hello.candidateType = 4;
    VisibleAttachMessage activity = VisibleAttachMessage::of(VisibleAttachKind::Activity);
    activity.columns = 90;
    activity.rows = 25;
    std::string undecodable = framed(VisibleAttachMessage::of(VisibleAttachKind::Accepted));
    undecodable.back() ^= 0x7F;  // the kind byte
    return {{"Rejected", framed(VisibleAttachMessage::of(VisibleAttachKind::Rejected))},
            {"Hello", framed(hello)},
            {"Ready", framed(VisibleAttachMessage::of(VisibleAttachKind::Ready))},
            {"Close", framed(VisibleAttachMessage::of(VisibleAttachKind::Close))},
            {"Activity", framed(activity)},
            {"Undecodable", undecodable},
            {"ZeroLength", std::string(4, '\0')},
            {"LengthPastTheLargest", std::string(4, '\xff') + framed(VisibleAttachMessage::of(VisibleAttachKind::Accepted))}};
}

class VisibleAttachAnswerTest : public VisibleAttachTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(VisibleAttachAnswerTest, AnAnswerOtherThanAcceptedEndsWithTwoAndStartsNoClient) {
    auto terminal = startTerminal();
    auto peer = acceptPeer();
    ASSERT_TRUE(peer);
    VisibleAttachFrameBuffer buffer;
    ASSERT_TRUE(nextMessage(*peer, buffer, 3s));
    ASSERT_TRUE(peer->write(GetParam().frame, 1000).ok());
    EXPECT_EQ(waitForExitCode(), 2);
    EXPECT_TRUE(tmux({"list-clients", "-t", session_}).out.empty());
}

// The tmux client starts only while the mux folder is the user's alone: a
// folder others may write in ends the mode with 2 after the Accepted. The
// folder is replaced in a mount namespace of termlink's own, the server's
// socket folder bound back into it, so that only the check stops the client.
TEST_F(VisibleAttachTest, AMuxFolderOthersMayWriteInStartsNoClient) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting over the mux folder needs root";
    const std::string folder = host::business::terminal::muxTmpDirectory();
    const std::string sockets = folder + "/tmux-" + std::to_string(::geteuid());
    const fs::path real = dir_ / "real-sockets";
    fs::create_directory(real);
    auto terminal = startTerminal("mount --bind " + orvo_test::shellQuoted(sockets) + " " +
                                  orvo_test::shellQuoted(real.string()) + " && mount -t tmpfs -o mode=0777 orvo-test " +
                                  orvo_test::shellQuoted(folder) + " && mkdir " + orvo_test::shellQuoted(sockets) +
                                  " && mount --bind " + orvo_test::shellQuoted(real.string()) + " " +
                                  orvo_test::shellQuoted(sockets));
    auto peer = acceptPeer();
    ASSERT_TRUE(peer);
    VisibleAttachFrameBuffer buffer;
    ASSERT_TRUE(nextMessage(*peer, buffer, 3s));
    send(*peer, VisibleAttachKind::Accepted);
    EXPECT_EQ(waitForExitCode(), 2);
    readWaiting(*peer, buffer);
    for (auto message = nextMessage(*peer, buffer, 0ms); message; message = nextMessage(*peer, buffer, 0ms)) {
        EXPECT_NE(message->kind, static_cast<std::uint8_t>(VisibleAttachKind::Ready));
    }
    EXPECT_TRUE(tmux({"list-clients", "-t", session_}).out.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, VisibleAttachAnswerTest, ::testing::ValuesIn(refusingAnswers()),
                         [](const auto& info) { return std::string(info.param.name); });

// Options that would attach, and the attempt's token: only the missing
// terminal refuses, before anything is written or asked of the display.
TEST(VisibleAttachMode, OutputThatIsNoTerminalEndsWithTwo) {
    const fs::path termlink = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "termlink";
    const std::vector<std::string> command{
        termlink.string(), "--visible-attach", "--ipc-server", "x", "--window-marker", kMarker, "--candidate-type",
        "linux-terminal", "--session-id", "5", "--orvo-mux-session", "s", "--orvo-mux-config", "/c",
        "--orvo-mux-executable", "/usr/bin/tmux"};
    orvo_test::ProcessOptions options;
    options.environment[host::business::terminal::kAttemptTokenVariable] = kToken;
    options.environment["DISPLAY"] = ":65000";
    const auto result = orvo_test::runProcess(command, options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "") << "nothing is written before the terminal check";
}

}  // namespace
