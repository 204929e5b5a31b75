#include "server_core/business/terminal/terminal_session.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace host::business::terminal {
namespace {

// The test user sessions run as, with a home of its own and a folder of
// stand-in programs it may read and run.
struct SessionUser {
    explicit SessionUser(const char* programsPrefix) : programs(programsPrefix) {}
    bool ready() {
        if (!uid) return false;
        orvo_test::ensureUserRuntimeDirectory(*uid);
        return ::chown(home.path().c_str(), *uid, *uid) == 0 && ::chmod(programs.path().c_str(), 0755) == 0;
    }
    std::optional<uid_t> uid = orvo_test::ensureTestUser("orvotsess");
    orvo_test::TempDir home{"orvo-termsess-home-"};
    orvo_test::TempDir programs;
};

// A stand-in for termlink in `folder`: starts the tmux session as termlink
// would (unless asked to attach to one), then runs `controlLoop` on its
// control channel, descriptor 3. Empty when it cannot be written.
std::filesystem::path writeStandInBridge(const std::filesystem::path& folder, const std::string& controlLoop) {
    const std::filesystem::path bridge = folder / "bridge";
    std::ofstream(bridge) << "#!/bin/sh\n"
                             "attach=\n"
                             "while [ $# -gt 0 ]; do\n"
                             "  case $1 in\n"
                             "    --orvo-mux-session) session=$2 ;;\n"
                             "    --orvo-mux-config) config=$2 ;;\n"
                             "    --orvo-mux-executable) mux=$2 ;;\n"
                             "    --orvo-mux-attach-existing) attach=1 ;;\n"
                             "  esac\n"
                             "  shift\n"
                             "done\n"
                             "[ -n \"$attach\" ] || SHELL=/bin/sh \"$mux\" -L \"orvo-terminal-$session\" -f \"$config\" "
                             "new-session -d -s \"$session\" cat </dev/null >/dev/null 3>&- || exit 1\n"
                          << controlLoop;
    return ::chmod(bridge.c_str(), 0755) == 0 ? bridge : std::filesystem::path();
}

// The host settings of these tests: the machine's tmux and terminfo, and `bridge`.
TerminalHostSettings settingsWithBridge(const std::filesystem::path& bridge) {
    TerminalHostSettings settings;
    settings.muxExecutable = "/usr/bin/tmux";
    settings.terminfoDirectory = "/usr/share/terminfo";
    settings.bridgeProgram = bridge;
    return settings;
}

// The test user as the desktop user, with `home` as its home folder.
DesktopUserSource desktopOf(uid_t uid, const std::filesystem::path& home) {
    return [uid, home]() -> std::optional<DesktopUserTarget> {
        std::error_code error;
        auto user = platform::makeUserProcessContext(uid, error);
        if (!user) return std::nullopt;
        std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
        user->environment.push_back("HOME=" + home.string());
        return DesktopUserTarget{uid, "c1", 42, false, std::move(*user), [](int, uint32_t) { return std::error_code(); }};
    };
}

// `size` bytes of numbered lines, so that a lost or repeated stretch shows.
std::string numberedLines(std::size_t size) {
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line) text += std::to_string(line) + "\n";
    text.resize(size);
    return text;
}

// While it lives, no thread of this process can start: new threads ask for
// a stack larger than the address space (std::thread throws EAGAIN). The
// defaults it found are put back as it goes. Not for tests whose other
// threads start threads meanwhile.
class NoNewThreads {
public:
    NoNewThreads() {
        if (pthread_getattr_default_np(&saved_) != 0) return;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        ok_ = pthread_attr_setstacksize(&huge, std::size_t{1} << 60) == 0 && pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        if (ok_) pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

    // False also where a runtime (a sanitizer) makes thread stacks itself.
    bool ok() const {
        if (!ok_) return false;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            return true;
        }
        return false;
    }

private:
    pthread_attr_t saved_{};
    bool ok_ = false;
};

