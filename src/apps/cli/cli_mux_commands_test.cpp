// orvo-cli lterm against a stand-in of orvo_server's multiplexer control
// endpoint, and its attach against the real tmux inside a test tmux pane.
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "cli_terminal_commands.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "shared/terminal/mux_control.h"
#include "shared/terminal/terminal_names.h"
#include "tests/cli_test_support.h"
#include "tests/support/test_user.h"

namespace cli {
namespace {

namespace mux = shared::terminal::mux_control;
using namespace std::chrono_literals;
using testing::CliCase;
using testing::CliEnvironment;
using testing::runCli;

constexpr const char* kSessionId = "c7";

// Answers each framed request with the handler's response.
class FakeMuxServer {
public:
    using Handler = std::function<mux::Response(const mux::Request&)>;
    explicit FakeMuxServer(Handler handler) : handler_(std::move(handler)) {
        const std::string name = host::business::terminal::muxControlEndpointName(kSessionId);
        if (!server_->listen(name).ok()) throw std::runtime_error("fake mux server cannot listen");
        thread_ = std::thread([this] {
            for (;;) {
                auto accepted = server_->accept();
                if (!accepted.ok()) return;
                std::string payload;
                mux::Request request;
                if (!mux::readFrame(*accepted.socket, payload, 5000) || !mux::decodeRequest(payload, request)) continue;
                requests_.fetch_add(1);
                mux::encodeResponse(handler_(request), payload);
                mux::writeFrame(*accepted.socket, payload, 5000);
            }
        });
    }
    ~FakeMuxServer() {
        server_->close();
        thread_.join();
    }
    int requests() const { return requests_.load(); }

private:
    Handler handler_;
    std::unique_ptr<utils::LocalSocketServer> server_ = utils::LocalSocketServer::create();
    std::atomic<int> requests_{0};
    std::thread thread_;
};

mux::Response reply(std::uint32_t code, std::string message = {}) {
    mux::Response r;
    r.code = code;
    r.message = std::move(message);
    return r;
}

orvo_test::ProcessOptions inSession(std::map<std::string, std::optional<std::string>> extra = {}) {
    orvo_test::ProcessOptions options;
    options.environment = {{"XDG_SESSION_ID", kSessionId}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                           {"LANG", "C"}, {"ORVO_IN_MUX", std::nullopt}};
    for (auto& [k, v] : extra) options.environment[k] = v;
    return options;
}

TEST(LocalTerminalCommands, ManagementAnswersTable) {
    CliEnvironment environment;
    FakeMuxServer server([](const mux::Request& r) {
        switch (r.command) {
            case mux::MuxCommand::Has:
                if (r.name == "elsewhere") return reply(404, "device_not_found");  // a 404 about something else
                return reply(r.name == "live"   ? 0
                             : r.name == "gone" ? 404
                                                : 1,
                             r.name == "gone" ? "session_not_found" : "");
            case mux::MuxCommand::Kill:
                return r.name == "live" ? reply(0) : reply(404, "session_not_found");
            case mux::MuxCommand::Rename:
                return r.name == "live" ? reply(0) : reply(404, "session_not_found");
            case mux::MuxCommand::List: {
                mux::Response list = reply(0);
                list.sessions = {{2147483650u, "work", "bash", 1, 1500}, {2147483649u, "old", "zsh", 2, 0},
                                 {2147483648u, "bg", "zsh", 3, 61000}};
                return list;
            }
            default:
                return reply(400, "invalid_request");
        }
    });
    const CliCase cases[] = {
        {{"lterm", "has", "live"}, 0, "true\n", ""},
        {{"lterm", "has", "missing"}, 1, "false\n", ""},
        {{"lterm", "has", "gone"}, 1, "false\n", ""},
        {{"lterm", "has", "elsewhere"}, 106, "", "Error: device_not_found\n"},
        {{"lterm", "kill", "live"}, 0, "Session terminated: live\n", ""},
        {{"lterm", "kill", "nothing"}, 0, "No changes: session not found\n", ""},
        {{"lterm", "rename", "live", " next "}, 0, "Renamed session: live -> next\n", ""},
        {{"lterm", "rename", "missing", "x"}, 106, "", "Error: session_not_found\n"},
        {{"lterm", "kill", "nothing", "--json"}, 0, "\"state\": null", ""},
        {{"lterm", "has", "missing", "--json"}, 1, "\"exists\": false,\n        \"attachable\": false", ""},
        {{"lterm", "has", "gone", "--json"}, 1, "\"exists\": false,\n        \"attachable\": false", ""},
        {{"lterm", "has", "elsewhere", "--json"}, 106, "", "\"code\": 106"},
        {{"lterm", "ls", "--json"}, 0, "\"createdAt\": \"1970-01-01T00:01:01Z\"", ""},
        {{"lterm", "ls", "--json"}, 0, "\"name\": \"work\",\n                \"shell\": \"bash\",\n                \"state\": \"running\"", ""},
        {{"lterm", "ls", "--json"}, 0, "\"name\": \"bg\",\n                \"shell\": \"zsh\",\n                \"state\": \"detached\"", ""},
        {{"lterm", "ls"}, 0, "work: bash (created ", ""},
    };
    for (const CliCase& c : cases) {
        const auto result = runCli(c.args, inSession({{"TZ", "UTC"}}));
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(result.exitCode, c.exitCode) << joined << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << joined << "\n" << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << joined << "\n" << result.err;
    }
    const auto list = runCli({"lterm", "ls"}, inSession({{"TZ", "UTC"}}));
    EXPECT_EQ(list.out, "work: bash (created 1970-01-01 00:00) (running)\nbg: zsh (created 1970-01-01 00:01) (detached)\n");
    const auto json = runCli({"lterm", "ls", "--json"}, inSession());
    EXPECT_NE(json.out.find("\"total\": 2"), std::string::npos) << json.out;
}

// Each refusal code of the endpoint with its exit code, in text and JSON,
// and what a rename or kill that changed something reports in JSON.
TEST(LocalTerminalCommands, RefusalCodesAndChangesInBothForms) {
    CliEnvironment environment;
    FakeMuxServer server([](const mux::Request& r) {
        if (r.name == "live") return reply(0);
        if (r.name == "bad") return reply(400, "invalid_request");
        if (r.name == "taken") return reply(409, "");
        if (r.name == "lost") return reply(404, "");
        if (r.name == "gone") return reply(404, "session_not_found");
        return reply(500, "");
    });
    const CliCase cases[] = {
        {{"lterm", "kill", "bad"}, 104, "", "Error: invalid_request\n"},
        {{"lterm", "kill", "taken"}, 104, "", "Error: Terminal operation failed\n"},
        {{"lterm", "rename", "lost", "x"}, 106, "", "Error: Terminal operation failed\n"},
        {{"lterm", "kill", "odd"}, 105, "", "Error: Terminal operation failed\n"},
        {{"lterm", "has", "odd"}, 105, "", "Error: Terminal operation failed\n"},
        {{"lterm", "kill", "taken", "--json"}, 104, "", "Invalid or conflicting terminal session name"},
        {{"lterm", "kill", "bad", "--json"}, 104, "", "Invalid or conflicting terminal session name"},
        {{"lterm", "rename", "lost", "x", "--json"}, 106, "", "Terminal session not found"},
        {{"lterm", "kill", "odd", "--json"}, 105, "", "Terminal operation failed"},
        {{"lterm", "rename", "live", "next", "--json"}, 0, "\"oldName\": \"live\",\n        \"newName\": \"next\"", ""},
        {{"lterm", "kill", "live", "--json"}, 0, "\"name\": \"live\",\n        \"state\": \"exited\",\n        \"changed\": true",
         ""},
        {{"lterm", "kill", "gone", "--json"}, 0, "\"name\": \"gone\",\n        \"state\": null,\n        \"changed\": false", ""},
        {{"lterm", "has", "live", "--json"}, 0, "\"exists\": true,\n        \"attachable\": true", ""},
    };
    for (const CliCase& c : cases) {
        const auto result = runCli(c.args, inSession());
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(result.exitCode, c.exitCode) << joined << result.err;
        if (c.out.empty()) {
            EXPECT_EQ(result.out, "") << joined;
        } else {
            EXPECT_NE(result.out.find(c.out), std::string::npos) << joined << "\n" << result.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "") << joined;
        } else if (c.args.back() == "--json") {
            EXPECT_NE(result.err.find("\"message\": \"" + c.err + "\""), std::string::npos) << joined << "\n" << result.err;
            EXPECT_NE(result.err.find("\"code\": " + std::to_string(c.exitCode)), std::string::npos) << joined;
        } else {
            EXPECT_EQ(result.err, c.err) << joined;
        }
    }
}

TEST(LocalTerminalCommands, RefusalsBeforeAnyRequest) {
    CliEnvironment environment;
    FakeMuxServer server([](const mux::Request&) { return reply(0); });
    const auto noSession = runCli({"lterm", "ls"}, inSession({{"XDG_SESSION_ID", std::nullopt}}));
    EXPECT_EQ(noSession.exitCode, 102);
    EXPECT_EQ(noSession.err, "Error: Terminal control is unavailable\n");
    const auto badSession = runCli({"lterm", "ls", "--json"}, inSession({{"XDG_SESSION_ID", "c-7"}}));
    EXPECT_EQ(badSession.exitCode, 102);
    EXPECT_NE(badSession.err.find("\"code\": 102"), std::string::npos);

    const auto nested = runCli({"lterm", "new"}, inSession({{"ORVO_IN_MUX", "1"}}));
    EXPECT_EQ(nested.exitCode, 122);
    EXPECT_EQ(nested.err,
              "This command cannot be run in the current terminal environment. Run it in a separate local terminal.\n");
    const std::string inChinese = "当前终端环境无法执行此命令，请在本机独立终端执行\n";
    // The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides.
    const std::map<std::string, std::optional<std::string>> languages[] = {
        {{"LANG", "zh_CN.UTF-8"}},
        {{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}},
        {{"LC_MESSAGES", "zh_TW.UTF-8"}},
        {{"LC_ALL", "C"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
        {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
        {{"LANG", std::nullopt}},
        {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}},
    };
    for (std::size_t i = 0; i < std::size(languages); ++i) {
        auto environment = languages[i];
        environment["ORVO_IN_MUX"] = "1";
        const auto nestedIn = runCli({"lterm", "attach"}, inSession(environment));
        EXPECT_EQ(nestedIn.exitCode, 122) << i;
        EXPECT_EQ(nestedIn.err == inChinese, i < 3) << i << ": " << nestedIn.err;
    }
    EXPECT_EQ(runCli({"lterm", "new"}, inSession({{"ORVO_IN_MUX", "11"}})).exitCode, 108) << "not a terminal";
    EXPECT_EQ(server.requests(), 0);
}

// Runs `command` in a pane of a private tmux server and reads the pane. Each
// pane has a server of its own: a server still going down after kill-server
// would take a next pane on the same socket with it.
class TestPane {
public:
    explicit TestPane(const std::string& command) : socket_(nextSocketName()) {
        const auto started = tmux({"new-session", "-d", "-x", "100", "-y", "30", "-s", "t", command}, socket_);
        if (started.exitCode != 0) throw std::runtime_error("tmux new-session failed: " + started.err);
    }
    ~TestPane() { tmux({"kill-server"}, socket_); }
    std::string capture() { return tmux({"capture-pane", "-p", "-t", "t"}, socket_).out; }
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    static orvo_test::ProcessResult tmux(std::vector<std::string> command, const std::string& socket) {
        std::vector<std::string> argv{"/usr/bin/tmux", "-L", socket};
        argv.insert(argv.end(), command.begin(), command.end());
        orvo_test::ProcessOptions options;
        options.environment["TMUX"] = std::nullopt;
        options.environment["TMUX_TMPDIR"] = orvo_test::ensureUserRuntimeDirectory(::geteuid()).string();
        return orvo_test::runProcess(argv, options);
    }

private:
    static std::string nextSocketName() {
        static std::atomic<int> panes{0};
        return "orvo-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(++panes);
    }
    std::string socket_;
};

TEST(LocalTerminalCommands, NewWaitsForThePendingSessionThenAttachesTmux) {
    CliEnvironment environment;
    const std::string muxSession = "lt" + std::to_string(::getpid());
    const std::string config = (environment.root() / "orvo-mux.conf").string();
    orvo_test::TempDir scratch;
    scratch.writeFile("orvo-mux.conf", "set -g status off\n");
    std::filesystem::copy_file(scratch / "orvo-mux.conf", config);
    const std::string innerSocket = host::business::terminal::tmuxSocketName(muxSession);
    TestPane::tmux({"-f", config, "new-session", "-d", "-s", muxSession, "sh -c 'echo inside-ready; exec cat'"},
                   innerSocket);
    // The inner server goes with the test, however it ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> innerServer(
        &innerSocket, [](const std::string* socket) { TestPane::tmux({"kill-server"}, *socket); });

    std::atomic<int> lists{0};
    FakeMuxServer server([&](const mux::Request& r) {
        if (r.command == mux::MuxCommand::New) {
            mux::Response pending = reply(202, "terminal_open_pending");
            pending.sessionId = 2147483651u;
            return pending;
        }
        if (r.command == mux::MuxCommand::List) {
            mux::Response list = reply(0);
            if (++lists >= 2) list.sessions = {{2147483651u, "work", "bash", 1, 0}};  // shows up on the second look
            return list;
        }
        if (r.command == mux::MuxCommand::Attach && r.name == "work") {
            mux::Response found = reply(0);
            found.sessionId = 2147483651u;
            found.muxSession = muxSession;
            found.muxExecutable = "/usr/bin/tmux";
            found.muxConfig = config;
            return found;
        }
        return reply(404, "session_not_found");
    });
    const std::string program = testing::cliInShell();
    TestPane pane("env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() +
                  " " + program + " lterm new work; echo exit-$?; sleep 30");
    ASSERT_TRUE(pane.waitFor("inside-ready")) << pane.capture();
    TestPane::tmux({"detach-client", "-s", muxSession}, innerSocket);
    EXPECT_TRUE(pane.waitFor("exit-0")) << pane.capture();
    EXPECT_GE(lists.load(), 2);
}

// A creation that ends without an attach: refused outright, beaten to its
// name by another session, or accepted but never attachable in time. Each
// says why and fails with its own exit code, so a script can tell.
TEST(LocalTerminalCommands, NewThatNeverAttachesFailsWithTheReason) {
    struct Row {
        const char* what;
        std::uint32_t newCode;
        std::vector<mux::MuxSessionEntry> sessions;
        const char* expected;
    };
    constexpr std::uint32_t kPendingId = 2147483651u;
    const Row rows[] = {
        {"refused", 409, {}, "Error: terminal session creation failed\nexit-104"},
        {"name taken meanwhile", 202, {{7, "work", "zsh", 3, 0}}, "Error: terminal session name already exists\nexit-104"},
        {"pending past the wait", 202, {{kPendingId, "work", "bash", 2, 0}},
         "Error: terminal session creation timed out\nexit-105"},
        // An exited session keeps no name: a namesake that has ended takes nothing.
        {"an exited namesake", 202, {{7, "work", "zsh", 2, 0}}, "Error: terminal session creation timed out\nexit-105"},
        {"another session under another name", 202, {{7, "play", "zsh", 1, 0}},
         "Error: terminal session creation timed out\nexit-105"},
    };
    CliEnvironment environment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> lists{0};
        FakeMuxServer server([&](const mux::Request& r) {
            if (r.command == mux::MuxCommand::New) {
                mux::Response answer = reply(row.newCode);
                answer.sessionId = kPendingId;
                return answer;
            }
            if (r.command == mux::MuxCommand::List) {
                ++lists;
                mux::Response list = reply(0);
                list.sessions = row.sessions;
                return list;
            }
            // Taken, but with no multiplexer to join: an attach here fails the row.
            return reply(0);
        });
        TestPane pane("env -u TMUX XDG_SESSION_ID=c7 ORVO_CLI_CREATE_WAIT_MS=500 XDG_RUNTIME_DIR=" +
                      environment.root().string() + " " + testing::cliInShell() +
                      " lterm new work; echo exit-$?; sleep 30");
        EXPECT_TRUE(pane.waitFor(row.expected)) << pane.capture();
        if (row.newCode == 202) {
            EXPECT_GE(lists.load(), 1) << "the pending session was looked for";
        }
    }
}

// Attach without a name: the one attachable session of the list, or a
// refusal that says why there is none to pick. A session found with no
// multiplexer to join is not found.
TEST(LocalTerminalCommands, AttachWithoutANamePicksTheOnlyAttachableSession) {
    struct Row {
        const char* what;
        std::vector<mux::MuxSessionEntry> sessions;
        std::uint32_t listCode;
        const char* expected;
    };
    const Row rows[] = {
        {"only an exited session", {{1, "old", "bash", 2, 0}}, 0, "Error: no attachable terminal session\nexit-124"},
        {"two attachable sessions", {{1, "a", "bash", 1, 0}, {2, "b", "zsh", 3, 0}}, 0,
         "Error: session name is required when multiple sessions exist\nexit-125"},
        {"one detached beside an exited one", {{1, "old", "bash", 2, 0}, {2, "only", "zsh", 3, 0}}, 0,
         "Error: terminal session not found\nexit-106"},
        {"one running", {{2, "only", "zsh", 1, 0}}, 0, "Error: terminal session not found\nexit-106"},
        {"a list refused", {{2, "only", "zsh", 1, 0}}, 500, "Error: terminal session list is unavailable\nexit-105"},
    };
    CliEnvironment environment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeMuxServer server([&](const mux::Request& r) {
            if (r.command == mux::MuxCommand::List) {
                mux::Response list = reply(row.listCode);
                list.sessions = row.sessions;
                return list;
            }
            if (r.command == mux::MuxCommand::Attach && r.name == "only") return reply(0);
            return reply(404, "session_not_found");
        });
        TestPane pane("env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                      testing::cliInShell() + " lterm attach; echo exit-$?; sleep 30");
        EXPECT_TRUE(pane.waitFor(row.expected)) << pane.capture();
    }
}

// An attach answer that lacks the multiplexer's program or its config is no
// way in: refused, and nothing is run.
TEST(LocalTerminalCommands, AttachAnswerWithoutProgramOrConfigIsRefused) {
    struct Row {
        const char* what;
        const char* executable;
        const char* config;
    };
    const Row rows[] = {{"no config", "/usr/bin/tmux", ""}, {"no program", "", "/etc/orvo-mux.conf"}};
    CliEnvironment environment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeMuxServer server([&](const mux::Request& r) {
            if (r.command != mux::MuxCommand::Attach) return reply(404, "session_not_found");
            mux::Response found = reply(0);
            found.sessionId = 2147483651u;
            found.muxSession = "lt-absent";
            found.muxExecutable = row.executable;
            found.muxConfig = row.config;
            return found;
        });
        TestPane pane("env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                      testing::cliInShell() + " lterm attach work; echo exit-$?; sleep 30");
        EXPECT_TRUE(pane.waitFor("Error: terminal control is unavailable\nexit-105")) << pane.capture();
    }
}

// A multiplexer client that cannot be started ends the attach with 108, its
// own status for that, not a status the client could have exited with.
TEST(LocalTerminalCommands, AMultiplexerClientThatCannotStartEndsWith108) {
    CliEnvironment environment;
    orvo_test::TempDir scratch;
    scratch.writeFile("not-a-program", "no magic here\n");
    const std::string notExecutable = (scratch / "not-a-program").string();
    for (const std::string& executable : {std::string("/nonexistent/orvo/tmux"), notExecutable}) {
        SCOPED_TRACE(executable);
        FakeMuxServer server([&](const mux::Request& r) {
            if (r.command != mux::MuxCommand::Attach) return reply(404, "session_not_found");
            mux::Response found = reply(0);
            found.sessionId = 2147483651u;
            found.muxSession = "lt-absent";
            found.muxExecutable = executable;
            found.muxConfig = "/etc/orvo-mux.conf";
            return found;
        });
        TestPane pane("env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                      testing::cliInShell() + " lterm attach work; echo exit-$?; sleep 30");
        EXPECT_TRUE(pane.waitFor("exit-108")) << pane.capture();
    }
}

// A multiplexer client ended by a signal ends the attach as a shell reports
// such a program: 128 and the signal.
TEST(LocalTerminalCommands, AMultiplexerClientEndedByASignalEndsWith128AndTheSignal) {
    CliEnvironment environment;
    orvo_test::TempDir scratch;
    const std::string executable = scratch.writeFile("killed-tmux", "#!/bin/sh\nkill -TERM $$\n").string();
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    FakeMuxServer server([&](const mux::Request& r) {
        if (r.command != mux::MuxCommand::Attach) return reply(404, "session_not_found");
        mux::Response found = reply(0);
        found.sessionId = 2147483651u;
        found.muxSession = "lt-absent";
        found.muxExecutable = executable;
        found.muxConfig = "/etc/orvo-mux.conf";
        return found;
    });
    TestPane pane("env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                  testing::cliInShell() + " lterm attach work; echo exit-$?; sleep 30");
    EXPECT_TRUE(pane.waitFor("exit-143")) << pane.capture();
}

// With no control endpoint to reach, new and attach say so and end with 102.
TEST(LocalTerminalCommands, NewAndAttachWithoutTheControlEndpointAreRefused) {
    CliEnvironment environment;
    const std::string cli = "env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                            testing::cliInShell();
    TestPane pane(cli + " lterm new work; echo new-$?; " + cli + " lterm attach work; echo attach-$?; sleep 30");
    EXPECT_TRUE(pane.waitFor("Error: Terminal control is unavailable\nnew-102\n"
                             "Error: Terminal control is unavailable\nattach-102"))
        << pane.capture();
}

// New and attach take the terminal over: standard output must be one as well.
TEST(LocalTerminalCommands, AnAttachWithItsOutputElsewhereIsRefused) {
    CliEnvironment environment;
    TestPane pane("env -u TMUX XDG_SESSION_ID=c7 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                  testing::cliInShell() + " lterm attach work > /dev/null; echo exit-$?; sleep 30");
    EXPECT_TRUE(pane.waitFor("Error: lterm new and attach require an interactive terminal\nexit-108")) << pane.capture();
}

}  // namespace
}  // namespace cli
