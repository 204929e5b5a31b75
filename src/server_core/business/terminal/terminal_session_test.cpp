#include "server_core/business/terminal/terminal_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace host::business::terminal {
namespace {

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

// The first step of a fresh open asks tmux whether a session name is free.
// A tmux that never answers ends the open at its deadline, or at its cancel,
// with that reason; one that answers nonsense means no bridge can be had.
TEST(TerminalSessionOpen, AMultiplexerThatDoesNotAnswerEndsTheOpenWithTheDeadlinesReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the multiplexer as another user";
    const auto uid = orvo_test::ensureTestUser("orvotsess");
    ASSERT_TRUE(uid);
    orvo_test::ensureUserRuntimeDirectory(*uid);
    orvo_test::TempDir home{"orvo-termsess-home-"};
    ASSERT_EQ(::chown(home.path().c_str(), *uid, *uid), 0);
    orvo_test::TempDir muxDirectory{"orvo-termsess-mux-"};
    ::chmod(muxDirectory.path().c_str(), 0755);
    const std::filesystem::path started = home.path() / "asked";

    struct Case {
        const char* name;
        std::string script;
        std::chrono::milliseconds timeout;
        bool cancel;  // once tmux was asked
        const char* error;
    };
    const Case cases[] = {
        {"hangs", "touch " + started.string() + "; exec sleep 60", std::chrono::milliseconds(1500), false,
         "terminal_open_timeout"},
        {"hangs-cancelled", "touch " + started.string() + "; exec sleep 60", std::chrono::minutes(1), true,
         "terminal_open_cancelled"},
        {"fails", "exit 2", std::chrono::minutes(1), false, "terminal_bridge_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(started);
        const std::filesystem::path mux = muxDirectory.path() / c.name;
        std::ofstream(mux) << "#!/bin/sh\n" << c.script << "\n";
        ASSERT_EQ(::chmod(mux.c_str(), 0755), 0);
        TerminalHostSettings settings;
        settings.muxExecutable = mux;
        settings.terminfoDirectory = "/usr/share/terminfo";
        const DesktopUserSource desktop = [&]() -> std::optional<DesktopUserTarget> {
            std::error_code error;
            auto user = platform::makeUserProcessContext(*uid, error);
            if (!user) return std::nullopt;
            std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
            user->environment.push_back("HOME=" + home.path().string());
            return DesktopUserTarget{*uid, "c1", 42, false, std::move(*user)};
        };
        TerminalSession session([](uint32_t, const std::string&) { return true; }, 1, [](int) {}, settings, desktop);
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
    }
}

}  // namespace
}  // namespace host::business::terminal
