/*
 * Brings a decoded surface into a device-local Vulkan texture by way of the CPU. upload() takes a
 * target from a small pool, finds the pixels in a mapped VA image or else in linear DMA-BUFs
 * mapped into memory, and describes them as plane sources. fillStaging() packs these into a
 * host-visible buffer, and submitCopy() has the GPU copy them and waits for it. Staging buffer and
 * command objects are reused by the next upload, which that wait makes possible. Nothing here
 * takes a lock, so calls on one state must not overlap.
 */
#include "gpu/vaapi/vaapi_upload_state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gpu/gpu_log.h"
#include "gpu/vaapi/vaapi_mapped_image.h"

namespace orvo::streamer {
namespace {

// Limits the targets kept for reuse, not those in use: with four held by callers, a fifth is still
// handed out but not pooled.
constexpr size_t kPoolLimit = 4;

// The address starts as MAP_FAILED, the value mmap uses for failure, and the length serves both
// munmap and the bounds checks on planes.
struct DmaBufMapping {
  void* address = MAP_FAILED;
  size_t length = 0;
};

// Unmaps every mapping of one upload when it ends, successful or not.
struct Mappings {
  // Plane sources point into these mappings, so the list has to live until the rows have been
  // copied to staging.
  std::vector<DmaBufMapping> list;
  ~Mappings() {
    for (auto& mapping : list) {
      if (mapping.address != MAP_FAILED) ::munmap(mapping.address, mapping.length);
    }
  }
};

// Appends one mapping per object in the same order, so a plane's objectIndex is also its index in
// the list. A failure stops at once, and what was mapped before is unmapped by the list's owner.
bool mapDmaBufObjects(const DmaBufDescriptor& descriptor, Mappings& mappings) {
  for (size_t i = 0; i < descriptor.objects.size(); ++i) {
    const DmaBufObject& object = descriptor.objects[i];
    if (object.fd < 0 || object.size == 0) {
      GPU_DEC_ERROR("vaapi transfer: invalid DMA-BUF object={} fd={} size={}", i, object.fd, object.size);
      return false;
    }
    // Maps the whole object from its start; plane offsets, which need not be page-aligned as mmap
    // demands, are added to the address later.
    void* address = ::mmap(nullptr, object.size, PROT_READ, MAP_SHARED, object.fd, 0);
    if (address == MAP_FAILED) {
      GPU_DEC_ERROR("vaapi transfer: mmap failed for DMA-BUF object={} fd={} size={} errno={}", i, object.fd,
                    object.size, errno);
      return false;
    }
    mappings.list.push_back(DmaBufMapping{address, object.size});
  }
  return true;
}

// NV12 has a luma plane and one plane of interleaved chroma; every other format is treated as
// three separate planes.
uint32_t planeCountFor(VulkanPixelFormat format) { return format == VulkanPixelFormat::NV12 ? 2 : 3; }

bool reusable(const std::shared_ptr<VulkanTexture>& texture, uint32_t width, uint32_t height,
              VulkanPixelFormat format) {
  // A count of 1 means that only the pool holds the texture. The parameter is a reference so that
  // the test doesn't raise the count itself. A null entry has count 0 and is turned down before it
  // is dereferenced.
  if (texture.use_count() != 1 || texture->external || texture->pixelFormat != format ||
      texture->planeCount != planeCountFor(format)) {
    return false;
  }
  // Compares plane by plane, since the chroma planes' sizes follow from the format and not from
  // width and height alone.
  for (uint32_t plane = 0; plane < texture->planeCount; ++plane) {
    const PlaneShape shape = planeShapeOf(format, plane, width, height);
    if (texture->planes[plane].width != shape.width || texture->planes[plane].height != shape.height) return false;
  }
  return true;
}

}  // namespace

// Tells whether the source holds all rows the target plane will read. fillStaging() copies without
// further checks, so both pixel paths have to pass through here first.
bool checkPlaneSource(const VulkanTexturePlane& plane, const CpuPlaneSource& source, uint32_t index,
                      const char* label) {
  // Widened before multiplying, so the product can't wrap at 32 bits.
  const uint64_t rowBytes = uint64_t{plane.width} * plane.bytesPerPixel;
  const bool shapeOk = plane.width != 0 && plane.bytesPerPixel != 0 && plane.height != 0 && source.data != nullptr &&
                       source.pitch >= rowBytes && source.pitch != 0;
  if (shapeOk) {
    // The last row needs only its pixels, not a full pitch. With 60-byte rows, pitch 64 and height
    // 32, the need is 31 * 64 + 60 = 2044 bytes, not 2048. A size of 2043 leaves 59 and fails.
    // Dividing first proves that pitch * lastRow is at most the size, so neither the product can
    // overflow nor the subtraction wrap.
    const uint64_t lastRow = plane.height - 1;
    if (source.size / source.pitch >= lastRow && source.size - source.pitch * lastRow >= rowBytes) return true;
    GPU_DEC_ERROR("vaapi transfer: {} plane={} exceeds source size={} pitch={} row_bytes={} height={}", label, index,
                  source.size, source.pitch, rowBytes, plane.height);
    return false;
  }
  GPU_DEC_ERROR("vaapi transfer: invalid {} plane={} pitch={} row_bytes={} height={}", label, index, source.pitch,
                rowBytes, plane.height);
  return false;
}

// Gives up what was made on the device first and this state's hold on the context last, because
// destroying Vulkan objects needs a live device. The order is spelled out so that it doesn't
// depend on how the members are declared.
VaapiUploadState::~VaapiUploadState() {
  targetPool.clear();
  commandContext = VulkanCommandContext{};
  stagingBuffer.reset();
  context.reset();
}

std::shared_ptr<VulkanTexture> VaapiUploadState::takeTarget(uint32_t width, uint32_t height, VulkanPixelFormat format) {
  for (const auto& texture : targetPool) {
    // The returned pointer raises the count to 2, so the texture is passed over by later calls
    // until the caller lets go of it.
    if (reusable(texture, width, height, format)) return texture;
  }
  auto texture = std::make_shared<VulkanTexture>(context);
  if (!texture->create(width, height, format, TextureAllocation::DeviceLocal, 0)) {
    GPU_DEC_ERROR("vaapi transfer: failed to allocate CPU-upload target {}x{} format={}", width, height,
                  static_cast<uint32_t>(format));
    return nullptr;
  }
  if (targetPool.size() < kPoolLimit) {
    targetPool.push_back(texture);
  } else {
    // A full pool swaps its first idle entry for the new texture, which lets it follow a change of
    // size or format. If no entry is idle, the new texture stays outside and is freed with its
    // last user.
    for (auto& pooled : targetPool) {
      if (pooled.use_count() == 1) {
        pooled = texture;
        // Without the break, the new texture would fill every idle entry, and the pool would hold
        // one texture several times.
        break;
      }
    }
  }
  return texture;
}

// Returns the filled texture, or null after logging why. A null surface is let through to the
// export check, which refuses it. A target taken for a failed upload stays usable through the
// pool.
std::shared_ptr<VulkanTexture> VaapiUploadState::upload(const ScopedRef<VaapiSurfaceExport>& surface, uint32_t width,
                                                        uint32_t height, VulkanPixelFormat format) {
  if (!context || !context->device) {
    GPU_DEC_ERROR("vaapi transfer: CPU upload has no usable Vulkan context");
    return nullptr;
  }
  // Taken before the pixels are looked for, because its planes give the sizes against which the
  // sources are checked.
  auto target = takeTarget(width, height, format);
  if (!target) return nullptr;
  const uint32_t surfaceId = surface ? surface->surface : VA_INVALID_SURFACE;

  std::optional<VaapiMappedImage> image = surface ? surface->map() : std::nullopt;
  if (image) {
    std::array<CpuPlaneSource, 3> sources{};
    // An image that can't be used doesn't end the upload: `usable` turns false and the DMA-BUF
    // path below gets its turn.
    bool usable =
        image->display && image->vaDisplay && image->mapped && image->data && image->image.image_id != VA_INVALID_ID;
    if (!usable) {
      GPU_DEC_ERROR("vaapi transfer: derived image mapping is invalid");
    } else {
      const VAImage& va = image->image;
      // VA images call planar 4:4:4 kFourcc444P, while the exported descriptor further down
      // carries kFourccYu24 for the same layout.
      const uint32_t expected = format == VulkanPixelFormat::NV12 ? kFourccNv12 : kFourcc444P;
      // The image may be larger than the target, as only the target's rows and columns are copied.
      // The plane count must match exactly, for it bounds the offsets and pitches read next.
      if (va.format.fourcc != expected || va.num_planes != target->planeCount || va.width < target->planes[0].width ||
          va.height < target->planes[0].height) {
        GPU_DEC_ERROR(
            "vaapi transfer: incompatible derived image fourcc={:#x} size={}x{} planes={} target={} target_size={}x{} "
            "target_planes={}",
            va.format.fourcc, va.width, va.height, va.num_planes, static_cast<uint32_t>(format),
            target->planes[0].width, target->planes[0].height, target->planeCount);
        usable = false;
      }
      for (uint32_t i = 0; usable && i < target->planeCount; ++i) {
        // Has to come before the subtraction below, which would wrap for an offset past the end.
        // An offset equal to the size passes here, leaves zero bytes and is refused by
        // checkPlaneSource().
        if (va.offsets[i] > va.data_size) {
          GPU_DEC_ERROR("vaapi transfer: derived image plane={} offset={} exceeds image size={}", i, va.offsets[i],
                        va.data_size);
          usable = false;
          break;
        }
        sources[i] = CpuPlaneSource{image->data + va.offsets[i], uint64_t{va.data_size} - va.offsets[i], va.pitches[i]};
        usable = checkPlaneSource(target->planes[i], sources[i], i, "derived image");
      }
    }
    if (usable) {
      // The rows are read from the mapped image, so release() has to come after this. From here on
      // a failure is final: the DMA-BUF path would use the same staging and submission.
      const StagingLayout layout = fillStaging(*target, sources);
      const bool copied = layout.ok && submitCopy(*target, layout);
      image->release();
      return copied ? target : nullptr;
    }
    GPU_DEC_DEBUG("vaapi transfer: VA image is unusable for surface {}; trying linear DMA-BUF mmap", surfaceId);
    image->release();
  }

  // These duplicates belong to this call and are closed on every return below; the surface keeps
  // its own.
  DmaBufDescriptor copy = surface ? surface->duplicateFd() : DmaBufDescriptor{};
  if (!copy.isValid()) {
    GPU_DEC_ERROR("vaapi transfer: CPU upload has no usable VA image or DMA-BUF export surface={} format={} size={}x{}",
                  surfaceId, static_cast<uint32_t>(format), width, height);
    return nullptr;
  }
  // Rows are found by offset plus row times pitch, which holds only for a linear layout; a tiled
  // buffer would come out scrambled. One object with another modifier refuses the whole surface.
  for (const auto& object : copy.objects) {
    if (object.modifier != kDrmFormatModLinear) {
      GPU_DEC_ERROR(
          "vaapi transfer: refusing to mmap non-linear DMA-BUF surface={} objects={} after VA image mapping failed",
          surfaceId, copy.objects.size());
      return nullptr;
    }
  }
  // Declared after `copy`, so the memory is unmapped before the descriptors are closed.
  Mappings mappings;
  if (!mapDmaBufObjects(copy, mappings)) return nullptr;
  const uint32_t expectedDrm = format == VulkanPixelFormat::NV12 ? kFourccNv12 : kFourccYu24;
  // The equal plane count keeps copy.planes[i] in range in the loop below.
  if (copy.fourcc != expectedDrm || copy.planes.size() != target->planeCount) {
    GPU_DEC_ERROR("vaapi transfer: incompatible DMA-BUF export fourcc={:#x} planes={} target={} target_planes={}",
                  copy.fourcc, copy.planes.size(), static_cast<uint32_t>(format), target->planeCount);
    return nullptr;
  }
  std::array<CpuPlaneSource, 3> sources{};
  for (uint32_t i = 0; i < target->planeCount; ++i) {
    const DmaBufPlane& plane = copy.planes[i];
    if (plane.objectIndex >= mappings.list.size() || plane.offset > mappings.list[plane.objectIndex].length) {
      GPU_DEC_ERROR("vaapi transfer: plane={} references invalid DMA-BUF object={} offset={} object_count={}", i,
                    plane.objectIndex, plane.offset, mappings.list.size());
      return nullptr;
    }
    const DmaBufMapping& mapping = mappings.list[plane.objectIndex];
    // The size is what remains after the offset. In a 3072-byte object with pitch 64, NV12 chroma
    // at offset 2048 is left 1024 bytes, just enough for 16 rows of 64.
    sources[i] = CpuPlaneSource{static_cast<const uint8_t*>(mapping.address) + plane.offset,
                                mapping.length - plane.offset, plane.pitch};
    if (!checkPlaneSource(target->planes[i], sources[i], i, "DMA-BUF")) return nullptr;
  }
  return uploadPlanes(target, sources);
}

// Makes the staging buffer hold at least `total` bytes, which must not be zero. The buffer only
// grows: a smaller upload uses the present one. A new one is built to the side, so a failure
// leaves the old one in place.
bool VaapiUploadState::ensureStaging(uint64_t total) {
  if (stagingBuffer.memory && stagingBuffer.buffer && stagingBuffer.mapping.pointer() &&
      stagingBuffer.capacity >= total) {
    return true;
  }
  VkDevice device = context->device;
  VulkanStagingBuffer fresh;
  VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bufferInfo.size = total;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkResult result = vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkCreateBuffer failed for {}-byte staging upload: {}", total,
                  static_cast<int>(result));
    return false;
  }
  // Handed to its owner at once, so that every later return frees it; the memory and its mapping
  // follow the same pattern.
  fresh.buffer.replace(device, buffer);
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device, buffer, &requirements);
  const auto& types = context->memoryProperties;
  uint32_t typeIndex = UINT32_MAX;
  const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Bit i of memoryTypeBits allows type i. The first pass takes the first allowed type that is
  // both visible and coherent. With bits 0b0110 and only type 2 coherent, type 1 is skipped and 2
  // chosen.
  for (uint32_t i = 0; i < types.memoryTypeCount && typeIndex == UINT32_MAX; ++i) {
    if ((requirements.memoryTypeBits & (1u << i)) && (types.memoryTypes[i].propertyFlags & coherent) == coherent) {
      typeIndex = i;
    }
  }
  // Runs only if no coherent type was found and settles for any host-visible one. Writes then need
  // the explicit flush that fillStaging() makes.
  for (uint32_t i = 0; i < types.memoryTypeCount && typeIndex == UINT32_MAX; ++i) {
    if ((requirements.memoryTypeBits & (1u << i)) &&
        (types.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
      typeIndex = i;
    }
  }
  if (typeIndex == UINT32_MAX) {
    GPU_DEC_ERROR("vaapi transfer: no host-visible memory type for staging buffer bits={:#x}",
                  requirements.memoryTypeBits);
    return false;
  }
  VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // The driver may ask for more than `total`, for alignment say, so its figure is the one to
  // allocate.
  allocateInfo.allocationSize = requirements.size;
  allocateInfo.memoryTypeIndex = typeIndex;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  result = vkAllocateMemory(device, &allocateInfo, nullptr, &memory);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkAllocateMemory failed for staging buffer size={}: {}", requirements.size,
                  static_cast<int>(result));
    return false;
  }
  fresh.memory.replace(device, memory);
  result = vkBindBufferMemory(device, buffer, memory, 0);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkBindBufferMemory failed for staging buffer: {}", static_cast<int>(result));
    return false;
  }
  void* pointer = nullptr;
  // The memory stays mapped for as long as the buffer lives, so later uploads can write to it
  // without mapping again.
  result = vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &pointer);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkMapMemory failed for staging buffer: {}", static_cast<int>(result));
    return false;
  }
  fresh.mapping = MappedMemory(device, memory, pointer);
  // Records the size of the buffer, not of the possibly larger allocation, since copies may not
  // read past the buffer's end.
  fresh.capacity = total;
  stagingBuffer = std::move(fresh);
  return true;
}

