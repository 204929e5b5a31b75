#pragma once

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server_process.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace orvo_test {

// An Xvfb server on a display number it picks itself (-displayfd), so
// parallel tests never collide; RANDR on, TCP off. Waits until the server
// accepts connections; killed (with the window manager) when the object goes
// away. Not thread-safe.
//
//   XvfbDisplay x;
//   if (!x.ok()) GTEST_SKIP() << x.error();
//   x.exportDisplay();                 // DISPLAY for this process, until x goes away
//   ASSERT_TRUE(x.startWindowManager());  // openbox, for EWMH
class XvfbDisplay {
public:
    explicit XvfbDisplay(const std::string& screen = "1920x1080x24");
    // With further server arguments, e.g. {"-auth", "/path/to/Xauthority"}.
    XvfbDisplay(const std::string& screen, const std::vector<std::string>& extraArguments);
    // The server's process id (for /proc checks).
    pid_t pid() const { return pid_; }
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }
    // DISPLAY for this process; put back as it was when the object goes away.
    void exportDisplay() const;

    // Starts openbox and waits until it has claimed the screen (the root
    // window carries _NET_SUPPORTING_WM_CHECK). Its home and XDG folders are
    // a folder of its own, so its log stays out of the user's cache.
    bool startWindowManager();

private:
    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
    std::unique_ptr<TempDir> windowManagerHome_;
    std::unique_ptr<BackgroundProcess> windowManager_;
    mutable std::optional<ScopedEnvironment> exported_;
};

}  // namespace orvo_test
