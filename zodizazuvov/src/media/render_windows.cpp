#include "render_windows.h"

#include <cmath>
#include <X11/Xlib.h>

namespace zodizazuvov::media {

RenderWindows& RenderWindows::instance() {
    static RenderWindows registry;
    return registry;
}

int RenderWindows::init(LinuxWindow* window) {
    if (!window || window->kind != 1 || !window->display || window->windowId == 0 || window->width < 0 ||
        window->height < 0) {
        return kZodErrorInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    RenderWindowState state;
    state.windowId = window->windowId;
    state.size = {window->width, window->height};
    state.transform.xScale = state.transform.yScale = 1.f;
    state.generation = ++generation_;
    windows_[window] = state;
    return kZodOk;
}

int RenderWindows::setState(LinuxWindow* window, const LinuxWindowSize* size, const LinuxWindowTransform* transform) {
    if (size && (size->width < 0 || size->height < 0)) return kZodErrorInvalidArgument;
    if (transform && (!std::isfinite(transform->xScale) || !std::isfinite(transform->yScale) ||
                      !std::isfinite(transform->transX) || !std::isfinite(transform->transY) ||
                      transform->xScale <= 0.f || transform->yScale <= 0.f)) {
        return kZodErrorInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return kZodErrorInvalidHandle;
    if (size) it->second.size = *size;
    if (transform) it->second.transform = *transform;
    it->second.generation = ++generation_;
    return kZodOk;
}

int RenderWindows::deinit(LinuxWindow* window) {
    std::lock_guard lock(mutex_);
    return windows_.erase(window) ? kZodOk : kZodErrorInvalidHandle;
}

bool RenderWindows::known(const LinuxWindow* window) {
    std::lock_guard lock(mutex_);
    return windows_.count(window) != 0;
}

bool RenderWindows::withWindow(const LinuxWindow* window, const std::function<void(const RenderWindowState&)>& use) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    use(it->second);
    return true;
}

}  // namespace zodizazuvov::media

namespace zodizazuvov::media {

std::string displayNameOf(const LinuxWindow& window) {
    const char* name = XDisplayString(static_cast<Display*>(window.display));
    return name ? name : "";
}

}  // namespace zodizazuvov::media
