#include "shared/protocols/qz_pb/draw_request_check.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/draw.pb.h"

namespace qz_pb {
namespace {

DrawStrokeRequest strokeWithPoints(int count, float x = 0.5f, float y = 0.5f) {
    DrawStrokeRequest stroke;
    stroke.set_stroke_id(1);
    for (int i = 0; i < count; ++i) {
        DrawPoint* point = stroke.add_points();
        point->set_x(x);
        point->set_y(y);
    }
    return stroke;
}

struct StrokeCase {
    const char* name;
    std::function<DrawStrokeRequest()> build;
    DrawRequestFault expected;
};

TEST(QzPbDrawCheck, StrokeRequests) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto withWidth = [](float width) {
        DrawStrokeRequest s = strokeWithPoints(1);
        s.set_line_width(width);
        return s;
    };
    const StrokeCase cases[] = {
        {"as_controller_sends", [&] { return withWidth(3.0f); }, DrawRequestFault::None},
        {"optional_fields_absent", [] { return strokeWithPoints(1); }, DrawRequestFault::None},
        {"most_points", [] { return strokeWithPoints(4096); }, DrawRequestFault::None},
        {"one_point_too_many", [] { return strokeWithPoints(4097); }, DrawRequestFault::TooManyPoints},
        {"no_points", [] { return strokeWithPoints(0); }, DrawRequestFault::NoPoints},
        {"zero_stroke_id",
         [] {
             DrawStrokeRequest s = strokeWithPoints(1);
             s.set_stroke_id(0);
             return s;
         },
         DrawRequestFault::ZeroStrokeId},
        {"edges_of_screen", [] { return strokeWithPoints(1, 0.0f, 1.0f); }, DrawRequestFault::None},
        {"just_past_right_edge", [] { return strokeWithPoints(1, 1.0000001f, 0.5f); },
         DrawRequestFault::PointOffScreen},
        {"negative_y", [] { return strokeWithPoints(1, 0.5f, -0.25f); }, DrawRequestFault::PointOffScreen},
        {"nan_x", [&] { return strokeWithPoints(1, nan, 0.5f); }, DrawRequestFault::PointOffScreen},
        {"infinite_y", [&] { return strokeWithPoints(1, 0.5f, inf); }, DrawRequestFault::PointOffScreen},
        {"widest_line", [&] { return withWidth(64.0f); }, DrawRequestFault::None},
        {"too_wide", [&] { return withWidth(64.00001f); }, DrawRequestFault::BadLineWidth},
        {"zero_width", [&] { return withWidth(0.0f); }, DrawRequestFault::BadLineWidth},
        {"negative_width", [&] { return withWidth(-1.0f); }, DrawRequestFault::BadLineWidth},
        {"infinite_width", [&] { return withWidth(inf); }, DrawRequestFault::BadLineWidth},
        {"nan_width", [&] { return withWidth(nan); }, DrawRequestFault::BadLineWidth},
        {"last_point_off_screen",
         [] {
             DrawStrokeRequest s = strokeWithPoints(3);
             s.mutable_points(2)->set_y(1.5f);
             return s;
         },
         DrawRequestFault::PointOffScreen},
        {"smallest_subnormal_width", [&] { return withWidth(std::numeric_limits<float>::denorm_min()); },
         DrawRequestFault::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkStrokeRequest(c.build()), c.expected)
            << c.name << " gave " << drawRequestFaultName(checkStrokeRequest(c.build()));
    }
}

TEST(QzPbDrawCheck, ClearRequests) {
    struct ClearCase {
        int clearType;
        uint32_t strokeId;
        DrawRequestFault expected;
    };
    const ClearCase cases[] = {
        {DrawClearRequest::CLEAR_TYPE_ALL, 0, DrawRequestFault::None},
        {DrawClearRequest::CLEAR_TYPE_BY_ID, 3, DrawRequestFault::None},
        {DrawClearRequest::CLEAR_TYPE_BY_ID, 0, DrawRequestFault::ZeroStrokeId},
        {DrawClearRequest::CLEAR_TYPE_UNKNOWN, 3, DrawRequestFault::UnknownClearType},
        {7, 3, DrawRequestFault::UnknownClearType},
    };
    for (const auto& c : cases) {
        DrawClearRequest clear;
        clear.set_clear_type(static_cast<DrawClearRequest::ClearType>(c.clearType));
        clear.set_stroke_id(c.strokeId);
        clear.set_screen_id(-5);  // never judged here
        EXPECT_EQ(checkClearRequest(clear), c.expected) << "clear_type=" << c.clearType << " stroke=" << c.strokeId;
    }
}

// The names that the refusal logs carry, one per fault.
TEST(QzPbDrawCheck, FaultNames) {
    const std::pair<DrawRequestFault, std::string_view> names[] = {
        {DrawRequestFault::None, "none"},
        {DrawRequestFault::ZeroStrokeId, "zero_stroke_id"},
        {DrawRequestFault::NoPoints, "no_points"},
        {DrawRequestFault::TooManyPoints, "too_many_points"},
        {DrawRequestFault::BadLineWidth, "bad_line_width"},
        {DrawRequestFault::PointOffScreen, "point_off_screen"},
        {DrawRequestFault::UnknownClearType, "unknown_clear_type"},
        {static_cast<DrawRequestFault>(99), "unknown"},
    };
    for (const auto& [fault, name] : names) EXPECT_EQ(drawRequestFaultName(fault), name);
}

}  // namespace
}  // namespace qz_pb
