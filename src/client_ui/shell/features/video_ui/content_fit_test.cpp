#include "client_ui/shell/features/video_ui/content_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>

namespace client_ui::video_ui {

void PrintTo(const WindowSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }

namespace {

TEST(ContentFitTest, ScrollLayoutCases) {
    struct Case {
        const char* name;
        ScrollLayoutInput in;
        ScrollLayout expected;
    };
    const Case cases[] = {
        {"frame larger than area: both bars, offset clamped",
         {800, 600, 1920, 1080, 10, 10, 2000, -5, 1.0},
         {true, true, 790, 590, 790, 590, 790, 590, 0, 0, 1130, 490, 1130, 0}},
        {"frame smaller than area: no bars, offset forced to 0",
         {800, 600, 640, 480, 10, 10, 50, 50, 1.0},
         {false, false, 800, 600, 800, 600, 800, 600, 0, 0, 0, 0, 0, 0}},
        {"only wider: the horizontal bar alone, full height",
         {800, 600, 1000, 500, 10, 10, 100, 0, 1.0},
         {true, false, 800, 590, 800, 590, 800, 590, 0, 0, 200, 0, 100, 0}},
        // 795 columns hold the 795-wide frame until the vertical bar takes
        // its 10: the horizontal bar follows from the vertical one.
        {"a bar needed because the other one takes room",
         {795, 600, 795, 700, 10, 10, 0, 0, 1.0},
         {true, true, 785, 590, 785, 590, 785, 590, 0, 0, 10, 110, 0, 0}},
        {"device pixel ratio 2",
         {400, 300, 1920, 1080, 10, 10, 3000, 3000, 2.0},
         {true, true, 390, 290, 780, 580, 390, 290, 0, 0, 1140, 500, 1140, 500}},
        {"empty area is invalid", {0, 600, 1920, 1080, 10, 10, 0, 0, 1.0}, {}},
        {"no content is invalid", {800, 600, 0, 1080, 10, 10, 0, 0, 1.0}, {}},
        {"zero ratio is invalid", {800, 600, 1920, 1080, 10, 10, 0, 0, 0.0}, {}},
        {"NaN ratio is invalid", {800, 600, 1920, 1080, 10, 10, 0, 0, std::nan("")}, {}},
        {"area of no height is invalid", {800, 0, 1920, 1080, 10, 10, 0, 0, 1.0}, {}},
        {"content of no height is invalid", {800, 600, 1920, 0, 10, 10, 0, 0, 1.0}, {}},
        {"negative ratio is invalid", {800, 600, 1920, 1080, 10, 10, 0, 0, -1.0}, {}},
        {"a frame exactly the area's size needs no bar",
         {800, 600, 800, 600, 10, 10, 5, 5, 1.0},
         {false, false, 800, 600, 800, 600, 800, 600, 0, 0, 0, 0, 0, 0}},
        {"only taller: the vertical bar alone, full width",
         {800, 600, 500, 1000, 10, 10, 0, 100, 1.0},
         {false, true, 790, 600, 790, 600, 790, 600, 0, 0, 0, 400, 0, 100}},
        {"one column wider than the area",
         {800, 600, 801, 500, 10, 10, 1, 0, 1.0},
         {true, false, 800, 590, 800, 590, 800, 590, 0, 0, 1, 0, 1, 0}},
        {"one row taller than the area",
         {800, 600, 700, 601, 10, 10, 0, 1, 1.0},
         {false, true, 790, 600, 790, 600, 790, 600, 0, 0, 0, 1, 0, 1}},
        // Bars of two widths: each one takes its own room.
        {"a narrow vertical bar leaves the width a wide one would take",
         {795, 600, 783, 700, 10, 15, 0, 0, 1.0},
         {false, true, 785, 600, 785, 600, 785, 600, 0, 0, 0, 100, 0, 0}},
        {"the vertical bar needed because the horizontal one takes room",
         {800, 600, 900, 595, 15, 10, 0, 0, 1.0},
         {true, true, 785, 590, 785, 590, 785, 590, 0, 0, 115, 5, 0, 0}},
        // The horizontal bar's own 30 rows, not the vertical bar's 10, leave
        // the frame too little height.
        {"the horizontal bar takes its own height",
         {800, 600, 1000, 580, 10, 30, 0, 0, 1.0},
         {true, true, 790, 570, 790, 570, 790, 570, 0, 0, 210, 10, 0, 0}},
        // 801 x 1.5 is 1201.5 device columns: rounded, they hold 1202.
        {"device sizes are rounded, not cut",
         {801, 601, 1202, 900, 10, 10, 0, 0, 1.5},
         {false, false, 801, 601, 1202, 902, 801, 601, 0, 0, 0, 0, 0, 0}},
        {"an area narrower than the bar keeps no column",
         {5, 5, 1, 1000, 10, 10, 0, 0, 1.0},
         {true, true, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1000, 0, 0}},
        // The horizontal bar is taller than the area: no row is left for
        // a frame of a single row.
        {"an area lower than the bar keeps no row",
         {5, 5, 1000, 1, 10, 10, 0, 0, 1.0},
         {true, true, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 1, 0, 0}},
        {"offset below zero across, past the end down",
         {800, 600, 1920, 1080, 10, 10, -5, 2000, 1.0},
         {true, true, 790, 590, 790, 590, 790, 590, 0, 0, 1130, 490, 0, 490}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeScrollLayout(c.in), c.expected);
    }
}

TEST(ContentFitTest, StreamerTransformTranslatesOnlyCroppedAxes) {
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 790, 590, 1130, 490, 1.0f, 1.0f),
              (StreamerTransform{1.0f, 1.0f, -1130.0f, -490.0f}));
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 790, 590, 10, 20, 0.5f, 2.0f),
              (StreamerTransform{0.5f, 2.0f, -10.0f, -20.0f}));
    // The zoomed frame fits in width: no horizontal translation.
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 1000, 400, 30, 40, 0.5f, 0.5f),
              (StreamerTransform{0.5f, 0.5f, 0.0f, -40.0f}));
    const StreamerTransform identity;
    EXPECT_EQ(computeStreamerTransform(0, 1080, 790, 590, 1, 1, 1.0f, 1.0f), identity);
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 790, 590, 1, 1, 0.0f, 1.0f), identity);
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 790, 590, 1, 1, std::numeric_limits<float>::infinity(), 1.0f),
              identity);
    EXPECT_EQ(computeStreamerTransform(1920, 0, 790, 590, 1, 1, 1.0f, 1.0f), identity);
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 0, 590, 1, 1, 1.0f, 1.0f), identity);
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 790, 0, 1, 1, 1.0f, 1.0f), identity);
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 790, 590, 1, 1, 1.0f, 0.0f), identity);
    // A crop exactly the scaled frame's size moves nothing; one pixel less does.
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 960, 540, 3, 4, 0.5f, 0.5f),
              (StreamerTransform{0.5f, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(computeStreamerTransform(1920, 1080, 959, 539, 3, 4, 0.5f, 0.5f),
              (StreamerTransform{0.5f, 0.5f, -3.0f, -4.0f}));
}

TEST(ContentFitTest, SourceFrameSizeUndoesTheEngineScale) {
    EXPECT_EQ(sourceFrameSize(960, 540, 0.5f, 0.5f), (FrameSize{1920, 1080}));
    EXPECT_EQ(sourceFrameSize(1920, 1080, 1.0f, 1.0f), (FrameSize{1920, 1080}));
    EXPECT_EQ(sourceFrameSize(0, 540, 0.5f, 0.5f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(960, 540, -1.0f, 0.5f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(960, 540, std::nanf(""), 0.5f), (FrameSize{}));
    // A vanishing scale would give a size past int.
    EXPECT_EQ(sourceFrameSize(960, 540, 1e-30f, 1e-30f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(960, 0, 0.5f, 0.5f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(960, 540, 0.5f, 0.0f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(960, 540, 0.5f, -1.0f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(960, 540, 0.5f, 1e-30f), (FrameSize{})) << "a height past int alone";
    EXPECT_EQ(sourceFrameSize(960, 540, 0.5f, 0.25f), (FrameSize{1920, 2160})) << "each axis its own scale";
    EXPECT_EQ(sourceFrameSize(500000000, 500000000, 0.5f, 0.5f), (FrameSize{1000000000, 1000000000}))
        << "the largest size kept";
    EXPECT_EQ(sourceFrameSize(500000001, 500000000, 0.5f, 0.5f), (FrameSize{})) << "one past it";
}

// The height has the same limit as the width, and reaches it alone: a tall
// strip with a narrow width.
TEST(ContentFitTest, SourceFrameSizeKeepsTheTallestFrameAndRefusesOneTaller) {
    EXPECT_EQ(sourceFrameSize(960, 500000000, 0.5f, 0.5f), (FrameSize{1920, 1000000000}));
    EXPECT_EQ(sourceFrameSize(960, 500000001, 0.5f, 0.5f), (FrameSize{}));
    EXPECT_EQ(sourceFrameSize(1, 1000000000, 1.0f, 1.0f), (FrameSize{1, 1000000000}));
    EXPECT_EQ(sourceFrameSize(1, 1000000001, 1.0f, 1.0f), (FrameSize{}));
}

// The frame pixel under the anchor stays under it after the zoom, within a
// device pixel, wherever the clamping at the frame's edges leaves room.
TEST(ContentFitTest, ZoomKeepsTheAnchoredFramePointInPlace) {
    const int frameW = 1920, frameH = 1080, viewW = 800, viewH = 600;
    struct Case {
        int cropLeft, cropTop;
        double oldZoom, newZoom;
        int anchorX, anchorY;
    };
    const Case cases[] = {{500, 200, 1.0, 1.5, 400, 300},
                          {0, 0, 1.0, 2.0, 100, 100},
                          {800, 300, 2.0, 1.25, 700, 50},
                          {1000, 400, 1.0, 1.1, 799, 599}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldZoom << "->" << c.newZoom);
        const CropOffset next = computeZoomOffset(frameW, frameH, viewW, viewH, c.cropLeft, c.cropTop, c.oldZoom,
                                                  c.newZoom, c.anchorX, c.anchorY);
        const double frameXBefore = (c.anchorX + c.cropLeft) / c.oldZoom;
        const double frameXAfter = (c.anchorX + next.left) / c.newZoom;
        const double frameYBefore = (c.anchorY + c.cropTop) / c.oldZoom;
        const double frameYAfter = (c.anchorY + next.top) / c.newZoom;
        EXPECT_NEAR(frameXAfter, frameXBefore, 1.0);
        EXPECT_NEAR(frameYAfter, frameYBefore, 1.0);
    }
}

TEST(ContentFitTest, ZoomOffsetClampsAndRejectsBadInput) {
    // Zooming out until the frame fits: no offset left.
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 1000, 400, 1.0, 0.25, 400, 300), (CropOffset{0, 0}));
    // Zoom in at the bottom-right corner: the offset is held at the range end.
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 1120, 480, 1.0, 4.0, 800, 600), (CropOffset{6880, 3720}));
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 1500, 600, 1.0, 4.0, 800, 600), (CropOffset{6880, 3720}))
        << "a stale offset past the range is held at the zoomed range's end";
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 7, 9, 0.0, 2.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 1080, 0, 600, 7, 9, 1.0, 2.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 7, 9, 1.0, std::nan(""), 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(0, 1080, 800, 600, 7, 9, 1.0, 2.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 0, 800, 600, 7, 9, 1.0, 2.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 0, 7, 9, 1.0, 2.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 7, 9, 1.0, 0.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 7, 9, 1e-9, 2.0, 1, 1), (CropOffset{7, 9}))
        << "a zoom that rounds the frame to nothing";
    // Only one axis larger than the view after the zoom: the other stays 0.
    EXPECT_EQ(computeZoomOffset(1000, 100, 800, 600, 0, 0, 1.0, 2.0, 400, 300), (CropOffset{400, 0}));
    EXPECT_EQ(computeZoomOffset(100, 1000, 800, 600, 0, 0, 1.0, 2.0, 400, 300), (CropOffset{0, 300}));
    // A frame one row high rounds to no rows at 0.4, before or after.
    EXPECT_EQ(computeZoomOffset(1920, 1, 800, 600, 7, 9, 0.4, 2.0, 1, 1), (CropOffset{7, 9}));
    EXPECT_EQ(computeZoomOffset(1920, 1, 800, 600, 7, 9, 1.0, 0.4, 1, 1), (CropOffset{7, 9}));
    // A frame exactly the view's height is centred, not scrolled: its
    // stale top offset does not count.
    EXPECT_EQ(computeZoomOffset(1000, 600, 800, 600, 0, 9, 1.0, 2.0, 400, 300), (CropOffset{400, 300}));
    // The same across: a frame exactly the view's width keeps no left offset.
    EXPECT_EQ(computeZoomOffset(800, 1000, 800, 600, 9, 0, 1.0, 2.0, 400, 300), (CropOffset{400, 300}));
    // A zoomed frame exactly the view's size keeps no offset.
    EXPECT_EQ(computeZoomOffset(400, 300, 800, 600, 0, 0, 1.0, 2.0, 400, 300), (CropOffset{0, 0}));
    // A frame centred in a larger view, zoomed past it around the middle.
    EXPECT_EQ(computeZoomOffset(400, 300, 800, 600, 0, 0, 1.0, 4.0, 400, 300), (CropOffset{400, 300}));
    // Zoomed around the top-left corner, the crop stays at it.
    EXPECT_EQ(computeZoomOffset(1920, 1080, 800, 600, 0, 0, 1.0, 2.0, 0, 0), (CropOffset{0, 0}));
}

