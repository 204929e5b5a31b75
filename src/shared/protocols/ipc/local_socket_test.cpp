#include "shared/protocols/ipc/local_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "peer_programs.h"
#include "shared/protocols/ipc/ipc_frame_io.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_for.h"

namespace utils {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets XDG_RUNTIME_DIR for one test and puts the old value back.
class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        if (value) {
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    ~ScopedRuntimeDir() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    std::optional<std::string> old_;
};

void expectResult(const LocalSocketResult& result, LocalSocketStatus status, int error) {
    EXPECT_EQ(result.status, status) << result.status;
    EXPECT_EQ(result.detail.value(), error) << result.detail.message();
}

TEST(LocalEndpointPathTest, MapsNamesToPrivateSocketFiles) {
    EXPECT_EQ(localEndpointFileName("abc"), "orvo-e71fa2190541574b.sock");
    const std::string uid = std::to_string(::geteuid());
    {
        ScopedRuntimeDir unset(nullptr);
        EXPECT_EQ(localSocketRuntimeDirectory(), fs::path("/tmp/orvo-utils-local-socket-" + uid));
    }
    {
        ScopedRuntimeDir empty("");
        EXPECT_EQ(localSocketRuntimeDirectory(), fs::path("/tmp/orvo-utils-local-socket-" + uid));
    }
    orvo_test::TempDir dir;
    ScopedRuntimeDir set(dir.path().c_str());
    std::string path;
    ASSERT_TRUE(resolveLocalEndpointPath("abc", path).ok());
    EXPECT_EQ(path, (dir.path() / ("orvo-utils-local-socket-" + uid) / "orvo-e71fa2190541574b.sock").string());
    struct stat info {};
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(LocalEndpointPathTest, ValidatesNames) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {std::string(240, 'n'), true},
        {std::string(241, 'n'), false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"\xff", false},
        {"caf\xC3\xA9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidLocalEndpointName(c.name), c.valid) << c.name.size();
    std::string path = "stale";
    expectResult(resolveLocalEndpointPath("a/b", path), LocalSocketStatus::invalid_argument, 0);
    EXPECT_TRUE(path.empty());
}

TEST(LocalEndpointPathTest, RuntimeDirectoryIsCheckedWithoutFollowingLinks) {
    orvo_test::TempDir dir;
    const fs::path runtime = dir / "runtime";
    std::string path;
    int error = 0;

    // A folder of ours with too open a mode is made private.
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms(0755));
    ASSERT_TRUE(deriveLocalEndpointPath("abc", runtime, ::geteuid(), path, error)) << error;
    EXPECT_EQ(fs::status(runtime).permissions(), fs::perms(0700));
    // Owner bits alone are private, but a sticky or set-id bit is cleared too.
    ASSERT_EQ(::chmod(runtime.c_str(), 01700), 0);
    ASSERT_TRUE(deriveLocalEndpointPath("abc", runtime, ::geteuid(), path, error)) << error;
    struct stat modes {};
    ASSERT_EQ(::stat(runtime.c_str(), &modes), 0);
    EXPECT_EQ(modes.st_mode & 07777, 0700u);
    // A folder that is not the given user's is refused and keeps its mode.
    ASSERT_EQ(::chmod(runtime.c_str(), 0750), 0);
    EXPECT_FALSE(deriveLocalEndpointPath("abc", runtime, ::geteuid() + 1, path, error));
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(fs::status(runtime).permissions(), fs::perms(0750));

    // A symbolic link in its place is refused and its target left alone.
    const fs::path target = dir / "elsewhere";
    fs::create_directories(target);
    fs::permissions(target, fs::perms(0755));
    const fs::path link = dir / "linked";
    fs::create_directory_symlink(target, link);
    EXPECT_FALSE(deriveLocalEndpointPath("abc", link, ::geteuid(), path, error));
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));

    // A regular file in its place is refused, and one in place of its parent.
    dir.writeFile("file", "x");
    EXPECT_FALSE(deriveLocalEndpointPath("abc", dir / "file", ::geteuid(), path, error));
    EXPECT_EQ(error, EACCES);
    path = "stale";
    EXPECT_FALSE(deriveLocalEndpointPath("abc", dir / "file" / "runtime", ::geteuid(), path, error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_TRUE(path.empty());
    // A name longer than a folder's may be.
    EXPECT_FALSE(deriveLocalEndpointPath("abc", dir / std::string(256, 'n'), ::geteuid(), path, error));
    EXPECT_EQ(error, ENAMETOOLONG);

    // A folder of another user is refused and keeps its mode.
    if (::geteuid() == 0) {
        const auto other = orvo_test::ensureTestUser();
        ASSERT_TRUE(other.has_value());
        const fs::path foreign = dir / "foreign";
        fs::create_directories(foreign);
        fs::permissions(foreign, fs::perms(0755));
        ASSERT_EQ(::chown(foreign.c_str(), *other, static_cast<gid_t>(-1)), 0);
        EXPECT_FALSE(deriveLocalEndpointPath("abc", foreign, 0, path, error));
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(fs::status(foreign).permissions(), fs::perms(0755));
    }

    // The runtime folder's own refusal is what resolving an endpoint says.
    {
        const fs::path base = dir / "base";
        fs::create_directories(base);
        fs::create_directory_symlink(target, localSocketRuntimeDirectory(base));
        ScopedRuntimeDir linked(base.c_str());
        path = "stale";
        expectResult(resolveLocalEndpointPath("abc", path), LocalSocketStatus::access_denied, EACCES);
        EXPECT_TRUE(path.empty());
    }

    // A socket path beyond 107 bytes.
    const std::string deep = (dir / std::string(100, 'd')).string();
    ScopedRuntimeDir set(deep.c_str());
    expectResult(resolveLocalEndpointPath("abc", path), LocalSocketStatus::io_error, ENAMETOOLONG);
}

// The socket path of an endpoint may take the whole 107 bytes of an address;
// one byte more is refused before any socket is made.
TEST(LocalEndpointPathTest, AnEndpointPathOf107BytesServesAnd108IsRefused) {
    orvo_test::TempDir dir;
    const std::string tail = "/orvo-utils-local-socket-" + std::to_string(::geteuid()) + "/" + localEndpointFileName("abc");
    for (const std::size_t length : {kMaxLocalSocketPathBytes, kMaxLocalSocketPathBytes + 1}) {
        SCOPED_TRACE(length);
        const std::string base = dir.path().string() + "/";
        ASSERT_LT(base.size() + tail.size(), length);
        const std::string runtime = base + std::string(length - base.size() - tail.size(), 'r');
        ASSERT_TRUE(fs::create_directories(runtime));
        ::chmod(runtime.c_str(), 0700);
        ScopedRuntimeDir set(runtime.c_str());
        std::string path;
        const LocalSocketResult resolved = resolveLocalEndpointPath("abc", path);
        auto server = LocalSocketServer::create();
        const LocalSocketResult listening = server->listen("abc");
        auto client = LocalSocket::create();
        if (length <= kMaxLocalSocketPathBytes) {
            ASSERT_TRUE(resolved.ok()) << resolved.status;
            EXPECT_EQ(path.size(), length);
            ASSERT_TRUE(listening.ok()) << listening.status << " " << listening.detail.message();
            auto accepting = std::async(std::launch::async, [&] { return server->accept(); });
            const bool connected = client->connect("abc", 2000).ok();
            EXPECT_TRUE(connected);
            if (!connected) server->close();  // wakes the accept
            EXPECT_EQ(accepting.get().ok(), connected);
        } else {
            expectResult(resolved, LocalSocketStatus::io_error, ENAMETOOLONG);
            expectResult(listening, LocalSocketStatus::io_error, ENAMETOOLONG);
            expectResult(client->connect("abc", 100), LocalSocketStatus::io_error, ENAMETOOLONG);
        }
    }
}

TEST(LocalSocketStatusTest, PrintsStatusWords) {
    std::ostringstream out;
    for (int value = -1; value <= 8; ++value) out << static_cast<LocalSocketStatus>(value) << ' ';
    EXPECT_EQ(out.str(),
              "unknown ok timeout disconnected server_not_found access_denied io_error "
              "invalid_argument invalid_state unknown ");
}

TEST(LocalSocketStatusTest, MapsEachErrnoToItsStatus) {
    struct Case {
        int error;
        bool closing;
        LocalSocketStatus status;         // statusFromErrno
        LocalSocketStatus connectStatus;  // connectStatusFromErrno
    };
    using S = LocalSocketStatus;
    const Case cases[] = {
        {0, false, S::ok, S::ok},
        {EPERM, false, S::access_denied, S::access_denied},
        {EACCES, false, S::access_denied, S::access_denied},
        {EPIPE, false, S::disconnected, S::disconnected},
        {ECONNRESET, false, S::disconnected, S::disconnected},
        {ENOTCONN, false, S::disconnected, S::disconnected},
        {ECANCELED, false, S::disconnected, S::disconnected},
        {ETIMEDOUT, false, S::timeout, S::timeout},
        {EBADF, true, S::disconnected, S::disconnected},
        {EBADF, false, S::io_error, S::io_error},
        {ENOENT, false, S::io_error, S::server_not_found},
        {ENOTDIR, false, S::io_error, S::server_not_found},
        {ECONNREFUSED, true, S::io_error, S::server_not_found},
        {EINVAL, false, S::io_error, S::io_error},
        {EAGAIN, true, S::io_error, S::io_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.closing ? " closing" : " open"));
        EXPECT_EQ(statusFromErrno(c.error, c.closing), c.status);
        EXPECT_EQ(connectStatusFromErrno(c.error, c.closing), c.connectStatus);
        const LocalSocketResult result = resultFromErrno(c.error, c.closing);
        EXPECT_EQ(result.status, c.status);
        if (c.status == S::ok) {
            EXPECT_EQ(result.detail, std::error_code());
        } else {
            EXPECT_EQ(result.detail, std::error_code(c.error, std::generic_category()));
        }
    }
}

