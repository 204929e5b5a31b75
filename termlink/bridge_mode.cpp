#include "bridge_mode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "control_channel.h"
#include "shared/terminal/terminal_names.h"
#include "termlink_environment.h"
#include "termlink_options.h"

namespace termlink {
namespace {

constexpr std::size_t kBufferLimit = 65536;
constexpr std::size_t kReadChunk = 4096;
constexpr int kPollTimeoutMs = 100;

// Exit code of a wait status: its code, 128 plus a signal of 1..126, else 1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) >= 1 && WTERMSIG(status) <= 126) {
        return 128 + WTERMSIG(status);
    }
    return 1;
}

std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// In a forked child: die with the bridge, and stop if the bridge already
// went away between fork and here.
bool bindToParent(pid_t parent) {
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

int runTmuxCommand(const std::string& tmux, std::vector<std::string> arguments) {
    std::vector<char*> argv = argvOf(arguments);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        return kBridgeStartFailure;
    }
    if (child == 0) {
        if (!bindToParent(parent)) ::_exit(126);
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0) ::_exit(126);
        ::execv(tmux.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kBridgeStartFailure;
    }
    return exitCodeOf(status);
}

std::vector<std::string> tmuxCommand(const BridgeOptions& options, std::initializer_list<std::string> own) {
    std::vector<std::string> arguments{options.muxExecutable};
    for (std::string& base : host::business::terminal::tmuxBaseArguments(options.muxConfig, options.muxSession)) {
        arguments.push_back(std::move(base));
    }
    arguments.insert(arguments.end(), own);
    return arguments;
}

int ensureSession(const BridgeOptions& options, const std::string& shellProgram) {
    if (!options.attachExisting) {
        std::vector<std::string> create = tmuxCommand(
            options, {"new-session", "-d", "-s", options.muxSession, "-x", std::to_string(options.cols), "-y",
                      std::to_string(options.rows), "--", "/usr/bin/env", "-u", "TMUX", "-u", "TMUX_PANE",
                      shellProgram});
        if (options.shell == "bash") {
            create.insert(create.end(), {"--noprofile", "--norc", "-i"});
        } else {
            create.insert(create.end(), {"-f", "-i"});
        }
        if (const int result = runTmuxCommand(options.muxExecutable, create); result != 0) {
            return result;
        }
        if (!options.displayName.empty()) {
            const int result = runTmuxCommand(
                options.muxExecutable,
                tmuxCommand(options, {"rename-window", "-t", options.muxSession + ":0", "--", options.displayName}));
            if (result != 0) return result;
        }
    }
    return runTmuxCommand(options.muxExecutable, tmuxCommand(options, {"has-session", "-t", options.muxSession}));
}

struct Pty {
    int master = -1;
    std::string slaveName;
};

std::optional<Pty> openPty(const BridgeOptions& options) {
    Pty pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0) return std::nullopt;
    char name[256];
    winsize size{static_cast<unsigned short>(options.rows), static_cast<unsigned short>(options.cols), 0, 0};
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 || ::ptsname_r(pty.master, name, sizeof(name)) != 0 ||
        ::ioctl(pty.master, TIOCSWINSZ, &size) != 0) {
        ::close(pty.master);
        return std::nullopt;
    }
    pty.slaveName = name;
    return pty;
}

pid_t startClient(const BridgeOptions& options, const Pty& pty) {
    std::vector<std::string> arguments = tmuxCommand(options, {"attach", "-t", options.muxSession});
    std::vector<char*> argv = argvOf(arguments);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    if (!bindToParent(parent) || ::setsid() < 0) ::_exit(126);
    const int slave = ::open(pty.slaveName.c_str(), O_RDWR | O_CLOEXEC);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 ||
        ::dup2(slave, 2) < 0) {
        ::_exit(126);
    }
    ::execv(options.muxExecutable.c_str(), argv.data());
    ::_exit(127);
}

