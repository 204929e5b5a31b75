#pragma once
// Reads one RandR monitor of an X display with MIT-SHM (plain GetImage when
// the server lacks it), scaled down to fit a size limit, with the cursor
// drawn in on request. Uses its own xcb connection, so a display that goes
// away is an error result, never the process's end.
//
// Threading: one thread uses an instance.

#include <chrono>
#include <memory>
#include <string>

#include "tile_codec.h"

namespace zodizazuvov::media {

class ScreenGrabber {
public:
    enum class Status { kOk, kNoDisplay, kLost };

    struct Options {
        std::string displayName;  // empty: DISPLAY
        int monitor = 0;          // index in the RandR monitor list
        int maxWidth = 0;         // 0: no limit
        int maxHeight = 0;
        bool drawCursor = false;
    };

    ScreenGrabber();
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    Status open(const Options& options);
    // Reads the monitor into `out` (its size may change between calls when
    // the monitor layout changes). kLost once the display is gone.
    Status grab(Picture& out);
    enum class Wait { kChanged, kQuiet, kLost };
    // Waits until the screen changed or `timeoutMs` passed. Without the
    // DAMAGE extension every wait ends in kChanged after the timeout.
    Wait waitForChange(int timeoutMs);
    std::string implName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zodizazuvov::media
