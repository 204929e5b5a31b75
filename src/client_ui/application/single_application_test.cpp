// The single-instance application against real processes: each case starts
// this test program in its instance mode (a SingleApplication that records
// what reaches its hooks) and talks to it over its endpoint as other
// programs of the user do.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QLocalSocket>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "client_ui/application/single_application.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
constexpr const char* kKey = "single-application-test";
std::string selfPath;

// The instance mode: records activations and custom lines, one per line.
class RecordingApplication : public client_ui::application::SingleApplication {
public:
    RecordingApplication(int& argc, char** argv, const std::string& key, std::string record, bool enabled = true,
                         const QString& serverName = {}, bool activationSuppressed = false)
        : SingleApplication(argc, argv, {QString::fromStdString(key), enabled, serverName, 3000, 1000, 1500}),
          record_(std::move(record)),
          activationSuppressed_(activationSuppressed) {}

    // "hold" takes the connection over and never answers; "stream" keeps it
    // as a terminal bridge does.
    int handleCustomMessage(const QByteArray& line, QLocalSocket*) override {
        append("custom " + std::to_string(line.size()) + " " + line.left(16).toHex().toStdString());
        if (line == "hold") return client_ui::application::kMessageTaken;
        if (line == "stream") return client_ui::application::kMessageStreaming;
        return client_ui::application::kMessageNotHandled;
    }
    void activateMainWindow() override { append("activate"); }
    bool isActivationSuppressed() override { return activationSuppressed_; }

private:
    void append(const std::string& text) { std::ofstream(record_, std::ios::app) << text << "\n"; }
    std::string record_;
    bool activationSuppressed_;
};

// "--instance" serves on the key's endpoint, "--instance-off" serves none,
// "--instance-named" serves on kOtherEndpoint, "--instance-suppressed"
// brings no window up.
constexpr const char* kOtherEndpoint = "single-application-test-other";

int runInstance(char** argv) {
    const std::string mode = argv[1];
    const std::string key = argv[2];
    const std::string record = argv[3];
    int qtArgc = 1;
    RecordingApplication app(qtArgc, argv, key, record, mode != "--instance-off",
                             mode == "--instance-named" ? QString(kOtherEndpoint) : QString(),
                             mode == "--instance-suppressed");
    if (app.instanceLockFailed()) return 11;
    app.initializeSingleInstance();
    if (app.isSecondaryInstance()) return 10;
    std::ofstream(record + ".ready") << "ready\n";
    return QCoreApplication::exec();
}