// The checks an open makes before it looks for a desktop: without a desktop
// user every open that passes them ends at "terminal_session_unavailable".
TEST(TerminalSessionOpen, ChecksShellAndDisplayNameBeforeTheDesktop) {
    struct Case {
        const char* shell;
        std::string displayName;
        const char* error;
    };
    const Case cases[] = {
        {"bash", "", "terminal_session_unavailable"},
        {"zsh", "B\xC3\xBCro \xE2\x82\xAC", "terminal_session_unavailable"},
        {"bash", "build\xC3", "terminal_display_name_invalid"},
        {"bash", "\xC0\xAF", "terminal_display_name_invalid"},
        {"bash", "\xED\xA0\x80", "terminal_display_name_invalid"},
        // The shell is judged first.
        {"sh", "build\xC3", "shell_not_allowed"},
        {"sh", "", "shell_not_allowed"},
    };
    for (const Case& c : cases) {
        TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {},
                                TerminalHostSettings{}, [] { return std::nullopt; });
        std::string error;
        EXPECT_FALSE(session.open(c.shell, c.displayName, 80, 24, false,
                                  TerminalSession::Clock::now() + std::chrono::minutes(1), {}, error, false))
            << c.shell << " " << c.displayName;
        EXPECT_EQ(error, c.error) << c.shell << " " << c.displayName;
    }
}

// Reading the desktop user may take long (logind). When it finds none, the
// open says so, even if its deadline or its cancel came during the lookup.
TEST(TerminalSessionOpen, NoDesktopIsTheReasonEvenWhenTheOpenEndedDuringTheLookup) {
    struct Case {
        const char* name;
        bool cancel;  // else the lookup outlasts the deadline
        std::chrono::milliseconds timeout;
    };
    const Case cases[] = {
        {"cancelled", true, std::chrono::minutes(1)},
        {"deadline", false, std::chrono::milliseconds(500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cancel = utils::thread_runtime::TaskHandle::makePending();
        const auto deadline = TerminalSession::Clock::now() + c.timeout;
        auto lookup = [&]() -> std::optional<DesktopUserTarget> {
            if (c.cancel) {
                cancel.cancel();
            } else {
                orvo_test::waitFor([&] { return TerminalSession::Clock::now() > deadline; });
            }
            return std::nullopt;
        };
        TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {},
                                TerminalHostSettings{}, lookup);
        std::string error;
        EXPECT_FALSE(session.open("bash", "", 80, 24, false, deadline, cancel, error, false));
        EXPECT_EQ(error, "terminal_session_unavailable");
    }
}

// Root as the desktop user gets no terminal: nothing runs as root.
TEST(TerminalSessionOpen, NoTerminalRunsForARootDesktopUser) {
    orvo_test::TempDir home{"orvo-termsess-root-"};
    TerminalHostSettings settings;
    settings.muxExecutable = "/usr/bin/tmux";
    TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {}, settings,
                            desktopOf(0, home.path()));
    std::string error;
    EXPECT_FALSE(session.open("bash", "", 80, 24, false, TerminalSession::Clock::now() + std::chrono::minutes(1), {},
                              error, false));
    EXPECT_EQ(error, "terminal_session_unavailable");
    EXPECT_TRUE(session.muxSessionName().empty()) << "no tmux was asked for a session";
}

