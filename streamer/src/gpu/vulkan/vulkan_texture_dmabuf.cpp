// DMA-BUF import of a VulkanTexture: each plane becomes an image with
// DRM-format-modifier tiling over memory imported from its object.
#include <unistd.h>

#include <algorithm>

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {
namespace {

struct ImportRecord {
  uint64_t allocationIndex = 0;
  uint32_t memoryTypeIndex = 0;
  uint64_t allocationSize = 0;
  bool imported = false;
};

uint32_t expectedDmaBufPlanes(VulkanPixelFormat format) {
  switch (format) {
    case VulkanPixelFormat::NV12:
      return 2;
    case VulkanPixelFormat::I444:
      return 3;
    case VulkanPixelFormat::BGRA:
      return 1;
    case VulkanPixelFormat::I420:
      return 3;  // reported, but never accepted
  }
  return 0;
}

void closeRemaining(DmaBufImportObject* objects, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (objects[i].fd >= 0) {
      ::close(objects[i].fd);
      objects[i].fd = -1;
    }
  }
}

// The format, the device's extensions and the object references of an
// import request; false after a log line.
bool dmaBufRequestIsUsable(const VulkanContext& context, VulkanPixelFormat format, const DmaBufImportObject* objects,
                           uint32_t objectCount, const DmaBufImportPlane* planeList, uint32_t planeListCount) {
  const uint32_t expected = expectedDmaBufPlanes(format);
  if (format == VulkanPixelFormat::I420 || planeListCount != expected || !context.hasDmaBuf ||
      !context.hasDrmModifier) {
    GPU_DEC_ERROR(
        "vulkan texture: DMA-BUF import requirements failed format={} expected_planes={} layouts={} dma_buf={} "
        "drm_modifier={}",
        static_cast<uint32_t>(format), expected, planeListCount, context.hasDmaBuf, context.hasDrmModifier);
    return false;
  }
  for (uint32_t i = 0; i < objectCount; ++i) {
    if (objects[i].fd < 0) {
      GPU_DEC_ERROR("vulkan texture: DMA-BUF object {} has invalid fd {}", i, objects[i].fd);
      return false;
    }
  }
  for (uint32_t p = 0; p < planeListCount; ++p) {
    if (planeList[p].objectIndex >= objectCount) {
      GPU_DEC_ERROR("vulkan texture: plane {} references DMA-BUF object {} but only {} objects exist", p,
                    planeList[p].objectIndex, objectCount);
      return false;
    }
  }
  return true;
}

// Whether the device can import memory of this modifier for an image of
// this format and usage, with which external memory features and up to
// which size.
bool queryImportFeatures(const VulkanContext& context, VkFormat format, uint64_t modifier, VkImageUsageFlags usage,
                         VkExternalMemoryFeatureFlags* features, VkExtent3D* maxExtent) {
  VkPhysicalDeviceImageDrmFormatModifierInfoEXT modifierQuery{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_DRM_FORMAT_MODIFIER_INFO_EXT};
  modifierQuery.drmFormatModifier = modifier;
  modifierQuery.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkPhysicalDeviceExternalImageFormatInfo externalQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO};
  externalQuery.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT;
  externalQuery.pNext = &modifierQuery;
  VkPhysicalDeviceImageFormatInfo2 formatQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
  formatQuery.pNext = &externalQuery;
  formatQuery.format = format;
  formatQuery.type = VK_IMAGE_TYPE_2D;
  formatQuery.tiling = VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT;
  formatQuery.usage = usage;
  VkExternalImageFormatProperties externalProperties{VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
  VkImageFormatProperties2 formatProperties{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
  formatProperties.pNext = &externalProperties;
  const bool queried =
      context.physicalDevice && context.hasDrmModifier &&
      vkGetPhysicalDeviceImageFormatProperties2(context.physicalDevice, &formatQuery, &formatProperties) == VK_SUCCESS;
  *features = externalProperties.externalMemoryProperties.externalMemoryFeatures;
  *maxExtent = formatProperties.imageFormatProperties.maxExtent;
  return queried;
}

// A device-local memory type among the candidates if there is one, else
// the first candidate; UINT32_MAX when none.
uint32_t importMemoryType(const VulkanContext& context, uint32_t candidates) {
  uint32_t typeIndex = UINT32_MAX;
  const auto& memory = context.memoryProperties;
  if (context.physicalDevice) {
    for (uint32_t i = 0; i < memory.memoryTypeCount && typeIndex == UINT32_MAX; ++i) {
      if ((candidates & (1u << i)) && (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
        typeIndex = i;
      }
    }
    for (uint32_t i = 0; i < memory.memoryTypeCount && typeIndex == UINT32_MAX; ++i) {
      if (candidates & (1u << i)) typeIndex = i;
    }
  }
  return typeIndex;
}

// The image of one plane over its DMA-BUF layout (explicit modifier, one
// memory plane); aliased when another plane shares the object.
bool createDmaBufPlaneImage(VkDevice device, const PlaneShape& shape, const DmaBufImportPlane& layout,
                            uint64_t modifier, bool shared, VkImageUsageFlags usage, uint32_t p, VkImage* image) {
  VkSubresourceLayout subresource{};
  subresource.offset = layout.offset;
  subresource.rowPitch = layout.rowPitch;
  VkImageDrmFormatModifierExplicitCreateInfoEXT modifierInfo{
      VK_STRUCTURE_TYPE_IMAGE_DRM_FORMAT_MODIFIER_EXPLICIT_CREATE_INFO_EXT};
  modifierInfo.drmFormatModifier = modifier;
  modifierInfo.drmFormatModifierPlaneCount = 1;
  modifierInfo.pPlaneLayouts = &subresource;
  VkExternalMemoryImageCreateInfo externalInfo{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
  externalInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT;
  externalInfo.pNext = &modifierInfo;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.pNext = &externalInfo;
  info.flags = shared ? VK_IMAGE_CREATE_ALIAS_BIT : 0;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = shape.format;
  info.extent = {shape.width, shape.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

  const VkResult result = vkCreateImage(device, &info, nullptr, image);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkCreateImage failed for DMA-BUF plane={} modifier={:#x}: {}", p, modifier,
                  static_cast<int>(result));
    return false;
  }
  return true;
}

// Imports the memory of one DMA-BUF object for `image` and records the
// allocation. A dedicated allocation of an object that other planes share
// imports a duplicate of its descriptor; otherwise the object's own
// descriptor passes to Vulkan. False after a log line.
bool importObjectMemory(const VulkanContext& context, VkImage image, const VkMemoryRequirements& needs, bool useCopy,
                        bool dedicated, uint32_t objectIndex, DmaBufImportObject& object,
                        std::vector<OwnedMemory>& allocations, ImportRecord& record) {
  auto getProperties = reinterpret_cast<PFN_vkGetMemoryFdPropertiesKHR>(
      vkGetDeviceProcAddr(context.device, "vkGetMemoryFdPropertiesKHR"));
  if (!getProperties) {
    GPU_DEC_ERROR("vulkan texture: vkGetMemoryFdPropertiesKHR is unavailable for DMA-BUF import");
    return false;
  }
  int duplicate = -1;
  if (useCopy) {
    duplicate = ::dup(object.fd);
    if (duplicate < 0) {
      GPU_DEC_ERROR("vulkan texture: failed to duplicate DMA-BUF fd for object={} fd={}", objectIndex, object.fd);
      return false;
    }
  }
  int& descriptor = useCopy ? duplicate : object.fd;
  struct CloseCopy {
    int& fd;
    ~CloseCopy() {
      if (fd >= 0) ::close(fd);
    }
  } closeCopy{duplicate};

  VkMemoryFdPropertiesKHR fdProperties{VK_STRUCTURE_TYPE_MEMORY_FD_PROPERTIES_KHR};
  VkResult result =
      getProperties(context.device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT, descriptor, &fdProperties);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkGetMemoryFdPropertiesKHR failed object={} fd={}: {}", objectIndex, descriptor,
                  static_cast<int>(result));
    return false;
  }
  const uint32_t candidates = fdProperties.memoryTypeBits & needs.memoryTypeBits;
  if (candidates == 0) {
    GPU_DEC_ERROR("vulkan texture: DMA-BUF object {} has no compatible memory type image_bits={:#x} fd_bits={:#x}",
                  objectIndex, needs.memoryTypeBits, fdProperties.memoryTypeBits);
    return false;
  }
  const uint32_t typeIndex = importMemoryType(context, candidates);
  if (typeIndex == UINT32_MAX) {
    GPU_DEC_ERROR("vulkan texture: no Vulkan memory type for DMA-BUF object {} candidates={:#x}", objectIndex,
                  candidates);
    return false;
  }
  VkImportMemoryFdInfoKHR importInfo{VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR};
  importInfo.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT;
  importInfo.fd = descriptor;
  VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
  dedicatedInfo.image = image;
  dedicatedInfo.pNext = &importInfo;
  VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocateInfo.pNext = dedicated ? static_cast<const void*>(&dedicatedInfo) : &importInfo;
  allocateInfo.allocationSize = std::max<uint64_t>(needs.size, object.size);
  allocateInfo.memoryTypeIndex = typeIndex;
  VkDeviceMemory imported = VK_NULL_HANDLE;
  result = vkAllocateMemory(context.device, &allocateInfo, nullptr, &imported);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkAllocateMemory failed importing DMA-BUF object={} size={} type={}: {}",
                  objectIndex, allocateInfo.allocationSize, typeIndex, static_cast<int>(result));
    return false;
  }
  descriptor = -1;  // now owned by Vulkan
  allocations.emplace_back(context.device, imported);
  record.allocationIndex = allocations.size() - 1;
  record.memoryTypeIndex = typeIndex;
  record.allocationSize = allocateInfo.allocationSize;
  record.imported = true;
  return true;
}

}  // namespace

