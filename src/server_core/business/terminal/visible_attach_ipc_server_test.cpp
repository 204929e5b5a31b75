#include "server_core/business/terminal/visible_attach_ipc_server.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/protocols/ipc/local_endpoint_path.h"
#include "shared/protocols/ipc/local_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;

// A peer that passes as the termlink beside the server: a copy of python3
// under that name, run on a pseudo-terminal by script(1). It sends the hex
// bytes it is given (with a pause after the first part when a split is
// given) and prints the kind of the answer, or "closed".
constexpr const char* kPeerScript = R"(import socket, struct, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
payload = bytes.fromhex(sys.argv[2])
split = int(sys.argv[3]) if len(sys.argv) > 3 else len(payload)
data = b""
try:
    s.sendall(payload[:split])
    if split < len(payload):
        time.sleep(0.1)
        s.sendall(payload[split:])
    while len(data) < 10:
        chunk = s.recv(64)
        if not chunk:
            break
        data += chunk
except OSError:
    pass
print("answer=" + (str(data[9]) if len(data) >= 10 else "closed"))
)";

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string helloFrame(uint32_t sessionId, const std::string& token,
                       VisibleAttachCandidateType candidate = VisibleAttachCandidateType::LinuxTerminal) {
    VisibleAttachMessage hello = VisibleAttachMessage::of(VisibleAttachKind::Hello);
    hello.sessionId = sessionId;
    hello.token = token;
    hello.candidateType = static_cast<uint8_t>(candidate);
    return frameVisibleAttachMessage(hello).value_or("");
}

class VisibleAttachIpcServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file("/usr/bin/python3", programs_ / "termlink");
        fs::permissions(programs_ / "termlink", fs::perms::owner_all);
        programs_.writeFile("peer.py", kPeerScript);
        fs::create_directories(runtime_ / std::to_string(::geteuid()));
    }

    VisibleAttachIpcServer::Options options(const fs::path& programDirectory) const {
        VisibleAttachIpcServer::Options options;
        const uid_t uid = ::geteuid();
        options.desktopUser = [this, uid] {
            DesktopUserTarget target{uid, "c1", 1, false, {}};
            if (ownerAnswers_) target.ownerCheck = [this](int, uint32_t) { return ownerVerdict_; };
            return std::optional<DesktopUserTarget>(target);
        };
        options.programDirectory = programDirectory;
        options.runtimeRoot = runtime_.path();
        return options;
    }

    std::string socketPath(const VisibleAttachIpcServer& server) const {
        const fs::path directory = utils::localSocketRuntimeDirectory(runtime_ / std::to_string(::geteuid()));
        return (directory / utils::localEndpointFileName(server.endpointName())).string();
    }

    // What the peer heard after sending `bytes`; `onTerminal` false runs it
    // without a pseudo-terminal, `program` another executable, `pauseAfter`
    // sends that many bytes first and the rest a moment later.
    std::string peerAnswer(const VisibleAttachIpcServer& server, const std::string& bytes, bool onTerminal = true,
                           const fs::path& program = {}, std::size_t pauseAfter = std::string::npos) {
        const std::string exe = (program.empty() ? programs_ / "termlink" : program).string();
        std::vector<std::string> peer{exe, (programs_ / "peer.py").string(), socketPath(server), hex(bytes)};
        if (pauseAfter != std::string::npos) peer.push_back(std::to_string(pauseAfter));
        std::string command;
        for (const std::string& part : peer) command += (command.empty() ? "" : " ") + part;
        const auto result =
            onTerminal ? orvo_test::runProcess({"script", "-qec", command, "/dev/null"}) : orvo_test::runProcess(peer);
        const std::size_t at = result.out.find("answer=");
        return at == std::string::npos ? result.out + result.err
                                       : result.out.substr(at + 7, result.out.find_first_of("\r\n", at) - at - 7);
    }

    // What the desktop session says of a peer process.
    std::error_code ownerVerdict_;
    bool ownerAnswers_ = true;
    orvo_test::TempDir programs_{"orvo-visible-bin-"};
    orvo_test::TempDir runtime_{"orvo-visible-run-"};
};

