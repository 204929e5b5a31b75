#pragma once
// Reads a PipeWire video stream: the node that a screen-cast back-end (the
// Mutter one) handed over, reached through the PipeWire connection
// descriptor that came with it. Frames arrive on PipeWire's own thread and
// are kept as the latest picture; grab() takes that picture, scaled down to
// fit a size limit. The node's removal, the daemon's loss or a stream error
// make the source lost.
//
// Only mappable buffers (memory pointers and memfds) in 32-bit RGB formats
// are negotiated. With the cursor asked for, the cursor metadata of the
// stream (a Mutter screen cast's cursor mode "metadata") is drawn in.
//
// Threading: one thread uses an instance; PipeWire calls back on the
// instance's own loop thread, which ends in the destructor.

#include <cstdint>
#include <memory>
#include <string>

#include "frame_source.h"

namespace zodizazuvov::media {

class PipeWireGrabber final : public FrameSource {
public:
    struct Options {
        int connectionFd = -1;   // a PipeWire connection; the grabber uses a duplicate
        std::uint32_t node = 0;  // the node to read
        int maxWidth = 0;        // 0: no limit
        int maxHeight = 0;
        bool drawCursor = false;
    };

    explicit PipeWireGrabber(Options options);
    ~PipeWireGrabber() override;
    PipeWireGrabber(const PipeWireGrabber&) = delete;
    PipeWireGrabber& operator=(const PipeWireGrabber&) = delete;

    // kLost when the connection fails or the node is not there.
    Status open() override;
    // Waits a little for the stream's first frame; kLost without one.
    Status grab(Picture& out) override;
    Wait waitForChange(int timeoutMs) override;
    std::string implName() const override { return "pipewire"; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zodizazuvov::media
