#include "tests/support/xvfb_display.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvo_test {

XvfbDisplay::XvfbDisplay(const std::string& screen) : XvfbDisplay(screen, {}) {}

int launchXServer(const std::vector<std::string>& arguments, pid_t& pid, std::string& error) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return -1;
    }
    std::vector<std::string> argv = arguments;
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A test that crashes takes its server with it instead of leaving it
        // holding the test's output pipes open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(ready[1], 3);  // dup2 clears close-on-exec on the copy
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        error = "fork failed";
        return -1;
    }
    // The server writes the number once it accepts connections.
    std::string text;
    pollfd entry{ready[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t n = read(ready[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (text.find('\n') == std::string::npos) {
        error = argv[0] + " did not report a display";
        return -1;
    }
    return std::atoi(text.c_str());
}

XvfbDisplay::XvfbDisplay(const std::string& screen, const std::vector<std::string>& extraArguments) {
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                     "-nolisten", "tcp", "+extension", "RANDR", "-noreset"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    number_ = launchXServer(argv, pid_, error_);
}

XvfbDisplay::~XvfbDisplay() {
    windowManager_.reset();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void XvfbDisplay::exportDisplay() const { setenv("DISPLAY", name().c_str(), 1); }

bool XvfbDisplay::startWindowManager() {
    ProcessOptions options;
    options.environment["DISPLAY"] = name();
    windowManager_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        ProcessOptions query;
        query.environment["DISPLAY"] = name();
        query.timeout = std::chrono::milliseconds(5000);
        ProcessResult result = runProcess({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, query);
        if (result.out.find("window id") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace orvo_test
