// The relay over pipes in place of the channels and the pseudo-terminal, so
// that the test sees every byte in flight: what is in a pipe is counted by
// FIONREAD, the rest of what was written is the relay's.
#include "pty_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_mode.h"

namespace termlink {
namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    std::size_t queued() const {
        int bytes = 0;
        EXPECT_EQ(::ioctl(fds[0], FIONREAD, &bytes), 0);
        return static_cast<std::size_t>(bytes);
    }
    std::size_t capacity() const { return static_cast<std::size_t>(::fcntl(fds[0], F_GETPIPE_SZ)); }
    int fds[2] = {-1, -1};
};

// Writes numbered blocks into `source` until the relay holds its limit and
// the source is full; fails as soon as the relay holds more. Then reads the
// sink until it has every byte written.
::testing::AssertionResult relayHoldsItsLimit(Pipe& source, Pipe& sink) {
    if (::fcntl(source.writeEnd(), F_SETFL, O_NONBLOCK) != 0) return ::testing::AssertionFailure() << "fcntl";
    std::string written;
    std::string block(kRelayReadChunk, '\0');
    std::size_t held = 0;
    while (!(held >= kRelayBufferLimit && source.queued() == source.capacity())) {
        if (written.size() > (std::size_t{16} << 20)) {
            return ::testing::AssertionFailure() << "the relay kept taking bytes past its limit";
        }
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((written.size() / 4096 + i) % 251);
        const ssize_t wrote = ::write(source.writeEnd(), block.data(), block.size());
        if (wrote > 0) {
            written.append(block, 0, static_cast<std::size_t>(wrote));
        } else if (errno == EAGAIN) {
            pollfd writable{source.writeEnd(), POLLOUT, 0};
            ::poll(&writable, 1, 20);
        } else {
            return ::testing::AssertionFailure() << "write: " << std::strerror(errno);
        }
        // The source counted first: a byte moving on meanwhile is counted
        // twice, never missed, so `held` is never too high. Counted twice,
        // a whole chunk can make the two counts pass what was written.
        const std::size_t inSource = source.queued();
        const std::size_t outside = inSource + sink.queued();
        held = outside >= written.size() ? 0 : written.size() - outside;
        if (held > kRelayBufferLimit + kRelayReadChunk - 1) {
            return ::testing::AssertionFailure() << "the relay holds " << held << " bytes";
        }
    }
    std::string received;
    char buffer[65536];
    while (received.size() < written.size()) {
        pollfd readable{sink.readEnd(), POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1) {
            return ::testing::AssertionFailure() << received.size() << " of " << written.size() << " bytes arrived";
        }
        const ssize_t got = ::read(sink.readEnd(), buffer, sizeof(buffer));
        if (got <= 0) return ::testing::AssertionFailure() << "read: " << got;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    if (received != written) return ::testing::AssertionFailure() << "bytes lost or reordered";
    return ::testing::AssertionSuccess();
}

// The bridge ends with its client's code: an exit's own, 128 plus a signal
// number that fits below 255, else 1 (a stopped or continued client).
TEST(PtyRelay, ExitCodeOfAWaitStatus) {
    struct Case {
        const char* name;
        int status;
        int code;
    };
    const Case cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 3 << 8, 3},
        {"exit 255", 255 << 8, 255},
        {"signal 1", 1, 129},
        {"signal 9", 9, 137},
        {"signal 9 with a core", 9 | 0x80, 137},
        {"signal 126, the largest that fits", 126, 254},
        {"stopped", (19 << 8) | 0x7f, 1},
        {"continued", 0xffff, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exitCodeOf(c.status), c.code) << c.name;
    }
}

// A side that stops reading: the relay takes from the other side until it
// holds its limit (one read past it at most), then leaves the rest waiting
// in the source; once the side reads again, every byte arrives in order.
TEST(PtyRelay, ADirectionHoldsAtMostItsLimitAndLosesNothing) {
    struct Case {
        const char* name;
        bool terminalOutput;  // else the channel input to the terminal
    };
    for (const Case& c : {Case{"terminal output", true}, Case{"channel input", false}}) {
        SCOPED_TRACE(c.name);
        Pipe source, sink, idle, control;
        BridgeOptions options;
        options.ctlHandle = control.readEnd();
        options.stdinHandle = c.terminalOutput ? idle.readEnd() : source.readEnd();
        options.stdoutHandle = c.terminalOutput ? sink.writeEnd() : idle.writeEnd();
        const int master = c.terminalOutput ? source.readEnd() : sink.writeEnd();
        const pid_t client = ::fork();
        if (client == 0) ::_exit(0);
        ASSERT_GT(client, 0);
        PtyRelay relay(options, master, client);
        int result = -1;
        std::thread running([&] { result = relay.run(); });

        EXPECT_TRUE(relayHoldsItsLimit(source, sink));
        ::close(control.fds[1]);  // ends the relay, also after a failure
        control.fds[1] = -1;
        running.join();
        EXPECT_EQ(result, kBridgeOk) << "a closed control channel ends the relay";
        if (!relay.clientReaped()) ::waitpid(client, nullptr, 0);
    }
}

// A descriptor that fails ends the relay with the I/O failure, on either
// side of each channel: a read that fails (a directory stands in, EISDIR)
// and a write to a side that no longer reads (EPIPE). Without the failure
// the relay would go on until its control channel closed, with success.
TEST(PtyRelay, AFailingDescriptorEndsTheRelayWithTheIoFailure) {
    enum class Failing { ControlRead, InputRead, TerminalRead, OutputWrite, TerminalWrite };
    struct Case {
        const char* name;
        Failing failing;
    };
    const Case cases[] = {
        {"control channel read", Failing::ControlRead}, {"input channel read", Failing::InputRead},
        {"terminal read", Failing::TerminalRead},       {"output channel write", Failing::OutputWrite},
        {"terminal write", Failing::TerminalWrite},
    };
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe control, input, output, terminal;
        int socket[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket), 0);
        const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory, 0);
        BridgeOptions options;
        options.ctlHandle = control.readEnd();
        options.stdinHandle = input.readEnd();
        options.stdoutHandle = output.writeEnd();
        int master = terminal.readEnd();
        switch (c.failing) {
            case Failing::ControlRead:
                options.ctlHandle = directory;
                // Lets the relay end by itself, with the client's code, if
                // it took the failure for a pause.
                ::close(terminal.fds[1]);
                terminal.fds[1] = -1;
                break;
            case Failing::InputRead:
                options.stdinHandle = directory;
                break;
            case Failing::TerminalRead:
                master = directory;
                break;
            case Failing::OutputWrite:
                ::close(output.fds[0]);
                output.fds[0] = -1;
                ASSERT_EQ(::write(terminal.writeEnd(), "out", 3), 3);
                break;
            case Failing::TerminalWrite:
                ASSERT_EQ(::shutdown(socket[0], SHUT_WR), 0);
                master = socket[0];
                ASSERT_EQ(::write(input.writeEnd(), "in", 2), 2);
                break;
        }
        const pid_t client = ::fork();
        if (client == 0) ::_exit(7);
        ASSERT_GT(client, 0);
        PtyRelay relay(options, master, client);
        std::future<int> result = std::async(std::launch::async, [&relay] { return relay.run(); });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready && control.fds[1] >= 0) {
            ::close(control.fds[1]);  // a relay that missed the failure ends with success here
            control.fds[1] = -1;
        }
        EXPECT_EQ(result.get(), kBridgeIoFailure);
        if (!relay.clientReaped()) ::waitpid(client, nullptr, 0);
        ::close(directory);
        ::close(socket[0]);
        ::close(socket[1]);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace termlink
