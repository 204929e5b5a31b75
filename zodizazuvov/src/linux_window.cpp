// The render surface functions. Frames are not carried yet, so the engine
// only checks and remembers the windows it is given; the widget code's init,
// state and deinit order can still be exercised against it.
#include <cmath>
#include <map>
#include <mutex>

#include "test_hook.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

struct WindowState {
    LinuxWindowSize size{};
    LinuxWindowTransform transform{};
};

std::mutex g_mutex;
std::map<const LinuxWindow*, WindowState> g_windows;

std::optional<int> hook(std::string_view op) {
    auto& h = zodizazuvov::TestHook::instance();
    h.delay(zodizazuvov::Side::kController, op);
    return h.failure(zodizazuvov::Side::kController, op);
}

}  // namespace

extern "C" int LinuxWindowInit(LinuxWindow* window) {
    if (auto code = hook("LinuxWindowInit")) return *code;
    if (!window || window->kind != 1 || !window->display || window->windowId == 0 || window->width < 0 ||
        window->height < 0) {
        return kZodErrorInvalidArgument;
    }
    std::lock_guard lock(g_mutex);
    WindowState state;
    state.size = {window->width, window->height};
    state.transform.xScale = state.transform.yScale = 1.f;
    g_windows[window] = state;
    return kZodOk;
}

extern "C" int LinuxWindowSetState(LinuxWindow* window, const LinuxWindowSize* size,
                                   const LinuxWindowTransform* transform) {
    if (auto code = hook("LinuxWindowSetState")) return *code;
    if (size && (size->width < 0 || size->height < 0)) return kZodErrorInvalidArgument;
    if (transform && (!std::isfinite(transform->xScale) || !std::isfinite(transform->yScale) ||
                      !std::isfinite(transform->transX) || !std::isfinite(transform->transY) ||
                      transform->xScale <= 0.f || transform->yScale <= 0.f)) {
        return kZodErrorInvalidArgument;
    }
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end()) return kZodErrorInvalidHandle;
    if (size) it->second.size = *size;
    if (transform) it->second.transform = *transform;
    return kZodOk;
}

extern "C" int LinuxWindowDeinit(LinuxWindow* window) {
    if (auto code = hook("LinuxWindowDeinit")) return *code;
    std::lock_guard lock(g_mutex);
    return g_windows.erase(window) ? kZodOk : kZodErrorInvalidHandle;
}

extern "C" int ZodizazuvovTestCommand(const char* line) {
    if (!line) return kZodErrorInvalidArgument;
    std::string error;
    if (zodizazuvov::TestHook::instance().apply(line, &error)) return kZodOk;
    std::fprintf(stderr, "zodizazuvov test_command result=rejected reason=%s\n", error.c_str());
    return kZodErrorInvalidArgument;
}
