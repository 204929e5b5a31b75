#pragma once
// One video track of the controller side: frames arrive from the engine's
// loop thread, a render thread decodes them in order and paints the newest
// picture into the window that VideoRenderStart named. A frame that does not
// follow the picture held (lost, damaged) makes it ask for a key frame and
// skip everything until one arrives.
//
// Threading: public members are thread-safe; `keyFrameWanted` runs on the
// render thread. The destructor joins the render thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "frame_chain.h"
#include "window_painter.h"

namespace zodizazuvov::media {

// Frame counts are of frames with a picture (a change or a key frame); the
// empty frames of a quiet screen count only in bytes and delays.
struct VideoReceiverStats {
    std::uint64_t framesReceived = 0;
    std::uint64_t framesDecoded = 0;
    std::uint64_t framesRendered = 0;
    std::uint64_t framesFailed = 0;
    std::uint64_t bytesReceived = 0;
    double frameDelayMsTotal = 0;  // sender time + half the round trip + queue + decode + paint
    std::uint64_t delaysMeasured = 0;
    double lastFrameDelayMs = 0;
    double maxFrameDelayMs = 0;
    double decodeMsTotal = 0;
};

class VideoReceiver {
public:
    explicit VideoReceiver(std::function<void()> keyFrameWanted);
    ~VideoReceiver();

    // A frame payload without its kind byte and track: seq, base, sender
    // time, bitstream. Called on the loop thread.
    void push(std::string_view body);
    // Paints into this window from now on (null: stop painting).
    void setWindow(const LinuxWindow* window, std::string displayName);
    VideoReceiverStats stats() const;
    std::chrono::steady_clock::time_point createdAt() const { return createdAt_; }
    // Delay the link adds one way, added to every frame's delay.
    void setOneWayMs(double ms);

private:
    void run();

    const std::chrono::steady_clock::time_point createdAt_ = std::chrono::steady_clock::now();
    std::function<void()> keyFrameWanted_;
    FrameChain chain_;
    std::chrono::steady_clock::time_point lastKeyRequest_{};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> queue_;
    std::size_t queuedBytes_ = 0;
    bool overflowed_ = false;  // queued frames were dropped: what follows needs a key frame
    bool stop_ = false;
    const LinuxWindow* window_ = nullptr;
    std::string displayName_;
    bool windowChanged_ = false;
    double oneWayMs_ = 0;
    VideoReceiverStats stats_;
    std::thread thread_;
};

}  // namespace zodizazuvov::media