// The first step of a fresh open asks tmux whether a session name is free.
// A tmux that never answers ends the open at its deadline, or at its cancel,
// with that reason; one that answers nonsense means no bridge can be had.
// When every name it is asked about is taken, the open gives up after 1000.
TEST(TerminalSessionOpen, AMultiplexerThatDoesNotAnswerEndsTheOpenWithTheDeadlinesReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the multiplexer as another user";
    SessionUser user{"orvo-termsess-mux-"};
    ASSERT_TRUE(user.ready());
    const uid_t uid = *user.uid;
    const orvo_test::TempDir& home = user.home;
    const orvo_test::TempDir& muxDirectory = user.programs;
    const std::filesystem::path started = home.path() / "asked";
    const std::filesystem::path probes = home.path() / "probes";

    struct Case {
        const char* name;
        std::string script;
        std::chrono::milliseconds timeout;
        bool cancel;  // once tmux was asked
        const char* error;
        int probes = -1;  // has-session calls, when the case counts them
    };
    const Case cases[] = {
        {"hangs", "touch " + started.string() + "; exec sleep 60", std::chrono::milliseconds(1500), false,
         "terminal_open_timeout"},
        {"hangs-cancelled", "touch " + started.string() + "; exec sleep 60", std::chrono::minutes(1), true,
         "terminal_open_cancelled"},
        {"fails", "exit 2", std::chrono::minutes(1), false, "terminal_bridge_unavailable"},
        {"every-name-taken", "case \" $* \" in *' has-session '*) echo >>" + probes.string() + " ;; esac; exit 0",
         std::chrono::minutes(2), false, "orvo_mux_session_name_unavailable", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(started);
        std::filesystem::remove(probes);
        const std::filesystem::path mux = muxDirectory.path() / c.name;
        std::ofstream(mux) << "#!/bin/sh\n" << c.script << "\n";
        ASSERT_EQ(::chmod(mux.c_str(), 0755), 0);
        TerminalHostSettings settings;
        settings.muxExecutable = mux;
        settings.terminfoDirectory = "/usr/share/terminfo";
        TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {}, settings,
                                desktopOf(uid, home.path()));
        auto cancel = utils::thread_runtime::TaskHandle::makePending();
        std::thread canceller;
        if (c.cancel) {
            canceller = std::thread([&] {
                orvo_test::waitFor([&] { return std::filesystem::exists(started); }, std::chrono::seconds(20));
                cancel.cancel();
            });
        }
        std::string error;
        EXPECT_FALSE(session.open("bash", "", 80, 24, false, TerminalSession::Clock::now() + c.timeout, cancel, error,
                                  false));
        if (canceller.joinable()) canceller.join();
        EXPECT_EQ(error, c.error);
        if (c.probes >= 0) {
            const std::string asked = std::filesystem::exists(probes) ? orvo_test::readFile(probes) : "";
            EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), c.probes);
            EXPECT_TRUE(session.muxSessionName().empty());
        }
    }
}

// The bridge names its window after the display name the open was given,
// and is told no name at all for an open without one.
TEST(TerminalSessionOpen, TheBridgeIsToldTheDisplayNameOnlyWhenOneWasGiven) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the bridge as another user";
    SessionUser user{"orvo-termsess-bridge-"};
    ASSERT_TRUE(user.ready());
    const std::filesystem::path record = user.home.path() / "arguments";
    // Lives until the stop byte on its control channel.
    const std::filesystem::path bridge =
        writeStandInBridge(user.programs.path(),
                           "while byte=$(dd bs=1 count=1 status=none <&3 | od -An -tx1 | tr -d ' '); "
                           "[ -n \"$byte\" ] && [ \"$byte\" != 02 ]; do :; done\n");
    ASSERT_FALSE(bridge.empty());
    // The stand-in also writes down its arguments, one a line, before it reads them.
    std::string script = orvo_test::readFile(bridge);
    script.insert(script.find('\n') + 1, "printf '[%s]\\n' \"$@\" >" + record.string() + "\n");
    std::ofstream(bridge, std::ios::trunc) << script;
    const TerminalHostSettings settings = settingsWithBridge(bridge);

    const struct {
        uint32_t id;
        std::string displayName;
        bool told;
    } cases[] = {{1, "", false}, {2, "build box", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displayName);
        std::filesystem::remove(record);
        TerminalSession session([](uint32_t, const std::string&) { return true; }, c.id, [](int) {}, settings,
                                desktopOf(*user.uid, user.home.path()));
        std::string error;
        ASSERT_TRUE(session.open("bash", c.displayName, 80, 24, false,
                                 TerminalSession::Clock::now() + std::chrono::seconds(20), {}, error, false))
            << error;
        const std::string arguments = orvo_test::readFile(record);
        session.close();
        EXPECT_NE(arguments.find("[--shell]\n"), std::string::npos) << arguments;
        EXPECT_EQ(arguments.find("[--display-name]\n[" + c.displayName + "]\n") != std::string::npos, c.told)
            << arguments;
        EXPECT_EQ(arguments.find("[--display-name]") != std::string::npos, c.told) << arguments;
    }
}

