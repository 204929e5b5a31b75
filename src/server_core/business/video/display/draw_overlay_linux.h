#pragma once

// The controller's annotation strokes over the controlled machine's screens:
// one borderless, always-on-top, fully transparent X11 window per screen
// drawing is on for, passing all input through, with the screen's strokes
// painted into it by cairo. Works only in X11 sessions with a running
// compositing manager; every refusal leaves a reason word behind.
//
// Threading: no locks; the main loop only. The overlay's X connection is
// its own and is flushed after every change.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/streaming/screen_source.h"

namespace host {

class DrawOverlay {
public:
    // Bounds on what one controller can make the server keep. Every redraw
    // paints all of a screen's strokes on the main loop, and what it costs
    // is the area it paints, overlaps counted: a segment its length times
    // the line's width, a point its width squared (the round join or dot
    // around it), a line thinner than 16 pixels counted as 16 wide. So the
    // strokes of a screen are bounded together by that area, about eight
    // 1920x1080 screens (and so to 62500 points): a redraw then takes well
    // under a second.
    static constexpr double kMaxPaintedPixelsPerScreen = 16'000'000;
    static constexpr std::size_t kMaxStrokesPerScreen = 4096;

    static std::unique_ptr<DrawOverlay> create();
    ~DrawOverlay();
    DrawOverlay(const DrawOverlay&) = delete;
    DrawOverlay& operator=(const DrawOverlay&) = delete;

    bool enableForScreen(const shared::streaming::ScreenSource::Rect& rect, std::int32_t screenId);
    // "invalid_screen_geometry", "overlapping_outputs", or empty when usable.
    static std::string checkScreenGeometry(const shared::streaming::ScreenSource::Rect& rect,
                                           const std::vector<shared::streaming::ScreenSource>& screens,
                                           std::int32_t screenId);
    const std::string& lastFailureReason() const;
    bool isEnabled() const;
    void disable();
    bool hideForLock();
    bool showAfterUnlock();
    bool appendPoint(std::int32_t screenId, std::uint32_t strokeId, std::uint32_t color, float x, float y,
                     float lineWidth);
    void eraseStroke(std::uint32_t strokeId, std::optional<std::int32_t> screenId);
    void clearAll();
    bool redraw(std::int32_t screenId);
    bool blocksWhenLocked() const { return true; }
    std::size_t windowCount() const;

private:
    struct Impl;
    DrawOverlay();
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
