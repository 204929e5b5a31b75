/*
 * Launches a private Xvfb and, on request, openbox on it, both ended by the destructor. The
 * constructor settles number_, from which name() builds the DISPLAY value that exportDisplay()
 * gives this process and startWindowManager() hands to its children alone.
 */
#include "tests/support/xvfb_display.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace orvo_test {

XvfbDisplay::XvfbDisplay(const std::string& screen) : XvfbDisplay(screen, {}) {}

XvfbDisplay::XvfbDisplay(const std::string& screen, const std::vector<std::string>& extraArguments) {
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                     "-nolisten", "tcp", "+extension", "RANDR", "-noreset"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    number_ = launchXServer(argv, pid_, error_);
}

XvfbDisplay::~XvfbDisplay() {
    // The window manager goes first, while the server it is connected to still runs.
    windowManager_.reset();
    stopXServer(pid_, number_);
}

void XvfbDisplay::exportDisplay() const {
    if (exported_) {
        // A repeat call sets the variable again but keeps the ScopedEnvironment of the first call.
        setenv("DISPLAY", name().c_str(), 1);
    } else {
        exported_.emplace("DISPLAY", name());
    }
}

bool XvfbDisplay::startWindowManager() {
    ProcessOptions options;
    options.environment["DISPLAY"] = name();
    if (!windowManagerHome_) windowManagerHome_ = std::make_unique<TempDir>("orvo-openbox-home-");
    const std::string home = windowManagerHome_->path().string();
    options.environment["HOME"] = home;
    options.environment["XDG_CONFIG_HOME"] = home + "/config";
    options.environment["XDG_DATA_HOME"] = home + "/data";
    options.environment["XDG_CACHE_HOME"] = home + "/cache";
    options.environment["XDG_STATE_HOME"] = home + "/state";
    windowManager_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The limit is checked only between queries, so a 5 s query begun at 14.9 s can stretch the
    // wait to almost 20 s.
    while (std::chrono::steady_clock::now() < deadline) {
        ProcessOptions query;
        query.environment["DISPLAY"] = name();
        query.timeout = std::chrono::milliseconds(5000);
        ProcessResult result = runProcess({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, query);
        // While the property is missing xprop prints no window id, so the loop asks again.
        if (result.out.find("window id") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace orvo_test
