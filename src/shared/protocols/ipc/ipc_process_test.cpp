// The IPC between real processes: orvo_server as root, orvo as a second
// user, both checking each other through a stand-in control service.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "control_service_stub.h"
#include "peer_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_user.h"

namespace shared::ipc {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kName = "UMSA-VTR-GDCRFM-7J16V51G-N5K8-016Z-L57Z-4535K91ZZA0V";

// Returns 0 when nothing can be read at `path`, which callers take as "no file there". lstat looks
// at the entry itself and does not follow a symbolic link.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Waits until a socket file other than `previous` stands at `path`.
bool waitForNewSocket(const fs::path& path, ino_t previous) {
    // Gives up after 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        const ino_t now = inodeOf(path);
        if (now != 0 && now != previous) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class IpcProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run. TearDown still is, and there
        // server_ may be empty, which reset() accepts.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the server and a second user";
        const auto user = orvo_test::ensureTestUser();
        if (!user) GTEST_SKIP() << "no test user";
        if (!orvo_test::canRunAsOtherUser()) GTEST_SKIP() << "setpriv is missing";
        user_ = *user;
        endpoint_ = stub_.directory() / "session" / "ipc.sock";
        // Answers under mutex_, because the test thread changes serverPid_ and peerReply_ under
        // the same lock. A question about a pid other than the current server's gets no reply.
        stub_.setHandler([this](const std::string& request) -> std::optional<std::string> {
            std::lock_guard lock(mutex_);
            if (request == "SERVER_IPC\n") {
                return R"({"version":1,"status":"target","endpoint_path":")" + endpoint_.string() +
                       R"(","desktop_uid":)" + std::to_string(user_) + R"(,"server_uid":0})";
            }
            if (request == "SERVER_IPC_PEER " + std::to_string(serverPid_) + "\n") return peerReply_;
            return std::nullopt;
        });
    }

    // The handler captures this fixture, and stub_ is the first member declared and so the last
    // destroyed. Clearing the handler keeps it from reaching mutex_ and the other members after
    // they are gone.
    void TearDown() override {
        server_.reset();
        stub_.setHandler(nullptr);
    }

    void startServer() {
        // Taken before the launch: a killed server leaves its socket file behind, so mere
        // existence would not show that the new server is ready.
        const ino_t previous = inodeOf(endpoint_);
        server_ = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{
            peers_.program("orvo_server").string(), "server", stub_.socketPath().string(), kName});
        {
            std::lock_guard lock(mutex_);
            // Has to be set before a client runs, or the handler would not recognise the pid that
            // the client asks about.
            serverPid_ = server_->pid();
        }
        ASSERT_TRUE(waitForNewSocket(endpoint_, previous));
    }

    orvo_test::ProcessResult runClient(const fs::path& program) {
        return orvo_test::runProcess(
            orvo_test::asUser(user_, {program.string(), "client", stub_.socketPath().string(), kName, "hello"}));
    }

    void setPeerReply(std::optional<std::string> reply) {
        std::lock_guard lock(mutex_);
        peerReply_ = std::move(reply);
    }

    orvo_test::ControlServiceStub stub_;
    orvo_test::PeerPrograms peers_{"bin", {"orvo", "orvo_server"}};
    uid_t user_ = 0;
    fs::path endpoint_;
    std::unique_ptr<orvo_test::BackgroundProcess> server_;
    std::mutex mutex_;
    pid_t serverPid_ = 0;
    std::optional<std::string> peerReply_ = "OK\n";
};

TEST_F(IpcProcessTest, ServerAndClientOfDifferentUsersCheckEachOther) {
    startServer();
    struct stat info {};
    ASSERT_EQ(::lstat(endpoint_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user_);
    // The mask drops the file type and keeps the permission and special bits, so setuid, setgid
    // and sticky must be clear too. Ownership by user_ is what lets that user connect with mode
    // 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const auto run = runClient(peers_.program("orvo"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "connected\nrecv echo:hello\n") << run.err;
}

TEST_F(IpcProcessTest, ServerRefusesAClientProgramFromElsewhere) {
    startServer();
    // The file name is the expected one and only the directory differs, so the server has to
    // compare more than the name.
    orvo_test::PeerPrograms elsewhere("other", {"orvo"});
    const auto run = runClient(elsewhere.program("orvo"));
    // The client trusts the server (the service vouches for it), the server
    // does not trust this client and closes.
    EXPECT_EQ(run.out, "connected\ndisconnected\nerror 7\n") << run.err;
}

TEST_F(IpcProcessTest, ClientTakesOnlyTheServiceExactWordForTheServer) {
    startServer();
    // One reply lacks the newline, one has a byte too many, and the last is no reply at all.
    const std::optional<std::string> replies[] = {"OK", "OK\nX", std::nullopt};
    for (const auto& reply : replies) {
        setPeerReply(reply);
        const auto run = runClient(peers_.program("orvo"));
        // There is no "connected" line: the client refuses the server before it reports a
        // connection.
        EXPECT_EQ(run.out, "disconnected\nerror 2\n") << reply.value_or("(no reply)") << run.err;
    }
}

TEST_F(IpcProcessTest, LiveServerKeepsTheEndpointAndAKilledOneIsReplaced) {
    startServer();
    // Run without startServer(), so serverPid_ keeps naming the first server, which still holds
    // the endpoint.
    const auto second = orvo_test::runProcess(
        {peers_.program("orvo_server").string(), "server", stub_.socketPath().string(), kName});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.out.find("init_failed IPC server could not listen"), std::string::npos) << second.out;

    // SIGKILL cannot be caught, so the server has no chance to remove its files.
    server_->stop(SIGKILL);
    ASSERT_TRUE(fs::exists(fs::symlink_status(endpoint_)));  // left behind with its lock file
    ASSERT_TRUE(fs::exists(endpoint_.string() + ".lock"));
    // Takes the stale socket's inode as `previous` and returns once a different one stands there.
    // It also updates serverPid_, without which the client's question about the new server would
    // go unanswered.
    startServer();
    const auto run = runClient(peers_.program("orvo"));
    EXPECT_EQ(run.out, "connected\nrecv echo:hello\n") << run.err;
}

}  // namespace
}  // namespace shared::ipc
