/*
 * Starts child processes with fork and exec, either to completion with captured output or in the
 * background until stopped. Both ways go through spawn, which prepares arguments and environment
 * in the parent and wires up descriptors in the child. runProcess then feeds and drains three
 * pipes in one poll loop up to a deadline and collects the exit status. BackgroundProcess keeps
 * the pid instead, and reaped_ records whether the child has been waited for, after which the pid
 * must no longer be used.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvo_test {
namespace {

// Later steps override earlier ones: the inherited variables come first, then each option either
// sets its variable or, without a value, removes it. Splitting at the first '=' keeps the rest
// intact, so "A=b=c" becomes A with "b=c".
std::vector<std::string> composeEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> merged;
    if (!options.clearEnvironment) {
        for (char** entry = environ; *entry; ++entry) {
            std::string text(*entry);
            auto eq = text.find('=');
            if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto& [key, value] : options.environment) {
        if (value) merged[key] = *value;
        else merged.erase(key);
    }
    std::vector<std::string> result;
    for (const auto& [key, value] : merged) result.push_back(key + "=" + value);
    return result;
}

// Everything the child needs is prepared before fork: after it only
// async-signal-safe calls are made. With `endWithParent` the child gets
// SIGTERM when the parent dies (see BackgroundProcess).
pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options,
            int stdinFd, int stdoutFd, int stderrFd, bool endWithParent = false) {
    std::vector<std::string> env = composeEnvironment(options);
    std::vector<char*> argvPtrs, envPtrs;
    // The pointers refer to strings owned by `argv` and `env`, which must stay unchanged until
    // exec.
    for (const auto& a : argv) argvPtrs.push_back(const_cast<char*>(a.c_str()));
    argvPtrs.push_back(nullptr);
    for (const auto& e : env) envPtrs.push_back(const_cast<char*>(e.c_str()));
    envPtrs.push_back(nullptr);
    const char* cwd = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const int descriptor3 = options.descriptor3;
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid != 0) return pid;
    if (endWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // that call, the parent pid has already changed, and the child leaves by itself.
        if (getppid() != parent) _exit(126);
    }
    // A negative descriptor means the child inherits the parent's stream. The copies made by dup2
    // do not carry close-on-exec, so they survive exec while the original pipe ends close.
    if (stdinFd >= 0) dup2(stdinFd, 0);
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (stderrFd >= 0) dup2(stderrFd, 2);
    if (descriptor3 >= 0) {
        // dup2 of 3 onto itself would change nothing and leave close-on-exec set, so the flag is
        // cleared directly.
        if (descriptor3 == 3) fcntl(3, F_SETFD, 0);
        else if (dup2(descriptor3, 3) < 0) _exit(126);
    }
    if (cwd && chdir(cwd) != 0) _exit(126);
    // Set in the child's own copy of memory, so the parent's environment is untouched; execvp
    // passes it on to the new program.
    environ = envPtrs.data();
    execvp(argvPtrs[0], argvPtrs.data());
    // Reached only when exec failed. The caller sees exit code 127 for that, and 126 for a failed
    // setup step above.
    _exit(127);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, options, in[0], out[1], err[1]);
    // The parent must drop the child's ends: while it held the write ends itself, reading the
    // output would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ProcessResult result;
    if (pid < 0) {
        close(in[1]); close(out[0]); close(err[0]);
        return result;
    }
    // A child that closes its input early then makes write fail with EPIPE instead of killing the
    // test. The setting holds for the whole process and stays after the return.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (options.standardInput.empty()) {
        // Without input the child gets end of file at once instead of waiting for data.
        close(in[1]);
        in[1] = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // poll skips negative descriptors and reports no events for them, so a finished stream
        // does not wake the loop again.
        fds[0].fd = outOpen ? out[0] : -1;
        fds[1].fd = errOpen ? err[0] : -1;
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        char buffer[8192];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // Zero bytes (end of file) or a read error closes this stream for the loop, which ends
            // once both are closed.
            if (n > 0) (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            else (i == 0 ? outOpen : errOpen) = false;
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], options.standardInput.data() + written, options.standardInput.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing after the last byte tells the child its input is complete; a failed write
            // closes the pipe too.
            if (n <= 0 || written == options.standardInput.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Only one of the two is set: a child killed at the deadline reports signal 9 along with
    // timedOut.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The death signal follows the thread that forks, so it is asked for only
    // from the main thread: a helper thread may end before the test does.
    const bool onMainThread = gettid() == getpid();
    pid_ = spawn(argv, options, devnull, -1, -1, onMainThread);
    if (devnull >= 0) close(devnull);
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

// waitpid returns 0 while the child runs. Once it is reaped, the system may give its pid to
// another process, so reaped_ prevents further calls with it.
bool BackgroundProcess::running() {
    if (reaped_) return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return !reaped_;
}

// Returns the raw wait status, not the exit code: a normal exit with 3 gives 768 on Linux. A child
// that has already ended is not signalled, and its stored status is returned.
int BackgroundProcess::stop(int sig, std::chrono::milliseconds grace) {
    if (!running()) return status_;
    kill(pid_, sig);
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running()) {
        // SIGKILL cannot be caught or ignored, so the wait that follows needs no time limit of its
        // own.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    return status_;
}

BackgroundProcess::~BackgroundProcess() { stop(); }

}  // namespace orvo_test
