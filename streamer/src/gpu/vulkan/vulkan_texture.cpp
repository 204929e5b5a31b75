#include "gpu/vulkan/vulkan_texture.h"

#include "gpu/gpu_log.h"

namespace orvo::streamer {
namespace {

uint32_t half(uint32_t value) { return value / 2 + value % 2; }

}  // namespace

uint32_t planeCountOf(VulkanPixelFormat format) {
  switch (format) {
    case VulkanPixelFormat::I420:
      return 3;
    case VulkanPixelFormat::NV12:
      return 2;
    case VulkanPixelFormat::I444:
      return 3;
    case VulkanPixelFormat::BGRA:
      return 1;
  }
  return 0;
}

PlaneShape planeShapeOf(VulkanPixelFormat format, uint32_t plane, uint32_t width, uint32_t height) {
  switch (format) {
    case VulkanPixelFormat::I420:
      return plane == 0 ? PlaneShape{VK_FORMAT_R8_UNORM, width, height, 1}
                        : PlaneShape{VK_FORMAT_R8_UNORM, half(width), half(height), 1};
    case VulkanPixelFormat::NV12:
      return plane == 0 ? PlaneShape{VK_FORMAT_R8_UNORM, width, height, 1}
                        : PlaneShape{VK_FORMAT_R8G8_UNORM, half(width), half(height), 2};
    case VulkanPixelFormat::I444:
      return PlaneShape{VK_FORMAT_R8_UNORM, width, height, 1};
    case VulkanPixelFormat::BGRA:
      return PlaneShape{VK_FORMAT_B8G8R8A8_UNORM, width, height, 4};
  }
  return PlaneShape{VK_FORMAT_UNDEFINED, 0, 0, 1};
}

VulkanTexture::VulkanTexture(std::shared_ptr<VulkanContext> ctx) : context(std::move(ctx)) {}

VulkanTexture::~VulkanTexture() {
  destroyObjects();
  context.reset();
}

void VulkanTexture::destroyObjects() {
  timelineSemaphore.reset();
  for (int i = 2; i >= 0; --i) ownedViews[static_cast<size_t>(i)].reset();
  for (int i = 2; i >= 0; --i) ownedImages[static_cast<size_t>(i)].reset();
  for (auto& memory : allocations) memory.reset();
  allocations.clear();
}

VulkanTexture& VulkanTexture::operator=(VulkanTexture&& other) noexcept {
  if (this == &other) return *this;
  for (auto& view : ownedViews) view.reset();
  for (auto& image : ownedImages) image.reset();
  for (auto& memory : allocations) memory.reset();
  allocations.clear();
  timelineSemaphore.reset();

  context = std::move(other.context);
  planes = other.planes;
  ownedImages = std::move(other.ownedImages);
  ownedViews = std::move(other.ownedViews);
  allocations = std::move(other.allocations);
  other.allocations.clear();
  planeCount = std::exchange(other.planeCount, 0);
  external = std::exchange(other.external, false);
  pixelFormat = other.pixelFormat;
  allocation = other.allocation;
  planeLayouts = other.planeLayouts;
  timelineSemaphore = std::move(other.timelineSemaphore);
  timelineExportable = std::exchange(other.timelineExportable, false);
  other.planes = {};
  other.planeLayouts = {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED};
  return *this;
}

bool VulkanTexture::isComplete() const {
  if (planeCount < 1 || planeCount > 3) return false;
  for (uint32_t i = 0; i < planeCount; ++i) {
    if (!planes[i].image || !planes[i].memory || !planes[i].view) return false;
  }
  return true;
}

bool VulkanTexture::create(uint32_t width, uint32_t height, VulkanPixelFormat format, TextureAllocation kind,
                           VkImageUsageFlags extraUsage) {
  const bool hasDevice = context && context->device;
  if (!context || width == 0 || height == 0 || !hasDevice || planeCount != 0) {
    GPU_DEC_ERROR("vulkan texture: invalid request context={} device={} size={}x{} existing_planes={}",
                  context != nullptr, hasDevice, width, height, planeCount);
    return false;
  }
  if (static_cast<uint32_t>(format) > 3) {
    GPU_DEC_ERROR("vulkan texture: unsupported pixel format {}", static_cast<uint32_t>(format));
    return false;
  }
  if (kind != TextureAllocation::DeviceLocal && !context->hasExternalMemoryFd) {
    GPU_DEC_ERROR("vulkan texture: external-memory fd extension is unavailable for format={}",
                  static_cast<uint32_t>(format));
    return false;
  }
  if (!checkStorageUsage(format, extraUsage)) return false;

  VulkanTexture scratch(context);
  scratch.external = kind != TextureAllocation::DeviceLocal;
  scratch.allocation = kind;
  scratch.pixelFormat = format;
  scratch.planeCount = planeCountOf(format);
  for (uint32_t p = 0; p < scratch.planeCount; ++p) {
    const PlaneShape shape = planeShapeOf(format, p, width, height);
    scratch.planes[p].width = shape.width;
    scratch.planes[p].height = shape.height;
    scratch.planes[p].bytesPerPixel = shape.bytesPerPixel;
    scratch.planes[p].vkFormat = shape.format;
  }
  for (uint32_t p = 0; p < scratch.planeCount; ++p) {
    if (!scratch.createPlaneImage(p, scratch.external, width, height, extraUsage) ||
        !scratch.allocatePlaneMemory(p, kind) || !scratch.createPlaneView(p)) {
      return false;
    }
  }
  *this = std::move(scratch);
  return true;
}

bool VulkanTexture::checkStorageUsage(VulkanPixelFormat format, VkImageUsageFlags usage) const {
  if (!(usage & VK_IMAGE_USAGE_STORAGE_BIT)) return true;
  if (!context->hasStorageWriteWithoutFormat) {
    GPU_DEC_ERROR("vulkan texture: storage image write without format is unavailable");
    return false;
  }
  auto supportsStorage = [&](VkFormat vkFormat) {
    VkFormatProperties2 properties{VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2};
    vkGetPhysicalDeviceFormatProperties2(context->physicalDevice, vkFormat, &properties);
    return (properties.formatProperties.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
  };
  switch (format) {
    case VulkanPixelFormat::BGRA:
      return supportsStorage(VK_FORMAT_B8G8R8A8_UNORM);
    case VulkanPixelFormat::NV12:
      return supportsStorage(VK_FORMAT_R8_UNORM) && supportsStorage(VK_FORMAT_R8G8_UNORM);
    default:
      return supportsStorage(VK_FORMAT_R8_UNORM);
  }
}

// An image beyond the device's limits for its format and usage is invalid
// to create (drivers need not fail the call), so it is refused up front.
bool VulkanTexture::fitsDeviceLimits(uint32_t plane, const VkImageCreateInfo& info) const {
  VkImageFormatProperties properties{};
  const VkResult result = vkGetPhysicalDeviceImageFormatProperties(
      context->physicalDevice, info.format, info.imageType, info.tiling, info.usage, info.flags, &properties);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: image format query failed plane={} vk_format={}: {}", plane,
                  static_cast<int>(info.format), static_cast<int>(result));
    return false;
  }
  if (properties.maxExtent.width < info.extent.width || properties.maxExtent.height < info.extent.height) {
    GPU_DEC_ERROR("vulkan texture: image extent {}x{} exceeds device maximum {}x{} plane={} vk_format={}",
                  info.extent.width, info.extent.height, properties.maxExtent.width, properties.maxExtent.height,
                  plane, static_cast<int>(info.format));
    return false;
  }
  return true;
}