// Whether a stream socket at `path` takes connections now. An explicit
// endpoint is bound elsewhere and moved into place, so /proc/net/unix does
// not show it under `path`.
bool acceptsConnections(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A server and one connected client on a derived endpoint in a private
// runtime directory.
class LocalSocketPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = LocalSocketServer::create();
        ASSERT_TRUE(server_->listen(kName).ok());
        connectPair(client_, peer_);
    }

    // One more client connected to the server, and the server's end of it.
    void connectPair(std::unique_ptr<LocalSocket>& client, std::unique_ptr<LocalSocket>& peer) {
        client = LocalSocket::create();
        auto accepting = std::async(std::launch::async, [this] { return server_->accept(); });
        const LocalSocketResult connected = client->connect(kName, 2000);
        if (!connected.ok()) server_->close();  // ends the accept
        auto accepted = accepting.get();
        ASSERT_TRUE(connected.ok()) << connected.status;
        ASSERT_TRUE(accepted.ok()) << accepted.status;
        peer = std::move(accepted.socket);
    }

    static constexpr const char* kName = "pair-test";
    orvo_test::TempDir dir_;
    ScopedRuntimeDir runtime_{dir_.path().c_str()};
    std::unique_ptr<LocalSocketServer> server_;
    std::unique_ptr<LocalSocket> client_;
    std::unique_ptr<LocalSocket> peer_;
};