// A raw connection to the endpoint of kKey.
class EndpointClient {
public:
    explicit EndpointClient(const char* name = kKey) {
        std::string path;
        EXPECT_TRUE(utils::resolveLocalEndpointPath(name, path).ok());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~EndpointClient() { close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // Everything until the peer closes or `bytes` arrived.
    std::string read(size_t bytes) {
        std::string out;
        char buffer[4096];
        while (out.size() < bytes) {
            const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // True when the peer closed the connection (reads return end of file).
    bool closedByPeer() {
        char byte;
        const ssize_t n = ::read(fd_, &byte, 1);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class SingleApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = (runtime_ / "record").string();
    }
    orvo_test::ProcessOptions options() const {
        orvo_test::ProcessOptions options;
        options.environment["XDG_RUNTIME_DIR"] = runtime_.path().string();
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        options.timeout = 20s;
        return options;
    }
    std::unique_ptr<orvo_test::BackgroundProcess> startPrimary(const std::string& mode = "--instance") {
        auto primary = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{selfPath, mode, kKey, record_}, options());
        EXPECT_TRUE(orvo_test::waitFor([&] { return std::filesystem::exists(record_ + ".ready"); }, 15s));
        return primary;
    }
    orvo_test::ProcessResult startSecond(const std::string& key = kKey, const std::string& mode = "--instance") {
        return orvo_test::runProcess({selfPath, mode, key, record_ + ".second"}, options());
    }
    std::string record() const { return orvo_test::readFile(record_); }
    bool recorded(const std::string& line) const {
        return orvo_test::waitFor([&] { return record().find(line + "\n") != std::string::npos; }, 5s);
    }

    orvo_test::TempDir runtime_;
    orvo_test::ScopedEnvironment runtimeDir_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::string record_;
};

TEST_F(SingleApplicationTest, BuiltinLinesAreAnsweredAndOthersGoToTheHook) {
    auto primary = startPrimary();
    {
        EndpointClient client;
        ASSERT_TRUE(client.connected());
        client.send("ping\n");
        EXPECT_EQ(client.read(4), "pong") << "exactly pong, no line feed";
        // A line cut between two reads waits for its end; an empty line that
        // is the last byte read is a line too.
        client.send("ping\npi");
        EXPECT_EQ(client.read(4), "pong");
        client.send("ng\n\n");
        EXPECT_EQ(client.read(4), "pong");
        EXPECT_TRUE(recorded("custom 0 "));
        // A carriage return makes it another command than the built-in.
        client.send("0\nactivate\r\nhello\n1\nactivate\n");
        EXPECT_TRUE(recorded("custom 9 " + QByteArray("activate\r").toHex().toStdString()));
        EXPECT_TRUE(recorded("custom 5 " + QByteArray("hello").toHex().toStdString()));
        // "1" and "activate" each bring the window up.
        const auto activations = [&] {
            const std::string text = "\n" + record();
            size_t count = 0;
            for (size_t at = text.find("\nactivate\n"); at != std::string::npos; at = text.find("\nactivate\n", at + 1))
                ++count;
            return count;
        };
        EXPECT_TRUE(orvo_test::waitFor([&] { return activations() == 2; }, 5s)) << record();
    }
    EXPECT_EQ(record().find("custom 1 "), std::string::npos) << "\"0\" and \"1\" are built-ins";
    EXPECT_EQ(record().find("custom 8 "), std::string::npos) << "\"activate\" is a built-in";
}

TEST_F(SingleApplicationTest, LineLimitIs65536BytesBeforeTheLineFeed) {
    auto primary = startPrimary();
    {
        EndpointClient client;
        client.send(std::string(65536, 'a') + "\n");
        EXPECT_TRUE(recorded("custom 65536 " + QByteArray(16, 'a').toHex().toStdString()));
    }
    {
        EndpointClient client;
        client.send(std::string(65537, 'b') + "\nping\n");
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // More than the limit without a line feed: dropped at once.
        EndpointClient client;
        client.send(std::string(70000, 'c'));
        EXPECT_TRUE(client.closedByPeer());
    }
    EXPECT_EQ(record().find(QByteArray(16, 'b').toHex().toStdString()), std::string::npos);
}

// The endpoint serves this user only: another user who reaches the socket
// is dropped before a line of theirs is read.
TEST_F(SingleApplicationTest, AnotherUsersConnectionIsDroppedUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    constexpr uid_t kNobody = 65534;
    auto primary = startPrimary();
    std::string path;
    ASSERT_TRUE(utils::resolveLocalEndpointPath(kKey, path).ok());
    const std::string root = runtime_.path().string();
    ASSERT_EQ(path.rfind(root + "/", 0), 0u) << path;
    for (std::filesystem::path dir = std::filesystem::path(path).parent_path(); dir.string().size() >= root.size();
         dir = dir.parent_path()) {
        ASSERT_EQ(::chmod(dir.c_str(), 0711), 0) << dir;
    }
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(2);
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        // The drop may come before the line is written: that is a drop too.
        std::signal(SIGPIPE, SIG_IGN);
        if (write(fd, "ping\n", 5) != 5) _exit(errno == EPIPE || errno == ECONNRESET ? 1 : 4);
        char answer[4];
        _exit(read(fd, answer, sizeof(answer)) > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: answered, 2: could not connect";
    EndpointClient client;
    client.send("ping\n");
    EXPECT_EQ(client.read(4), "pong") << "this user is still served";
}

TEST_F(SingleApplicationTest, SecondStartHandsItsLineOverAndEnds) {
    auto primary = startPrimary();
    const orvo_test::ProcessResult second = startSecond();
    EXPECT_EQ(second.exitCode, 10) << second.err;
    EXPECT_TRUE(recorded("activate"));
}

TEST_F(SingleApplicationTest, PingThenQuitAnswersAndEndsThePrimary) {
    auto primary = startPrimary();
    EndpointClient client;
    client.send("ping\nquit\nhello\n");
    EXPECT_EQ(client.read(4), "pong");
    EXPECT_EQ(orvo_test::waitExit(primary->pid(), 10s), 0);
    EXPECT_EQ(record().find("custom"), std::string::npos) << "nothing after quit is read";
}

TEST_F(SingleApplicationTest, CloseChannelStopsServingButKeepsTheLock) {
    auto primary = startPrimary();
    {
        EndpointClient client;
        client.send("close_channel\nping\n");
        EXPECT_EQ(client.read(4), "");
    }
    EXPECT_FALSE(EndpointClient().connected());
    EXPECT_EQ(startSecond().exitCode, 10) << "a later start is still the second one";
    EXPECT_TRUE(primary->running());
}

// Switched off, the instance still holds the lock but serves no endpoint:
// a second start stays second and its line reaches nobody.
TEST_F(SingleApplicationTest, WithoutTheEndpointTheLockStillHolds) {
    auto primary = startPrimary("--instance-off");
    EXPECT_FALSE(EndpointClient().connected());
    EXPECT_EQ(startSecond().exitCode, 10);
    EXPECT_EQ(record().find("activate"), std::string::npos);
    EXPECT_TRUE(primary->running());
}

TEST_F(SingleApplicationTest, ASecondStartSwitchedOffSendsNothing) {
    auto primary = startPrimary();
    EXPECT_EQ(startSecond(kKey, "--instance-off").exitCode, 10);
    // A ping on a connection of our own is answered after any line the
    // second start could have sent.
    EndpointClient client;
    client.send("ping\n");
    EXPECT_EQ(client.read(4), "pong");
    EXPECT_EQ(record().find("activate"), std::string::npos);
}

// While activation is suppressed, "1" and "activate" are still built-ins
// but bring nothing up.
TEST_F(SingleApplicationTest, ASuppressedActivationBringsNothingUp) {
    auto primary = startPrimary("--instance-suppressed");
    EndpointClient client;
    client.send("1\nactivate\nping\n");
    EXPECT_EQ(client.read(4), "pong");
    EXPECT_EQ(record(), "");
}

// The lock is one holder's at a time; a holder that lets it go counts as
// primary again, and a switched-off lock is always had.
TEST_F(SingleApplicationTest, TheInstanceLockIsHeldByOneGuardAtATime) {
    using client_ui::application::InstanceLockOutcome;
    client_ui::application::InstanceLockGuard first;
    client_ui::application::InstanceLockGuard second;
    EXPECT_EQ(first.tryAcquire(true, "lock-guard-test"), InstanceLockOutcome::kAcquired);
    EXPECT_TRUE(first.isPrimary());
    EXPECT_EQ(second.tryAcquire(true, "lock-guard-test"), InstanceLockOutcome::kHeldElsewhere);
    EXPECT_FALSE(second.isPrimary());
    EXPECT_EQ(second.tryAcquire(false, "lock-guard-test"), InstanceLockOutcome::kAcquired);
    EXPECT_TRUE(second.isPrimary());
    second.release();
    EXPECT_TRUE(second.isPrimary());
    first.release();
    EXPECT_EQ(second.tryAcquire(true, "lock-guard-test"), InstanceLockOutcome::kAcquired);
}

TEST_F(SingleApplicationTest, AServerNameOfItsOwnIsServedInsteadOfTheKey) {
    auto primary = startPrimary("--instance-named");
    EXPECT_FALSE(EndpointClient().connected());
    EndpointClient client(kOtherEndpoint);
    ASSERT_TRUE(client.connected());
    client.send("ping\n");
    EXPECT_EQ(client.read(4), "pong");
}

TEST_F(SingleApplicationTest, AnUnusableLockEndsTheStartInsteadOfPosingAsSecond) {
    // An empty key cannot name a lock: the start must fail, not pose as a
    // second instance that quietly hands its line to nobody.
    EXPECT_EQ(startSecond("").exitCode, 11);
}

TEST_F(SingleApplicationTest, ASilentPeerIsDroppedAfterItsDeadline) {
    auto primary = startPrimary();
    EndpointClient client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
}

// A request a handler took but nobody answers loses its connection at the
// answer deadline; a stream keeps its own past it.
TEST_F(SingleApplicationTest, ATakenRequestNobodyAnswersIsClosedAndAStreamStays) {
    auto primary = startPrimary();
    // The lines behind the one a handler takes are the handler's, even when
    // they arrive in the same read.
    EndpointClient stream;
    stream.send("stream\nping\n");
    EXPECT_TRUE(recorded("custom 6 " + QByteArray("stream").toHex().toStdString()));
    EndpointClient silent;  // connected after the stream: its deadline comes later
    EndpointClient held;
    held.send("hold\nping\n");
    EXPECT_TRUE(held.closedByPeer()) << "closed unanswered within the client's read time-out";
    stream.send("ping\n");
    EXPECT_TRUE(stream.connected());
    EndpointClient later;
    later.send("ping\n");
    EXPECT_EQ(later.read(4), "pong");
    char byte;
    EXPECT_EQ(::recv(stream.fd(), &byte, 1, MSG_DONTWAIT), -1) << "the stream's ping was not answered";
    // The stream's bytes now belong to its handler: no built-in answers,
    // and the connection is still there to be written to.
    EXPECT_EQ(::send(stream.fd(), "x", 1, MSG_NOSIGNAL), 1);
    // The connection deadline that drops a silent peer spares the stream.
    EXPECT_TRUE(silent.closedByPeer());
    EXPECT_EQ(::recv(stream.fd(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN) << "the stream is still open";
    EXPECT_EQ(record().find("custom 4 " + QByteArray("ping").toHex().toStdString()), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]).rfind("--instance", 0) == 0) return runInstance(argv);
    selfPath = std::filesystem::canonical("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
