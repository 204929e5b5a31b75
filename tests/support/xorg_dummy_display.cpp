#include "tests/support/xorg_dummy_display.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvo_test {
namespace {

constexpr const char* kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 2160
  EndSubSection
EndSection
)";

}  // namespace

XorgDummyDisplay::XorgDummyDisplay() {
    if (geteuid() != 0) {
        error_ = "Xorg with the dummy driver needs root";
        return;
    }
    const std::string config = dir_.writeFile("dummy.conf", kConfig).string();
    const std::string log = (dir_ / "X.log").string();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    std::vector<std::string> argv = {"Xorg", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-config", config,
                                     "-logfile", log, "-novtswitch", "-sharevts"};
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(ready[1], 3);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp("Xorg", pointers.data());
        _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        error_ = "fork failed";
        return;
    }
    std::string text;
    pollfd entry{ready[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(ready[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (text.find('\n') == std::string::npos) {
        error_ = "Xorg did not report a display (see its log)";
        return;
    }
    number_ = std::atoi(text.c_str());
}

XorgDummyDisplay::~XorgDummyDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void XorgDummyDisplay::exportDisplay() const { setenv("DISPLAY", name().c_str(), 1); }

}  // namespace orvo_test