// Once the session is stopping nothing sizes its bridge: neither the visible
// window, nor the controller, nor the controller's input (which brings the
// controller's size back). A bridge that records its control channel sees
// each size from before once, then only the stop.
TEST(TerminalSessionStopping, NoSizeReachesTheBridgeOnceTheSessionIsStopping) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the bridge as another user";
    SessionUser user{"orvo-termsess-bridge-"};
    ASSERT_TRUE(user.ready());
    const uid_t uid = *user.uid;
    const orvo_test::TempDir& home = user.home;
    const orvo_test::TempDir& bridgeDirectory = user.programs;
    const std::filesystem::path record = home.path() / "control";
    // Writes each byte of descriptor 3 in hex to the record until the stop byte.
    const std::filesystem::path bridge = writeStandInBridge(bridgeDirectory.path(),
                                                            "while byte=$(dd bs=1 count=1 status=none <&3 | od -An "
                                                            "-tx1 | tr -d ' '); [ -n \"$byte\" ]; do\n"
                                                            "  echo \"$byte\" >>" +
                                                                record.string() +
                                                                "\n"
                                                                "  [ \"$byte\" = 02 ] && exit 0\n"
                                                                "done\n");
    ASSERT_FALSE(bridge.empty());
    const TerminalHostSettings settings = settingsWithBridge(bridge);
    TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {}, settings,
                            desktopOf(uid, home.path()));
    std::string error;
    ASSERT_TRUE(session.open("bash", "", 80, 24, false, TerminalSession::Clock::now() + std::chrono::seconds(20), {},
                             error, false))
        << error;

    session.resizeFromVisibleTerminal(80, 24);  // the size the bridge started with: not sent
    session.resizeFromVisibleTerminal(91, 27);
    session.resizeFromVisibleTerminal(91, 27);  // the size the bridge has: not sent again
    session.resizeFromController(100, 30);
    session.resizeFromVisibleTerminal(91, 27);
    session.writeInput("y");  // brings the controller's size back
    session.markStopping();
    session.resizeFromVisibleTerminal(92, 28);
    session.resizeFromController(93, 29);
    session.writeInput("x");
    session.close();

    // 91x27 and 100x30 as little-endian 16-bit columns and rows, then the stop.
    EXPECT_EQ(orvo_test::readFile(record),
              "01\n5b\n00\n1b\n00\n01\n64\n00\n1e\n00\n01\n5b\n00\n1b\n00\n01\n64\n00\n1e\n00\n02\n");
}

// A new bridge whose output cannot be read is no terminal: a reattach that
// cannot start the output thread fails with that reason and stops the
// bridge it launched; the tmux session stays for the next reattach.
TEST(TerminalSessionReattach, FailsWhenTheOutputThreadCannotStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the bridge as another user";
    SessionUser user{"orvo-termsess-bridge-"};
    ASSERT_TRUE(user.ready());
    const uid_t uid = *user.uid;
    const orvo_test::TempDir& home = user.home;
    const orvo_test::TempDir& bridgeDirectory = user.programs;
    // Lives until the stop byte on its control channel.
    const std::filesystem::path bridge = writeStandInBridge(
        bridgeDirectory.path(),
        "while byte=$(dd bs=1 count=1 status=none <&3 | od -An -tx1 | tr -d ' '); "
        "[ -n \"$byte\" ] && [ \"$byte\" != 02 ]; do :; done\n");
    ASSERT_FALSE(bridge.empty());
    const TerminalHostSettings settings = settingsWithBridge(bridge);
    TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {}, settings,
                            desktopOf(uid, home.path()));
    const auto deadline = [] { return TerminalSession::Clock::now() + std::chrono::seconds(20); };
    std::string error;
    ASSERT_TRUE(session.open("bash", "", 80, 24, false, deadline(), {}, error, false)) << error;

    {
        NoNewThreads noThreads;
        if (!noThreads.ok()) {
            session.close();
            GTEST_SKIP() << "thread start-up cannot be made to fail here";
        }
        EXPECT_FALSE(session.reattach(100, 30, false, deadline(), {}, error));
        EXPECT_EQ(error, "create_output_thread_failed");
    }
    EXPECT_FALSE(session.isBridgeAlive());

    EXPECT_TRUE(session.reattach(100, 30, false, deadline(), {}, error)) << error;
    EXPECT_TRUE(session.isBridgeAlive());
    session.close();
}