bool VulkanTexture::createPlaneImage(uint32_t plane, bool externalImage, uint32_t requestWidth, uint32_t requestHeight,
                                     VkImageUsageFlags extraUsage) {
  VulkanTexturePlane& p = planes[plane];
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = p.vkFormat;
  info.extent = {p.width, p.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage =
      extraUsage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

  VkExternalMemoryImageCreateInfo externalInfo{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
  if (externalImage) {
    VkPhysicalDeviceExternalImageFormatInfo externalFormat{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO};
    externalFormat.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkPhysicalDeviceImageFormatInfo2 formatInfo{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
    formatInfo.pNext = &externalFormat;
    formatInfo.format = info.format;
    formatInfo.type = info.imageType;
    formatInfo.tiling = info.tiling;
    formatInfo.usage = info.usage;
    VkExternalImageFormatProperties externalProperties{VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
    VkImageFormatProperties2 properties{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
    properties.pNext = &externalProperties;
    const VkResult result =
        vkGetPhysicalDeviceImageFormatProperties2(context->physicalDevice, &formatInfo, &properties);
    if (result != VK_SUCCESS) {
      GPU_DEC_ERROR("vulkan texture: external image format query failed plane={} vk_format={}: {}", plane,
                    static_cast<int>(info.format), static_cast<int>(result));
      return false;
    }
    const auto features = externalProperties.externalMemoryProperties.externalMemoryFeatures;
    const auto maxExtent = properties.imageFormatProperties.maxExtent;
    if (!(features & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT) || maxExtent.width < requestWidth ||
        maxExtent.height < requestHeight) {
      GPU_DEC_ERROR(
          "vulkan texture: OPAQUE_FD image unsupported plane={} vk_format={} required_feature={:#x} "
          "features={:#x} size={}x{} max={}x{}",
          plane, static_cast<int>(info.format), static_cast<uint32_t>(VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT),
          static_cast<uint32_t>(features), requestWidth, requestHeight, maxExtent.width, maxExtent.height);
      return false;
    }
    externalInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    info.pNext = &externalInfo;
  } else if (!fitsDeviceLimits(plane, info)) {
    return false;
  }
  ownedImages[plane].reset();
  VkImage image = VK_NULL_HANDLE;
  const VkResult result = vkCreateImage(context->device, &info, nullptr, &image);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkCreateImage failed plane={} extent={}x{} format={} external={}: {}", plane,
                  p.width, p.height, static_cast<int>(p.vkFormat), externalImage, static_cast<int>(result));
    return false;
  }
  ownedImages[plane].replace(context->device, image);
  p.image = image;
  return true;
}

bool VulkanTexture::allocatePlaneMemory(uint32_t plane, TextureAllocation kind) {
  VulkanTexturePlane& p = planes[plane];
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(context->device, p.image, &requirements);
  const auto& memory = context->memoryProperties;
  uint32_t typeIndex = UINT32_MAX;
  if (context->physicalDevice) {
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((requirements.memoryTypeBits & (1u << i)) &&
          (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
        typeIndex = i;
        break;
      }
    }
  }
  if (typeIndex == UINT32_MAX) {
    GPU_DEC_ERROR("vulkan texture: no device-local memory type plane={} type_bits={:#x} size={}", plane,
                  requirements.memoryTypeBits, requirements.size);
    return false;
  }
  VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
  dedicated.image = p.image;
  VkExportMemoryAllocateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO};
  exportInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  exportInfo.pNext = &dedicated;
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = typeIndex;
  if (kind == TextureAllocation::ExportableOpaqueFd) info.pNext = &exportInfo;
  VkDeviceMemory allocated = VK_NULL_HANDLE;
  VkResult result = vkAllocateMemory(context->device, &info, nullptr, &allocated);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkAllocateMemory failed plane={} size={} memory_type={}: {}", plane,
                  requirements.size, typeIndex, static_cast<int>(result));
    return false;
  }
  OwnedMemory owned(context->device, allocated);
  result = vkBindImageMemory(context->device, p.image, allocated, 0);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkBindImageMemory failed plane={}: {}", plane, static_cast<int>(result));
    return false;  // `owned` frees the memory
  }
  p.memory = allocated;
  p.allocationSize = requirements.size;
  p.memoryTypeIndex = typeIndex;
  allocations.push_back(std::move(owned));
  return true;
}