TEST(ContentFitTest, ViewingZoomStaysWithinItsBounds) {
    EXPECT_DOUBLE_EQ(clampViewingZoom(5.0), 4.0);
    EXPECT_DOUBLE_EQ(clampViewingZoom(0.1), 0.25);
    EXPECT_DOUBLE_EQ(clampViewingZoom(1.5), 1.5);
    EXPECT_DOUBLE_EQ(clampViewingZoom(std::nan("")), 1.0);
    EXPECT_DOUBLE_EQ(clampViewingZoom(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_DOUBLE_EQ(clampViewingZoom(4.0), 4.0);
    EXPECT_DOUBLE_EQ(clampViewingZoom(0.25), 0.25);
}

TEST(ContentFitTest, WindowFollowsTheRemoteAspectRatio) {
    // Remote 1920x1080 (16:9) unless a case says otherwise.
    auto input = [](int contentWidth, int contentHeight, int title) {
        AspectFitInput in;
        in.content_width = contentWidth;
        in.content_height = contentHeight;
        in.title_height = title;
        in.remote_width = 1920;
        in.remote_height = 1080;
        return in;
    };
    auto with = [](AspectFitInput in, auto change) {
        change(in);
        return in;
    };
    struct Case {
        const char* name;
        AspectFitInput in;
        std::optional<WindowSize> expected;
    };
    const Case cases[] = {
        {"equal ratios", input(1600, 900, 40), std::nullopt},
        {"within 0.001", input(1778, 1000, 40), std::nullopt},
        {"just beyond 0.001: too wide", input(1780, 1000, 40), WindowSize{1777, 1040}},
        {"too wide keeps the height, width rounded down", input(1000, 397, 40), WindowSize{705, 437}},
        {"too tall keeps the width", input(1000, 600, 40), WindowSize{1000, 602}},
        {"hidden title bar", input(1000, 600, 0), WindowSize{1000, 562}},
        {"mini title", input(290, 164, 32), WindowSize{290, 195}},
        {"portrait remote",
         with(input(1000, 600, 40), [](AspectFitInput& in) { std::swap(in.remote_width, in.remote_height); }),
         WindowSize{337, 640}},
        {"original resolution left alone", with(input(1000, 600, 40), [](AspectFitInput& in) { in.video_mode = 0; }),
         std::nullopt},
        {"full screen left alone", with(input(1000, 600, 40), [](AspectFitInput& in) { in.full_screen = true; }),
         std::nullopt},
        {"maximised left alone", with(input(1000, 600, 40), [](AspectFitInput& in) { in.maximised = true; }),
         std::nullopt},
        {"minimised left alone", with(input(1000, 600, 40), [](AspectFitInput& in) { in.minimised = true; }),
         std::nullopt},
        {"hidden window left alone", with(input(1000, 600, 40), [](AspectFitInput& in) { in.shown = false; }),
         std::nullopt},
        {"content of no height", input(1000, 0, 40), std::nullopt},
        {"no remote resolution", with(input(1000, 600, 40), [](AspectFitInput& in) { in.remote_height = 0; }),
         std::nullopt},
        {"no remote width", with(input(1000, 600, 40), [](AspectFitInput& in) { in.remote_width = 0; }),
         std::nullopt},
        {"content of no width", input(0, 600, 40), std::nullopt},
        {"one pixel of content", input(1, 1, 0), WindowSize{1, 0}},
        {"a negative title counts as none", input(1000, 600, -5), WindowSize{1000, 562}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aspectFitWindowSize(c.in), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace client_ui::video_ui
