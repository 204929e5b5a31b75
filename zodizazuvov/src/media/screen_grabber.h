#pragma once
// Reads part of an X display with MIT-SHM (plain GetImage when the server
// lacks it): a RandR monitor by index or by name, or one window. The picture
// is scaled down to fit a size limit, with the cursor drawn in on request.
// Uses its own xcb connection, so a display or window that goes away is an
// error result, never the process's end.
//
// Threading: one thread uses an instance.

#include <cstdint>
#include <memory>
#include <string>

#include "frame_source.h"

namespace zodizazuvov::media {

class ScreenGrabber final : public FrameSource {
public:
    enum class Target { kMonitor, kNamedMonitor, kWindow };

    struct Options {
        std::string displayName;  // empty: DISPLAY
        Target target = Target::kMonitor;
        int monitor = 0;           // kMonitor: index in the RandR monitor list
        std::string monitorName;   // kNamedMonitor: as `xrandr --listmonitors` names it
        std::uint32_t window = 0;  // kWindow: the window's id
        int maxWidth = 0;          // 0: no limit
        int maxHeight = 0;
        bool drawCursor = false;
    };

    explicit ScreenGrabber(Options options);
    ~ScreenGrabber() override;
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    Status open() override;
    // Unscaled, the grab reads into `out` itself. A caller may grab into
    // two pictures in turn: a picture an earlier grab filled, handed back
    // with its pixels untouched (swapping or moving pictures is fine), gets
    // only what it lacks read over it.
    Status grab(Picture& out) override;
    // Without the DAMAGE extension every wait ends in kChanged after the
    // timeout. With the cursor drawn in, a pointer move counts as a change.
    Wait waitForChange(int timeoutMs) override;
    // With DAMAGE and XFIXES, a monitor's grab reads only what changed
    // since the previous one (and where the cursor was drawn), and says so
    // here; otherwise, or into a picture it does not know, the whole
    // picture.
    Rect lastChange(const Picture& picture) const override;
    std::string implName() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zodizazuvov::media
