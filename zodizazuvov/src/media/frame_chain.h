#pragma once
// The order rule of one video track's frames as the controller receives
// them: a key frame (base 0) always applies; any other frame applies only
// on top of the picture it was made from (its base is the sequence number
// of the last frame applied). After a frame that did not apply, only a key
// frame does.
//
// Threading: not thread-safe; the video receiver's render thread owns one.

#include <cstdint>
#include <string_view>

#include "tile_codec.h"

namespace zodizazuvov::media {

// Whether a frame body (seq, base, sender time, bitstream) carries a
// picture: a key frame or changed tiles.
bool carriesPicture(std::string_view body);

class FrameChain {
public:
    struct Applied {
        bool decoded = false;         // the picture now shows this frame
        bool keyFrame = false;        // the frame said it was a key frame
        std::uint32_t senderMicros = 0;  // the sender's time spent, when decoded
    };

    // A frame body: u32 seq, u32 base, u32 sender micros, bitstream.
    // `damaged` receives the area that changed when decoded.
    Applied apply(std::string_view body, Rect* damaged);
    // Frames were lost: nothing applies until a key frame.
    void waitForKeyFrame() { waitingForKey_ = true; }
    bool waitingForKeyFrame() const { return waitingForKey_; }
    const Picture& picture() const { return decoder_.picture(); }
    bool hasPicture() const { return decoder_.hasPicture(); }

private:
    TileDecoder decoder_;
    std::uint32_t lastSeq_ = 0;
    bool waitingForKey_ = true;
};

}  // namespace zodizazuvov::media
