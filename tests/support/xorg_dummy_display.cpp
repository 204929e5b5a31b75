#include "tests/support/xorg_dummy_display.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/xvfb_display.h"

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
    number_ = launchXServer({"Xorg", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-config", config, "-logfile",
                             log, "-novtswitch", "-sharevts"},
                            pid_, error_);
}

XorgDummyDisplay::~XorgDummyDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void XorgDummyDisplay::exportDisplay() const { setenv("DISPLAY", name().c_str(), 1); }

}  // namespace orvo_test
