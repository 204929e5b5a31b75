/*
 * Runs Xorg for as long as the object lives: the constructor launches it, the destructor stops it,
 * and a failed start leaves number_ negative with error_ set.
 */
#include "tests/support/xorg_dummy_display.h"

#include <cstdlib>
#include <unistd.h>

#include "tests/support/x_server_process.h"

namespace orvo_test {

XorgDummyDisplay::XorgDummyDisplay() {
    if (geteuid() != 0) {
        error_ = "Xorg with the dummy driver needs root";
        return;
    }
    const std::string config = std::string(ORVO_TEST_SUPPORT_DIR) + "/xorg_dummy.conf";
    const std::string log = (dir_ / "X.log").string();
    number_ = launchXServer({"Xorg", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-config", config, "-logfile",
                             log, "-novtswitch", "-sharevts"},
                            pid_, error_);
}

XorgDummyDisplay::~XorgDummyDisplay() {
    // Also ends a server that was forked but reported no number; without root pid_ is still -1 and
    // nothing happens.
    stopXServer(pid_, number_);
}

void XorgDummyDisplay::exportDisplay() const {
    if (exported_) {
        setenv("DISPLAY", name().c_str(), 1);
    } else {
        exported_.emplace("DISPLAY", name());
    }
}

}  // namespace orvo_test
