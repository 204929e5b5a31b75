#include "server_core/business/terminal/terminal_mux_control_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;
namespace mux = shared::terminal::mux_control;

// The endpoint serves a desktop user's own orvo-cli; a desktop of root gets
// none, whatever else would let it start.
TEST(TerminalMuxControlServer, StartsForADesktopUserButNeverForRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "listens as another user";
    const std::optional<uid_t> user = orvo_test::ensureTestUser("orvomc");
    ASSERT_TRUE(user);
    orvo_test::TempDir runtimeRoot("orvo-muxctl-run-");
    orvo_test::TempDir programs("orvo-muxctl-bin-");
    ::chmod(runtimeRoot.path().c_str(), 0755);
    for (const uid_t uid : {uid_t{0}, *user}) {
        fs::create_directories(runtimeRoot / std::to_string(uid));
        ASSERT_EQ(::chown((runtimeRoot / std::to_string(uid)).c_str(), uid, uid), 0);
    }

    struct Case {
        uid_t uid;
        const char* sessionId;
        bool starts;
    };
    const Case cases[] = {
        {*user, "c1", true},
        {0, "c1", false},       // root's desktop
        {*user, "", false},     // a session id that names no endpoint
        {*user, "c-1", false},
    };
    for (const Case& c : cases) {
        TerminalMuxControlServer::Options options;
        options.desktopUser = [&c]() -> std::optional<DesktopUserTarget> {
            DesktopUserTarget target;
            target.uid = c.uid;
            target.sessionId = c.sessionId;
            return target;
        };
        options.programDirectory = programs.path();
        options.runtimeRoot = runtimeRoot.path();
        TerminalMuxControlServer server([](const mux::Request&) { return mux::Response{}; }, options);
        EXPECT_EQ(server.start(), c.starts) << "uid " << c.uid << " session " << c.sessionId;
        EXPECT_EQ(server.isRunning(), c.starts) << "uid " << c.uid << " session " << c.sessionId;
        EXPECT_EQ(server.start(), c.starts) << "a second start keeps the running endpoint";
        server.stop();
        EXPECT_FALSE(server.isRunning());
    }
}

// Terminal opens start the endpoint they find down, on pool threads of their
// own, while the manager may start it too: starts that meet end with one
// endpoint running, never with a start waiting on another for good.
TEST(TerminalMuxControlServer, StartsThatMeetLeaveOneRunningEndpoint) {
    if (::geteuid() != 0) GTEST_SKIP() << "listens as another user";
    const std::optional<uid_t> user = orvo_test::ensureTestUser("orvomc");
    ASSERT_TRUE(user);
    orvo_test::TempDir runtimeRoot("orvo-muxctl-run-");
    orvo_test::TempDir programs("orvo-muxctl-bin-");
    ::chmod(runtimeRoot.path().c_str(), 0755);
    fs::create_directories(runtimeRoot / std::to_string(*user));
    ASSERT_EQ(::chown((runtimeRoot / std::to_string(*user)).c_str(), *user, *user), 0);
    TerminalMuxControlServer::Options options;
    options.desktopUser = [&]() -> std::optional<DesktopUserTarget> {
        DesktopUserTarget target;
        target.uid = *user;
        target.sessionId = "c1";
        return target;
    };
    options.programDirectory = programs.path();
    options.runtimeRoot = runtimeRoot.path();

    // A start that waits for good cannot be joined: the rounds run in a child
    // that the test ends when it does not finish.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TerminalMuxControlServer server([](const mux::Request&) { return mux::Response{}; }, options);
        constexpr int kStarters = 4;
        for (int round = 0; round < 40; ++round) {
            std::latch go(kStarters);
            std::vector<std::thread> starters;
            std::atomic<int> started{0};
            for (int i = 0; i < kStarters; ++i) {
                starters.emplace_back([&] {
                    go.arrive_and_wait();
                    if (server.start()) ++started;
                });
            }
            for (std::thread& starter : starters) starter.join();
            if (started != kStarters || !server.isRunning()) std::_Exit(2);
            server.stop();
            if (server.isRunning()) std::_Exit(3);
        }
        std::_Exit(0);
    }
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "a start never returned";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the rounds ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: a start failed or left nothing running, 3: a stop left it running";
}

}  // namespace
}  // namespace host::business::terminal
