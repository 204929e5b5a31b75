#pragma once

// Planar GPU picture memory: one 2D image with its own memory and view per
// plane of a pixel format, made on a shared VulkanContext.
//
// A texture is either empty or fully built; creation and import build a
// scratch texture and move it in only on success. Users share textures
// through std::shared_ptr. No operation locks: a texture is built on one
// thread before it is shared; GPU access is ordered by its timeline semaphore
// and the barriers of the frame leases.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/vulkan/vulkan_context.h"
#include "gpu/vulkan/vulkan_handles.h"

namespace orvo::streamer {

enum class VulkanPixelFormat : uint32_t { I420 = 0, NV12 = 1, I444 = 2, BGRA = 3 };

enum class TextureAllocation : uint32_t { DeviceLocal = 0, ExportableOpaqueFd = 1, ImportedDmaBuf = 2 };

struct VulkanTexturePlane {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerPixel = 1;
  VkDeviceSize allocationSize = 0;
  uint32_t memoryTypeIndex = 0;
  VkFormat vkFormat = VK_FORMAT_UNDEFINED;
};

// One DMA-BUF object handed to importDmaBuf; the import owns `fd`.
struct DmaBufImportObject {
  int32_t fd = -1;
  uint64_t size = 0;
  uint64_t drmModifier = 0;
};

struct DmaBufImportPlane {
  uint32_t objectIndex = 0;
  uint64_t offset = 0;
  uint64_t rowPitch = 0;
};

// Plane shape of a format: Vulkan format, extent and bytes per texel.
struct PlaneShape {
  VkFormat format;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerPixel;
};
// Number of planes of a format (0 for an unknown value) and their shapes.
uint32_t planeCountOf(VulkanPixelFormat format);
PlaneShape planeShapeOf(VulkanPixelFormat format, uint32_t plane, uint32_t width, uint32_t height);

class VulkanTexture {
 public:
  explicit VulkanTexture(std::shared_ptr<VulkanContext> context);
  ~VulkanTexture();
  VulkanTexture& operator=(VulkanTexture&& other) noexcept;
  VulkanTexture(const VulkanTexture&) = delete;
  VulkanTexture& operator=(const VulkanTexture&) = delete;

  bool create(uint32_t width, uint32_t height, VulkanPixelFormat format, TextureAllocation allocation,
              VkImageUsageFlags extraUsage);
  // Takes ownership of every descriptor; on return every objects[i].fd is -1.
  bool importDmaBuf(uint32_t width, uint32_t height, VulkanPixelFormat format, DmaBufImportObject* objects,
                    uint32_t objectCount, const DmaBufImportPlane* planes, uint32_t planeCount,
                    VkImageUsageFlags extraUsage);
  bool ensureTimelineSemaphore(bool exportable);
  int exportMemoryFd(uint32_t plane) const;
  int exportTimelineSemaphoreFd() const;
  // Moves every plane of an external texture to GENERAL before an outside
  // writer touches it; waits up to 0.5 s for the GPU.
  bool prepareExternalLayout();

  // True when every plane below planeCount has image, memory and view.
  bool isComplete() const;

  std::shared_ptr<VulkanContext> context;
  bool external = false;
  VulkanPixelFormat pixelFormat = VulkanPixelFormat::I420;
  std::array<VulkanTexturePlane, 3> planes{};
  std::vector<OwnedMemory> allocations;
  std::array<OwnedImage, 3> ownedImages;
  std::array<OwnedImageView, 3> ownedViews;
  uint32_t planeCount = 0;
  TextureAllocation allocation = TextureAllocation::DeviceLocal;
  std::array<VkImageLayout, 3> planeLayouts{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED,
                                            VK_IMAGE_LAYOUT_UNDEFINED};
  OwnedSemaphore timelineSemaphore;
  bool timelineExportable = false;

  bool checkStorageUsage(VulkanPixelFormat format, VkImageUsageFlags usage) const;

 private:
  void destroyObjects();
  bool createPlaneImage(uint32_t plane, bool externalImage, uint32_t requestWidth, uint32_t requestHeight,
                        VkImageUsageFlags extraUsage);
  bool fitsDeviceLimits(uint32_t plane, const VkImageCreateInfo& info) const;
  bool allocatePlaneMemory(uint32_t plane, TextureAllocation kind);
  bool createPlaneView(uint32_t plane);
  bool importPlanes(uint32_t width, uint32_t height, VulkanPixelFormat format, DmaBufImportObject* objects,
                    uint32_t objectCount, const DmaBufImportPlane* planes, uint32_t planeCount,
                    VkImageUsageFlags extraUsage);
  friend class VulkanTextureImport;
};

}  // namespace orvo::streamer
