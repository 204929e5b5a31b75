#pragma once

// The CUVID session the NVDEC decoder uses: every decoded picture is copied
// into a Vulkan output slot, and every new decoder generation gets a pool of
// slots sized to its visible picture. Each picture (or the absence of one,
// when no slot was free or the copy failed) goes to the Vulkan output
// callback.
//
// Threading: the decoding thread, inside cuvidParseVideoData.

#include <functional>
#include <memory>
#include <optional>

#include "decoder/video/hw/cuvid_session.h"
#include "decoder/video/hw/nvdec_output_pool.h"

namespace orvo::streamer {

// Given the optional output by reference (the callee may move it out).
using NvdecVulkanOutputCallback = std::function<int(std::optional<NvdecVulkanOutput>&)>;

class NvdecVulkanSession : public CuvidSession {
 public:
  ~NvdecVulkanSession() override;

  cuda::CUresult initialize(std::shared_ptr<const NvdecRuntime> runtime, std::shared_ptr<CudaContext> cudaContext,
                            std::shared_ptr<VulkanContext> vulkanContext, int codec,
                            NvdecVulkanOutputCallback outputCallback);
  void reset();

  int onMappedFrame(std::unique_ptr<NvdecMappedFrame>& holder);
  int onOutputFormat(const NvdecOutputFormat& format);

  std::shared_ptr<const NvdecRuntime> outputRuntime;
  std::shared_ptr<CudaContext> outputCudaContext;
  std::shared_ptr<VulkanContext> vulkanContext;
  std::shared_ptr<NvdecOutputPool> pool;
  NvdecVulkanOutputCallback vulkanOutputCallback;
};

}  // namespace orvo::streamer
