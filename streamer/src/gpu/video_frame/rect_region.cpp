/*
 * Builds and clips the band form of a region and turns it back into rectangles. Bands stay sorted
 * from top to bottom without overlap, and within a band the spans are sorted with gaps between
 * them. Adding and clipping each rebuild the band list and finish with normalize, which gives
 * equal areas equal bands; the defaulted region comparison depends on that.
 */
#include "gpu/video_frame/rect_region.h"

#include <algorithm>

namespace orvo::streamer {
namespace {

using Span = RectRegion::Span;

std::vector<Span> unite(const std::vector<Span>& spans, Span extra) {
  std::vector<Span> all = spans;
  all.push_back(extra);
  std::sort(all.begin(), all.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> merged;
  for (const Span& span : all) {
    // Touching counts as overlap, so [0, 10) and [10, 20) become [0, 20). The max keeps a
    // contained span from shrinking its host: [5, 8) after [0, 20) leaves the right edge at 20.
    if (!merged.empty() && span.left <= merged.back().right) {
      merged.back().right = std::max(merged.back().right, span.right);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace

IntRect IntRect::intersect(const IntRect& other) const {
  IntRect result{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                 std::min(bottom, other.bottom)};
  return result.empty() ? IntRect{} : result;
}

void RectRegion::addRect(const IntRect& rect) {
  if (rect.empty()) return;
  // The rows are cut at every old and new edge, so a strip between neighbouring edges lies wholly
  // inside or outside each band. Adding {20, 5, 30, 10} to {0, 0, 10, 10} cuts at 0, 5 and 10:
  // rows 0 to 5 keep [0, 10), rows 5 to 10 hold both spans.
  std::vector<int32_t> edges{rect.top, rect.bottom};
  for (const Band& band : bands_) {
    edges.push_back(band.top);
    edges.push_back(band.bottom);
  }
  std::sort(edges.begin(), edges.end());
  // Without this a shared edge would produce strips of zero height.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  std::vector<Band> result;
  size_t next = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int32_t top = edges[i];
    const int32_t bottom = edges[i + 1];
    while (next < bands_.size() && bands_[next].bottom <= top) ++next;
    std::vector<Span> spans;
    if (next < bands_.size() && bands_[next].top <= top) spans = bands_[next].spans;
    if (top >= rect.top && bottom <= rect.bottom) spans = unite(spans, Span{rect.left, rect.right});
    if (!spans.empty()) result.push_back(Band{top, bottom, std::move(spans)});
  }
  bands_ = std::move(result);
  normalize();
}

void RectRegion::addRegion(const RectRegion& other) {
  // rects() returns a separate list, so adding a region to itself does not disturb the loop.
  for (const IntRect& rect : other.rects()) addRect(rect);
}

void RectRegion::intersect(const IntRect& rect) {
  std::vector<Band> result;
  for (const Band& band : bands_) {
    const int32_t top = std::max(band.top, rect.top);
    const int32_t bottom = std::min(band.bottom, rect.bottom);
    if (top >= bottom) continue;
    std::vector<Span> spans;
    for (const Span& span : band.spans) {
      const int32_t left = std::max(span.left, rect.left);
      const int32_t right = std::min(span.right, rect.right);
      if (left < right) spans.push_back(Span{left, right});
    }
    if (!spans.empty()) result.push_back(Band{top, bottom, std::move(spans)});
  }
  bands_ = std::move(result);
  // Clipping can make neighbours equal: [0, 10) above [0, 20), cut at column 10, leaves the same
  // span in both.
  normalize();
}

// Joins touching bands with identical spans so every set has one form.
void RectRegion::normalize() {
  std::vector<Band> result;
  for (Band& band : bands_) {
    if (!result.empty() && result.back().bottom == band.top && result.back().spans == band.spans) {
      result.back().bottom = band.bottom;
    } else {
      result.push_back(std::move(band));
    }
  }
  bands_ = std::move(result);
}

std::vector<IntRect> RectRegion::rects() const {
  std::vector<IntRect> out;
  std::vector<std::vector<bool>> used(bands_.size());
  for (size_t i = 0; i < bands_.size(); ++i) used[i].assign(bands_[i].spans.size(), false);
  for (size_t i = 0; i < bands_.size(); ++i) {
    for (size_t s = 0; s < bands_[i].spans.size(); ++s) {
      if (used[i][s]) continue;
      const Span span = bands_[i].spans[s];
      int32_t bottom = bands_[i].bottom;
      for (size_t j = i + 1; j < bands_.size() && bands_[j].top == bottom; ++j) {
        const auto& spans = bands_[j].spans;
        const auto found = std::find(spans.begin(), spans.end(), span);
        if (found == spans.end()) break;
        // Marks the span as taken so that the lower band does not emit it a second time.
        used[j][static_cast<size_t>(found - spans.begin())] = true;
        bottom = bands_[j].bottom;
      }
      out.push_back(IntRect{span.left, bands_[i].top, span.right, bottom});
    }
  }
  return out;
}

}  // namespace orvo::streamer
