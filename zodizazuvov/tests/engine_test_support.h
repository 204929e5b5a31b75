#pragma once
// Helpers of the engine's in-process tests and benchmarks: a relay on a
// thread, waiting on a condition with a deadline, a plain X client of a
// test display, an X server that cannot reach this process's shared
// memory and one whose RandR lists no monitors.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "relay_server.h"

struct xcb_connection_t;
struct xcb_screen_t;

namespace zodizazuvov::testing {

// Polls `condition` every millisecond until it holds or `timeout` passed.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A relay on a free loopback port, served on its own thread until destroyed.
class InProcessRelay {
public:
    InProcessRelay();
    ~InProcessRelay();
    bool ok() const { return listening_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }

private:
    relay::RelayServer server_;
    bool listening_ = false;
    std::thread thread_;
};

// Fills rectangles and reads single pixels on a display (root window unless
// a drawable is named). Not thread-safe.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const;
    // Returns once the server has done the fill.
    void fill(std::uint32_t rgb, int x, int y, int w, int h, std::uint32_t drawable = 0);
    // The pixel's 0xRRGGBB, or 0xdeadbeef when it cannot be read.
    std::uint32_t pixel(int x, int y, std::uint32_t drawable = 0);

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
    std::uint32_t gc_ = 0;
};

// An Xvfb in an IPC namespace of its own (320x240x24): it takes no System
// V segment of this process, so pixels travel in requests and replies.
// Needs root; ok() is false with the reason in error() otherwise.
class XvfbWithoutOurSegments {
public:
    XvfbWithoutOurSegments();
    ~XvfbWithoutOurSegments();
    XvfbWithoutOurSegments(const XvfbWithoutOurSegments&) = delete;
    XvfbWithoutOurSegments& operator=(const XvfbWithoutOurSegments&) = delete;
    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
};

// Stands in front of a test display as a server whose RandR predates
// monitors (older than 1.5): each GetMonitors request reaches the server as
// a RandR request it does not know, so it is answered with an error; all
// else passes unchanged. Listens on 127.0.0.1 under a display number of its
// own, served on a thread until destroyed.
class RandrWithoutMonitors {
public:
    explicit RandrWithoutMonitors(int displayNumber);
    ~RandrWithoutMonitors();
    RandrWithoutMonitors(const RandrWithoutMonitors&) = delete;
    RandrWithoutMonitors& operator=(const RandrWithoutMonitors&) = delete;
    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    std::string name() const { return "127.0.0.1:" + std::to_string(number_); }

private:
    struct Session;
    void run();
    bool passRequests(Session& session);

    std::string serverSocket_;
    std::uint8_t randrOpcode_ = 0;
    int listener_ = -1;
    int number_ = -1;
    int stop_[2] = {-1, -1};
    std::string error_;
    std::thread thread_;
};

}  // namespace zodizazuvov::testing
