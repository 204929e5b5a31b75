#include "bridge_mode.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "pty_relay.h"
#include "shared/terminal/terminal_names.h"
#include "termlink_environment.h"
#include "termlink_options.h"

namespace termlink {
namespace {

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


}  // namespace

int runBridgeMode(const std::vector<std::string>& arguments) {
    const std::optional<BridgeOptions> options = parseBridgeOptions(arguments);
    if (!options) {
        std::fputs("termlink: missing or invalid bridge options (see termlink --help)\n", stderr);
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
    PtyRelay relay(*options, pty->master, client);
    const int result = relay.run();
    if (!relay.clientReaped()) {
        stopClient(client);
    }
    ::close(pty->master);
    return result;
}

}  // namespace termlink
