#include "server_core/business/terminal/terminal_session.h"

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace host::business::terminal
