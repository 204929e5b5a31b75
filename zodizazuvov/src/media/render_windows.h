#pragma once
// The windows handed to LinuxWindowInit, with the size and transform the
// widget set last. The video painters read them here for every paint.
//
// Threading: thread-safe. `withWindow` holds the registry lock while its
// function runs, so LinuxWindowDeinit returns only after a paint into that
// window has finished, and no paint starts after it.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "zodizazuvov/zodizazuvov.h"

namespace zodizazuvov::media {

struct RenderWindowState {
    std::uint64_t windowId = 0;
    LinuxWindowSize size{};
    LinuxWindowTransform transform{};
    std::uint64_t generation = 0;  // moves on with every state change
};

class RenderWindows {
public:
    static RenderWindows& instance();

    int init(LinuxWindow* window);
    int setState(LinuxWindow* window, const LinuxWindowSize* size, const LinuxWindowTransform* transform);
    int deinit(LinuxWindow* window);
    bool known(const LinuxWindow* window);
    // Runs `use` with the window's state under the lock; false when the
    // window is not (or no longer) initialised.
    bool withWindow(const LinuxWindow* window, const std::function<void(const RenderWindowState&)>& use);

private:
    std::mutex mutex_;
    std::map<const LinuxWindow*, RenderWindowState> windows_;
    std::uint64_t generation_ = 0;
};

// The name of the display the record's connection reaches, for the engine's
// own connection to it. Reads the program's Display only for its name.
std::string displayNameOf(const LinuxWindow& window);

}  // namespace zodizazuvov::media