// Works in two passes: the first lays out the planes and finds the total, the second copies the
// rows. `ok` is set only at the very end, so each early return hands back a layout that callers
// refuse. Sources must have passed checkPlaneSource().
StagingLayout VaapiUploadState::fillStaging(const VulkanTexture& target, const std::array<CpuPlaneSource, 3>& sources) {
  StagingLayout layout;
  uint64_t running = 0;
  for (uint32_t i = 0; i < target.planeCount; ++i) {
    const VulkanTexturePlane& plane = target.planes[i];
    // Rounding up adds 3, which would wrap to 0 from UINT64_MAX - 2 onward.
    if (running >= UINT64_MAX - 2) {
      GPU_DEC_ERROR("vaapi transfer: staging offset overflow at plane={}", i);
      return layout;
    }
    // Rounds up to a multiple of 4: 2045 becomes 2048, and 2048 stays. Vulkan wants copy offsets
    // to be multiples of the texel size, and on some queues of 4.
    layout.offsets[i] = (running + 3) & ~uint64_t{3};
    uint64_t rowBytes = 0;
    uint64_t planeBytes = 0;
    if (plane.width == 0 || plane.height == 0 || plane.bytesPerPixel == 0 ||
        __builtin_mul_overflow(uint64_t{plane.width}, uint64_t{plane.bytesPerPixel}, &rowBytes) ||
        __builtin_mul_overflow(rowBytes, uint64_t{plane.height}, &planeBytes)) {
      GPU_DEC_ERROR("vaapi transfer: staging plane size overflow at plane={} extent={}x{} channels={}", i, plane.width,
                    plane.height, plane.bytesPerPixel);
      return layout;
    }
    // `running` is now the end of this plane, from which the next one is placed; after the last
    // plane it is the total.
    if (__builtin_add_overflow(layout.offsets[i], planeBytes, &running)) {
      GPU_DEC_ERROR("vaapi transfer: staging size overflow at plane={}", i);
      return layout;
    }
  }
  // Each accepted plane adds at least one byte, so zero means that the target had no planes.
  if (running == 0) {
    GPU_DEC_ERROR("vaapi transfer: invalid staging size={} planes={}", running, target.planeCount);
    return layout;
  }
  // May replace the buffer, so the pointer is fetched only afterwards.
  if (!ensureStaging(running)) return layout;
  auto* staging = static_cast<uint8_t*>(stagingBuffer.mapping.pointer());
  for (uint32_t i = 0; i < target.planeCount; ++i) {
    const VulkanTexturePlane& plane = target.planes[i];
    const uint64_t rowBytes = uint64_t{plane.width} * plane.bytesPerPixel;
    for (uint32_t row = 0; row < plane.height; ++row) {
      // Drops the padding between rows. With 60-byte rows and a source pitch of 64, row 2 is read
      // at 128 and written at 120. submitCopy() counts on this tight packing.
      std::memcpy(staging + layout.offsets[i] + row * rowBytes, sources[i].data + row * sources[i].pitch, rowBytes);
    }
  }
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = stagingBuffer.memory.get();
  range.offset = 0;
  // The whole range is flushed, which avoids rounding a part to the device's atom size. On
  // coherent memory the flush isn't needed but does no harm.
  range.size = VK_WHOLE_SIZE;
  const VkResult result = vkFlushMappedMemoryRanges(context->device, 1, &range);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkFlushMappedMemoryRanges failed for staging buffer: {}", static_cast<int>(result));
    return layout;
  }
  layout.ok = true;
  return layout;
}

