#pragma once
// What a PipeWire video stream has delivered so far: the latest picture,
// copied out of the stream's buffer as BGRX rows, and the cursor the
// buffers' cursor metadata describes (a screen cast whose cursor travels
// beside the picture). A buffer may carry a picture, a cursor, or both; the
// cursor's image comes only when its shape changes.
//
// Threading: not thread-safe; the owner locks.

#include <cstdint>
#include <vector>

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>

#include "tile_codec.h"

namespace zodizazuvov::media {

class StreamFrames {
public:
    // Takes what `buffer` carries for a stream of `format`. False when it
    // changed nothing (an empty or damaged buffer without cursor news).
    bool take(const spa_buffer& buffer, const spa_video_info_raw& format);
    bool hasPicture() const { return picture_.width > 0; }
    // The latest picture, with the cursor drawn in when asked and known.
    void compose(Picture& out, bool withCursor) const;

private:
    bool takePicture(const spa_data& plane, const spa_video_info_raw& format);
    bool takeCursor(const spa_buffer& buffer);

    Picture picture_;
    struct Cursor {
        bool visible = false;
        int x = 0, y = 0;  // the hot spot on the picture
        int hotX = 0, hotY = 0;
        int width = 0, height = 0;
        std::vector<std::uint8_t> bgra;  // straight alpha, rows packed
    } cursor_;
};

}  // namespace zodizazuvov::media
