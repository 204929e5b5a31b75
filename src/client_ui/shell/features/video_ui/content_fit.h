#pragma once

// The arithmetic of fitting, zooming and cropping the remote picture inside
// the content window's scroll area. Pure functions: the content window feeds
// them its sizes and applies the results to its scroll bars, render surface
// and render transform.
//
// Units: "logical" are widget pixels, "device" are screen pixels (logical
// times the device pixel ratio), "frame" are pixels of the remote frame,
// which equal device pixels at zoom 1.

#include <optional>

namespace client_ui::video_ui {

struct ScrollLayoutInput {
    int area_width = 0;  // logical size of the scroll area
    int area_height = 0;
    int content_width = 0;  // the zoomed frame, device pixels
    int content_height = 0;
    int vertical_bar_extent = 0;  // logical
    int horizontal_bar_extent = 0;
    int requested_left = 0;  // wanted crop offset, frame pixels
    int requested_top = 0;
    double device_pixel_ratio = 1.0;
};

// All fields zero stands for an invalid layout.
struct ScrollLayout {
    bool horizontal_scroll = false;
    bool vertical_scroll = false;
    int view_width = 0;  // logical size of the render surface
    int view_height = 0;
    int view_device_width = 0;
    int view_device_height = 0;
    int view_width_copy = 0;
    int view_height_copy = 0;
    int view_x = 0;
    int view_y = 0;
    int maximum_left = 0;  // scroll ranges, device pixels
    int maximum_top = 0;
    int crop_left = 0;  // the requested offset clamped to the ranges
    int crop_top = 0;

    bool operator==(const ScrollLayout&) const = default;
};

// The scale and translation of the engine picture for a crop (the render
// surface takes it as its VideoTransform).
struct StreamerTransform {
    float x_scale = 1.0f;
    float y_scale = 1.0f;
    float trans_x = 0.0f;
    float trans_y = 0.0f;

    bool operator==(const StreamerTransform&) const = default;
};

struct FrameSize {
    int width = 0;
    int height = 0;

    bool operator==(const FrameSize&) const = default;
};

struct CropOffset {
    int left = 0;
    int top = 0;

    bool operator==(const CropOffset&) const = default;
};

// Scroll bars, view size and clamped crop offset of the original-resolution
// layout. One pass: a bar that is needed only because the other one takes
// room shows up through the shrunken view, not through a second round.
ScrollLayout computeScrollLayout(const ScrollLayoutInput& input);

// Scale and translation handed to the engine's window for a crop of a frame;
// the identity for invalid sizes or scales.
StreamerTransform computeStreamerTransform(int sourceWidth, int sourceHeight, int cropWidth, int cropHeight,
                                           int cropLeft, int cropTop, float scaleX, float scaleY);

// The frame size before the engine's scaling; (0, 0) when it cannot be known.
FrameSize sourceFrameSize(int renderedWidth, int renderedHeight, float xScale, float yScale);

// The crop offset that keeps the frame point under the anchor (device pixels
// of the view) in place when the zoom changes; the given offset for invalid
// input.
CropOffset computeZoomOffset(int frameWidth, int frameHeight, int viewWidth, int viewHeight, int cropLeft, int cropTop,
                             double oldZoom, double newZoom, int anchorX, int anchorY);

// What decides whether the session window follows the remote screen's
// aspect ratio. Sizes of the window parts are logical pixels.
struct AspectFitInput {
    int video_mode = 1;  // 0 original resolution, 1 adaptive
    bool shown = true;   // a hidden content window has not been laid out: its size means nothing
    bool full_screen = false;
    bool maximised = false;
    bool minimised = false;
    int content_width = 0;  // the content window below the title bar
    int content_height = 0;
    int title_height = 0;  // the visible title bar (mini title in mini mode), 0 when hidden
    int remote_width = 0;  // the remote screen's resolution
    int remote_height = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;

    bool operator==(const WindowSize&) const = default;
};

// The session window size whose content has the remote aspect ratio: the
// content keeps its height when it is too wide and its width when it is
// too tall. Nothing when the window is to stay as it is: hidden, original
// resolution, full screen, maximised, minimised, ratios already equal
// (within 0.001 or the relative floating-point tolerance) or sizes unknown.
std::optional<WindowSize> aspectFitWindowSize(const AspectFitInput& input);

// The custom zoom of view-only mode is kept within these bounds.
inline constexpr double kMinimumViewingZoom = 0.25;
inline constexpr double kMaximumViewingZoom = 4.0;
double clampViewingZoom(double zoom);

}  // namespace client_ui::video_ui
