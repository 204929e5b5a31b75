// One key stroke on the desktop until it reaches a key handler: through the
// client's global key hook (its own X connection, drained from the Qt event
// loop, translated to a virtual key and dispatched by the keyboard manager),
// beside a bare Xlib client that selects the same X Input raw key events
// and blocks on its connection. Both on one Xvfb; strokes made with XTEST.
#include "client_ui/shell/features/keyboard/linux_global_key_hook.h"

#include <QApplication>

#include "client_ui/shell/features/keyboard/key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_display.h"

// X11 last: its None and Bool macros break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace client_ui::keyboard;

QApplication* g_app = nullptr;

// Strokes of the A key through XTEST on a connection of the benchmark's.
class Typist {
public:
    Typist() : display_(XOpenDisplay(nullptr)), keycode_(XKeysymToKeycode(display_, XK_a)) {}
    ~Typist() { XCloseDisplay(display_); }
    void stroke() {
        XTestFakeKeyEvent(display_, keycode_, True, CurrentTime);
        XTestFakeKeyEvent(display_, keycode_, False, CurrentTime);
        XFlush(display_);
    }
    unsigned keycode() const { return keycode_; }

private:
    Display* display_;
    unsigned keycode_;
};

class ReleaseCounter : public BaseKeyEventHandler {
public:
    bool handleKeyEvent(bool pressed, int virtualKey, bool) override {
        if (!pressed && virtualKey == 'A') ++releases;
        return false;
    }
    int releases = 0;
};

void BM_HookKeyStroke(benchmark::State& state) {
    auto* runtime = new KeyboardShortcutRuntimeManager([] { return std::nullopt; }, nullptr);
    KeyboardManager manager(runtime, nullptr);
    ReleaseCounter counter;
    manager.registerHandler(&counter);
    LinuxGlobalKeyHook hook(&manager, nullptr);
    if (!hook.isAvailable()) {
        state.SkipWithError("no X Input 2.1");
        return;
    }
    Typist typist;
    for (auto _ : state) {
        const int before = counter.releases;
        typist.stroke();
        while (counter.releases == before) g_app->processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_RawXlibKeyStroke(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    int opcode = 0;
    int event = 0;
    int error = 0;
    XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    unsigned char bits[3] = {0, 0, 0};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    Typist typist;
    for (auto _ : state) {
        typist.stroke();
        for (bool released = false; !released;) {
            XEvent xevent{};
            XNextEvent(display, &xevent);
            XGenericEventCookie* cookie = &xevent.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
                continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            released = cookie->evtype == XI_RawKeyRelease && static_cast<unsigned>(raw->detail) == typist.keycode();
            XFreeEventData(display, cookie);
        }
    }
    XCloseDisplay(display);
}

BENCHMARK(BM_HookKeyStroke)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(3);
BENCHMARK(BM_RawXlibKeyStroke)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay xvfb;
    if (!xvfb.ok()) {
        std::fprintf(stderr, "no Xvfb: %s\n", xvfb.error().c_str());
        return 1;
    }
    xvfb.exportDisplay();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    g_app = &app;
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv, {{"BM_HookKeyStroke", "BM_RawXlibKeyStroke", "bare Xlib client on XI 2.1 raw key events"}});
}