// Copies the staged planes into the target's images and blocks until the GPU has finished. It has
// to follow a fillStaging() whose layout is ok, because offsets and buffer contents belong
// together.
bool VaapiUploadState::submitCopy(VulkanTexture& target, const StagingLayout& layout) {
  VkDevice device = context->device;
  // Built on first use and kept. The parts gather in `made` and move over only when pool, command
  // buffer and fence all exist, so after a failure the next call starts again from nothing.
  if (!commandContext.valid()) {
    VulkanCommandContext made;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = context->queueFamilyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkResult result = vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
    if (result != VK_SUCCESS) {
      GPU_DEC_ERROR("vaapi transfer: vkCreateCommandPool failed for CPU upload: {}", static_cast<int>(result));
      return false;
    }
    made.commandPool.replace(device, pool);
    VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    result = vkAllocateCommandBuffers(device, &allocateInfo, &buffer);
    if (result != VK_SUCCESS) {
      GPU_DEC_ERROR("vaapi transfer: vkAllocateCommandBuffers failed for CPU upload: {}", static_cast<int>(result));
      return false;
    }
    made.commandBuffer = OwnedCommandBuffer(device, pool, buffer);
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    result = vkCreateFence(device, &fenceInfo, nullptr, &fence);
    if (result != VK_SUCCESS) {
      GPU_DEC_ERROR("vaapi transfer: vkCreateFence failed for CPU upload: {}", static_cast<int>(result));
      return false;
    }
    made.fence.replace(device, fence);
    commandContext = std::move(made);
  }
  // Returns the pool's one command buffer to its initial state for recording. Vulkan allows this
  // only when the buffer is no longer pending, hence the fence wait at the end of each upload.
  VkResult result = vkResetCommandPool(device, commandContext.commandPool.get(), 0);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkResetCommandPool failed for CPU upload: {}", static_cast<int>(result));
    return false;
  }
  VkCommandBuffer commandBuffer = commandContext.commandBuffer.get();
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  result = vkBeginCommandBuffer(commandBuffer, &begin);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkBeginCommandBuffer failed for CPU upload: {}", static_cast<int>(result));
    return false;
  }
  std::vector<VkImageMemoryBarrier> toTransfer;
  std::vector<VkImageMemoryBarrier> toShader;
  for (uint32_t i = 0; i < target.planeCount; ++i) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // A reused target may have been read by shaders, and the barrier names that access. For any
    // other layout no earlier access is named.
    barrier.srcAccessMask =
        target.planeLayouts[i] == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL ? VK_ACCESS_SHADER_READ_BIT : 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = target.planeLayouts[i];
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = target.planes[i].image;
    // Each plane is an image of its own, so the color aspect, one mip level and one layer cover
    // it.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    toTransfer.push_back(barrier);
    // The first barrier has already been copied into its list, so the same struct is turned around
    // for the way back to shader reading.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    toShader.push_back(barrier);
  }
  // Plane 0 speaks for all planes, as a finished upload moves them to the same layout together.
  // Waiting on the compute stage keeps the copy from overtaking shaders that still read the old
  // picture.
  const VkPipelineStageFlags sourceStage = target.planeLayouts[0] == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                               ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT
                                               : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
  vkCmdPipelineBarrier(commandBuffer, sourceStage, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       static_cast<uint32_t>(toTransfer.size()), toTransfer.data());
  for (uint32_t i = 0; i < target.planeCount; ++i) {
    // Row length and image height stay zero, which tells Vulkan that rows are tightly packed, just
    // as fillStaging() wrote them.
    VkBufferImageCopy copy{};
    copy.bufferOffset = layout.offsets[i];
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {target.planes[i].width, target.planes[i].height, 1};
    vkCmdCopyBufferToImage(commandBuffer, stagingBuffer.buffer.get(), target.planes[i].image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  }
  // Makes the copied pixels visible to compute shaders; a reader in another stage would need a
  // barrier of its own.
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                       nullptr, 0, nullptr, static_cast<uint32_t>(toShader.size()), toShader.data());
  result = vkEndCommandBuffer(commandBuffer);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkEndCommandBuffer failed for CPU upload: {}", static_cast<int>(result));
    return false;
  }
  VkFence fence = commandContext.fence.get();
  // The fence has to be unsignaled when submitted, and it is still signaled from the upload
  // before. Resetting it only after recording leaves it alone when recording fails.
  result = vkResetFences(device, 1, &fence);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkResetFences failed for CPU upload: {}", static_cast<int>(result));
    return false;
  }
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commandBuffer;
  result = context->submit(1, &submit, fence);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: vkQueueSubmit failed for CPU upload: {}", static_cast<int>(result));
    return false;
  }
  // Waits without a time limit. Only after this may the next upload overwrite the staging buffer
  // and reset the command pool.
  result = context->waitForFence(fence, UINT64_MAX);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vaapi transfer: CPU upload fence wait failed: {}", static_cast<int>(result));
    return false;
  }
  // Noted only once the copy is done, because the next upload takes its old layouts from here.
  for (uint32_t i = 0; i < target.planeCount; ++i) target.planeLayouts[i] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return true;
}

// Stages and submits sources that are already checked. Their memory has to stay mapped during the
// call but not beyond it, since the GPU reads the staging buffer and not the sources.
std::shared_ptr<VulkanTexture> VaapiUploadState::uploadPlanes(const std::shared_ptr<VulkanTexture>& target,
                                                              const std::array<CpuPlaneSource, 3>& sources) {
  const StagingLayout layout = fillStaging(*target, sources);
  if (!layout.ok || !submitCopy(*target, layout)) return nullptr;
  return target;
}

}  // namespace orvo::streamer
