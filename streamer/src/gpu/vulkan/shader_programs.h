#pragma once

// The SPIR-V programs of the preprocessing pass, compiled from shaders/ at
// build time.

#include <cstddef>
#include <cstdint>

namespace orvo::streamer::shader_programs {

struct Program {
  const uint32_t* words;
  size_t wordCount;
};

Program fullscreenVertex();
Program scaleFragment();
Program cursorFragment();
Program rgbToNv12Compute();

}  // namespace orvo::streamer::shader_programs