bool VulkanTexture::importDmaBuf(uint32_t width, uint32_t height, VulkanPixelFormat format, DmaBufImportObject* objects,
                                 uint32_t objectCount, const DmaBufImportPlane* planeList, uint32_t planeListCount,
                                 VkImageUsageFlags extraUsage) {
  const bool hasDevice = context && context->device;
  if (!context || width == 0 || height == 0 || !hasDevice || planeCount != 0) {
    GPU_DEC_ERROR("vulkan texture: invalid request context={} device={} size={}x{} existing_planes={}",
                  context != nullptr, hasDevice, width, height, planeCount);
    closeRemaining(objects, objectCount);
    return false;
  }
  if (objectCount == 0) {
    GPU_DEC_ERROR("vulkan texture: DMA-BUF import has no objects");
    return false;
  }
  const bool ok = importPlanes(width, height, format, objects, objectCount, planeList, planeListCount, extraUsage);
  closeRemaining(objects, objectCount);
  return ok;
}

bool VulkanTexture::importPlanes(uint32_t width, uint32_t height, VulkanPixelFormat format, DmaBufImportObject* objects,
                                 uint32_t objectCount, const DmaBufImportPlane* planeList, uint32_t planeListCount,
                                 VkImageUsageFlags extraUsage) {
  if (!dmaBufRequestIsUsable(*context, format, objects, objectCount, planeList, planeListCount)) return false;
  if (!checkStorageUsage(format, extraUsage)) return false;

  VkDevice device = context->device;
  VulkanTexture scratch(context);
  std::vector<ImportRecord> records(objectCount);
  const VkImageUsageFlags usage = extraUsage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

  for (uint32_t p = 0; p < planeListCount; ++p) {
    const DmaBufImportPlane& layout = planeList[p];
    DmaBufImportObject& object = objects[layout.objectIndex];
    const PlaneShape shape = planeShapeOf(format, p, width, height);
    VulkanTexturePlane& plane = scratch.planes[p];
    plane.vkFormat = shape.format;
    plane.bytesPerPixel = shape.bytesPerPixel;
    plane.width = shape.width;
    plane.height = shape.height;
    const bool shared = std::count_if(planeList, planeList + planeListCount, [&](const DmaBufImportPlane& other) {
                          return other.objectIndex == layout.objectIndex;
                        }) >= 2;

    VkExternalMemoryFeatureFlags features = 0;
    VkExtent3D maxExtent{};
    const bool queried = queryImportFeatures(*context, shape.format, object.drmModifier, usage, &features, &maxExtent);
    // An image past the device's maximum size is outside what vkCreateImage may be given.
    if (!queried || !(features & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) || maxExtent.width < shape.width ||
        maxExtent.height < shape.height) {
      GPU_DEC_ERROR("vulkan texture: modifier {:#x} is unsupported for plane {} format={} usage={:#x}",
                    object.drmModifier, p, static_cast<int>(shape.format), usage);
      return false;
    }

    scratch.ownedImages[p].reset();
    VkImage image = VK_NULL_HANDLE;
    if (!createDmaBufPlaneImage(device, shape, layout, object.drmModifier, shared, usage, p, &image)) return false;
    scratch.ownedImages[p].replace(device, image);
    plane.image = image;

    VkMemoryDedicatedRequirements dedicatedRequirements{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    requirements.pNext = &dedicatedRequirements;
    VkImageMemoryRequirementsInfo2 requirementsInfo{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.image = image;
    vkGetImageMemoryRequirements2(device, &requirementsInfo, &requirements);
    const VkMemoryRequirements& needs = requirements.memoryRequirements;
    const bool dedicated =
        (features & VK_EXTERNAL_MEMORY_FEATURE_DEDICATED_ONLY_BIT) || dedicatedRequirements.requiresDedicatedAllocation;
    ImportRecord dedicatedRecord;
    ImportRecord& record = dedicated ? dedicatedRecord : records[layout.objectIndex];

    if (record.imported) {
      if (!(needs.memoryTypeBits & (1u << record.memoryTypeIndex)) || record.allocationSize < needs.size) {
        GPU_DEC_WARN("vulkan texture: shared DMA-BUF object {} cannot back image plane {} size={} allocation={}",
                     layout.objectIndex, p, needs.size, record.allocationSize);
        return false;
      }
    } else if (!importObjectMemory(*context, image, needs, dedicated && shared, dedicated, layout.objectIndex, object,
                                   scratch.allocations, record)) {
      return false;
    }

    VkDeviceMemory memory = scratch.allocations[record.allocationIndex].get();
    const VkResult result = vkBindImageMemory(device, image, memory, 0);
    if (result != VK_SUCCESS) {
      GPU_DEC_ERROR("vulkan texture: vkBindImageMemory failed for DMA-BUF plane={} object={}: {}", p,
                    layout.objectIndex, static_cast<int>(result));
      return false;
    }
    plane.memory = memory;
    plane.allocationSize = record.allocationSize;
    plane.memoryTypeIndex = record.memoryTypeIndex;
    scratch.planeLayouts[p] = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!scratch.createPlaneView(p)) return false;
  }

  scratch.planeCount = planeListCount;
  scratch.external = true;
  scratch.pixelFormat = format;
  scratch.allocation = TextureAllocation::ImportedDmaBuf;
  *this = std::move(scratch);
  return true;
}

}  // namespace orvo::streamer
