#pragma once
// Paints decoded pictures into an X11 window over the engine's own xcb
// connection: the picture scaled by the transform's scales and moved by its
// translation, the rest of the window's area black.
//
// Threading: one thread uses an instance (the track's render thread).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render_windows.h"
#include "tile_codec.h"
#include "x_shared_pixels.h"

struct xcb_connection_t;

namespace zodizazuvov::media {

class WindowPainter {
public:
    WindowPainter() = default;
    ~WindowPainter();
    WindowPainter(const WindowPainter&) = delete;
    WindowPainter& operator=(const WindowPainter&) = delete;

    bool open(const std::string& displayName);
    bool opened() const { return connection_ != nullptr; }
    // Paints the `damaged` part of `picture` (all of it after a state or
    // picture size change). False when the connection is gone.
    bool paint(const Picture& picture, const Rect& damaged, const RenderWindowState& state);

private:
    // Unscaled, a picture in shared memory is shown straight from there,
    // the rest of `area` painted black; false when it is not shared.
    bool putDirect(std::uint32_t window, const Picture& picture, const Rect& area, int moveX, int moveY);
    void put(std::uint32_t window, const Rect& area);
    // Makes a canvas of the window's size: in a segment shared with the X
    // server when it takes one (a put then moves no pixels through the
    // socket), otherwise in canvas_.
    void resizeCanvas(int width, int height);
    void releaseShared();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t gc_ = 0;
    std::uint32_t gcWindow_ = 0;
    std::uint8_t depth_ = 24;
    std::uint64_t paintedGeneration_ = 0;
    int paintedWidth_ = 0;
    int paintedHeight_ = 0;
    std::size_t maxRequestBytes_ = 0;
    std::vector<std::uint8_t> canvas_;  // the window area, BGRX, without a shared segment
    std::uint8_t* canvasBytes_ = nullptr;  // canvas_ or the shared segment
    bool shmUsable_ = false;
    std::uint32_t shmSegment_ = 0;
    void* shmAddress_ = nullptr;
    std::optional<XSharedPixels> pictureSegments_;
    // Kept across paints, so that a frame costs no fresh pages.
    std::vector<int> columns_;
    std::vector<std::uint8_t> strip_;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
};

}  // namespace zodizazuvov::media
