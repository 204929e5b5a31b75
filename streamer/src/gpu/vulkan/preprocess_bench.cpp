// 1080p BGRA to NV12 with cursor blend through the Vulkan preprocessing pass,
// beside libyuv doing the same work on the CPU (copy, cursor blend,
// ARGBToNV12); the pair's ratio prints last.
#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/vulkan/vulkan_capture_frame.h"
#include "tests/support/benchmark_pairs.h"

namespace orvo::streamer {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<uint8_t> picture() {
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  return pixels;
}

void BM_VulkanPreprocessNv12WithCursor(benchmark::State& state) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  auto context = VulkanContext::create(std::nullopt, "", false);
  if (!context) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  VulkanCpuUploadFrame frame(context, kWidth, kHeight);
  if (!frame.initialize(false, true)) {
    state.SkipWithError("capture frame unavailable");
    return;
  }
  const auto pixels = picture();
  std::vector<uint8_t> cursorPixels(32 * 32 * 4, 200);
  auto cursor = std::make_shared<FrameCursor>();
  cursor->image = std::make_shared<CursorImage>(CursorImage{cursorPixels.data(), 32, 32, 32 * 4});
  cursor->x = 900;
  cursor->y = 500;
  cursor->visible = true;
  CpuVideoFrame source;
  source.crop = IntRect{0, 0, kWidth, kHeight};
  source.data = pixels.data();
  source.dataSize = pixels.size();
  source.stride = kWidth * 4;
  source.cursor = cursor;
  for (auto _ : state) {
    source.updatedRegion = RectRegion(source.crop);  // the whole picture changed
    if (frame.copyFromRaw(source) || frame.waitForCompletion()) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VulkanPreprocessNv12WithCursor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work on the CPU: the captured picture copied into a frame of its
// own (the Vulkan pass uploads it), the 32x32 cursor blended in, then
// converted.
void BM_LibyuvCopyBlendArgbToNv12(benchmark::State& state) {
  const auto pixels = picture();
  std::vector<uint8_t> frame(pixels.size());
  const std::vector<uint8_t> cursor(32 * 32 * 4, 200);
  std::vector<uint8_t> y(size_t{kWidth} * kHeight);
  std::vector<uint8_t> uv(size_t{kWidth} * kHeight / 2);
  const int stride = kWidth * 4;
  for (auto _ : state) {
    std::memcpy(frame.data(), pixels.data(), pixels.size());
    uint8_t* under = frame.data() + size_t{500} * stride + size_t{900} * 4;
    libyuv::ARGBBlend(cursor.data(), 32 * 4, under, stride, under, stride, 32, 32);
    libyuv::ARGBToNV12(frame.data(), stride, y.data(), kWidth, uv.data(), kWidth, kWidth, kHeight);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibyuvCopyBlendArgbToNv12)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::streamer

int main(int argc, char** argv) {
  return orvo_bench::runBenchmarksWithPairs(
      argc, argv,
      {{"BM_VulkanPreprocessNv12WithCursor", "BM_LibyuvCopyBlendArgbToNv12",
        "libyuv ARGBBlend + ARGBToNV12 on the CPU after copying the picture, one thread"}});
}
