#pragma once

// A stand-in for the system service's control socket in tests: a root-owned
// socket in a private folder that answers one request line per connection
// through a replaceable handler (no value: close without an answer).
// Runs its own thread; the handler runs on it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace orvo_test {

class ControlServiceStub {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& request)>;

    ControlServiceStub();
    ~ControlServiceStub();

    const std::filesystem::path& socketPath() const { return socketPath_; }
    const std::filesystem::path& directory() const { return dir_.path(); }
    // Waits for a call of the previous handler in flight.
    void setHandler(Handler handler);
    int requestCount() const { return requests_; }

    // A handler answering "SERVER_IPC\n" with a target and vouching for
    // `serverPid` (0: for nobody) on "SERVER_IPC_PEER".
    static Handler targetHandler(const std::string& endpointPath, unsigned desktopUid, unsigned serverUid,
                                 unsigned serverPid = 0);

private:
    void run();

    TempDir dir_;
    std::filesystem::path socketPath_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::mutex mutex_;
    Handler handler_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace orvo_test