void stopClient(pid_t client) {
    ::kill(client, SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t reaped = ::waitpid(client, nullptr, WNOHANG);
        if (reaped == client || (reaped < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(client, SIGKILL);
    while (::waitpid(client, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool retryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

// The relay between the channels and the pseudo-terminal master.
class Relay {
public:
    Relay(const BridgeOptions& options, int master, pid_t client)
        : options_(options), master_(master), client_(client) {}

    bool clientReaped() const { return clientReaped_; }

    int run() {
        for (int fd : {master_, options_.ctlHandle, options_.stdinHandle, options_.stdoutHandle}) {
            if (!setNonBlocking(fd)) return kBridgeIoFailure;
        }
        for (;;) {
            if (const std::optional<int> end = pass()) return *end;
        }
    }

private:
    std::optional<int> pass() {
        pollfd fds[4] = {
            {options_.ctlHandle, POLLIN, 0},
            {options_.stdinHandle, static_cast<short>(input_.size() < kBufferLimit ? POLLIN : 0), 0},
            {master_, 0, 0},
            {options_.stdoutHandle, static_cast<short>(output_.empty() ? 0 : POLLOUT), 0},
        };
        if (output_.size() < kBufferLimit && !masterEof_) fds[2].events |= POLLIN;
        if (!input_.empty()) fds[2].events |= POLLOUT;
        if (::poll(fds, 4, kPollTimeoutMs) < 0 && errno != EINTR) return kBridgeIoFailure;

        constexpr short kReadable = POLLIN | POLLERR | POLLHUP;
        if (fds[0].revents & kReadable) {
            if (auto end = readControl()) return end;
        }
        if (fds[1].revents & kReadable) {
            if (auto end = readInto(options_.stdinHandle, input_)) return end;
        }
        if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) && !input_.empty()) {
            if (!drain(master_, input_)) return kBridgeIoFailure;
        }
        if ((fds[2].revents & kReadable) && !masterEof_) {
            if (!readMaster()) return kBridgeIoFailure;
        }
        if ((fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) && !output_.empty()) {
            if (!drain(options_.stdoutHandle, output_)) return kBridgeIoFailure;
        }
        if (!clientReaped_) {
            const pid_t reaped = ::waitpid(client_, &clientStatus_, WNOHANG);
            if (reaped == client_) clientReaped_ = true;
            else if (reaped < 0 && errno != EINTR) return kBridgeIoFailure;
        }
        if (masterEof_ && clientReaped_ && output_.empty()) return exitCodeOf(clientStatus_);
        return std::nullopt;
    }

    // nullopt to go on; an exit code to end with.
    std::optional<int> readInto(int fd, std::string& buffer) {
        char chunk[kReadChunk];
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got == 0) return kBridgeOk;
        if (got < 0) return retryable(errno) ? std::nullopt : std::optional<int>(kBridgeIoFailure);
        buffer.append(chunk, static_cast<std::size_t>(got));
        return std::nullopt;
    }

    std::optional<int> readControl() {
        if (auto end = readInto(options_.ctlHandle, control_)) return end;
        parser_.append(control_);
        control_.clear();
        while (const std::optional<ControlMessage> message = parser_.next()) {
            if (message->kind == ControlMessage::Kind::Close) return kBridgeOk;
            winsize size{message->rows, message->cols, 0, 0};
            if (::ioctl(master_, TIOCSWINSZ, &size) != 0) return kBridgeIoFailure;
        }
        return std::nullopt;
    }

    bool readMaster() {
        char chunk[kReadChunk];
        const ssize_t got = ::read(master_, chunk, sizeof(chunk));
        if (got > 0) {
            output_.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno == EIO) {
            masterEof_ = true;
        } else if (!retryable(errno)) {
            return false;
        }
        return true;
    }

    static bool drain(int fd, std::string& buffer) {
        const ssize_t wrote = ::write(fd, buffer.data(), buffer.size());
        if (wrote < 0) return retryable(errno);
        buffer.erase(0, static_cast<std::size_t>(wrote));
        return true;
    }

    const BridgeOptions& options_;
    int master_;
    pid_t client_;
    ControlParser parser_;
    std::string control_;
    std::string input_;
    std::string output_;
    bool masterEof_ = false;
    bool clientReaped_ = false;
    int clientStatus_ = 0;
};

}  // namespace

int runBridgeMode(const std::vector<std::string>& arguments) {
    const std::optional<BridgeOptions> options = parseBridgeOptions(arguments);
    if (!options) {
        return kBridgeUsage;
    }
    const std::string shellProgram = options->shell == "bash" ? "/bin/bash" : "/usr/bin/zsh";
    if (::access(shellProgram.c_str(), X_OK) != 0 || ::access(options->muxExecutable.c_str(), X_OK) != 0 ||
        !prepareMuxEnvironment(/*inSession=*/true)) {
        return kBridgeStartFailure;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // A channel that was not handed over would let the pseudo-terminal
    // master take its number, and the relay would feed the terminal's
    // output back in as input.
    for (int fd : {options->stdinHandle, options->stdoutHandle, options->ctlHandle}) {
        if (::fcntl(fd, F_GETFD) < 0 || (fd > 2 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)) return kBridgeIoFailure;
    }
    if (const int result = ensureSession(*options, shellProgram); result != 0) {
        return result;
    }
    const std::optional<Pty> pty = openPty(*options);
    if (!pty) {
        return kBridgeIoFailure;
    }
    const pid_t client = startClient(*options, *pty);
    if (client < 0) {
        ::close(pty->master);
        return kBridgeStartFailure;
    }
    Relay relay(*options, pty->master, client);
    const int result = relay.run();
    if (!relay.clientReaped()) {
        stopClient(client);
    }
    ::close(pty->master);
    return result;
}

}  // namespace termlink
