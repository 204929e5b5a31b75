#include "encoder/video/vaapi/vaapi_external_frame.h"

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "encoder/video/encoder_log.h"
#include "gpu/vaapi/vaapi_surface_export.h"
#include "gpu/vulkan/vulkan_capture_frame.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer {
namespace {

constexpr uint32_t kDrmFormatNv12 = 0x3231564E;  // 'NV12'

bool exportUsable(const DmaBufDescriptor& exported) {
  if (exported.objects.empty() || exported.planes.empty()) return false;
  for (const auto& object : exported.objects) {
    if (object.fd < 0 || object.size == 0 || object.modifier == kDrmFormatModInvalid) return false;
  }
  for (const auto& plane : exported.planes) {
    if (plane.objectIndex >= exported.objects.size() || plane.pitch == 0 ||
        plane.offset >= exported.objects[plane.objectIndex].size) {
      return false;
    }
  }
  return true;
}

void closeAll(std::vector<int>& fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  fds.clear();
}

VkSemaphore createSyncFdSemaphore(VkDevice device) {
  VkExportSemaphoreCreateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
  exportInfo.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = &exportInfo;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  if (vkCreateSemaphore(device, &info, nullptr, &semaphore) != VK_SUCCESS) return VK_NULL_HANDLE;
  return semaphore;
}

}  // namespace

VaapiExternalFrame::VaapiExternalFrame(std::shared_ptr<VaapiDisplay> displayRef, VASurfaceID surfaceId,
                                       uint32_t coded_width, uint32_t coded_height, int32_t visibleWidth,
                                       int32_t visibleHeight, uint64_t adapter)
    : VulkanTargetFrame(nullptr, visibleWidth, visibleHeight),
      display(std::move(displayRef)),
      surface(surfaceId),
      codedWidth(coded_width),
      codedHeight(coded_height),
      adapterId_(adapter) {
  outputRegion.addRect(IntRect{0, 0, visibleWidth, visibleHeight});
}

std::unique_ptr<VaapiExternalFrame> VaapiExternalFrame::create(std::shared_ptr<VaapiDisplay> display,
                                                               VASurfaceID surface, uint32_t codedWidth,
                                                               uint32_t codedHeight, uint32_t visibleWidth,
                                                               uint32_t visibleHeight, uint64_t adapterId) {
  if (!display || display->vaDisplay == nullptr || surface == VA_INVALID_SURFACE) return nullptr;
  if (codedWidth == 0 || codedHeight == 0 || codedWidth % 2 != 0 || codedHeight % 2 != 0) return nullptr;
  if (visibleWidth == 0 || visibleHeight == 0 || visibleWidth > codedWidth || visibleHeight > codedHeight) {
    return nullptr;
  }
  return std::unique_ptr<VaapiExternalFrame>(new VaapiExternalFrame(std::move(display), surface, codedWidth,
                                                                    codedHeight, static_cast<int32_t>(visibleWidth),
                                                                    static_cast<int32_t>(visibleHeight), adapterId));
}

VaapiExternalFrame::~VaapiExternalFrame() {
  (void)ensureIdle();
  texture.reset();
  dropImplicitSync();
  display.reset();
}

void VaapiExternalFrame::dropImplicitSync() {
  if (copySemaphore != VK_NULL_HANDLE) vkDestroySemaphore(copySemaphoreDevice, copySemaphore, nullptr);
  copySemaphore = VK_NULL_HANDLE;
  copySemaphoreDevice = VK_NULL_HANDLE;
  closeAll(syncFds);
}

TextureScopeRequest VaapiExternalFrame::destinationScope() {
  const uint32_t foreign =
      context && context->hasQueueFamilyForeign ? VK_QUEUE_FAMILY_FOREIGN_EXT : VK_QUEUE_FAMILY_EXTERNAL;
  return TextureScopeRequest{texture.get(), TextureUsage::TransferDst, foreign,
                             context ? context->queueFamilyIndex : VK_QUEUE_FAMILY_IGNORED};
}

