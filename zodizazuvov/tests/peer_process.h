#pragma once
// Drives one zodizazuvov_peer (or zodizazuvov_relay) child over pipes: lines
// written to its stdin, lines read from its stdout by a reader thread.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace zodizazuvov::testing {

using namespace std::chrono_literals;

// Absolute path of a program of the build tree, found when the test runs
// (beside the running test program, or in a "bin" folder above it), so no
// build path is written into a compile line.
std::string buildProgram(const std::string& name);
inline std::string peerProgram() { return buildProgram("zodizazuvov_peer"); }
inline std::string relayProgram() { return buildProgram("zodizazuvov_relay"); }

class ChildLines {
public:
    ChildLines(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    ~ChildLines();
    ChildLines(const ChildLines&) = delete;
    ChildLines& operator=(const ChildLines&) = delete;

    void write(const std::string& line);
    // The next line after the previous match that begins with `prefix`;
    // lines in between stay readable through `lines`.
    std::optional<std::string> expect(const std::string& prefix, std::chrono::milliseconds timeout = 10s);
    // True when no line beginning with `prefix` arrives within `window`
    // (searching from the previous match).
    bool quietFor(const std::string& prefix, std::chrono::milliseconds window);
    // Sends a peer command and returns the number of its "result" line.
    long request(const std::string& command, std::chrono::milliseconds timeout = 10s);
    std::vector<std::string> lines();
    // Ends the child (SIGTERM, then SIGKILL) and waits for it.
    void terminate();
    pid_t pid() const { return pid_; }

private:
    void readLoop(int fd);

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    std::size_t cursor_ = 0;
    std::size_t resultCursor_ = 0;
    bool closed_ = false;
};

// A relay child on a free loopback port (or the given one).
class RelayChild {
public:
    explicit RelayChild(std::uint16_t port = 0);
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    void stop() { child_.terminate(); }
    pid_t pid() const { return child_.pid(); }

private:
    ChildLines child_;
    std::uint16_t port_ = 0;
};

}  // namespace zodizazuvov::testing