TEST_F(LocalSocketPairTest, CarriesBytesBothWaysAndKnowsThePeer) {
    ASSERT_TRUE(client_->write("ping", 1000).ok());
    ASSERT_TRUE(peer_->waitForReadyRead(1000).ok());
    // The wait has taken "ping" in; a lone byte sent since is still in the
    // socket and must join it.
    ASSERT_TRUE(client_->write("!", 1000).ok());
    auto joined = peer_->readAll();
    EXPECT_TRUE(joined.ok());
    EXPECT_EQ(joined.bytes, "ping!");
    ASSERT_TRUE(peer_->write(std::string(200000, 'z'), 1000).ok());
    std::string received;
    while (received.size() < 200000) {
        ASSERT_TRUE(client_->waitForReadyRead(1000).ok());
        received += client_->readAll().bytes;
    }
    EXPECT_EQ(received, std::string(200000, 'z'));

    std::uint32_t pid = 0;
    ASSERT_TRUE(peer_->peerPid(pid).ok());
    EXPECT_EQ(pid, static_cast<std::uint32_t>(::getpid()));
    expectResult(client_->connect(kName, 100), LocalSocketStatus::invalid_state, 0);
    expectResult(client_->waitForReadyRead(4294967295ULL), LocalSocketStatus::invalid_argument, 0);

    // Nothing to receive into is a mistake of the caller, not a peer that
    // closed: refused before it reads, and the byte waiting is kept.
    ASSERT_TRUE(peer_->write("k", 1000).ok());
    ASSERT_TRUE(client_->waitForReadyRead(1000).ok());
    std::size_t got = 7;
    expectResult(client_->receive(std::span<char>(), got, 100), LocalSocketStatus::invalid_argument, 0);
    EXPECT_EQ(got, 0u);
    char byte = 0;
    ASSERT_TRUE(client_->receive(std::span<char>(&byte, 1), got, 1000).ok());
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 'k');
}

