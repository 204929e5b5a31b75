// Standard input as the terminal relay forwards it: the keys as stdin
// frames, each Ctrl-C as a SIGINT signal frame in its place.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <utility>
#include <vector>

#include "cli_console.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/terminal/terminal_frame.h"
#include "tests/cli_test_support.h"
#include "tests/support/wait_for.h"

namespace cli::internal {
namespace {

using namespace std::chrono_literals;
using shared::terminal::FrameType;

// Standard input replaced by a pipe for the test's life.
class PipedStdin {
public:
    PipedStdin() {
        EXPECT_EQ(::pipe(ends_), 0);
        saved_ = ::dup(0);
        EXPECT_EQ(::dup2(ends_[0], 0), 0);
    }
    ~PipedStdin() {
        ::dup2(saved_, 0);
        ::close(saved_);
        ::close(ends_[0]);
        closeWriteEnd();
    }
    void write(const std::string& bytes) { ASSERT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void closeWriteEnd() {
        if (ends_[1] >= 0) ::close(std::exchange(ends_[1], -1));
    }

private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

struct ChannelPair {
    ChannelPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        EXPECT_TRUE(relay->adopt(fds[0]).ok());
        EXPECT_TRUE(host->adopt(fds[1]).ok());
    }
    // Every frame the relay sent, in order, as "type:payload".
    std::vector<std::string> received() {
        std::vector<std::string> frames;
        while (auto packet = testing::readPacket(*host, 200ms)) {
            const auto frame = shared::terminal::decodeFrame(packet->data(), packet->size());
            frames.push_back(frame ? std::to_string(frame->type) + ":" + frame->payload : "undecodable");
        }
        return frames;
    }
    std::unique_ptr<utils::LocalSocket> relay = utils::LocalSocket::create();
    std::unique_ptr<utils::LocalSocket> host = utils::LocalSocket::create();
};

std::string stdinFrame(const std::string& keys) { return std::to_string(static_cast<int>(FrameType::stdin_data)) + ":" + keys; }
const std::string kInterrupt = std::to_string(static_cast<int>(FrameType::signal)) + R"(:{"sig":"SIGINT"})";

TEST(StdinForwarder, SplitsTheKeysAtEachInterruptAndStopsWhenTheInputEnds) {
    PipedStdin input;
    ChannelPair channel;
    StdinForwarder forwarder;
    input.write("x");
    EXPECT_FALSE(forwarder.pumpOnce(*channel.relay)) << "a forwarder not enabled forwards nothing";
    EXPECT_TRUE(channel.received().empty());

    forwarder.enable();
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay));
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay)) << "nothing waiting is no end";
    input.write("ab\x03\x03" "c\x03");
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay));
    input.write("\x03tail");
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay));
    input.closeWriteEnd();
    EXPECT_FALSE(forwarder.pumpOnce(*channel.relay)) << "the input ended";
    EXPECT_EQ(channel.received(), (std::vector<std::string>{stdinFrame("x"), stdinFrame("ab"), kInterrupt, kInterrupt,
                                                            stdinFrame("c"), kInterrupt, kInterrupt, stdinFrame("tail")}));
}

// Standard input replaced by a pseudo-terminal for the test's life.
class TerminalStdin {
public:
    TerminalStdin() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        saved_ = ::dup(0);
        EXPECT_EQ(::dup2(terminal, 0), 0);
        ::close(terminal);
    }
    ~TerminalStdin() {
        ::dup2(saved_, 0);
        ::close(saved_);
        ::close(master_);
    }
    int master() const { return master_; }

private:
    int master_ = -1;
    int saved_ = -1;
};

