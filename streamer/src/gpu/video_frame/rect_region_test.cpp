/*
 * Checks region building, clipping and readback against exact rectangle lists, then rectangle
 * intersection and the union of two regions. The order of the expected lists matters, because
 * rects() emits by starting band from the top and from left to right within one.
 */
#include "gpu/video_frame/rect_region.h"

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

using Rects = std::vector<IntRect>;

// In the shared span case the bands are rows 0 to 5 with [0, 10), 5 to 10 with [0, 10) and [20,
// 30), and 10 to 20 with [0, 10). The first span runs through all three and comes out as one
// rectangle down to row 20, ahead of the one starting at row 5.
TEST(RectRegionTest, UnionsIntersectionsAndBandOrder) {
  const struct {
    const char* name;
    Rects added;
    IntRect clip;  // empty = no clip
    Rects expected;
  } cases[] = {
      {"single", {{0, 0, 10, 10}}, {}, {{0, 0, 10, 10}}},
      {"empty ignored", {{5, 5, 5, 9}}, {}, {}},
      {"overlap merges", {{0, 0, 10, 10}, {5, 0, 15, 10}}, {}, {{0, 0, 15, 10}}},
      {"stacked merges", {{0, 0, 10, 5}, {0, 5, 10, 10}}, {}, {{0, 0, 10, 10}}},
      {"a rect inside another adds nothing", {{0, 0, 20, 10}, {5, 0, 8, 10}}, {}, {{0, 0, 20, 10}}},
      {"a wider rect swallows one it covers", {{5, 0, 8, 10}, {0, 0, 20, 10}}, {}, {{0, 0, 20, 10}}},
      {"side by side merges", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {}, {{0, 0, 20, 10}}},
      {"a gap keeps stacked rects apart", {{0, 0, 10, 5}, {0, 8, 10, 10}}, {}, {{0, 0, 10, 5}, {0, 8, 10, 10}}},
      // Spans differ between bands: nothing is joined vertically.
      {"L shape", {{0, 0, 10, 10}, {0, 10, 20, 20}}, {}, {{0, 0, 10, 10}, {0, 10, 20, 20}}},
      {"shared span runs down",
       {{0, 0, 10, 10}, {20, 5, 30, 10}, {0, 10, 10, 20}},
       {},
       {{0, 0, 10, 20}, {20, 5, 30, 10}}},
      {"two columns", {{0, 0, 4, 8}, {6, 2, 10, 4}}, {}, {{0, 0, 4, 8}, {6, 2, 10, 4}}},
      {"clipped", {{0, 0, 10, 10}, {20, 20, 30, 30}}, {5, 5, 25, 25}, {{5, 5, 10, 10}, {20, 20, 25, 25}}},
      {"clipped away", {{0, 0, 10, 10}}, {10, 10, 20, 20}, {}},
      // A clip that only touches a span or a band keeps nothing of it.
      {"clip touches the right edge", {{0, 0, 10, 10}}, {10, 0, 20, 10}, {}},
      {"clip touches the left edge", {{0, 0, 10, 10}}, {-10, 0, 0, 10}, {}},
      {"clip touches the bottom edge", {{0, 0, 10, 10}}, {0, 10, 10, 20}, {}},
      {"clip touches the top edge", {{0, 0, 10, 10}}, {0, -10, 10, 0}, {}},
      {"clip touches one span, cuts the next",
       {{0, 0, 10, 10}, {20, 0, 30, 10}},
       {10, 0, 25, 10},
       {{20, 0, 25, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RectRegion region;
    for (const auto& rect : c.added) region.addRect(rect);
    // Clipping to an empty rectangle would clear the region, so an empty clip skips the call.
    if (!c.clip.empty()) region.intersect(c.clip);
    EXPECT_EQ(region.rects(), c.expected);
    EXPECT_EQ(region.empty(), c.expected.empty());
  }
}

// Touching on the right gives left 10 and right 10 over rows 0 to 10; intersect turns that into
// all zeros rather than returning the zero-width strip.
TEST(IntRectTest, IntersectionIsTheOverlapOrTheZeroRect) {
  const IntRect frame{0, 0, 10, 10};
  const struct {
    const char* name;
    IntRect other;
    IntRect expected;
  } cases[] = {
      {"overlap", {5, 5, 20, 20}, {5, 5, 10, 10}},
      {"inside", {2, 3, 4, 5}, {2, 3, 4, 5}},
      {"touching on the right", {10, 0, 20, 10}, {0, 0, 0, 0}},
      {"touching below", {0, 10, 10, 20}, {0, 0, 0, 0}},
      {"disjoint", {20, 20, 30, 30}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame.intersect(c.other), c.expected);
  }
}

TEST(RectRegionTest, RegionUnionCoversBoth) {
  RectRegion a(IntRect{0, 0, 4, 4});
  RectRegion b(IntRect{2, 2, 6, 6});
  a.addRegion(b);
  // Edges 0, 2, 4 and 6 cut three bands: [0, 4) from the first square, then [0, 4) and [2, 6)
  // merged into [0, 6), then [2, 6) from the second.
  EXPECT_EQ(a.rects(), (Rects{{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}));
  a.clear();
  EXPECT_TRUE(a.empty());
}

}  // namespace
}  // namespace orvo::streamer