TEST_F(VisibleAttachIpcServerTest, StartsOnceHandsOutAttemptsOnlyWhileListeningAndStopsForGood) {
    VisibleAttachIpcServer server(options(programs_.path()));
    EXPECT_FALSE(server.createAttempt(1, VisibleAttachCandidateType::LinuxTerminal)) << "not listening yet";
    ASSERT_TRUE(server.start());
    const std::string name = server.endpointName();
    EXPECT_TRUE(name.starts_with("orvo-terminal-visible-")) << name;
    EXPECT_TRUE(server.start());
    EXPECT_EQ(server.endpointName(), name);

    EXPECT_FALSE(server.createAttempt(0, VisibleAttachCandidateType::LinuxTerminal));
    EXPECT_FALSE(server.createAttempt(1, static_cast<VisibleAttachCandidateType>(0)));
    EXPECT_FALSE(server.createAttempt(1, static_cast<VisibleAttachCandidateType>(5)));
    EXPECT_TRUE(server.createAttempt(1, VisibleAttachCandidateType::WindowsTerminal)) << "the lowest kind";
    const auto attempt = server.createAttempt(7, VisibleAttachCandidateType::LinuxTerminal);
    ASSERT_TRUE(attempt);
    EXPECT_TRUE(isAttemptTokenText(attempt->token()));
    EXPECT_FALSE(attempt->waitForConnection(-1));

    // Stop wakes a session waiting for its window's termlink.
    auto waiting = std::async(std::launch::async, [&] { return attempt->waitForConnection(60000) != nullptr; });
    server.stop();
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.createAttempt(7, VisibleAttachCandidateType::LinuxTerminal));
}

TEST_F(VisibleAttachIpcServerTest, OnlyTheMatchingHelloOfAnAdmittedPeerGetsTheConnectionOnce) {
    VisibleAttachIpcServer server(options(programs_.path()));
    ASSERT_TRUE(server.start());
    const auto attempt = server.createAttempt(7, VisibleAttachCandidateType::LinuxTerminal);
    ASSERT_TRUE(attempt);
    const std::string hello = helloFrame(7, attempt->token());
    std::string badToken = hello;
    badToken[14] = 'g';
    struct Case {
        const char* what;
        std::string bytes;
        std::string answer;
    };
    const Case refused[] = {
        {"another session", helloFrame(8, attempt->token()), "3"},
        {"another candidate", helloFrame(7, attempt->token(), VisibleAttachCandidateType::Cmd), "3"},
        {"unknown token", helloFrame(7, "00000000-0000-4000-8000-000000000000"), "3"},
        {"46-byte hello", std::string("\x2e\0\0\0", 4) + hello.substr(4, 46), "3"},
        {"token with a g", badToken, "3"},
        {"frame announcing 48 bytes", std::string("\x30\0\0\0", 4) + hello.substr(4) + "x", "3"},
    };
    for (const Case& c : refused) EXPECT_EQ(peerAnswer(server, c.bytes), c.answer) << c.what;
    EXPECT_EQ(peerAnswer(server, hello, false), "closed") << "standard input is no terminal";
    EXPECT_EQ(peerAnswer(server, hello, true, "/usr/bin/python3"), "closed") << "another program";
    EXPECT_FALSE(attempt->waitForConnection(0)) << "the attempt stays open for the right peer";

    EXPECT_EQ(peerAnswer(server, hello, true, {}, 20), "2") << "a hello that arrives in two parts";
    EXPECT_TRUE(attempt->waitForConnection(5000));
    EXPECT_EQ(peerAnswer(server, hello), "3") << "a token serves once";
}

// A termlink of the desktop user that runs in another of its logind
// sessions is no window of this desktop, whatever its hello says; nor is
// any peer of a desktop that cannot be asked about its peers.
TEST_F(VisibleAttachIpcServerTest, APeerOfAnotherLogindSessionIsClosedWithoutAnAnswer) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the desktop refuses the peer" : "the desktop is not asked");
        ownerVerdict_ = answers ? std::make_error_code(std::errc::permission_denied) : std::error_code();
        ownerAnswers_ = answers;
        VisibleAttachIpcServer server(options(programs_.path()));
        ASSERT_TRUE(server.start());
        const auto attempt = server.createAttempt(7, VisibleAttachCandidateType::LinuxTerminal);
        ASSERT_TRUE(attempt);
        EXPECT_EQ(peerAnswer(server, helloFrame(7, attempt->token())), "closed");
        EXPECT_FALSE(attempt->waitForConnection(0));
    }
}

}  // namespace
}  // namespace host::business::terminal
