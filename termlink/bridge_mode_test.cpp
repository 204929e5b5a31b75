// termlink in bridge mode against the real tmux, over socket pairs as
// orvo_server hands them over (descriptors 0, 1 and 3).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "shared/terminal/terminal_names.h"
#include "tests/support/child_process.h"
#include "tests/support/private_home.h"
#include "tests/support/shell_quote.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* kTmux = "/usr/bin/tmux";

fs::path termlinkProgram() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "termlink";
}

// One bridge process with the server's ends of its three channels.
class Bridge {
public:
    // `missingChannel`: a descriptor the child leaves closed, as a server
    // that failed to hand it over would.
    // `outputBufferBytes`: the send buffer of the output channel, 0 for the
    // system's.
    // `setUp`: a shell command run before termlink in a mount namespace of
    // its own.
    explicit Bridge(const std::vector<std::string>& arguments, int missingChannel = -1, int outputBufferBytes = 0,
                    const std::string& setUp = {}) {
        int in[2], out[2], ctl[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
        if (outputBufferBytes > 0) {
            EXPECT_EQ(::setsockopt(out[1], SOL_SOCKET, SO_SNDBUF, &outputBufferBytes, sizeof outputBufferBytes), 0);
        }
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ctl), 0);
        std::vector<std::string> argv;
        if (!setUp.empty()) argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", setUp + " && exec \"$0\" \"$@\""};
        argv.push_back(termlinkProgram().string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // dup2 clears close-on-exec on the copies.
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(in[1], 0);
            ::dup2(out[1], 1);
            ::dup2(ctl[1], 3);
            ::dup2(devNull, 2);
            if (missingChannel >= 0) ::close(missingChannel);
            ::execv(raw[0], raw.data());
            ::_exit(99);
        }
        ::close(in[1]);
        ::close(out[1]);
        ::close(ctl[1]);
        input = in[0];
        output = out[0];
        control = ctl[0];
    }
    ~Bridge() {
        for (int fd : {input, output, control}) {
            if (fd >= 0) ::close(fd);
        }
        if (!exitCode_ && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void send(int fd, const std::string& bytes) {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads output until it holds `needle` or the deadline passes.
    bool waitForOutput(const std::string& needle, std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (received.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(output, chunk, sizeof(chunk));
            if (got <= 0) return received.find(needle) != std::string::npos;
            received.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Until tmux has switched its terminal to the alternate screen: from then
    // on it reads the pseudo-terminal raw, so a 0x03 is a key, not SIGINT.
    bool waitAttached() { return waitForOutput("\x1b[?1049h"); }

    std::optional<int> waitForExit(std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!exitCode_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return exitCode_;
    }

    // How often the bridge has waited so far: an idle relay waits in each
    // poll, a spinning one never does.
    long waits() const {
        const std::string status = orvo_test::readFile("/proc/" + std::to_string(pid_) + "/status");
        const std::size_t at = status.find("\nvoluntary_ctxt_switches:");
        return at == std::string::npos ? -1 : std::stol(status.substr(at + 26));
    }

    // Whether the bridge has ended (gone, or a zombie not reaped yet).
    bool ended() const {
        const std::string status = orvo_test::readFile("/proc/" + std::to_string(pid_) + "/status");
        return status.empty() || status.find("\nState:\tZ") != std::string::npos;
    }

    // The processes the bridge started and has not reaped yet.
    std::string children() const {
        return orvo_test::readFile("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    }

    int input = -1;
    int output = -1;
    int control = -1;
    std::string received;

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

class BridgeModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = dir_.writeFile("orvo-mux.conf", "set -g status off\nset -g default-terminal tmux-256color\n");
        session_ = "t" + std::to_string(::getpid()) + "x" + std::to_string(counter_++);
        // termlink's tmux keeps its socket there, as on a desktop.
        orvo_test::ensureUserRuntimeDirectory(::geteuid());
    }
    void TearDown() override { tmux({"kill-server"}); }

    std::vector<std::string> args(std::vector<std::string> extra = {}) {
        std::vector<std::string> a{"--shell", "bash", "--cols", "80", "--rows", "24", "--ctl-handle", "3",
                                   "--orvo-mux-session", session_, "--orvo-mux-config", config_.string(),
                                   "--orvo-mux-executable", kTmux};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    orvo_test::ProcessResult tmux(std::vector<std::string> command) {
        std::vector<std::string> argv{kTmux, "-L", "orvo-terminal-" + session_};
        argv.insert(argv.end(), command.begin(), command.end());
        orvo_test::ProcessOptions options;
        options.environment["TMUX_TMPDIR"] = orvo_test::ensureUserRuntimeDirectory(::geteuid()).string();
        options.environment["TMUX"] = std::nullopt;
        return orvo_test::runProcess(argv, options);
    }

    // The shells keep their history in HOME.
    orvo_test::PrivateHome home_;
    orvo_test::TempDir dir_{"termlink-test-"};
    fs::path config_;
    std::string session_;
    static inline int counter_ = 0;
};

// The caller's own tmux pane is no part of the session the bridge starts.
TEST_F(BridgeModeTest, TheMuxServerDoesNotTakeTheCallersPane) {
    Bridge bridge(args(), -1, 0, "export TMUX_PANE=%9");
    bridge.send(bridge.input, "echo ready$((6*7))\r");
    ASSERT_TRUE(bridge.waitForOutput("ready42")) << bridge.received;
    const auto pane = tmux({"show-environment", "-g", "TMUX_PANE"});
    EXPECT_EQ(pane.out.find("%9"), std::string::npos) << pane.out;
}

TEST_F(BridgeModeTest, RelaysInputAndOutputAndFollowsResize) {
    Bridge bridge(args());
    bridge.send(bridge.input, "echo hi$((6*7))\r");
    ASSERT_TRUE(bridge.waitForOutput("hi42")) << bridge.received;
    // bash runs with its own options (zsh's -f would be bash's noglob).
    bridge.send(bridge.input, "echo glob /bin/bas?\r");
    ASSERT_TRUE(bridge.waitForOutput("glob /bin/bash")) << bridge.received;

    bridge.send(bridge.control, std::string("\x07\x09\x01\x84", 4));
    bridge.send(bridge.control, std::string("\x00\x1f\x00", 3));
    // Input and control are separate channels: the shell may read the next
    // line before the bridge has resized the window.
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            return tmux({"display-message", "-p", "-t", session_ + ":0", "#{window_width} #{window_height}"}).out ==
                   "132 31\n";
        },
        10s));
    bridge.send(bridge.input, "stty size\r");
    ASSERT_TRUE(bridge.waitForOutput("31 132")) << bridge.received;

    // Each value ends in a ';' of its own: how tmux draws the line's end varies.
    bridge.send(bridge.input, "printf 'in=%s term=%s;\\n' \"$ORVO_IN_MUX\" \"$TMUX_TMPDIR\"\r");
    EXPECT_TRUE(bridge.waitForOutput("in=1 term=/run/user/" + std::to_string(::geteuid()) + ";"))
        << "tmux keeps its socket in the user's runtime folder, never in /tmp: " << bridge.received;
    bridge.send(bridge.input, "printf 'info=%s dirs=%s;\\n' \"$TERMINFO\" \"$TERMINFO_DIRS\"\r");
    EXPECT_TRUE(bridge.waitForOutput(std::string("info=") + host::business::terminal::kMuxTerminfoDirectory +
                                     " dirs=" + host::business::terminal::kMuxTerminfoDirs + ";"))
        << bridge.received;
    // The tmux client draws for the server's terminal emulator.
    EXPECT_EQ(tmux({"list-clients", "-t", session_, "-F", "#{client_termname}"}).out, "xterm-256color\n");

    bridge.send(bridge.control, "\x02");
    EXPECT_EQ(bridge.waitForExit(), 0);
    EXPECT_EQ(tmux({"has-session", "-t", session_}).exitCode, 0) << "the tmux session outlives the bridge";
    // The tmux server and its shell, which outlive the bridge, hold no copy
    // of the control channel: the server's end hears it close.
    pollfd p{bridge.control, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the control channel stayed open after the bridge";
    char byte = 0;
    EXPECT_EQ(::read(bridge.control, &byte, 1), 0);
}

TEST_F(BridgeModeTest, ReattachResumesTheSameSessionAndInterruptReachesTheShell) {
    {
        Bridge first(args({"--display-name", "work"}));
        first.send(first.input, "export MARK=resumed\r");
        first.send(first.input, "echo set-$MARK\r");
        ASSERT_TRUE(first.waitForOutput("set-resumed")) << first.received;
        ::close(first.control);
        first.control = -1;
        EXPECT_EQ(first.waitForExit(), 0) << "end of file on the control channel ends the bridge";
    }
    EXPECT_EQ(tmux({"display-message", "-p", "-t", session_ + ":0", "#{window_name}"}).out, "work\n");

    Bridge second(args({"--orvo-mux-attach-existing", "--display-name", "ignored"}));
    ASSERT_TRUE(second.waitAttached()) << second.received;
    // The job reports from inside the foreground process group, so the
    // interrupt cannot reach the shell before the job owns the terminal.
    second.send(second.input, "sh -c 'echo start-$MARK; exec cat'\r");
    ASSERT_TRUE(second.waitForOutput("start-resumed")) << second.received;
    second.received.clear();
    second.send(second.input, "\x03");
    // Readline takes the terminal back (bracketed paste on) once cat is gone.
    ASSERT_TRUE(second.waitForOutput("\x1b[?2004h")) << second.received;
    second.send(second.input, "echo after-$MARK\r");
    EXPECT_TRUE(second.waitForOutput("after-resumed")) << second.received;
    EXPECT_EQ(tmux({"display-message", "-p", "-t", session_ + ":0", "#{window_name}"}).out, "work\n");
}

TEST_F(BridgeModeTest, ShellExitEndsWithTheClientCodeAfterFlushingOutput) {
    Bridge bridge(args());
    bridge.send(bridge.input, "echo last-words; exit\r");
    EXPECT_EQ(bridge.waitForExit(), 0);
    EXPECT_TRUE(bridge.waitForOutput("last-words")) << bridge.received;
    // The tmux client's closing line is written to its terminal too, which
    // ends lines as a terminal does.
    EXPECT_TRUE(bridge.waitForOutput("[exited]\r\n")) << bridge.received;
    EXPECT_NE(tmux({"has-session", "-t", session_}).exitCode, 0);
}

// Output the server has not read yet when the shell and the tmux client
// end is still passed on, whole, before the bridge ends; meanwhile the
// bridge waits without spinning.
TEST_F(BridgeModeTest, OutputWaitingForTheServerIsPassedOnBeforeTheEnd) {
    Bridge bridge(args(), -1, 4096);
    ASSERT_TRUE(bridge.waitAttached()) << bridge.received;
    bridge.send(bridge.input, "seq 1 1500; exit\r");
    // Nothing is read meanwhile: the bridge holds what the output channel
    // cannot take while its client ends.
    ASSERT_TRUE(orvo_test::waitFor([&] { return !bridge.children().empty(); }));
    ASSERT_TRUE(orvo_test::waitFor([&] { return bridge.children().empty(); }, 10s)) << "the tmux client never ended";
    // A loaded tmux may redraw the end of the output rather than send every
    // line; then all of it fits the channel and the bridge ends with nothing
    // held. A spinning bridge neither waits nor ends, as nothing is read.
    const long waits = bridge.waits();
    EXPECT_TRUE(orvo_test::waitFor([&] { return bridge.ended() || bridge.waits() >= waits + 5; }, 5s))
        << "the bridge spins while its output waits";
    EXPECT_TRUE(bridge.waitForOutput("[exited]")) << bridge.received.size() << " bytes";
    EXPECT_EQ(bridge.waitForExit(), 0);
}

TEST_F(BridgeModeTest, FailuresEndWithTheirCodes) {
    {
        Bridge missing(args({"--orvo-mux-attach-existing"}));
        EXPECT_EQ(missing.waitForExit(), 1) << "has-session of tmux fails with 1";
    }
    {
        Bridge usage(args({"--rows", "0"}));
        EXPECT_EQ(usage.waitForExit(), 1);
    }
    {
        Bridge noTmux(args({"--orvo-mux-executable", "/nonexistent/tmux"}));
        EXPECT_EQ(noTmux.waitForExit(), 5);
    }
}

// The command line picks the mode: an unknown option is refused with the
// usage code and one line naming it; --visible-attach runs the visible
// client, which refuses its own way whatever it does not take.
TEST(TermlinkCommandLine, RefusesUnknownOptionsAndPicksTheMode) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--bogus", "1"}, 1, "termlink: unrecognized option '--bogus' (see termlink --help)\n"},
        {{"--shell", "bash", "--bogus"}, 1, "termlink: unrecognized option '--bogus' (see termlink --help)\n"},
        {{"--visible-attach"}, 2, ""},
        // Words the visible mode does not take end it with its own code.
        {{"--visible-attach", "--bogus", "1"}, 2, ""},
        {{"--shell", "bash", "--visible-attach", "stray"}, 2, ""},
        {{}, 1, "termlink: missing or invalid bridge options (see termlink --help)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{termlinkProgram().string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.empty() ? std::string("no arguments") : c.arguments.back());
        const auto result = orvo_test::runProcess(argv);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (!c.err.empty()) { EXPECT_EQ(result.err, c.err); }
        EXPECT_EQ(result.out, "");
    }
}

// A tmux command that fails ends the bridge with its own result, before any
// client attaches. The stand-in for tmux fails one command and passes the
// others on to the real one.
TEST_F(BridgeModeTest, AFailedTmuxCommandEndsTheBridgeWithItsResult) {
    struct Case {
        const char* command;
        const char* failure;
        int exitCode;
    };
    for (const Case& c : {Case{"new-session", "exit 6", 6}, Case{"rename-window", "exit 7", 7},
                          Case{"rename-window", "kill -TERM $$", 128 + SIGTERM}, Case{"has-session", "exit 9", 9}}) {
        SCOPED_TRACE(std::string(c.command) + ": " + c.failure);
        // A server of its own for each case: the last case's may still be
        // going down after its kill-server.
        session_ = "t" + std::to_string(::getpid()) + "x" + std::to_string(counter_++);
        const fs::path standIn = dir_.writeFile("failing-tmux", std::string("#!/bin/sh\n[ \"$5\" = ") + c.command +
                                                                    " ] && " + c.failure + "\nexec " + kTmux +
                                                                    " \"$@\"\n");
        fs::permissions(standIn, fs::perms::owner_all);
        Bridge bridge(args({"--display-name", "work", "--orvo-mux-executable", standIn.string()}));
        EXPECT_EQ(bridge.waitForExit(), c.exitCode);
        EXPECT_TRUE(tmux({"list-clients", "-t", session_}).out.empty());
        tmux({"kill-server"});
    }
}

// tmux keeps its socket only in a runtime folder that is the user's alone: a
// folder others may write in ends the bridge with 5 before any session. The
// folder is replaced in a mount namespace of termlink's own, with the real
// socket folder bound back into it, so that only the check stops the bridge.
TEST_F(BridgeModeTest, ARuntimeFolderOthersMayWriteInStartsNoSession) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting over the runtime folder needs root";
    const fs::path folder = orvo_test::ensureUserRuntimeDirectory(::geteuid());
    const fs::path sockets = folder / ("tmux-" + std::to_string(::geteuid()));
    if (fs::create_directory(sockets)) fs::permissions(sockets, fs::perms::owner_all);
    const fs::path real = dir_.path() / "real-sockets";
    fs::create_directory(real);
    const auto quoted = [](const fs::path& path) { return orvo_test::shellQuoted(path.string()); };
    Bridge bridge(args(), -1, 0,
                  "mount --bind " + quoted(sockets) + " " + quoted(real) + " && mount -t tmpfs -o mode=0777 orvo-test " +
                      quoted(folder) + " && mkdir " + quoted(sockets) + " && mount --bind " + quoted(real) + " " +
                      quoted(sockets));
    EXPECT_EQ(bridge.waitForExit(), 5);
    EXPECT_NE(tmux({"has-session", "-t", session_}).exitCode, 0);
}

TEST_F(BridgeModeTest, AChannelThatWasNotHandedOverEndsWithTwoBeforeAnySession) {
    for (int missing : {0, 1, 3}) {
        Bridge bridge(args(), missing);
        EXPECT_EQ(bridge.waitForExit(5s), 2) << "descriptor " << missing;
        EXPECT_NE(tmux({"has-session", "-t", session_}).exitCode, 0) << "descriptor " << missing;
    }
}

// A client that ignores the hangup at the end is killed instead, so the
// bridge still ends. The stand-in for tmux keeps its process through exec
// and tells its number.
TEST_F(BridgeModeTest, AClientThatIgnoresTheHangupIsKilledAtTheEnd) {
    const fs::path standIn = dir_.writeFile(
        "deaf-tmux", std::string("#!/bin/sh\n[ \"$5\" = attach ] && { trap '' HUP; echo \"client $$ up\"; exec sleep 60; }\nexec ") +
                         kTmux + " \"$@\"\n");
    fs::permissions(standIn, fs::perms::owner_all);
    Bridge bridge(args({"--orvo-mux-executable", standIn.string()}));
    ASSERT_TRUE(bridge.waitForOutput(" up")) << bridge.received;
    const std::size_t at = bridge.received.find("client ");
    ASSERT_NE(at, std::string::npos) << bridge.received;
    const pid_t client = std::stoi(bridge.received.substr(at + 7));
    bridge.send(bridge.control, "\x02");
    EXPECT_EQ(bridge.waitForExit(), 0);
    EXPECT_NE(::kill(client, 0), 0) << "the client outlived the bridge";
}

// A server that has closed its end of the output channel while nothing
// waits to go out leaves the bridge asleep in its poll, not spinning on the
// hang-up; the close message still ends it. The stand-in for tmux writes
// its line without an end, so that no output follows, and then idles.
TEST_F(BridgeModeTest, AnOutputChannelClosedWithNothingToSendLeavesTheBridgeIdle) {
    const fs::path standIn = dir_.writeFile(
        "quiet-tmux", std::string("#!/bin/sh\n[ \"$5\" = attach ] && { printf 'client up'; exec sleep 60; }\nexec ") +
                          kTmux + " \"$@\"\n");
    fs::permissions(standIn, fs::perms::owner_all);
    Bridge bridge(args({"--orvo-mux-executable", standIn.string()}));
    ASSERT_TRUE(bridge.waitForOutput("client up")) << bridge.received;
    ::close(bridge.output);
    bridge.output = -1;
    const long waits = bridge.waits();
    EXPECT_TRUE(orvo_test::waitFor([&] { return bridge.waits() >= waits + 5; }, 5s))
        << "the bridge spins on the closed output channel";
    bridge.send(bridge.control, "\x02");
    EXPECT_EQ(bridge.waitForExit(), 0);
}

TEST_F(BridgeModeTest, ASessionNamedLikeTheVisibleOptionStaysABridge) {
    Bridge bridge(args({"--display-name", "--visible-attach"}));
    bridge.send(bridge.input, "echo bridged\r");
    ASSERT_TRUE(bridge.waitForOutput("bridged")) << bridge.received;
    EXPECT_EQ(tmux({"display-message", "-p", "-t", session_ + ":0", "#{window_name}"}).out, "--visible-attach\n");
    bridge.send(bridge.control, "\x02");
    EXPECT_EQ(bridge.waitForExit(), 0);
}

}  // namespace
