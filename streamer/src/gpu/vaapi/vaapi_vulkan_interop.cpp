/*
 * Takes a decoded VA surface through a fixed chain: check the request, wait for the decoder, match
 * the pixel format, then try the import cached on the surface, a fresh DMA-BUF import and last the
 * CPU upload. Bad requests, a failed sync and an unknown format end the chain with a null lease,
 * while an unsuitable export or failed import only moves on to the upload. Imported planes still
 * have to be acquired by the consumer, through the barrier recorded on the lease.
 */
#include "gpu/vaapi/vaapi_vulkan_interop.h"

#include <vector>

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {
namespace {

// Ties a VA surface format to the texture format, the DRM fourcc its export must carry and the
// export's exact plane count.
struct FormatEntry {
  VulkanPixelFormat texture;
  uint32_t drmFourcc;
  uint32_t planes;
};

// Leaves the entry untouched when it returns false. The VA and DRM codes can differ: a 444P
// surface must be exported as YU24 with three planes.
bool formatFor(uint32_t vaFourcc, FormatEntry& entry) {
  if (vaFourcc == kFourccNv12) {
    entry = {VulkanPixelFormat::NV12, kFourccNv12, 2};
    return true;
  }
  if (vaFourcc == kFourcc444P) {
    entry = {VulkanPixelFormat::I444, kFourccYu24, 3};
    return true;
  }
  return false;
}

}  // namespace

// Records the acquire but does not update planeLayouts, so until the consumer layout is committed
// a second call records the same barriers again. Planes already in GENERAL are skipped, and a
// lease with nothing left to acquire still returns true.
bool VaapiDmaBufLease::recordAcquireBarrier(VkCommandBuffer commandBuffer) {
  if (!commandBuffer || !texture_ || !texture_->context) {
    GPU_DEC_ERROR("vaapi interop: cannot acquire imported image without command buffer and texture context");
    return false;
  }
  // Barriers are collected first so that an unexpected layout on a later plane returns before
  // anything reaches the command buffer.
  std::vector<VkImageMemoryBarrier> barriers;
  for (uint32_t plane = 0; plane < texture_->planeCount; ++plane) {
    const VkImageLayout layout = texture_->planeLayouts[plane];
    if (layout == VK_IMAGE_LAYOUT_GENERAL) continue;
    if (layout != VK_IMAGE_LAYOUT_UNDEFINED) {
      GPU_DEC_ERROR("vaapi interop: imported plane {} has unexpected layout={}", plane, static_cast<int>(layout));
      return false;
    }
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Naming the external family as source makes this a queue family ownership acquire, not just a
    // layout change.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_EXTERNAL;
    barrier.dstQueueFamilyIndex = texture_->context->queueFamilyIndex;
    barrier.image = texture_->planes[plane].image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barriers.push_back(barrier);
  }
  if (!barriers.empty()) {
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
  }
  return true;
}

VaapiVulkanInterop::~VaapiVulkanInterop() {
  uploadState.reset();
  context.reset();
}

// The old state is dropped before the new context is checked, so a failed second call leaves the
// interop refusing surfaces instead of running on the previous device.
bool VaapiVulkanInterop::initialize(std::shared_ptr<VulkanContext> newContext) {
  uploadState.reset();
  context.reset();
  if (!newContext || !newContext->device) {
    GPU_DEC_ERROR("vaapi interop: invalid initialization context={} device={}", newContext != nullptr,
                  newContext && newContext->device);
    return false;
  }
  context = std::move(newContext);
  uploadState = std::make_unique<VaapiUploadState>(context);
  GPU_DEC_INFO("vaapi interop: DMA-BUF direct import prerequisites available={}", directImportAvailable());
  return true;
}

bool VaapiVulkanInterop::directImportAvailable() const {
  return context && context->device && context->hasDmaBuf && context->hasDrmModifier && context->hasExternalMemoryFd &&
         vkGetDeviceProcAddr(context->device, "vkGetMemoryFdPropertiesKHR") != nullptr;
}

std::shared_ptr<VulkanFrameLease> VaapiVulkanInterop::importSurface(ScopedRef<VaapiSurfaceExport> surface,
                                                                    uint32_t width, uint32_t height) {
  if (!uploadState || !surface) {
    GPU_DEC_ERROR("vaapi interop: cannot import surface transfer={} holder={}", uploadState != nullptr,
                  static_cast<bool>(surface));
    return nullptr;
  }
  // The visible size may be smaller than the surface, as with 1920x1080 in 1920x1088, but not
  // larger.
  if (width == 0 || height == 0 || width > surface->width || height > surface->height) {
    GPU_DEC_ERROR("vaapi interop: invalid visible dimensions {}x{} for surface {}x{}", width, height, surface->width,
                  surface->height);
    return nullptr;
  }
  // The DMA-BUF lease hands out no semaphore, so decoding has to be finished here, before a
  // consumer can read the memory.
  if (!surface->sync()) {
    GPU_DEC_ERROR("vaapi interop: failed to synchronize surface {} before import or upload", surface->surface);
    return nullptr;
  }
  FormatEntry format{};
  if (!formatFor(surface->fourcc, format)) {
    GPU_DEC_ERROR("vaapi interop: unsupported VA surface fourcc {:#x}", surface->fourcc);
    return nullptr;
  }

  if (directImportAvailable()) {
    const auto& cached = surface->cachedImport;
    if (cached && cached->context == context && surface->cachedImportWidth == width &&
        surface->cachedImportHeight == height) {
      // The cached name refers to a field inside the surface, so the texture gets its own
      // reference before the surface is moved into the lease.
      auto texture = cached;
      return std::make_shared<VaapiDmaBufLease>(std::move(surface), std::move(texture));
    }
    DmaBufDescriptor copy = surface->duplicateFd();  // closes what is left of it on every path
    if (!copy.isValid() || copy.fourcc != format.drmFourcc || copy.planes.size() != format.planes) {
      GPU_DEC_DEBUG(
          "vaapi interop: DMA-BUF export unsuitable for direct import surface={} fourcc={:#x} planes={} expected={}",
          surface->surface, copy.fourcc, copy.planes.size(), format.planes);
    } else {
      std::vector<DmaBufImportObject> objects;
      for (auto& object : copy.objects) {
        objects.push_back(DmaBufImportObject{object.fd, object.size, object.modifier});
        // Keeps the copy's cleanup from closing a descriptor that the import list now carries.
        object.fd = -1;
      }
      std::vector<DmaBufImportPlane> planes;
      for (const auto& plane : copy.planes)
        planes.push_back(DmaBufImportPlane{plane.objectIndex, plane.offset, plane.pitch});
      auto texture = std::make_shared<VulkanTexture>(context);
      if (texture->importDmaBuf(width, height, format.texture, objects.data(), static_cast<uint32_t>(objects.size()),
                                planes.data(), static_cast<uint32_t>(planes.size()), 0)) {
        surface->setCachedImport(texture, width, height);
        return std::make_shared<VaapiDmaBufLease>(std::move(surface), std::move(texture));
      }
      GPU_DEC_WARN("vaapi interop: DMA-BUF direct import failed for surface={}, using upload fallback",
                   surface->surface);
    }
  }

  // The surface is moved away only on the paths that return a lease, so it is still held here.
  auto texture = uploadState->upload(surface, width, height, format.texture);
  if (!texture) {
    GPU_DEC_ERROR("vaapi interop: CPU upload failed surface={} fourcc={:#x} size={}x{}", surface->surface,
                  surface->fourcc, width, height);
    return nullptr;
  }
  return std::make_shared<VulkanTextureLease>(std::move(texture));
}

}  // namespace orvo::streamer
