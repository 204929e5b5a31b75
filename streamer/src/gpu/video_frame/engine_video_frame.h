#pragma once

// The engine's video-frame base: its size and the two regions a GPU frame
// tracks (input: source-space rectangles not yet converted; output:
// output-space rectangles converted and not yet handed on).

#include <cstdint>

#include "gpu/video_frame/rect_region.h"

namespace orvo::streamer {

class EngineVideoFrame {
 public:
  EngineVideoFrame(int32_t width, int32_t height) : width(width), height(height) {}
  virtual ~EngineVideoFrame() {
    inputRegion.clear();
    outputRegion.clear();
  }

  int32_t width;
  int32_t height;
  RectRegion inputRegion;
  RectRegion outputRegion;
};

}  // namespace orvo::streamer
