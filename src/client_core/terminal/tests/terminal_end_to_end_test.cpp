// A remote terminal the whole way: the real orvo-cli on a pseudo-terminal,
// this client's endpoint, terminal registry, connection model and
// command-line answers, the client's control connection through the
// business backend stand-in and the engine stand-in's relay, and the
// server's terminal module with termlink and tmux as a test user. A command
// typed into orvo-cli runs on the controlled side and its output comes back.

#include <gtest/gtest.h>

#include "client_core/terminal/tests/terminal_road.h"
#include "tests/support/pty_program.h"

namespace terminal_connection {
namespace {

using namespace std::chrono_literals;

TEST(TerminalEndToEndTest, TypedCommandRunsOnTheControlledSideAndItsOutputComesBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the terminals run as a test user";
    testing::TerminalRoad road;
    const std::string error = road.start();
    ASSERT_TRUE(error.empty()) << error;
    orvo_test::PtyProgram cli(road.cli({"term", "-d", testing::kDevice, "new", "road"}), road.cliEnvironment());
    ASSERT_TRUE(cli.ok());
    // orvo-cli drops what was typed before its terminal went raw: type once
    // the shell's prompt shows.
    const bool prompt = cli.waitFor("$ ", 60s);
    cli.type("echo client-$((6*7))\r");
    EXPECT_TRUE(prompt && cli.waitFor("client-42", 20s))
        << "prompt " << (prompt ? "seen" : "not seen") << "; the terminal showed:\n"
        << cli.unread();
}

}  // namespace
}  // namespace terminal_connection
