#include "server_core/business/terminal/terminal_mux_control_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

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

}  // namespace
}  // namespace host::business::terminal
