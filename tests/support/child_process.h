#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace orvo_test {

struct ProcessResult {
    int exitCode = -1;       // -1 when killed by a signal or not started
    int signal = 0;          // the terminating signal, 0 for a normal exit
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables to set (or, with an empty optional, unset) on top of the
    // parent's environment; `clearEnvironment` starts from nothing instead.
    std::map<std::string, std::optional<std::string>> environment;
    bool clearEnvironment = false;
    std::string workingDirectory;
    std::string standardInput;
    std::chrono::milliseconds timeout{30000};
    // A descriptor of the parent that the child gets as descriptor 3
    // (inheritable there); -1 for none.
    int descriptor3 = -1;
};

// Runs argv[0] (looked up on PATH) to completion, collecting its output.
// Kills the child with SIGKILL after the time-out.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A child that keeps running while the test talks to it; killed (SIGTERM,
// then SIGKILL) when the object goes away. Output goes to the test's stderr.
// Made on the main thread, it also gets SIGTERM when the test program dies
// without its destructor (a crash, an abort), so it neither lingers nor
// holds the test's output open for ctest.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends `sig` and waits for the exit; returns the exit status as waitpid gives it.
    int stop(int sig = 15, std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace orvo_test