// The largest timeout is taken by every call that waits (each returns at
// once here: a byte has just come or the send buffer has room); one more
// is refused before anything happens.
TEST_F(LocalSocketPairTest, EveryWaitTakesTheLargestTimeoutAndRefusesOneMore) {
    constexpr std::uint64_t kLargest = 4294967294ULL;
    const std::function<LocalSocketResult(LocalSocket&, std::uint64_t)> calls[] = {
        [](LocalSocket& s, std::uint64_t t) { return s.write("w", t); },
        [](LocalSocket& s, std::uint64_t t) {
            const std::string_view parts[] = {"p", "q"};
            return s.writeParts(parts, t);
        },
        [](LocalSocket& s, std::uint64_t t) { return s.waitForReadyRead(t); },
        [](LocalSocket& s, std::uint64_t t) {
            char byte = 0;
            std::size_t received = 0;
            return s.receive(std::span<char>(&byte, 1), received, t);
        },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        expectResult(calls[i](*client_, kLargest + 1), LocalSocketStatus::invalid_argument, 0);
        ASSERT_TRUE(peer_->write("d", 1000).ok());
        EXPECT_TRUE(calls[i](*client_, kLargest).ok()) << "call " << i;
    }
    auto server = LocalSocketServer::create();
    ASSERT_TRUE(server->listen("largest-timeout").ok());
    EXPECT_TRUE(LocalSocket::create()->connect("largest-timeout", kLargest).ok());
}

TEST_F(LocalSocketPairTest, CloseFromAnotherThreadEndsABlockedWait) {
    auto waiting = std::async(std::launch::async, [this] { return client_->waitForReadyRead(86400000); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    // A second reader is refused at once while the first waits.
    expectResult(client_->waitForReadyRead(0), LocalSocketStatus::invalid_state, 0);
    expectResult(client_->readAll(), LocalSocketStatus::invalid_state, 0);
    client_->close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    expectResult(waiting.get(), LocalSocketStatus::disconnected, ECANCELED);
    EXPECT_FALSE(client_->isConnected());
    expectResult(client_->write("x", 100), LocalSocketStatus::invalid_state, 0);
}

TEST_F(LocalSocketPairTest, PeerCloseIsReportedAfterPendingBytes) {
    ASSERT_TRUE(peer_->write("last words", 1000).ok());
    ASSERT_TRUE(client_->waitForReadyRead(1000).ok());
    peer_->close();
    auto read = client_->readAll();
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.bytes, "last words");
    expectResult(client_->readAll(), LocalSocketStatus::disconnected, EPIPE);
    expectResult(client_->waitForReadyRead(1000), LocalSocketStatus::disconnected, EPIPE);
}

// A peer that closes with our bytes still unread resets the stream: the
// next receive reports it gone with the kernel's reason.
TEST_F(LocalSocketPairTest, APeerClosingWithUnreadBytesResetsTheStream) {
    ASSERT_TRUE(client_->write("never read", 1000).ok());
    peer_->close();
    char byte = 0;
    std::size_t got = 7;
    expectResult(client_->receive(std::span<char>(&byte, 1), got, 1000), LocalSocketStatus::disconnected, ECONNRESET);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(client_->isConnected());
}

TEST_F(LocalSocketPairTest, PiecesLeaveBackToBackThroughPartialWritesAndArriveInPlace) {
    // Far more than a socket buffer, so the gathering send is cut short many
    // times, and at positions inside either piece.
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    const std::string_view parts[] = {"head", "", large, "tail"};
    auto writing = std::async(std::launch::async, [&] { return client_->writeParts(parts, 5000); });

    std::string received;
    std::vector<char> area(100000);
    bool waitedOnce = false;
    while (received.size() < large.size() + 8) {
        if (!waitedOnce) {
            // Bytes already held by waitForReadyRead come first.
            ASSERT_TRUE(peer_->waitForReadyRead(1000).ok());
            waitedOnce = true;
        }
        std::size_t got = 0;
        const std::size_t room = 1 + received.size() % area.size();  // vary the read sizes
        ASSERT_TRUE(peer_->receive(std::span<char>(area.data(), room), got, 5000).ok());
        received.append(area.data(), got);
    }
    ASSERT_TRUE(writing.get().ok());
    EXPECT_TRUE(received == "head" + large + "tail");

    client_->close();
    std::size_t got = 1;
    expectResult(peer_->receive(std::span<char>(area.data(), area.size()), got, 1000), LocalSocketStatus::disconnected,
                 EPIPE);
    EXPECT_EQ(got, 0u);
}

TEST_F(LocalSocketPairTest, WriteToAPeerThatStopsReadingTimesOutAndCloses) {
    const auto result = client_->write(std::string(16 << 20, 'w'), 200);
    expectResult(result, LocalSocketStatus::timeout, ETIMEDOUT);
    EXPECT_FALSE(client_->isConnected());
}

// A backlog goes out in groups of one largest frame; the first group that
// times out ends the write with that timeout, and no later group is tried.
TEST_F(LocalSocketPairTest, FramesToAPeerThatStopsReadingEndWithTheFirstTimeout) {
    std::vector<shared::ipc::IpcOutgoingFrame> frames(40);
    for (auto& frame : frames) {
        ASSERT_TRUE(shared::ipc::encodeIpcFrameHeader(shared::ipc::kIpcMaxPayloadSize, frame.header));
        frame.payload.assign(shared::ipc::kIpcMaxPayloadSize, 'f');
    }
    expectResult(shared::ipc::writeIpcFrames(*client_, frames, 200), LocalSocketStatus::timeout, ETIMEDOUT);
}

// A malformed header ends the reading as an invalid frame, with the
// socket itself still sound; a peer that leaves ends it as the socket's end.
TEST_F(LocalSocketPairTest, ReadingFramesEndsAtAMalformedHeaderOrThePeersEnd) {
    std::string frame;
    ASSERT_TRUE(shared::ipc::encodeIpcFrame("one", frame));
    ASSERT_TRUE(peer_->write(std::string(shared::ipc::kIpcFrameHeaderSize, '\xff'), 1000).ok());
    std::vector<std::string> payloads;
    const auto sink = [&](const std::string& payload) { payloads.push_back(payload); };
    shared::ipc::IpcFrameReader reader;
    const auto bad = shared::ipc::readIpcFrames(*client_, reader, sink);
    EXPECT_TRUE(bad.invalidFrame);
    EXPECT_TRUE(bad.result.ok()) << bad.result.status;
    EXPECT_TRUE(payloads.empty());

    std::unique_ptr<LocalSocket> client;
    std::unique_ptr<LocalSocket> peer;
    connectPair(client, peer);
    ASSERT_TRUE(peer->write(frame, 1000).ok());
    peer->close();
    shared::ipc::IpcFrameReader fresh;
    const auto end = shared::ipc::readIpcFrames(*client, fresh, sink);
    EXPECT_FALSE(end.invalidFrame);
    EXPECT_EQ(end.result.status, LocalSocketStatus::disconnected);
    EXPECT_EQ(payloads, std::vector<std::string>{"one"});
}

// Once the peer has gone, every later call says so the same way, and the
// socket stays usable for nothing else.
TEST_F(LocalSocketPairTest, APeerThatHasGoneIsReportedByEveryLaterCall) {
    peer_->close();
    char byte = 0;
    std::size_t got = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        expectResult(client_->receive(std::span<char>(&byte, 1), got, 1000), LocalSocketStatus::disconnected, EPIPE);
        expectResult(client_->waitForReadyRead(1000), LocalSocketStatus::disconnected, EPIPE);
        expectResult(client_->readAll(), LocalSocketStatus::disconnected, EPIPE);
    }
    std::uint32_t pid = 1;
    expectResult(client_->peerPid(pid), LocalSocketStatus::invalid_state, 0);
    EXPECT_EQ(pid, 0u);
    expectResult(client_->write("late", 1000), LocalSocketStatus::invalid_state, 0);
}

