/*
 * Embeds the SPIR-V shaders as constant arrays and hands them out as pointer and length pairs that
 * stay valid for the whole run.
 */
#include "gpu/vulkan/shader_programs.h"

namespace orvo::streamer::shader_programs {
namespace {

const uint32_t kFullscreenVertex[] =
#include "fullscreen.vert.inc"
    ;
const uint32_t kScaleFragment[] =
#include "scale.frag.inc"
    ;
const uint32_t kCursorFragment[] =
#include "cursor.frag.inc"
    ;
const uint32_t kRgbToNv12Compute[] =
#include "rgb_to_nv12.comp.inc"
    ;

// N is deduced from the array, so the count follows the included file and is in words, not bytes.
template <size_t N>
Program program(const uint32_t (&words)[N]) {
  return Program{words, N};
}

}  // namespace

Program fullscreenVertex() { return program(kFullscreenVertex); }
Program scaleFragment() { return program(kScaleFragment); }
Program cursorFragment() { return program(kCursorFragment); }
Program rgbToNv12Compute() { return program(kRgbToNv12Compute); }

}  // namespace orvo::streamer::shader_programs
