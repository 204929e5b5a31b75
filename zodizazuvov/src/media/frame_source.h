#pragma once
// Where a video track's pictures come from: an X11 screen, monitor or
// window, or a PipeWire stream. The capture thread of a track opens the
// source, waits for changes and grabs whole pictures.
//
// Threading: one thread uses an instance, from open() to its destruction.

#include <string>

#include "tile_codec.h"

namespace zodizazuvov::media {

class FrameSource {
public:
    enum class Status { kOk, kNoSource, kLost };
    enum class Wait { kChanged, kQuiet, kLost };

    virtual ~FrameSource() = default;

    // kNoSource: nothing was named to capture (the track stays idle);
    // kLost: what was named cannot be reached.
    virtual Status open() = 0;
    // The current picture (its size may change between calls). kLost once
    // the source is gone.
    virtual Status grab(Picture& out) = 0;
    // Waits until the picture changed or `timeoutMs` passed. A source that
    // cannot tell changes apart answers kChanged after the timeout.
    virtual Wait waitForChange(int timeoutMs) = 0;
    // Where `picture`, which the last grab filled, may differ from the
    // picture the grab before it returned; the whole picture when the
    // source cannot tell.
    virtual Rect lastChange(const Picture& picture) const { return {0, 0, picture.width, picture.height}; }
    // The capture's name in the statistics ("x11_shm", "pipewire", ...).
    virtual std::string implName() const = 0;
};

// Copies `full` into `out`, shrunk to fit within maxWidth x maxHeight (0: no
// limit) with its aspect kept; nearest-neighbour, as the tile codec is
// lossless and a smaller picture is what the limit asks for.
void fitPicture(Picture& full, int maxWidth, int maxHeight, Picture& out);

}  // namespace zodizazuvov::media
