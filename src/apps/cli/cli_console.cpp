#include "cli_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "cli_output.h"
#include "cli_terminal_io.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/terminal/terminal_frame.h"

namespace cli {
namespace {

std::atomic<int> signalWakeDescriptor{-1};
std::atomic<int> handlersInFlight{0};
std::atomic<bool> resumePending{false};
std::atomic<bool> channelFailed{false};
std::atomic<internal::ConsoleModeGuard::Impl*> activeConsole{nullptr};

void onConsoleSignal(int signal) {
    if (signal == SIGCONT) resumePending = true;
    const int savedErrno = errno;
    ++handlersInFlight;
    const int fd = signalWakeDescriptor.load();
    if (fd != -1) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
    }
    --handlersInFlight;
    errno = savedErrno;
}

bool windowSize(int& columns, int& rows) {
    winsize size{};
    int result;
    do {
        result = ::ioctl(0, TIOCGWINSZ, &size);
    } while (result != 0 && errno == EINTR);
    if (result != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void applyAttributes(const termios& attributes) {
    while (::tcsetattr(0, TCSANOW, &attributes) != 0 && errno == EINTR) {
    }
}

std::string resizePayload(int columns, int rows) {
    return Json{{"cols", columns}, {"rows", rows}}.dump();
}

}  // namespace

namespace internal {

struct ConsoleModeGuard::Impl {
    std::mutex mutex;
    utils::LocalSocket* channel = nullptr;
    int lastColumns = 0;
    int lastRows = 0;
    termios savedTerminalAttributes{};
    bool rawModeActive = false;
    int wakePipe[2] = {-1, -1};
    struct sigaction previousWinchAction {};
    struct sigaction previousContAction {};
    struct sigaction previousPipeAction {};
    bool notificationsInstalled = false;
    bool brokenPipeIgnored = false;
    std::atomic<bool> stopRequested{false};
    std::thread notificationThread;

    void startNotifications() {
        if (!::isatty(0) || ::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
        struct sigaction action {};
        action.sa_handler = onConsoleSignal;
        sigemptyset(&action.sa_mask);
        int expected = -1;
        if (!signalWakeDescriptor.compare_exchange_strong(expected, wakePipe[1])) return;
        if (::sigaction(SIGWINCH, &action, &previousWinchAction) != 0) {
            signalWakeDescriptor = -1;
            return;
        }
        if (::sigaction(SIGCONT, &action, &previousContAction) != 0) {
            signalWakeDescriptor = -1;
            ::sigaction(SIGWINCH, &previousWinchAction, nullptr);
            return;
        }
        notificationsInstalled = true;
        activeConsole = this;
        notificationThread = std::thread([this] { notificationLoop(); });
    }

    void notificationLoop() {
        for (;;) {
            if (stopRequested) return;
            pollfd p{wakePipe[0], POLLIN, 0};
            if (::poll(&p, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stopRequested) return;
            char drain[256];
            while (::read(wakePipe[0], drain, sizeof(drain)) > 0) {
            }
            int columns = 0;
            int rows = 0;
            if (!windowSize(columns, rows)) continue;
            std::lock_guard lock(mutex);
            const bool resumed = resumePending.exchange(false);
            if (channel != nullptr && (resumed || columns != lastColumns || rows != lastRows)) {
                lastColumns = columns;
                lastRows = rows;
                if (!sendTerminalFrame(*channel, static_cast<std::uint8_t>(shared::terminal::FrameType::resize), 0,
                                       resizePayload(columns, rows), "Error: failed to send resize frame")) {
                    channelFailed = true;
                    channel->close();
                    return;
                }
            }
        }
    }

    void wake() const {
        if (wakePipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
        }
    }
};

ConsoleModeGuard::ConsoleModeGuard() : impl_(std::make_unique<Impl>()) {
    channelFailed = false;
    impl_->startNotifications();
}

ConsoleModeGuard::~ConsoleModeGuard() {
    Impl& d = *impl_;
    if (d.notificationsInstalled) {
        signalWakeDescriptor = -1;
        ::sigaction(SIGWINCH, &d.previousWinchAction, nullptr);
        ::sigaction(SIGCONT, &d.previousContAction, nullptr);
        while (handlersInFlight.load() != 0) std::this_thread::yield();
    }
    d.stopRequested = true;
    d.wake();
    if (d.notificationThread.joinable()) d.notificationThread.join();
    if (d.rawModeActive) applyAttributes(d.savedTerminalAttributes);
    if (d.brokenPipeIgnored) ::sigaction(SIGPIPE, &d.previousPipeAction, nullptr);
    for (int& fd : d.wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    Impl* self = &d;
    activeConsole.compare_exchange_strong(self, nullptr);
}

bool ConsoleModeGuard::enableVtOutput() {
    Impl& d = *impl_;
    if (!d.brokenPipeIgnored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        d.brokenPipeIgnored = ::sigaction(SIGPIPE, &ignore, &d.previousPipeAction) == 0;
    }
    return ::isatty(1) != 0;
}

bool ConsoleModeGuard::enableRawInput() {
    Impl& d = *impl_;
    if (d.rawModeActive) return true;
    if (::tcgetattr(0, &d.savedTerminalAttributes) != 0 || !d.notificationsInstalled) return false;
    termios raw = d.savedTerminalAttributes;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    int result;
    do {
        result = ::tcsetattr(0, TCSANOW, &raw);
    } while (result != 0 && errno == EINTR);
    d.rawModeActive = result == 0;
    return d.rawModeActive;
}

StdinForwarder::StdinForwarder() : isTerminal_(::isatty(0) != 0) {}

void StdinForwarder::waitForInput(std::chrono::milliseconds limit) {
    if (std::exchange(justForwarded_, false)) return;
    if (!enabled_ || channelFailed) {
        std::this_thread::sleep_for(limit);
        return;
    }
    pollfd p{0, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(limit.count()));
}

bool StdinForwarder::pumpOnce(utils::LocalSocket& channel) {
    if (!enabled_ || channelFailed) return false;
    pollfd p{0, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(0, buffer, sizeof(buffer));
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    justForwarded_ = true;
    const std::string data(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t interrupt = data.find('\x03', start);
        const std::size_t end = interrupt == std::string::npos ? data.size() : interrupt;
        if (end > start &&
            !sendTerminalFrame(channel, static_cast<std::uint8_t>(shared::terminal::FrameType::stdin_data), 0,
                               data.substr(start, end - start), "Error: failed to send stdin frame")) {
            return false;
        }
        if (interrupt == std::string::npos) break;
        if (!sendTerminalFrame(channel, static_cast<std::uint8_t>(shared::terminal::FrameType::signal), 0,
                               R"({"sig":"SIGINT"})", "Error: failed to send signal frame")) {
            return false;
        }
        start = interrupt + 1;
    }
    return true;
}

}  // namespace internal

bool attachConsoleChannel(utils::LocalSocket& channel, int columns, int rows) {
    internal::ConsoleModeGuard::Impl* console = activeConsole.load();
    if (console == nullptr) return false;
    {
        std::lock_guard lock(console->mutex);
        console->channel = &channel;
        console->lastColumns = columns;
        console->lastRows = rows;
    }
    const char byte = 1;
    return ::write(console->wakePipe[1], &byte, 1) == 1 || errno == EAGAIN;
}

bool queryTerminalSize(int& columns, int& rows) {
    columns = 120;
    rows = 40;
    return windowSize(columns, rows);
}

bool stdinIsTerminal() { return ::isatty(0) != 0; }

std::optional<std::string> readHiddenLine() {
    termios saved{};
    const bool terminal = ::tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
        hidden.c_cc[VMIN] = 1;
        hidden.c_cc[VTIME] = 0;
        int result;
        do {
            result = ::tcsetattr(0, TCSANOW, &hidden);
        } while (result != 0 && errno == EINTR);
        if (result != 0) return std::nullopt;
    }
    // A line longer than a frame can carry is not read further: it cannot be
    // sent, and its sender finds that out when it tries.
    constexpr std::size_t kLongerThanAnyFrame = shared::terminal::kMaxFramePayload + 1;
    std::string line;
    bool ended = false;
    for (;;) {
        if (line.size() >= kLongerThanAnyFrame) {
            ended = true;
            break;
        }
        char c = 0;
        const ssize_t got = ::read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (terminal) {
            if (c == '\r' || c == '\n') {
                ended = true;
                break;
            }
            if (c == '\x03') break;
            if (c == '\x7f' || c == '\x08') {
                while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
                if (!line.empty()) line.pop_back();
                continue;
            }
            line.push_back(c);
        } else {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                ended = true;
                break;
            }
            line.push_back(c);
        }
    }
    if (terminal) {
        applyAttributes(saved);
        writeStderr("\n");
    }
    if (!ended) return std::nullopt;
    return line;
}

bool sendTerminalFrame(utils::LocalSocket& channel, std::uint8_t type, std::uint32_t sessionId,
                       const std::string& payload, const std::string& failureText) {
    shared::terminal::Frame frame;
    frame.type = type;
    frame.session_id = sessionId;
    frame.payload = payload;
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes) || !writeTerminalPacket(channel, bytes)) {
        printErrorLine(failureText);
        return false;
    }
    return true;
}

}  // namespace cli
