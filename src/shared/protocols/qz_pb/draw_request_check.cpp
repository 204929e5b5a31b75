#include "shared/protocols/qz_pb/draw_request_check.h"

#include <cmath>

#include "shared/protocols/qz_pb/draw.pb.h"

namespace qz_pb {
namespace {

bool isUnitCoordinate(float value) {
    // NaN fails both comparisons, infinities the range.
    return value >= 0.0f && value <= 1.0f;
}

}  // namespace

DrawRequestFault checkStrokeRequest(const DrawStrokeRequest& request) {
    if (request.stroke_id() == 0) return DrawRequestFault::ZeroStrokeId;
    const int count = request.points_size();
    if (count == 0) return DrawRequestFault::NoPoints;
    if (static_cast<std::size_t>(count) > kMaxStrokePoints) return DrawRequestFault::TooManyPoints;
    if (request.has_line_width()) {
        const float width = request.line_width();
        if (!std::isfinite(width) || !(width > 0.0f) || width > kMaxStrokeLineWidth) {
            return DrawRequestFault::BadLineWidth;
        }
    }
    for (const DrawPoint& point : request.points()) {
        if (!isUnitCoordinate(point.x()) || !isUnitCoordinate(point.y())) {
            return DrawRequestFault::PointOffScreen;
        }
    }
    return DrawRequestFault::None;
}

DrawRequestFault checkClearRequest(const DrawClearRequest& request) {
    switch (request.clear_type()) {
    case DrawClearRequest::CLEAR_TYPE_ALL:
        return DrawRequestFault::None;  // stroke_id and screen_id do not matter
    case DrawClearRequest::CLEAR_TYPE_BY_ID:
        return request.stroke_id() == 0 ? DrawRequestFault::ZeroStrokeId : DrawRequestFault::None;
    default:
        return DrawRequestFault::UnknownClearType;
    }
}

std::string_view drawRequestFaultName(DrawRequestFault fault) {
    switch (fault) {
    case DrawRequestFault::None: return "none";
    case DrawRequestFault::ZeroStrokeId: return "zero_stroke_id";
    case DrawRequestFault::NoPoints: return "no_points";
    case DrawRequestFault::TooManyPoints: return "too_many_points";
    case DrawRequestFault::BadLineWidth: return "bad_line_width";
    case DrawRequestFault::PointOffScreen: return "point_off_screen";
    case DrawRequestFault::UnknownClearType: return "unknown_clear_type";
    }
    return "unknown";
}

}  // namespace qz_pb
