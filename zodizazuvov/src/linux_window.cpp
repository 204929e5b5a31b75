// The render surface functions and the test command entry.
#include <cstdio>
#include <string>

#include "engine_log.h"
#include "media/render_windows.h"

#include "test_hook.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

// Serves any delay set for `op` first, then returns the code to fail with; an empty result lets
// the real call run.
std::optional<int> hook(std::string_view op) {
    auto& h = zodizazuvov::TestHook::instance();
    h.delay(zodizazuvov::Side::kController, op);
    return h.failure(zodizazuvov::Side::kController, op);
}

// A null window is logged as 0x0, so failed calls can be recorded too.
unsigned long long windowIdOf(const LinuxWindow* window) { return window ? window->windowId : 0; }

}  // namespace

// Each call is recorded in the controller's log (when its engine runs), so
// tests can tell what the render surface asked for and in which order.
extern "C" int LinuxWindowInit(LinuxWindow* window) {
    int code = 0;
    // A set failure replaces the call: RenderWindows is not reached and keeps its state, yet the
    // code is logged and returned like a real one.
    if (auto failure = hook("LinuxWindowInit")) {
        code = *failure;
    } else {
        code = zodizazuvov::media::RenderWindows::instance().init(window);
    }
    if (auto* log = zodizazuvov::renderLog()) {
        log->write("linux_window_init code=%d window=0x%llx width=%d height=%d", code, windowIdOf(window),
                   window ? window->width : 0, window ? window->height : 0);
    }
    return code;
}

extern "C" int LinuxWindowSetState(LinuxWindow* window, const LinuxWindowSize* size,
                                   const LinuxWindowTransform* transform) {
    int code = 0;
    if (auto failure = hook("LinuxWindowSetState")) {
        code = *failure;
    } else {
        code = zodizazuvov::media::RenderWindows::instance().setState(window, size, transform);
    }
    if (auto* log = zodizazuvov::renderLog()) {
        // "none" stands for a null transform. Four %g values take at most 13 characters each, so
        // with three commas and the terminator 56 bytes are enough.
        char change[96] = "none";
        if (transform) {
            std::snprintf(change, sizeof change, "%g,%g,%g,%g", transform->xScale, transform->yScale, transform->transX,
                          transform->transY);
        }
        // A null size is logged as -1x-1, which keeps it apart from a real 0x0; a size of 1280x720
        // alone gives "size=1280x720 transform=none".
        log->write("linux_window_set_state code=%d window=0x%llx size=%dx%d transform=%s", code, windowIdOf(window),
                   size ? size->width : -1, size ? size->height : -1, change);
    }
    return code;
}

// Returns once no paint into the window runs; none starts afterwards.
extern "C" int LinuxWindowDeinit(LinuxWindow* window) {
    int code = 0;
    // With a set failure no deinit takes place, so the wait for running paints is skipped as well.
    if (auto failure = hook("LinuxWindowDeinit")) {
        code = *failure;
    } else {
        code = zodizazuvov::media::RenderWindows::instance().deinit(window);
    }
    if (auto* log = zodizazuvov::renderLog()) {
        // The window is read again here, after deinit, so the caller must keep the struct alive
        // until this function returns.
        log->write("linux_window_deinit code=%d window=0x%llx", code, windowIdOf(window));
    }
    return code;
}

extern "C" int ZodizazuvovTestCommand(const char* line) {
    if (!line) return kZodErrorInvalidArgument;
    std::string error;
    if (zodizazuvov::TestHook::instance().apply(line, &error)) return kZodOk;
    // The reason goes to stderr because the log is there only while an engine runs, and commands
    // may come before that.
    std::fprintf(stderr, "zodizazuvov test_command result=rejected reason=%s\n", error.c_str());
    return kZodErrorInvalidArgument;
}