// Reading, writing or asking for the peer on a socket that was never
// connected, or that this side has closed, is the caller's mistake
// (invalid_state); a peer that closed is reported as gone (disconnected).
// Each row gets a fresh connection: a read that sees the end of stream, and
// a write that fails, change what the next call on that socket meets.
TEST_F(LocalSocketPairTest, CallsOnASocketNotConnectedAreRefusedAndAClosedPeerIsGone) {
    using S = LocalSocketStatus;
    struct Case {
        const char* call;
        std::function<LocalSocketResult(LocalSocket&)> run;
        S afterPeerClose;
        int errorAfterPeerClose;
    };
    const Case cases[] = {
        {"waitForReadyRead", [](LocalSocket& s) { return s.waitForReadyRead(1000); }, S::disconnected, EPIPE},
        {"receive",
         [](LocalSocket& s) {
             char byte = 0;
             std::size_t received = 0;
             return s.receive(std::span<char>(&byte, 1), received, 1000);
         },
         S::disconnected, EPIPE},
        {"readAll", [](LocalSocket& s) -> LocalSocketResult { return s.readAll(); }, S::disconnected, EPIPE},
        {"write", [](LocalSocket& s) { return s.write("x", 1000); }, S::disconnected, EPIPE},
        {"writeParts",
         [](LocalSocket& s) {
             const std::string_view parts[] = {"p", "q"};
             return s.writeParts(parts, 1000);
         },
         S::disconnected, EPIPE},
        // The peer's credentials were taken when it connected and outlive it.
        {"peerPid",
         [](LocalSocket& s) {
             std::uint32_t pid = 0;
             return s.peerPid(pid);
         },
         S::ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        {
            SCOPED_TRACE("never connected");
            expectResult(c.run(*LocalSocket::create()), S::invalid_state, 0);
        }
        std::unique_ptr<LocalSocket> client;
        std::unique_ptr<LocalSocket> peer;
        ASSERT_NO_FATAL_FAILURE(connectPair(client, peer));
        client->close();
        {
            SCOPED_TRACE("closed by this side");
            expectResult(c.run(*client), S::invalid_state, 0);
        }
        ASSERT_NO_FATAL_FAILURE(connectPair(client, peer));
        peer->close();
        {
            SCOPED_TRACE("closed by the peer");
            expectResult(c.run(*client), c.afterPeerClose, c.errorAfterPeerClose);
        }
    }
}

// A socket that has been connected, in whatever state it ended, takes no
// descriptor: the caller keeps it.
void expectRefusesAdoption(LocalSocket& socket, const char* state) {
    SCOPED_TRACE(state);
    const int spare = ::dup(1);
    const LocalSocketResult adopted = socket.adopt(spare);
    expectResult(adopted, LocalSocketStatus::invalid_state, 0);
    EXPECT_FALSE(socket.isConnected());
    if (!adopted.ok()) ::close(spare);
}

// Nothing to send is done at once while connected and refused once closed;
// a descriptor is taken only by a socket that has none.
TEST_F(LocalSocketPairTest, EmptyWritesAndAdoptionFollowTheState) {
    const std::string_view nothing[] = {"", ""};
    EXPECT_TRUE(client_->writeParts(nothing, 100).ok());
    EXPECT_TRUE(client_->write("", 100).ok());
    const int spare = ::dup(0);
    expectResult(client_->adopt(spare), LocalSocketStatus::invalid_state, 0);
    ::close(spare);
    expectResult(LocalSocket::create()->adopt(-1), LocalSocketStatus::io_error, EBADF);
    client_->close();
    expectResult(client_->writeParts(nothing, 100), LocalSocketStatus::invalid_state, 0);
    expectResult(client_->connect(kName, 100), LocalSocketStatus::invalid_state, 0);
    std::uint32_t pid = 1;
    expectResult(client_->peerPid(pid), LocalSocketStatus::invalid_state, 0);
    expectRefusesAdoption(*client_, "closed");

    std::unique_ptr<LocalSocket> client;
    std::unique_ptr<LocalSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectPair(client, peer));
    peer->close();
    char byte = 0;
    std::size_t received = 0;
    expectResult(client->receive(std::span<char>(&byte, 1), received, 1000), LocalSocketStatus::disconnected, EPIPE);
    expectRefusesAdoption(*client, "closed by the peer");
}

