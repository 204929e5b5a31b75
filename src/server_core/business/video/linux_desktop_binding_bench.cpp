// The controller's input from JSON to XTest on Xvfb (the desktop binding
// and the X11 desktop access) beside xdotool doing the same moves, clicks
// and typing in one process, in the same run on the same server. Each side
// ends with a round trip, so the server has taken every event. The ratios
// (ours / xdotool's event rate) are printed last.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/video_test_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_display.h"

namespace {

using namespace host::business::video;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 2000;  // one move and one click each

struct Rates {
    double ourPointer = 0, xdotoolPointer = 0, ourTyping = 0, xdotoolTyping = 0;
    ~Rates() {
        if (ourPointer > 0 && xdotoolPointer > 0) {
            std::printf("pointer: ours %.0f/s, xdotool %.0f/s, ratio %.2fx (goal 1.0x)\n", ourPointer, xdotoolPointer,
                        ourPointer / xdotoolPointer);
        }
        if (ourTyping > 0 && xdotoolTyping > 0) {
            std::printf("typing 1 KiB: ours %.0f chars/s, xdotool %.0f chars/s, ratio %.2fx (goal 0.5x)\n", ourTyping,
                        xdotoolTyping, ourTyping / xdotoolTyping);
        }
    }
} rates;

struct Desktop {
    orvo_test::XvfbDisplay xvfb;
    platform::testing::TestMainRunner main;
    testing::FakeConnection connection;
    testing::FakeStreamingServices streaming;
    std::unique_ptr<LinuxDesktopBinding> binding;

    Desktop() {
        xvfb.exportDisplay();
        setenv("XDG_SESSION_TYPE", "x11", 1);
        unsetenv("XAUTHORITY");
        binding = std::make_unique<LinuxDesktopBinding>(
            connection, streaming, main,
            platform::createLinuxDesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main));
        binding->start();
        connection.connect(1);
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.identity.name = L"screen";
        screen.current = {0, 0, 1920, 1080, 1920, 1080};
        int sourceId = -1;
        binding->prepareCapture({screen}, 1, sourceId);
    }
    void send(const std::string& json) {
        binding->onRawControlMessage({1, json.size(), reinterpret_cast<const std::uint8_t*>(json.data())});
        main.runAll();
    }
    // Releasing everything ends with XSync: the server has read every event.
    void roundTrip() { send(R"({"action":"reset"})"); }
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

std::string asciiText() {
    std::string text;
    const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
    while (text.size() < 1024) text += words;
    text.resize(1024);
    return text;
}

void BM_ControlInputMovesAndClicks(benchmark::State& state) {
    Desktop& d = desktop();
    d.roundTrip();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kPairs; ++i) {
            d.send(R"({"action":"mouse_move_absolute","abs_x":)" + std::to_string((i % 100) / 100.0) +
                   R"(,"abs_y":0.5})");
            d.send(R"({"action":"mouse_click","button":1})");
        }
        d.roundTrip();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    rates.ourPointer = 3.0 * kPairs * state.iterations() / seconds;
    state.SetItemsProcessed(state.iterations() * 3 * kPairs);
}

void BM_XdotoolMovesAndClicks(benchmark::State& state) {
    Desktop& d = desktop();
    std::vector<std::string> argv{"xdotool"};
    for (int i = 0; i < kPairs; ++i) {
        argv.insert(argv.end(), {"mousemove", std::to_string((i % 100) * 19), "540", "click", "--delay", "0", "1"});
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        orvo_test::runProcess(argv);
        d.roundTrip();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    rates.xdotoolPointer = 3.0 * kPairs * state.iterations() / seconds;
    state.SetItemsProcessed(state.iterations() * 3 * kPairs);
}

void BM_ControlInputTyping(benchmark::State& state) {
    Desktop& d = desktop();
    const std::string json = R"({"action":"text_input","content":")" + asciiText() + R"("})";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        d.send(json);
        d.roundTrip();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    rates.ourTyping = 1024.0 * state.iterations() / seconds;
    state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_XdotoolTyping(benchmark::State& state) {
    Desktop& d = desktop();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        orvo_test::runProcess({"xdotool", "type", "--delay", "0", asciiText()});
        d.roundTrip();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    rates.xdotoolTyping = 1024.0 * state.iterations() / seconds;
    state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(BM_ControlInputMovesAndClicks)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XdotoolMovesAndClicks)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlInputTyping)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XdotoolTyping)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
