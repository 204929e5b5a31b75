#pragma once

// A set of non-overlapping integer rectangles kept as horizontal bands of
// [left, right) spans. Iteration yields each span of a band extended
// downwards over the following adjacent bands that hold the identical span.

#include <cstdint>
#include <vector>

namespace orvo::streamer {

struct IntRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive

  bool empty() const { return left >= right || top >= bottom; }
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  IntRect intersect(const IntRect& other) const;
  bool operator==(const IntRect& other) const = default;
};

class RectRegion {
 public:
  RectRegion() = default;
  explicit RectRegion(const IntRect& rect) { addRect(rect); }

  void addRect(const IntRect& rect);
  void addRegion(const RectRegion& other);
  void intersect(const IntRect& rect);
  void clear() { bands_.clear(); }
  bool empty() const { return bands_.empty(); }
  // Rectangles in band order.
  std::vector<IntRect> rects() const;
  bool operator==(const RectRegion& other) const = default;

  struct Span {
    int32_t left;
    int32_t right;
    bool operator==(const Span&) const = default;
  };
  struct Band {
    int32_t top;
    int32_t bottom;
    std::vector<Span> spans;
    bool operator==(const Band&) const = default;
  };

 private:
  void normalize();
  std::vector<Band> bands_;
};

}  // namespace orvo::streamer