// Keeps a copy of standard input and puts it back as descriptor 0 when it
// goes, whatever the test left there; declared before anything that may
// hold descriptor 0, so that is closed first.
class StandardInputKeeper {
public:
    StandardInputKeeper() : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {}
    ~StandardInputKeeper() {
        if (saved_ < 0) return;
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    StandardInputKeeper(const StandardInputKeeper&) = delete;
    StandardInputKeeper& operator=(const StandardInputKeeper&) = delete;

    bool kept() const { return saved_ >= 0; }

private:
    int saved_;
};

// What descriptor 0 is, as /proc names it ("socket:[...]"); empty when closed.
std::string descriptorZero() {
    char target[64] = {};
    const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A process started without standard input may get descriptor 0 for a
// socket's wake descriptor or for the connection itself; either serves.
TEST_F(LocalSocketPairTest, DescriptorZeroServesAsTheWakeOrTheConnection) {
    StandardInputKeeper input;
    ASSERT_TRUE(input.kept());
    auto onZero = LocalSocket::create();
    ::close(0);

    {
        std::unique_ptr<LocalSocket> woken;
        std::unique_ptr<LocalSocket> wokenPeer;
        ASSERT_NO_FATAL_FAILURE(connectPair(woken, wokenPeer));
        ASSERT_EQ(descriptorZero(), "anon_inode:[eventfd]") << "the wake descriptor is not 0";
        // The wait's own time-out only ends a close that failed to wake it.
        std::atomic<pid_t> waiter{0};
        auto waiting = std::async(std::launch::async, [&] {
            waiter = static_cast<pid_t>(::syscall(SYS_gettid));
            return woken->waitForReadyRead(20000);
        });
        // Nothing blocks between publishing the id and the poll.
        EXPECT_TRUE(orvo_test::waitFor([&] { return waiter != 0 && orvo_test::threadIsSleeping(waiter); }, 10s));
        woken->close();
        expectResult(waiting.get(), LocalSocketStatus::disconnected, ECANCELED);
    }

    ASSERT_EQ(descriptorZero(), "") << "the wake descriptor was not closed with its socket";
    auto accepting = std::async(std::launch::async, [this] { return server_->accept(); });
    const LocalSocketResult connected = onZero->connect(kName, 2000);  // the connection is 0
    if (!connected.ok()) server_->close();  // ends the accept
    auto accepted = accepting.get();
    ASSERT_TRUE(connected.ok()) << connected.status;
    ASSERT_TRUE(accepted.ok()) << accepted.status;
    EXPECT_EQ(descriptorZero().rfind("socket:", 0), 0u);
    EXPECT_TRUE(onZero->write("x", 1000).ok());
    char byte = 0;
    std::size_t received = 0;
    EXPECT_TRUE(accepted.socket->receive(std::span<char>(&byte, 1), received, 1000).ok());
    EXPECT_EQ(byte, 'x');
}

// More pieces than one gathering send may carry go out in turn, in order.
TEST_F(LocalSocketPairTest, MorePiecesThanOneSendTakesAllArriveInOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 2500; ++i) texts.push_back(std::to_string(i) + ",");
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    std::string expected;
    for (const std::string& text : texts) expected += text;
    ASSERT_TRUE(client_->writeParts(parts, 5000).ok());

    std::string received;
    std::vector<char> area(65536);
    while (received.size() < expected.size()) {
        std::size_t got = 0;
        ASSERT_TRUE(peer_->receive(std::span<char>(area.data(), area.size()), got, 5000).ok());
        received.append(area.data(), got);
    }
    EXPECT_EQ(received, expected);
}

// A child forked a moment ago holds the descriptor until it executes its
// program (a launched terminal, a helper): the peer must see the close
// anyway, and still read what was written before it.
TEST(LocalSocketTest, APeerSeesTheCloseWhileAForkedChildStillHoldsTheDescriptor) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto socket = LocalSocket::create();
    ASSERT_TRUE(socket->adopt(fds[0]).ok());
    ASSERT_TRUE(socket->write("last", 1000).ok());
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        char byte;
        [[maybe_unused]] const ssize_t ignored = ::read(release[0], &byte, 1);  // holds fds[0] until told
        ::_exit(0);
    }
    ::close(release[0]);
    socket->close();
    std::string received;
    bool ended = false;
    EXPECT_TRUE(orvo_test::waitFor([&] {
        char buffer[16];
        const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        ended = n == 0;
        return ended;
    })) << "the peer saw no end";
    EXPECT_EQ(received, "last");
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[1]);
}