// The size of the terminal, or 120 by 40 for one that reports no columns
// or no rows.
TEST(TerminalSize, ATerminalWithoutColumnsOrRowsCountsAs120By40) {
    TerminalStdin terminal;
    struct Case {
        unsigned short columns;
        unsigned short rows;
        bool known;
        int seenColumns;
        int seenRows;
    };
    const Case cases[] = {{100, 30, true, 100, 30}, {0, 0, false, 120, 40}, {100, 0, false, 120, 40},
                          {0, 30, false, 120, 40}, {30, 100, true, 30, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
        winsize size{};
        size.ws_col = c.columns;
        size.ws_row = c.rows;
        ASSERT_EQ(::ioctl(terminal.master(), TIOCSWINSZ, &size), 0);
        int columns = -1;
        int rows = -1;
        EXPECT_EQ(queryTerminalSize(columns, rows), c.known);
        EXPECT_EQ(columns, c.seenColumns);
        EXPECT_EQ(rows, c.seenRows);
    }
}

// On a terminal a hidden line ends at Enter, a carriage return or a line
// feed; Ctrl-C cancels it. The terminal echoes again afterwards.
TEST(HiddenLine, EnterEndsItAndCtrlCCancelsIt) {
    TerminalStdin terminal;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"pw\r", "pw"}, {"pq\x7fw\n", "pw"}, {"ab\x03", std::nullopt}};
    for (const auto& [typed, line] : cases) {
        SCOPED_TRACE(typed);
        std::thread typist([&, typed = typed] {
            const auto hidden = [] {
                termios attributes{};
                return ::tcgetattr(0, &attributes) == 0 && (attributes.c_lflag & ECHO) == 0;
            };
            if (orvo_test::waitFor(hidden)) {
                EXPECT_EQ(::write(terminal.master(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
            }
        });
        EXPECT_EQ(readHiddenLine(), line);
        typist.join();
        termios after{};
        ASSERT_EQ(::tcgetattr(0, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u);
    }
}

// Off a terminal a line ends at a line feed, dropping one carriage return
// before it; input that ends first is no line. A line longer than a frame
// stops one byte past the limit, so its sender finds it too long, and the
// next line starts where reading stopped.
TEST(HiddenLine, OffATerminalALineEndsAtALineFeedAndStopsJustPastAFrame) {
    constexpr std::size_t kMax = shared::terminal::kMaxFramePayload;
    PipedStdin input;
    const std::string fits(kMax, 'a');
    const std::string tooLong(kMax + 1, 'b');
    std::thread typist([&] {
        input.write("pw\r\np\rw\n" + fits + "\nnext\n" + tooLong + "tail\nend");
        input.closeWriteEnd();
    });
    EXPECT_EQ(readHiddenLine(), "pw");
    EXPECT_EQ(readHiddenLine(), "p\rw");
    EXPECT_EQ(readHiddenLine(), fits);
    EXPECT_EQ(readHiddenLine(), "next");
    EXPECT_EQ(readHiddenLine(), tooLong);
    EXPECT_EQ(readHiddenLine(), "tail");
    EXPECT_EQ(readHiddenLine(), std::nullopt) << "input that ends before a line feed";
    typist.join();
}

// True while process `pid` sits in a read(2) on descriptor `fd`.
bool readingFrom(pid_t pid, int fd) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string firstArgument;
    if (!(file >> number >> firstArgument) || number != SYS_read) return false;
    return std::stol(firstArgument, nullptr, 16) == fd;
}

int gInputWriteEnd = -1;

// A signal that interrupts the read and ends the input in its handler: the
// read after it sees the end while errno still says EINTR, and that end must
// still end the line. Run in a child so a reader that never stops is killed.
TEST(HiddenLine, InputEndingAfterAnInterruptedReadIsNoLine) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(ends[0], 0);
        gInputWriteEnd = ends[1];
        struct sigaction action {};
        action.sa_handler = [](int) { ::close(gInputWriteEnd); };
        ::sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART: the read fails with EINTR
        ::_exit(readHiddenLine() == std::nullopt ? 0 : 1);
    }
    ::close(ends[1]);
    EXPECT_TRUE(orvo_test::waitFor([&] { return readingFrom(child, 0); }));
    ::kill(child, SIGUSR1);
    const int exit = orvo_test::waitExit(child, 5s);
    if (exit < 0) {
        ::kill(child, SIGKILL);
        orvo_test::waitExit(child, 5s);
    }
    EXPECT_EQ(exit, 0) << "-1: the reader kept reading past the end of its input";
    ::close(ends[0]);
}

// True while thread `tid` sits in a write(2) on descriptor `fd`.
bool writingTo(long tid, int fd) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string firstArgument;
    if (!(file >> number >> firstArgument) || number != SYS_write) return false;
    return std::stol(firstArgument, nullptr, 16) == fd;
}

