#pragma once
// One video track of the controlled side: its own thread reads its source
// when it changed (at most `fps` times a second, and at least once a second),
// encodes what changed and hands whole frames to `send`. When the link has
// too much queued, the frame is dropped whole; the next one is encoded
// against what the peer last received, so nothing is lost but time. A bit
// rate limit is kept the same way: while the frames sent have used up the
// budget, the next grab waits, and it then carries every change made since.
//
// Threading: public members are thread-safe. The destructor stops and joins
// the thread; never destroy a sender on the thread of its own hooks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frame_source.h"
#include "tile_codec.h"

namespace zodizazuvov::media {

struct VideoSenderStats {
    std::uint64_t framesSent = 0;  // with a picture; the empty frames of a quiet screen not counted
    std::uint64_t framesDropped = 0;
    std::uint64_t bytesSent = 0;
    double encodeMsTotal = 0;
    int width = 0;
    int height = 0;
};

class VideoSender {
public:
    struct Hooks {
        // Bytes waiting on the link, or a negative value when there is no
        // session to send to.
        std::function<long()> queued;
        // Sends a whole frame payload; false when it was not sent.
        std::function<bool(const std::string& payload)> send;
        // The display went away or could not be opened: the track ends.
        std::function<void(int code)> failed;
    };

    struct Settings {
        int fps = 30;
        int compressionLevel = 1;  // of the tile codec: 0 raw, 1 to 9 deflate
        std::uint64_t maxBitsPerSecond = 0;  // 0: no limit
    };
    // Makes the source on the sender's thread (an X connection belongs to
    // the thread that opened it).
    using SourceFactory = std::function<std::unique_ptr<FrameSource>()>;

    VideoSender(std::int32_t track, SourceFactory makeSource, Settings settings, Hooks hooks);
    ~VideoSender();

    void requestKeyFrame();
    VideoSenderStats stats() const;
    std::string captureImpl() const;

    // Frames are dropped while more than this waits on the link.
    static constexpr long kDropAboveBytes = 4l << 20;

private:
    void run();
    // Sends the grabbed picture (on success it goes to the encoder, and
    // `picture` gets an older one to grab into), or an empty frame.
    bool sendOne(Picture& picture, bool grabbed);
    void patchU32(std::size_t at, std::uint32_t value);
    // Waits while the bit budget is spent; false when stopped meanwhile.
    bool waitForBudget();
    void spend(std::size_t bytes);

    const std::int32_t track_;
    SourceFactory makeSource_;
    const std::chrono::microseconds interval_;
    const Settings settings_;
    double budgetBits_ = 0;  // may go below 0: a large frame borrows from the time after it
    std::chrono::steady_clock::time_point budgetAt_ = std::chrono::steady_clock::now();
    Hooks hooks_;
    TileEncoder encoder_;
    std::uint32_t seq_ = 0;
    bool unsent_ = false;  // a grabbed change was dropped: the next frame re-encodes
    // Where the pictures grabbed since the last frame sent may differ from
    // it: only those tiles are compared.
    Rect changedSinceSent_;
    int sentWidth_ = 0;  // of the last picture sent
    int sentHeight_ = 0;
    std::string payload_;  // the frame being sent; its room is kept
    std::atomic<bool> stop_{false};
    std::atomic<bool> keyWanted_{true};
    mutable std::mutex mutex_;
    VideoSenderStats stats_;
    std::string captureImpl_ = "none";
    std::thread thread_;
};

// The peer payload of one video frame: kind, track, sequence number, the
// sequence number it is encoded against (0: a key frame), the sender's
// capture-to-send time in microseconds, the bitstream.
std::string videoFramePayload(std::int32_t track, std::uint32_t seq, std::uint32_t baseSeq, std::uint32_t senderMicros,
                              const std::string& bitstream);

}  // namespace zodizazuvov::media