std::error_code VaapiExternalFrame::importSurface(const std::shared_ptr<VulkanContext>& sourceContext) {
  const std::error_code fallback = make_error_code(StreamerError::kFallbackToSoftware);
  texture.reset();
  commands = VulkanCommandContext{};
  lastSubmittedValue = 0;

  ScopedRef<VaapiSurfaceExport> exportRecord(
      new VaapiSurfaceExport(display.get(), surface, codedWidth, codedHeight, kDrmFormatNv12));
  exportRecord->exported =
      exportRecord->exportSurface(VA_EXPORT_SURFACE_READ_WRITE | VA_EXPORT_SURFACE_SEPARATE_LAYERS);
  DmaBufDescriptor copy = exportRecord->duplicateFd();
  exportRecord.reset();  // closes the export's own descriptors
  if (!exportUsable(copy)) return fallback;
  if (copy.fourcc != kDrmFormatNv12 || copy.planes.size() != 2) {
    ENC_WARN(
        "vaapi external frame: unsupported VA surface export layout, fourcc={:#x}, modifier={:#x}, planes={}, "
        "size={}x{}, expected DRM_FORMAT_NV12 with 2 planes",
        copy.fourcc, copy.objects[0].modifier, copy.planes.size(), codedWidth, codedHeight);
    return fallback;
  }

  VkSemaphore semaphore = VK_NULL_HANDLE;
  std::vector<int> fds;
  if (sourceContext->canExportSyncFd) {
    semaphore = createSyncFdSemaphore(sourceContext->device);
    if (semaphore == VK_NULL_HANDLE) {
      ENC_WARN("vaapi external frame: create exportable copy semaphore failed, fall back to host wait");
    } else {
      for (const auto& object : copy.objects) {
        int fd = ::dup(object.fd);
        if (fd < 0) {
          ENC_WARN("vaapi external frame: dup dma-buf fd failed, errno={}, fall back to host wait", errno);
          closeAll(fds);
          vkDestroySemaphore(sourceContext->device, semaphore, nullptr);
          semaphore = VK_NULL_HANDLE;
          break;
        }
        fds.push_back(fd);
      }
    }
  }
  auto discard = [&] {
    closeAll(fds);
    if (semaphore != VK_NULL_HANDLE) vkDestroySemaphore(sourceContext->device, semaphore, nullptr);
  };

  const uint64_t firstModifier = copy.objects.empty() ? 0 : copy.objects[0].modifier;
  const size_t objectCount = copy.objects.size();
  const size_t planeCount = copy.planes.size();
  std::vector<DmaBufImportObject> objects;
  for (auto& object : copy.objects) {
    objects.push_back(DmaBufImportObject{object.fd, object.size, object.modifier});
    object.fd = -1;  // the import takes the descriptor over
  }
  std::vector<DmaBufImportPlane> planes;
  for (const auto& plane : copy.planes)
    planes.push_back(DmaBufImportPlane{plane.objectIndex, plane.offset, plane.pitch});
  auto imported = std::make_shared<VulkanTexture>(sourceContext);
  if (!imported->importDmaBuf(codedWidth, codedHeight, VulkanPixelFormat::NV12, objects.data(),
                              static_cast<uint32_t>(objects.size()), planes.data(),
                              static_cast<uint32_t>(planes.size()), 0)) {
    ENC_WARN(
        "vaapi external frame: failed to import VA surface dma-buf into Vulkan, fourcc={:#x}, modifier={:#x}, "
        "objects={}, planes={}, size={}x{}",
        copy.fourcc, firstModifier, objectCount, planeCount, codedWidth, codedHeight);
    discard();
    return fallback;
  }
  if (!imported->ensureTimelineSemaphore(false)) {
    ENC_WARN("vaapi external frame: create external texture timeline semaphore failed, size={}x{}", codedWidth,
             codedHeight);
    discard();
    return fallback;
  }
  dropImplicitSync();
  copySemaphore = semaphore;
  copySemaphoreDevice = semaphore != VK_NULL_HANDLE ? sourceContext->device : VK_NULL_HANDLE;
  syncFds = std::move(fds);
  texture = std::move(imported);
  outputRegion.addRect(IntRect{0, 0, width, height});
  context = sourceContext;
  return {};
}

