#include "platform/xrandr_monitors.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/xorg_dummy_display.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Success as macros.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// A display in front of an Xvfb that claims RANDR 1.4: the RRQueryVersion
// requests of its clients are passed on as asking for 1.4, and the server
// answers with the lower of the two versions. Everything else passes
// unchanged. Serves its clients on one thread until it goes away.
class Randr14Display {
public:
    Randr14Display(int serverNumber, int randrOpcode) : server_(serverNumber), opcode_(randrOpcode) {
        if (::pipe(stop_) != 0) return;
        for (int n = 6000; n < 7000 && listener_ < 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0) continue;
            ::close(fd);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = socketAddress(n);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener, 8) == 0) {
                listener_ = listener;
                number_ = n;
            } else {
                ::close(listener);
                ::unlink(lock.c_str());
            }
        }
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~Randr14Display() {
        if (thread_.joinable()) {
            [[maybe_unused]] const ssize_t written = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        if (listener_ >= 0) {
            ::close(listener_);
            ::unlink(socketAddress(number_).sun_path);
            ::unlink(("/tmp/.X" + std::to_string(number_) + "-lock").c_str());
        }
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return listener_ >= 0; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    struct Link {
        int client = -1, server = -1;
        std::vector<std::uint8_t> pending;  // client bytes not yet passed on
        bool setupDone = false;
        bool bigEndian = false;
    };

    static sockaddr_un socketAddress(int number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
        return address;
    }

    std::uint32_t word(const Link& link, size_t at, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint32_t byte = link.pending[at + (link.bigEndian ? i : size - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    }

    // Passes on every whole unit of `pending` (the setup, then requests),
    // rewriting the minor version a RRQueryVersion asks for.
    void forwardRequests(Link& link) {
        size_t at = 0;
        for (;;) {
            const size_t left = link.pending.size() - at;
            size_t unit = 0;
            if (!link.setupDone) {
                if (left < 12) break;
                link.bigEndian = link.pending[at] == 'B';
                unit = 12 + (word(link, at + 6, 2) + 3) / 4 * 4 + (word(link, at + 8, 2) + 3) / 4 * 4;
            } else {
                if (left < 4) break;
                unit = word(link, at + 2, 2) * 4u;
                if (unit == 0) {
                    if (left < 8) break;
                    unit = word(link, at + 4, 4) * 4u;
                }
            }
            if (left < unit) break;
            if (link.setupDone && unit == 12 && link.pending[at] == opcode_ && link.pending[at + 1] == 0) {
                std::uint8_t* minor = &link.pending[at + 8];
                std::memset(minor, 0, 4);
                minor[link.bigEndian ? 3 : 0] = 4;
            }
            link.setupDone = true;
            at += unit;
        }
        if (at > 0 && ::send(link.server, link.pending.data(), at, MSG_NOSIGNAL) != static_cast<ssize_t>(at)) at = 0;
        link.pending.erase(link.pending.begin(), link.pending.begin() + static_cast<long>(at));
    }

    void serve() {
        std::vector<Link> links;
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Link& link : links) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0) break;
            if (fds[1].revents & POLLIN) {
                Link link;
                link.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                link.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_un address = socketAddress(server_);
                if (::connect(link.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    links.push_back(std::move(link));
                } else {
                    ::close(link.client);
                    ::close(link.server);
                }
            }
            std::vector<Link> open;
            for (size_t i = 0; i < links.size(); ++i) {
                Link& link = links[i];
                bool closed = false;
                std::uint8_t chunk[65536];
                if (fds[2 + 2 * i].revents != 0) {
                    const ssize_t got = ::recv(link.client, chunk, sizeof chunk, 0);
                    closed = got <= 0;
                    if (!closed) link.pending.insert(link.pending.end(), chunk, chunk + got);
                    if (!closed) forwardRequests(link);
                }
                if (!closed && fds[3 + 2 * i].revents != 0) {
                    const ssize_t got = ::recv(link.server, chunk, sizeof chunk, 0);
                    closed = got <= 0 || ::send(link.client, chunk, static_cast<size_t>(got), MSG_NOSIGNAL) != got;
                }
                if (closed) {
                    ::close(link.client);
                    ::close(link.server);
                } else {
                    open.push_back(std::move(link));
                }
            }
            links = std::move(open);
        }
        for (const Link& link : links) {
            ::close(link.client);
            ::close(link.server);
        }
    }

    int server_;
    int opcode_;
    int stop_[2] = {-1, -1};
    int listener_ = -1;
    int number_ = -1;
    std::thread thread_;
};

TEST(RefreshRate, ModeArithmetic) {
    struct Case {
        std::uint64_t clock;
        std::uint32_t hTotal, vTotal, flags;
        std::int32_t expected;
    } cases[] = {
        {148500000, 2200, 1125, 0, 60},
        {148351648, 2200, 1125, 0, 60},                // 59.94 Hz
        {74250000, 2200, 1125, kModeInterlaced, 60},   // 30 doubled
        {148500000, 2200, 1125, kModeDoubleScan, 30},
        {346500000, 2080, 1157, 0, 144},
        {0, 2200, 1125, 0, 0},
        {148500000, 0, 1125, 0, 0},
        {148500000, 2200, 0, 0, 0},
        {~0ull, 1, 1, 0, 0},                           // beyond a 32-bit rate
        {148500000, 2200, 1125, kModeInterlaced | kModeDoubleScan, 60},
        {2147483647, 1, 1, 0, 2147483647},              // the largest rate kept
        {2147483648ull, 1, 1, 0, 0},                   // one past it
        {119, 1, 2, 0, 60},                            // 59.5 rounds up
        {117, 1, 2, 0, 59},                            // 58.5 rounds away from zero too
    };
    for (const Case& c : cases)
        EXPECT_EQ(modeRefreshRate(c.clock, c.hTotal, c.vTotal, c.flags), c.expected) << c.clock;
}

TEST(WindowMonitor, ChoiceByOverlapThenDistance) {
    const std::vector<MonitorRect> sideBySide = {{0, 0, 1920, 1080, 1}, {1920, 0, 1920, 1080, 1}};
    const std::vector<MonitorRect> stacked = {{0, 0, 1920, 1080, 1}, {0, 1080, 1920, 1080, 1}};
    const std::vector<MonitorRect> apart = {{0, 0, 100, 100, 1}, {300, 0, 100, 100, 1}};
    struct Case {
        const char* what;
        std::vector<MonitorRect> monitors;
        MonitorRect window;
        int expected;
    } cases[] = {
        {"mostly on the right", sideBySide, {1800, 100, 400, 300, 1}, 1},
        {"mostly on the left", sideBySide, {1700, 100, 400, 300, 1}, 0},
        {"equal overlap, first wins", sideBySide, {1720, 100, 400, 300, 1}, 0},
        {"off every monitor, nearest", sideBySide, {4000, 0, 100, 100, 1}, 1},
        {"monitor without outputs skipped", {{0, 0, 1920, 1080, 0}, {1920, 0, 1920, 1080, 1}}, {10, 10, 50, 50, 1}, 1},
        {"empty monitor skipped", {{0, 0, 0, 1080, 1}}, {10, 10, 50, 50, 1}, -1},
        {"no monitors", {}, {0, 0, 10, 10, 1}, -1},
        {"below two stacked, the lower", stacked, {100, 3000, 100, 100, 1}, 1},
        {"above two stacked, the upper", stacked, {100, -500, 100, 100, 1}, 0},
        {"left of both, the left one", sideBySide, {-500, 0, 100, 100, 1}, 0},
        {"left of both, the left one listed last", {sideBySide[1], sideBySide[0]}, {-500, 0, 100, 100, 1}, 1},
        {"touching a right edge", apart, {100, 0, 100, 100, 1}, 0},
        {"touching a left edge", apart, {200, 0, 100, 100, 1}, 1},
        {"monitor of no height skipped", {{0, 0, 1920, 0, 1}, {1920, 0, 1920, 1080, 1}}, {10, 10, 50, 50, 1}, 1},
        // Distance is straight: 3 to the side is nearer than 4 below, and 3 below nearer than 4 to the side.
        {"3 to the side before 4 below", {{0, 104, 100, 100, 1}, {103, 0, 100, 100, 1}}, {0, 0, 100, 100, 1}, 1},
        {"3 below before 4 to the side", {{104, 0, 100, 100, 1}, {0, 103, 100, 100, 1}}, {0, 0, 100, 100, 1}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseMonitorForWindow(c.monitors, c.window), c.expected) << c.what;
}

TEST(XrandrQueries, NoDisplayGivesDefaults) {
    const orvo_test::ScopedEnvironment noDisplay("DISPLAY", std::string(":65000"));
    EXPECT_EQ(getMaxDisplayRefreshRate(), 30);
    std::int32_t width = -1, height = -1;
    EXPECT_FALSE(getOutputModeSize("screen", width, height));
    getWindowMonitorModeSize(1, width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

TEST(XrandrQueries, AgainstXvfb) {
    orvo_test::XvfbDisplay x("1600x900x24");
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();

    // Xvfb's only mode has no dot clock, so the floor of 30 Hz holds.
    EXPECT_EQ(getMaxDisplayRefreshRate(), 30);
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(getOutputModeSize("screen", width, height));
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);
    EXPECT_FALSE(getOutputModeSize("Screen", width, height));
    EXPECT_FALSE(getOutputModeSize("", width, height));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 50, 300, 200, 0, 0, 0);
    XSync(display, False);
    WindowMonitorGeometry geometry;
    ASSERT_TRUE(findWindowMonitor(window, geometry));
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.width, 1600);
    EXPECT_EQ(geometry.height, 900);
    EXPECT_EQ(geometry.modeWidth, 1600);
    EXPECT_EQ(geometry.modeHeight, 900);
    width = height = 0;
    getWindowMonitorModeSize(window, width, height);
    EXPECT_EQ(width, 1600);
    XDestroyWindow(display, window);
    XSync(display, False);

    // A window that is gone by the time of the query is a failure, not the
    // end of the program.
    geometry = WindowMonitorGeometry{};
    geometry.x = -7;
    EXPECT_FALSE(findWindowMonitor(window, geometry));
    EXPECT_EQ(geometry.x, -7) << "left untouched";
    width = height = -1;
    getWindowMonitorModeSize(window, width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    XCloseDisplay(display);
}

// The highest rate among the outputs' current modes, in either order of the
// outputs, and never below 30 Hz.
TEST(XrandrQueries, TheFastestOutputGivesTheRefreshRate) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    xorg.exportDisplay();
    const auto xrandr = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xrandr");
        return orvo_test::runProcess(args).exitCode;
    };
    // 800x600 modes with totals of 1000x1000: the dot clock in MHz is the rate.
    for (const char* rate : {"20", "25", "40", "120"}) {
        ASSERT_EQ(xrandr({"--newmode", std::string("orvo-") + rate, rate, "800", "808", "816", "1000", "600", "601",
                          "602", "1000"}),
                  0);
        for (const char* output : {"DUMMY0", "DUMMY1"}) {
            ASSERT_EQ(xrandr({"--addmode", output, std::string("orvo-") + rate}), 0);
        }
    }
    struct Case {
        const char* first;
        const char* second;
        std::int32_t rate;
    };
    const Case cases[] = {{"orvo-20", "orvo-120", 120}, {"orvo-120", "orvo-40", 120}, {"orvo-40", "orvo-20", 40},
                          {"orvo-20", "orvo-25", 30}};
    for (const Case& c : cases) {
        ASSERT_EQ(xrandr({"--output", "DUMMY0", "--mode", c.first, "--output", "DUMMY1", "--mode", c.second,
                          "--right-of", "DUMMY0"}),
                  0);
        xrandr({});  // the dummy driver reports an output connected from the next probe on
        EXPECT_EQ(getMaxDisplayRefreshRate(), c.rate) << c.first << " " << c.second;
    }
}

// Monitors are a RANDR 1.5 request: a server of 1.4 has none to find a
// window's monitor from, while its mode sizes are still read.
TEST(XrandrQueries, AServerOfRandr14FindsNoMonitorForAWindow) {
    orvo_test::XvfbDisplay x("1600x900x24");
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int opcode = 0, eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XQueryExtension(display, "RANDR", &opcode, &eventBase, &errorBase));
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 50, 300, 200, 0, 0, 0);
    XSync(display, False);
    WindowMonitorGeometry geometry;
    ASSERT_TRUE(findWindowMonitor(window, geometry)) << "the server itself speaks 1.5";

    Randr14Display older(x.number(), opcode);
    ASSERT_TRUE(older.ok());
    const orvo_test::ScopedEnvironment olderDisplay("DISPLAY", older.name());
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(getOutputModeSize("screen", width, height));
    EXPECT_EQ(width, 1600);
    geometry = WindowMonitorGeometry{};
    geometry.x = -7;
    EXPECT_FALSE(findWindowMonitor(window, geometry));
    EXPECT_EQ(geometry.x, -7) << "left untouched";
    x.exportDisplay();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

}  // namespace