// Input the bridge does not read holds neither the caller nor the session:
// the write returns at once and a resize is served meanwhile. Once the bridge
// reads, it gets every byte in order up to what its channel held and the
// limit past it; the rest was dropped, with one log line for the overflow.
TEST(TerminalSessionInput, InputTheBridgeDoesNotReadHoldsNoCallerAndWaitsUpToItsLimit) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the bridge as another user";
    SessionUser user{"orvo-termsess-bridge-"};
    ASSERT_TRUE(user.ready());
    const std::filesystem::path home = user.home.path();
    const auto file = [&](const char* name) { return (home / name).string(); };
    // Records its control channel and reads no input until released; then
    // notes how much its input channel holds (FIONREAD) and records it all,
    // its output channel kept open on descriptor 4.
    const std::string controlLoop =
        "cat <&3 >" + file("control") + " &\n" + "while [ ! -e " + file("release") +
        " ]; do sleep 0.01; done\n"
        "perl -e '$n = pack(\"i\", 0); ioctl(STDIN, 0x541B, $n) or exit 1; print unpack(\"i\", $n)' >" +
        file("queued") + "\nexec cat 4>&1 >" + file("input") + "\n";
    const std::filesystem::path bridge = writeStandInBridge(user.programs.path(), controlLoop);
    ASSERT_FALSE(bridge.empty());
    TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {},
                            settingsWithBridge(bridge), desktopOf(*user.uid, home));
    std::string error;
    ASSERT_TRUE(session.open("bash", "", 80, 24, false, TerminalSession::Clock::now() + std::chrono::seconds(20), {},
                             error, false))
        << error;
    orvo_test::StderrCapture capture;

    const std::string paste = numberedLines(4 * kMaxUnreadInputBytes);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        session.writeInput(paste);
        written = true;
    });
    const bool returned = orvo_test::waitFor([&] { return written.load(); }, std::chrono::seconds(10));
    bool resized = false;
    if (returned) {
        session.resizeFromController(100, 30);
        resized = orvo_test::waitFor(
            [&] { return orvo_test::readFile(file("control")) == std::string("\x01\x64\x00\x1e\x00", 5); });
    }
    std::ofstream(file("release")).close();  // also ends a write held by the bridge
    writer.join();
    ASSERT_TRUE(returned) << "the write waited for the bridge to read";
    EXPECT_TRUE(resized) << "the resize waited behind the unread input";

    // A '#' written once the unread input has room again marks its end.
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            session.writeInput("#");
            return orvo_test::readFile(file("input")).find('#') != std::string::npos;
        },
        std::chrono::seconds(20)));
    session.close();
    const std::string log = capture.finish();
    const std::string got = orvo_test::readFile(file("input"));
    const std::string queued = orvo_test::readFile(file("queued"));
    ASSERT_FALSE(queued.empty()) << "the bridge could not tell what its input channel held";
    const std::size_t end = got.find('#');
    EXPECT_EQ(end, std::stoul(queued) + kMaxUnreadInputBytes);
    EXPECT_EQ(got.compare(0, end, paste, 0, end), 0) << "the input arrived out of order or with gaps";
    EXPECT_EQ(got.find_first_not_of('#', end), std::string::npos);
    std::size_t dropLines = 0;
    for (std::size_t at = log.find("terminal input result=dropped"); at != std::string::npos;
         at = log.find("terminal input result=dropped", at + 1)) {
        ++dropLines;
    }
    EXPECT_EQ(dropLines, 1u) << log;
}

}  // namespace
}  // namespace host::business::terminal
