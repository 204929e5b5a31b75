#pragma once

// The records that carry the desktop cursor from the desktop's observation to
// the shape message sent to the controller. Plain values.

#include <cstdint>
#include <string>
#include <vector>

#include "shared/streaming/screen_source.h"

namespace host::business::input {

// What the video session captures, for mapping the pointer into screen space.
struct CursorLayout {
    std::vector<std::int32_t> screenIds;
    shared::streaming::ScreenSource::Rect captureRect;
    std::vector<shared::streaming::ScreenSource> screens;
};

// One cursor ready to send: pixels are blue, green, red, alpha, rows top to bottom.
struct CursorRecord {
    std::string pixels;
    std::int32_t hotspotX = 0;
    std::int32_t hotspotY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t cursorType = 0;  // 0 desktop cursor, -1 hidden
    std::int64_t x = -1;
    std::int64_t y = -1;
};

// A cursor admitted for the controller `handle`.
struct CursorPublication {
    std::int32_t handle = 0;
    CursorRecord cursor;
    bool hidden = false;
};

}  // namespace host::business::input
