#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz_pb {

class DrawClearRequest;
class DrawStrokeRequest;

// What a controlled side checks of a drawing request before it draws
// anything. Whether a present screen_id names one of its screens is left to
// the caller, which owns the display layout. Pure functions; any thread.

inline constexpr std::size_t kMaxStrokePoints = 4096;
inline constexpr float kMaxStrokeLineWidth = 64.0f;
// Used when the request leaves line_width or color out.
inline constexpr float kDefaultStrokeLineWidth = 3.0f;
inline constexpr std::uint32_t kDefaultStrokeColor = 0xFFFF4444u;

enum class DrawRequestFault {
    None,
    ZeroStrokeId,
    NoPoints,
    TooManyPoints,
    BadLineWidth,     // present but not finite, not above 0, or above 64
    PointOffScreen,   // a coordinate not finite or outside [0, 1]
    UnknownClearType,
};

DrawRequestFault checkStrokeRequest(const DrawStrokeRequest& request);
DrawRequestFault checkClearRequest(const DrawClearRequest& request);

// "zero_stroke_id", "too_many_points" ... for log lines.
std::string_view drawRequestFaultName(DrawRequestFault fault);

}  // namespace qz_pb