TEST(LocalSocketTest, ConnectFailuresLeaveTheSocketFailed) {
    orvo_test::TempDir dir;
    ScopedRuntimeDir runtime(dir.path().c_str());
    auto socket = LocalSocket::create();
    expectResult(socket->connect("nobody-listens", 1000), LocalSocketStatus::server_not_found, ENOENT);
    expectResult(socket->connect("nobody-listens", 1000), LocalSocketStatus::invalid_state, 0);
    expectRefusesAdoption(*socket, "failed");

    expectResult(LocalSocket::create()->connect("x", 4294967295ULL), LocalSocketStatus::invalid_argument, 0);
    expectResult(LocalSocket::create()->connect("a/b", 10), LocalSocketStatus::invalid_argument, 0);
    expectResult(LocalSocket::create(ExplicitEndpoint{"relative.sock", 0, 0})->connect("", 10),
                 LocalSocketStatus::invalid_argument, 0);

    // A server of another uid than the endpoint demands.
    auto server = LocalSocketServer::create(ExplicitEndpoint{(dir / "srv" / "e.sock").string(), ::geteuid(), ::geteuid()});
    ASSERT_TRUE(server->listen("").ok());
    auto wrongUid = LocalSocket::create(ExplicitEndpoint{(dir / "srv" / "e.sock").string(), ::geteuid(), ::geteuid() + 1});
    expectResult(wrongUid->connect("", 1000), LocalSocketStatus::access_denied, EACCES);
    EXPECT_FALSE(wrongUid->isConnected());

    // A server whose queue of waiting connections is full: the kernel turns
    // the connect away at once and leaves the socket unconnected. That is no
    // refusal of access: the client tries again until its time is up, and
    // gets in once the server takes one.
    auto busy = LocalSocketServer::create();
    ASSERT_TRUE(busy->listen("busy").ok());
    std::vector<std::unique_ptr<LocalSocket>> queued;
    LocalSocketResult turnedAway;
    while (queued.size() < 1000) {
        auto client = LocalSocket::create();
        turnedAway = client->connect("busy", 0);
        if (!turnedAway.ok()) {
            EXPECT_FALSE(client->isConnected());
            break;
        }
        queued.push_back(std::move(client));
    }
    EXPECT_FALSE(queued.empty());
    expectResult(turnedAway, LocalSocketStatus::timeout, ETIMEDOUT);
    expectResult(LocalSocket::create()->connect("busy", 30), LocalSocketStatus::timeout, ETIMEDOUT);
    auto waiting = std::async(std::launch::async, [] { return LocalSocket::create()->connect("busy", 30000); });
    ASSERT_TRUE(busy->accept().ok());
    EXPECT_TRUE(waiting.get().ok());
}

