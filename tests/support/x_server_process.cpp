#include "tests/support/x_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace orvo_test {

namespace {

using Clock = std::chrono::steady_clock;

std::string socketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
std::string lockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

pid_t forkServer(std::vector<std::string> argv, int readyWriteEnd) {
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // A test that crashes takes its server with it instead of leaving it
    // holding the test's output pipes open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    // The server must be able to receive the SIGTERM that stops it, whatever
    // the test's own threads had blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(readyWriteEnd, 3);  // dup2 clears close-on-exec on the copy
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    execvp(pointers[0], pointers.data());
    _exit(127);
}

// The number the server writes once it listens, or -1 by the deadline.
int readReportedNumber(int readyReadEnd, Clock::time_point deadline) {
    std::string text;
    pollfd entry{readyReadEnd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t n = read(readyReadEnd, buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.find('\n') == std::string::npos) return -1;
    return std::atoi(text.c_str());
}

// Sends an X connection setup without credentials and waits for the first
// byte of the server's answer (success, failure or "authenticate" all
// show a server that serves clients).
bool answersConnectionSetup(int number, Clock::time_point deadline) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath(number).c_str());
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        // Byte order, unused, protocol 11.0, no authorization name or data.
        const std::uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (write(fd, setup, sizeof(setup)) == static_cast<ssize_t>(sizeof(setup))) {
            pollfd entry{fd, POLLIN, 0};
            while (!answered && Clock::now() < deadline) {
                if (poll(&entry, 1, 100) <= 0) continue;
                std::uint8_t status = 0;
                answered = read(fd, &status, 1) == 1;
                if (!answered) break;
            }
        }
    }
    close(fd);
    return answered;
}

bool lockNames(int number, pid_t pid) {
    std::ifstream lock(lockPath(number));
    long owner = 0;
    return static_cast<bool>(lock >> owner) && owner == pid;
}

}  // namespace

int launchXServer(const std::vector<std::string>& arguments, pid_t& pid, std::string& error,
                  const XServerWaits& waits) {
    pid = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return -1;
        }
        pid = forkServer(arguments, ready[1]);
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            error = "fork failed";
            return -1;
        }
        const int number = readReportedNumber(ready[0], Clock::now() + waits.report);
        close(ready[0]);
        if (number < 0) {
            error = arguments[0] + " did not report a display";
            return -1;
        }
        if (answersConnectionSetup(number, Clock::now() + waits.answer)) return number;
        error = arguments[0] + " :" + std::to_string(number) + " did not answer a connection in " +
                std::to_string(waits.answer.count()) + " ms";
        stopXServer(pid, number, waits.stop);
    }
    return -1;
}

void stopXServer(pid_t& pid, int number, std::chrono::milliseconds stop) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + stop;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (number >= 0 && lockNames(number, pid)) {
            unlink(socketPath(number).c_str());
            unlink(lockPath(number).c_str());
        }
    }
    pid = -1;
}

}  // namespace orvo_test
