#pragma once

// The X window on the controller's own display that stands in for a session
// widget: the streaming engine paints the remote screen into it through
// LinuxWindowInit, and its content can be saved as a PNG.
//
// Threading: one thread at a time; the engine paints from its own threads
// through its own display connection.

#include <cstdint>
#include <memory>
#include <string>

#include "zodizazuvov/zodizazuvov.h"

namespace session_demo {

class RenderWindow {
public:
    // Opens `displayName` (the DISPLAY variable when empty); ok() tells.
    RenderWindow(const std::string& displayName, int32_t width, int32_t height);
    ~RenderWindow();
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    bool ok() const { return initialised_; }
    const std::string& error() const { return error_; }
    // The render target handed to the video presenter.
    LinuxWindow* surface() { return &surface_; }
    int32_t width() const { return surface_.width; }
    int32_t height() const { return surface_.height; }

    // Shows a remote screen of this size whole, centred, as a session
    // widget sets the engine's transform; false when the engine refused.
    bool fit(int32_t remoteWidth, int32_t remoteHeight);
    // Writes the window's pixels as an 8-bit RGB PNG; false with error().
    bool savePng(const std::string& path);
    // The share of pixels that are not black, 0 to 1: painted or not.
    double paintedShare();

private:
    struct Pixels;
    std::unique_ptr<Pixels> grab();

    void* display_ = nullptr;
    LinuxWindow surface_{};
    bool initialised_ = false;
    std::string error_;
};

}  // namespace session_demo
