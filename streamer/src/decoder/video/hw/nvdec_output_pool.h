#pragma once

// The bridge from NVDEC's CUDA memory to Vulkan textures: five output slots,
// each an exportable Vulkan texture whose plane memories and timeline
// semaphore CUDA imported once. A decoded picture is copied into a leased
// slot on the decoder's copy stream, CUDA signals the slot's timeline with
// the next value, and the lease tells the Vulkan consumer which value to wait
// for. The lease keeps the slot out of circulation until its last holder
// lets go; a slot whose stream stops working is disabled for good.
//
// Threading: copies run on the decoding thread; leases may be released on
// any thread. The slot state is the only shared mutable field (atomic
// compare-and-swaps).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decoder/video/hw/decoder_generation.h"
#include "gpu/vulkan/vulkan_context.h"
#include "gpu/vulkan/vulkan_frame_lease.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {

// CUDA's view of a texture's plane memories and timeline semaphore.
class CudaVulkanInterop {
 public:
  static std::unique_ptr<CudaVulkanInterop> create(std::shared_ptr<const NvdecRuntime> runtime,
                                                   std::shared_ptr<CudaContext> cudaContext,
                                                   const VulkanTexture& texture);
  ~CudaVulkanInterop();

  // On success CUDA owns the descriptor and `fd` is set to -1.
  bool importTimelineSemaphore(int& fd);
  void release();

  std::shared_ptr<const NvdecRuntime> runtime;
  std::shared_ptr<CudaContext> cudaContext;
  std::array<cuda::CUexternalMemory, 3> memories{};
  std::array<cuda::CUmipmappedArray, 3> mipmappedArrays{};
  std::array<cuda::CUarray, 3> levels{};
  cuda::CUexternalSemaphore semaphore = nullptr;
};

enum class NvdecSlotState : uint8_t { Free = 0, Leased = 1, Failed = 2 };

class NvdecSlotLease;

class NvdecOutputSlot {
 public:
  ~NvdecOutputSlot();

  bool initialize(std::shared_ptr<const NvdecRuntime> runtime, std::shared_ptr<CudaContext> cudaContext,
                  std::shared_ptr<VulkanContext> vulkanContext, uint32_t width, uint32_t height,
                  VulkanPixelFormat format);
  static std::shared_ptr<NvdecSlotLease> tryLease(const std::shared_ptr<NvdecOutputSlot>& slot);

  struct CopyOutcome {
    int code;  // 0 copied, 2 does not fit, 3 copy failed (slot usable), 4 slot failed
    uint64_t value;
  };
  CopyOutcome copyFrom(const NvdecMappedFrame& frame);

  std::shared_ptr<const NvdecRuntime> runtime;
  std::shared_ptr<CudaContext> cudaContext;
  std::shared_ptr<VulkanTexture> texture;
  std::unique_ptr<CudaVulkanInterop> interop;
  std::atomic<NvdecSlotState> state{NvdecSlotState::Free};
  uint64_t timelineValue = 0;

 private:
  bool complete() const;
  CopyOutcome recoverAfterCudaFailure(cuda::CUstream stream, const char* callName);
};

class NvdecSlotLease final : public VulkanFrameLease {
 public:
  explicit NvdecSlotLease(std::shared_ptr<NvdecOutputSlot> slot) : slot_(std::move(slot)) {}
  ~NvdecSlotLease() override;

  std::shared_ptr<VulkanTexture> texture() const override;
  std::pair<VkSemaphore, uint64_t> readySemaphore() const override;
  VkImageLayout consumerLayout() const override { return VK_IMAGE_LAYOUT_GENERAL; }

  const std::shared_ptr<NvdecOutputSlot>& slot() const { return slot_; }
  uint64_t producerWaitValue = 0;

 private:
  std::shared_ptr<NvdecOutputSlot> slot_;
};

struct NvdecVulkanOutput {
  std::shared_ptr<NvdecSlotLease> lease;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum class NvdecPoolCopyStatus : int32_t {
  Copied = 0,
  NoFreeSlot = 1,
  InvalidFrame = 2,
  CopyFailed = 3,
  AllSlotsFailed = 4
};

struct NvdecPoolCopyResult {
  NvdecPoolCopyStatus status = NvdecPoolCopyStatus::NoFreeSlot;
  std::optional<NvdecVulkanOutput> output;
};

class NvdecOutputPool {
 public:
  static constexpr size_t kSlotCount = 5;

  static std::shared_ptr<NvdecOutputPool> create(std::shared_ptr<const NvdecRuntime> runtime,
                                                 std::shared_ptr<CudaContext> cudaContext,
                                                 std::shared_ptr<VulkanContext> vulkanContext, uint32_t width,
                                                 uint32_t height, VulkanPixelFormat format);
  static NvdecPoolCopyResult copyFrame(const std::shared_ptr<NvdecOutputPool>& pool, const NvdecMappedFrame& frame);

  std::vector<std::shared_ptr<NvdecOutputSlot>> slots;
};

}  // namespace orvo::streamer