// A socket made while no descriptor was free has no wake descriptor; its
// connect fails with the shortage it met then, whatever errno holds by the
// time it is called, even with a server listening. A socket made afterwards
// gets in.
TEST(LocalSocketTest, ASocketMadeWithoutAFreeDescriptorFailsToConnectWithTheShortage) {
    orvo_test::TempDir dir;
    ScopedRuntimeDir runtime(dir.path().c_str());
    auto server = LocalSocketServer::create();
    ASSERT_TRUE(server->listen("starved").ok());
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    std::unique_ptr<LocalSocket> starved;
    {
        const orvo_test::ScopedDescriptorLimit lowered(static_cast<rlim_t>(lowestFree));
        ASSERT_TRUE(lowered.ok());
        starved = LocalSocket::create();
    }
    errno = 0;
    expectResult(starved->connect("starved", 1000), LocalSocketStatus::io_error, EMFILE);
    EXPECT_FALSE(starved->isConnected());
    EXPECT_TRUE(LocalSocket::create()->connect("starved", 1000).ok());
}

// A socket made with descriptors to spare that finds none left when it
// connects fails with that shortage.
TEST(LocalSocketTest, AConnectThatFindsNoFreeDescriptorFailsWithTheShortage) {
    orvo_test::TempDir dir;
    const ExplicitEndpoint endpoint{(dir / "srv" / "e.sock").string(), ::geteuid(), ::geteuid()};
    auto server = LocalSocketServer::create(endpoint);
    ASSERT_TRUE(server->listen("").ok());
    auto client = LocalSocket::create(endpoint);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    {
        const orvo_test::ScopedDescriptorLimit lowered(static_cast<rlim_t>(lowestFree));
        ASSERT_TRUE(lowered.ok());
        expectResult(client->connect("", 1000), LocalSocketStatus::io_error, EMFILE);
    }
    EXPECT_FALSE(client->isConnected());
}

// The peer a client checks is the user whose process listens, as the kernel
// tells it: a server run by another user is turned away unless the
// endpoint names that user.
TEST(LocalSocketTest, ConnectTakesOnlyAServerRunByTheExpectedUser) {
    const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user || !orvo_test::canRunAsOtherUser()) GTEST_SKIP() << "needs root, a second user and setpriv";
    orvo_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path folder = dir / "users";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), *user, static_cast<gid_t>(-1)), 0);
    const std::string path = (folder / "e" / "ipc.sock").string();
    orvo_test::PeerPrograms peers("bin", {"peer"});
    const std::string uid = std::to_string(*user);
    orvo_test::BackgroundProcess server(
        orvo_test::asUser(*user, {peers.program("peer").string(), "listen-explicit", path, uid, uid}));
    ASSERT_TRUE(orvo_test::waitFor([&] { return acceptsConnections(path); }));

    auto expectingRoot = LocalSocket::create(ExplicitEndpoint{path, *user, 0});
    expectResult(expectingRoot->connect("", 2000), LocalSocketStatus::access_denied, EACCES);
    EXPECT_FALSE(expectingRoot->isConnected());
    auto expectingTheUser = LocalSocket::create(ExplicitEndpoint{path, *user, *user});
    EXPECT_TRUE(expectingTheUser->connect("", 2000).ok());
    EXPECT_TRUE(expectingTheUser->isConnected());
}

}  // namespace
}  // namespace utils