// A size-change signal whose handler is still writing to the wake pipe when
// the guard goes: the guard waits for it before it tears anything down. The
// handler is held inside its write by a full blocking pipe put in place of the
// wake pipe's write end.
TEST(ConsoleModeGuard, WaitsForASizeSignalStillBeingHandledBeforeItGoes) {
    TerminalStdin terminal;
    int next[2];
    ASSERT_EQ(::pipe(next), 0);
    ::close(next[0]);
    ::close(next[1]);
    auto guard = std::make_unique<ConsoleModeGuard>();
    const int wakeEnd = next[1];  // the guard's pipe takes the two lowest free descriptors
    ASSERT_EQ(::fcntl(wakeEnd, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_WRONLY | O_NONBLOCK);
    const int guardsEnd = ::dup(wakeEnd);
    int held[2];
    ASSERT_EQ(::pipe2(held, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(held[1], block.data(), block.size()) > 0) {
    }
    while (::write(held[1], block.data(), 1) > 0) {
    }
    ASSERT_EQ(::fcntl(held[1], F_SETFL, 0), 0);
    ASSERT_EQ(::dup2(held[1], wakeEnd), wakeEnd);

    std::atomic<long> handlerThread{0};
    std::atomic<bool> handled{false};
    std::thread signalled([&] {
        handlerThread = ::syscall(SYS_gettid);
        ::raise(SIGWINCH);
        handled = true;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return handlerThread != 0 && writingTo(handlerThread, wakeEnd); }));

    std::atomic<long> teardownThread{0};
    std::atomic<bool> gone{false};
    std::thread teardown([&] {
        teardownThread = ::syscall(SYS_gettid);
        guard.reset();
        gone = true;
    });
    EXPECT_FALSE(
        orvo_test::waitFor([&] { return gone || (teardownThread != 0 && writingTo(teardownThread, wakeEnd)); }, 300ms))
        << "the guard went on while a handler was still writing to its wake pipe";

    // Let go: the guard's own wake pipe back in place, then room in the full one.
    ASSERT_EQ(::dup2(guardsEnd, wakeEnd), wakeEnd);
    ASSERT_EQ(::write(guardsEnd, "w", 1), 1);
    ASSERT_EQ(::fcntl(held[0], F_SETFL, O_NONBLOCK), 0);
    EXPECT_TRUE(orvo_test::waitFor([&] {
        char drain[4096];
        while (::read(held[0], drain, sizeof(drain)) > 0) {
        }
        return handled && gone;
    }));
    signalled.join();
    teardown.join();
    ::close(guardsEnd);
    ::close(held[0]);
    ::close(held[1]);
}

// The threads of this process.
std::vector<long> threadIds() {
    std::vector<long> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.push_back(std::stol(entry.path().filename().string()));
    }
    return ids;
}

// True while thread `tid` sits in a poll(2).
bool polling(long tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// With no signal ever coming, the guard's notification thread waits on the
// wake pipe with no end; the guard must wake it itself to go.
TEST(ConsoleModeGuard, GoesWhileItsThreadWaitsForASignal) {
    TerminalStdin terminal;
    int next[2];
    ASSERT_EQ(::pipe(next), 0);
    ::close(next[0]);
    ::close(next[1]);
    const std::vector<long> before = threadIds();
    auto guard = std::make_unique<ConsoleModeGuard>();
    const int wakeEnd = next[1];  // the guard's pipe takes the two lowest free descriptors
    ASSERT_TRUE(orvo_test::waitFor([&] {
        for (const long tid : threadIds()) {
            if (std::find(before.begin(), before.end(), tid) == before.end() && polling(tid)) return true;
        }
        return false;
    }));

    std::atomic<bool> gone{false};
    std::thread teardown([&] {
        guard.reset();
        gone = true;
    });
    const bool wentByItself = orvo_test::waitFor([&] { return gone.load(); });
    EXPECT_TRUE(wentByItself) << "the guard waited for a thread it never woke";
    if (!wentByItself) {
        EXPECT_EQ(::write(wakeEnd, "w", 1), 1);  // so the test can end
    }
    teardown.join();
}

}  // namespace
}  // namespace cli::internal