bool VulkanTexture::createPlaneView(uint32_t plane) {
  VulkanTexturePlane& p = planes[plane];
  ownedViews[plane].reset();
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = p.image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = p.vkFormat;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  const VkResult result = vkCreateImageView(context->device, &info, nullptr, &view);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkCreateImageView failed plane={} format={}: {}", plane,
                  static_cast<int>(p.vkFormat), static_cast<int>(result));
    return false;
  }
  ownedViews[plane].replace(context->device, view);
  p.view = view;
  return true;
}

bool VulkanTexture::ensureTimelineSemaphore(bool exportable) {
  const bool hasDevice = context && context->device;
  if (!context || !hasDevice || !context->hasTimelineSemaphore) {
    GPU_DEC_ERROR("vulkan texture: timeline semaphore unavailable context={} device={} timeline_feature={}",
                  context != nullptr, hasDevice, context && context->hasTimelineSemaphore);
    return false;
  }
  if (timelineSemaphore) {
    if (exportable && !timelineExportable) {
      GPU_DEC_ERROR("vulkan texture: existing timeline semaphore was not created as exportable");
      return false;
    }
    return true;
  }
  if (exportable && !context->hasExternalSemaphoreFd) {
    GPU_DEC_ERROR("vulkan texture: external-semaphore fd extension is unavailable for timeline export");
    return false;
  }
  VkSemaphoreTypeCreateInfo typeInfo{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  typeInfo.initialValue = 0;
  VkExportSemaphoreCreateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
  exportInfo.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
  exportInfo.pNext = &typeInfo;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = exportable ? static_cast<const void*>(&exportInfo) : &typeInfo;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  const VkResult result = vkCreateSemaphore(context->device, &info, nullptr, &semaphore);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkCreateSemaphore failed for timeline exportable={}: {}", exportable,
                  static_cast<int>(result));
    return false;
  }
  timelineSemaphore.replace(context->device, semaphore);
  timelineExportable = exportable;
  return true;
}

int VulkanTexture::exportMemoryFd(uint32_t plane) const {
  const bool memoryPresent = plane < 3 && planes[plane].memory != VK_NULL_HANDLE;
  if (!context || !context->hasExternalMemoryFd || allocation != TextureAllocation::ExportableOpaqueFd ||
      plane >= planeCount || !memoryPresent) {
    GPU_DEC_ERROR("vulkan texture: cannot export memory fd plane={} planes={} allocation={} memory={}", plane,
                  planeCount, static_cast<uint32_t>(allocation), memoryPresent);
    return -1;
  }
  auto getFd = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(context->device, "vkGetMemoryFdKHR"));
  if (!getFd) {
    GPU_DEC_ERROR("vulkan texture: vkGetMemoryFdKHR is unavailable although external-memory fd is enabled");
    return -1;
  }
  VkMemoryGetFdInfoKHR info{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
  info.memory = planes[plane].memory;
  info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  int fd = -1;
  const VkResult result = getFd(context->device, &info, &fd);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkGetMemoryFdKHR failed plane={}: {}", plane, static_cast<int>(result));
    return -1;
  }
  return fd;
}

int VulkanTexture::exportTimelineSemaphoreFd() const {
  if (!context || !timelineSemaphore || !timelineExportable) return -1;
  return context->exportSemaphoreOpaqueFd(timelineSemaphore.get());
}

}  // namespace orvo::streamer
