#pragma once

// The NVENC encoder's input frame: a pitched NV12 buffer in CUDA device
// memory that receives the preprocessed Vulkan frames ("hop2"). Each source
// texture's planes and timeline semaphore are imported into CUDA once (two
// cached imports, one per texture of the preprocessing double buffer); per
// frame only the changed rectangles are copied on the session's stream,
// which waits for the producer's timeline value and, where the driver can,
// signals the source's consumer semaphore instead of making the host wait.
//
// Threading: prepareCopy, recordCopy and submitCopy run on the encoder's
// thread inside the frame queue's delivery (queue lock held). The source's
// consumer counters are the only state shared with the producer thread, and
// they are atomics.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "encoder/video/nvenc/cuda_device_context.h"
#include "gpu/vulkan/vulkan_target_frame.h"

namespace orvo::streamer::nvenc {

// One texture imported into CUDA. Released inside a context scope; when
// the scope cannot be entered the CUDA objects are leaked, never destroyed
// on the wrong context.
struct ImportedVulkanResources {
  struct Plane {
    cuda::CUexternalMemory memory = nullptr;
    cuda::CUmipmappedArray mipmappedArray = nullptr;
    cuda::CUarray level0 = nullptr;
  };

  ImportedVulkanResources(std::shared_ptr<const CudaRuntime> runtime, std::shared_ptr<CudaDeviceContext> context)
      : runtime(std::move(runtime)), context(std::move(context)) {}
  ~ImportedVulkanResources();
  ImportedVulkanResources(const ImportedVulkanResources&) = delete;
  ImportedVulkanResources& operator=(const ImportedVulkanResources&) = delete;

  void release();

  std::shared_ptr<const CudaRuntime> runtime;
  std::shared_ptr<CudaDeviceContext> context;
  std::array<Plane, 3> planes{};
  cuda::CUexternalSemaphore timelineSemaphore = nullptr;
  cuda::CUexternalSemaphore consumerSemaphore = nullptr;  // null when not imported
};

// What the import needs of a Vulkan texture: plane shapes and exports of
// its memory and timeline semaphore as new descriptors (-1 on failure).
struct ExportableTexture {
  struct Plane {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;
    uint64_t allocationSize = 0;
  };
  uint32_t planeCount = 0;
  std::array<Plane, 3> planes{};
  std::function<int(uint32_t plane)> exportMemoryFd;
  std::function<int()> exportTimelineSemaphoreFd;
};
ExportableTexture exportableTextureOf(const VulkanTexture& texture);

// Imports the texture's planes and timeline semaphore, and the consumer
// semaphore when `consumerFd` is valid. Descriptors CUDA took are set to -1;
// the caller closes what is still valid. Null after one error line.
std::unique_ptr<ImportedVulkanResources> importVulkanTexture(std::shared_ptr<const CudaRuntime> runtime,
                                                             std::shared_ptr<CudaDeviceContext> context,
                                                             const ExportableTexture& texture, int& consumerFd);

class CudaExternalFrame final : public VulkanTargetFrame {
 public:
  struct CacheEntry {
    const VulkanTexture* texture = nullptr;  // identity only
    std::shared_ptr<VulkanTexture> owner;
    std::unique_ptr<ImportedVulkanResources> resources;
  };

  // Null (after an error line) unless the runtime is loaded, the context
  // holds a CUDA context, stream, buffer and pitch are set and the size is
  // positive and even. `streamOrdered`: NVENC reads on the frame's stream,
  // so a copy needs no host wait.
  static std::unique_ptr<CudaExternalFrame> create(std::shared_ptr<const CudaRuntime> cuda,
                                                   std::shared_ptr<CudaDeviceContext> context, cuda::CUstream stream,
                                                   cuda::CUdeviceptr inputBuffer, size_t pitch, uint32_t width,
                                                   uint32_t height, bool streamOrdered);
  ~CudaExternalFrame() override;

  bool isReady() const override { return inputBuffer != 0; }
  int vendorKind() const override { return 0; }  // NVIDIA
  PciAddress adapterId() const override { return adapterId_; }
  int frameKind() const override { return 3; }

  // 15 unless the source lives on the CUDA device; adds the pending region.
  std::error_code prepareCopy(VulkanCaptureFrame& source, CopyRequest& request) override;
  // Imports (cached) and queues the wait, the copies and the consumer signal.
  std::error_code recordCopy(const CopyRequest& request) override;
  // Stream-ordered: done. Host-synchronised: waits for the stream.
  std::error_code submitCopy(const CopyRequest& request) override;
  TextureScopeRequest destinationScope() override { return {nullptr, TextureUsage::TransferDst}; }

  std::error_code synchronizeCopy();

  // What the frame still has to copy whatever the source reports; the whole
  // frame until a copy has completed.
  RectRegion& pendingRegion() { return outputRegion; }

  std::shared_ptr<const CudaRuntime> cuda;
  std::shared_ptr<CudaDeviceContext> cudaContext;
  cuda::CUstream stream = nullptr;
  cuda::CUdeviceptr inputBuffer = 0;
  size_t pitch = 0;
  bool streamOrdered = false;
  std::vector<CacheEntry> importCache;

 private:
  CudaExternalFrame(int32_t width, int32_t height) : VulkanTargetFrame(nullptr, width, height) {}
  ImportedVulkanResources* cachedImport(VulkanCaptureFrame& source, std::error_code& error);
  std::error_code copyRegion(const CopyRequest& request, const ImportedVulkanResources& resources);
  void cancelConsumerReadTicket(VulkanCaptureFrame& source, VkSemaphore semaphore, uint64_t value, bool issued);

  PciAddress adapterId_ = 0;
};

}  // namespace orvo::streamer::nvenc