std::error_code VaapiExternalFrame::prepareCopy(VulkanCaptureFrame& source, CopyRequest& request) {
  if (!source.context) {
    ENC_WARN("vaapi external frame: source frame has no Vulkan context, fallback to software encoder, size={}x{}",
             codedWidth, codedHeight);
    return make_error_code(StreamerError::kFallbackToSoftware);
  }
  if (!texture || context != source.context) {
    if (std::error_code code = importSurface(source.context)) return code;
  }
  return copyToTarget(request);
}

bool VaapiExternalFrame::attachImplicitFence() {
  int syncFile = context->exportSemaphoreSyncFd(copySemaphore);
  if (syncFile < 0) return false;
  bool attached = true;
  for (int fd : syncFds) {
    dma_buf_import_sync_file request{};
    request.flags = DMA_BUF_SYNC_WRITE;
    request.fd = syncFile;
    if (::ioctl(fd, DMA_BUF_IOCTL_IMPORT_SYNC_FILE, &request) != 0) {
      const int error = errno;
      if (error != EINVAL && error != ENOTTY) {
        ENC_ERROR("vulkan preprocess: DMA_BUF_IOCTL_IMPORT_SYNC_FILE failed, dma_buf_fd={}, errno={}", fd, error);
      }
      attached = false;
    }
  }
  ::close(syncFile);
  return attached;
}

std::error_code VaapiExternalFrame::submitCopy(const CopyRequest& request) {
  VulkanCaptureFrame& source = *request.source;
  GpuSyncList sync;
  if (source.texture && source.texture->timelineSemaphore && request.sourceValue != 0) {
    sync.waits.push_back(
        {source.texture->timelineSemaphore.get(), request.sourceValue, VK_NULL_HANDLE, VK_NULL_HANDLE});
  }
  uint64_t ticket = 0;
  ConsumerReadHandshake& handshake = source.consumerRead;
  if (handshake.semaphore != VK_NULL_HANDLE) {
    ticket = handshake.consumerCounter.fetch_add(1) + 1;
    handshake.awaitedValue.store(ticket);
    sync.signals.push_back({handshake.semaphore, ticket});
  }
  if (copySemaphore != VK_NULL_HANDLE) sync.signals.push_back({copySemaphore, 0});

  if (std::error_code code = submit(std::move(sync))) {
    if (ticket != 0) {
      uint64_t expected = ticket;
      handshake.awaitedValue.compare_exchange_strong(expected, 0);
      // The producer must never wait for a copy that did not run.
      uint64_t reached = 0;
      if (handshake.device != VK_NULL_HANDLE &&
          (vkGetSemaphoreCounterValue(handshake.device, handshake.semaphore, &reached) != VK_SUCCESS ||
           reached < ticket)) {
        VkSemaphoreSignalInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
        signal.semaphore = handshake.semaphore;
        signal.value = ticket;
        vkSignalSemaphore(handshake.device, &signal);
      }
    }
    return code;
  }

  bool implicitSync = false;
  if (copySemaphore != VK_NULL_HANDLE && !syncFds.empty()) implicitSync = attachImplicitFence();
  if (!(ticket != 0 && implicitSync)) {
    if (std::error_code code = waitForCompletion()) return code;
  }
  if (!implicitSync) {
    if (copySemaphore != VK_NULL_HANDLE) {
      ENC_WARN("vaapi external frame: dma-buf implicit sync unavailable, fall back to host wait, size={}x{}",
               codedWidth, codedHeight);
    }
    dropImplicitSync();
  }
  for (uint32_t plane = 0; plane < texture->planeCount; ++plane) texture->planeLayouts[plane] = VK_IMAGE_LAYOUT_GENERAL;
  outputRegion.clear();
  return {};
}

}  // namespace orvo::streamer
