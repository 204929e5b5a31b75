// The render surface functions and the test command entry.
#include <cstdio>
#include <string>

#include "media/render_windows.h"

#include "test_hook.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

std::optional<int> hook(std::string_view op) {
    auto& h = zodizazuvov::TestHook::instance();
    h.delay(zodizazuvov::Side::kController, op);
    return h.failure(zodizazuvov::Side::kController, op);
}

}  // namespace

extern "C" int LinuxWindowInit(LinuxWindow* window) {
    if (auto code = hook("LinuxWindowInit")) return *code;
    return zodizazuvov::media::RenderWindows::instance().init(window);
}

extern "C" int LinuxWindowSetState(LinuxWindow* window, const LinuxWindowSize* size,
                                   const LinuxWindowTransform* transform) {
    if (auto code = hook("LinuxWindowSetState")) return *code;
    return zodizazuvov::media::RenderWindows::instance().setState(window, size, transform);
}

// Returns once no paint into the window runs; none starts afterwards.
extern "C" int LinuxWindowDeinit(LinuxWindow* window) {
    if (auto code = hook("LinuxWindowDeinit")) return *code;
    return zodizazuvov::media::RenderWindows::instance().deinit(window);
}

extern "C" int ZodizazuvovTestCommand(const char* line) {
    if (!line) return kZodErrorInvalidArgument;
    std::string error;
    if (zodizazuvov::TestHook::instance().apply(line, &error)) return kZodOk;
    std::fprintf(stderr, "zodizazuvov test_command result=rejected reason=%s\n", error.c_str());
    return kZodErrorInvalidArgument;
}
