/*
 * Opens a VA display on a DRM render node and answers whether that device can decode a given
 * profile and size. Opening builds a complete candidate first and only then replaces the current
 * display, so the function table, display handle, descriptor and PCI text change hands together.
 * The queries call the driver through that table and need an open display to learn anything. The
 * size checks refuse only what a stated maximum rules out, or a positive size for which no profile
 * was given.
 */
#include "gpu/vaapi/vaapi_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "gpu/gpu_log.h"

namespace orvo::streamer {
namespace {

constexpr VAEntrypoint kVld = VAEntrypointVLD;
// VA-API knows a few dozen entry points; a driver stating more is broken
// and must not make us allocate what it says.
constexpr int kMaxEntrypointCapacity = 1024;

// The limits are inclusive, and a side of zero or less is not checked. Testing the sign first also
// keeps -1 from being cast to a huge unsigned number.
bool fits(const std::pair<uint32_t, uint32_t>& maximum, int32_t width, int32_t height) {
  if (width > 0 && maximum.first < static_cast<uint32_t>(width)) return false;
  if (height > 0 && maximum.second < static_cast<uint32_t>(height)) return false;
  return true;
}

}  // namespace

VaapiDisplay::~VaapiDisplay() { close(); }

// Overwrites the members without releasing them, so close() must have run on this object. The
// other side is left with null and -1, so its destructor neither terminates the display nor closes
// the descriptor a second time.
void VaapiDisplay::takeFrom(VaapiDisplay& other) {
  api = std::move(other.api);
  other.api.clear();
  vaDisplay = std::exchange(other.vaDisplay, nullptr);
  fd = std::exchange(other.fd, -1);
  pciAddress = std::move(other.pciAddress);
  other.pciAddress.clear();
}

bool VaapiDisplay::open(const VaapiRuntime& runtime, std::string_view request, const DrmPaths& paths) {
  // Everything is opened on this local object; on an early return its destructor releases what it
  // holds and the current display stays untouched.
  VaapiDisplay candidate;
  if (!runtime.bindSymbols(candidate.api)) {
    GPU_DEC_ERROR("vaapi: failed to bind runtime API while initializing display");
    return false;
  }
  const auto nodes = discoverRenderNodes(paths);
  if (nodes.empty()) {
    GPU_DEC_ERROR("vaapi: no DRM render nodes were discovered");
    return false;
  }
  // A request names one device and there is no fallback: if its node fails, the whole call fails.
  // Only an empty request moves on to the next node after a failure.
  if (!request.empty()) {
    const DrmRenderNode* match = nullptr;
    for (const auto& node : nodes) {
      // This compares text, not parsed addresses, so "0000:C1:00.0" does not match a node listed
      // as "0000:c1:00.0".
      if (node.pciAddress == request) {
        match = &node;
        break;
      }
    }
    if (!match) {
      GPU_DEC_ERROR("vaapi: no DRM render node matches requested PCI device '{}'", request);
      return false;
    }
    if (!candidate.openNode(*match)) return false;
  } else {
    bool opened = false;
    for (const auto& node : nodes) {
      if (candidate.openNode(node)) {
        opened = true;
        break;
      }
    }
    if (!opened) return false;
  }

  const char* vendor = candidate.api.vaQueryVendorString(candidate.vaDisplay);
  GPU_DEC_INFO("vaapi: selected device '{}' vendor='{}'", candidate.pciAddress, vendor ? vendor : "");
  // The old display is terminated only now, after the new one is up.
  close();
  takeFrom(candidate);
  return true;
}

// Needs the function table to be bound already. The new descriptor stays local until vaInitialize
// succeeds, so each failure after the open has to close it here.
bool VaapiDisplay::openNode(const DrmRenderNode& node) {
  const int nodeFd = ::open(node.path.c_str(), O_RDWR | O_CLOEXEC);
  if (nodeFd < 0) {
    GPU_DEC_ERROR("vaapi: open('{}') failed for device {} errno={}", node.path, node.pciAddress, errno);
    return false;
  }
  VADisplay display = api.vaGetDisplayDRM ? api.vaGetDisplayDRM(nodeFd) : nullptr;
  if (!display) {
    GPU_DEC_ERROR("vaapi: vaGetDisplayDRM returned null for '{}' (bdf {})", node.path, node.pciAddress);
    ::close(nodeFd);
    return false;
  }
  int major = 0;
  int minor = 0;
  const VAStatus status = api.vaInitialize(display, &major, &minor);
  if (status != VA_STATUS_SUCCESS) {
    GPU_DEC_ERROR("vaapi: vaInitialize failed for '{}' (bdf {}): {} ({})", node.path, node.pciAddress,
                  vaStatusText(api, status), status);
    // vaGetDisplayDRM allocated the display context; only vaTerminate frees
    // it, initialised or not.
    api.vaTerminate(display);
    ::close(nodeFd);
    return false;
  }
  if (fd >= 0) ::close(fd);
  fd = nodeFd;
  vaDisplay = display;
  pciAddress = node.pciAddress;
  GPU_DEC_INFO("vaapi: display initialized node='{}' bdf='{}' version={}.{}", node.path, node.pciAddress, major, minor);
  return true;
}

// The order matters: the display uses the descriptor and is terminated before that is closed, and
// the table is cleared last because vaTerminate is called through it. A termination failure is
// only logged. Calling this again finds null and -1 and releases nothing twice.
void VaapiDisplay::close() {
  if (vaDisplay && api.vaTerminate) {
    const VAStatus status = api.vaTerminate(vaDisplay);
    if (status != VA_STATUS_SUCCESS) {
      GPU_DEC_ERROR("vaapi: vaTerminate failed for device '{}': {} ({})", pciAddress, vaStatusText(api, status),
                    status);
    }
  }
  vaDisplay = nullptr;
  if (fd >= 0) ::close(fd);
  fd = -1;
  pciAddress.clear();
  api.clear();
}

// False covers both a failed query and a profile without VLD; only the log tells them apart.
bool VaapiDisplay::queryEntrypoints(int profile) {
  if (!vaDisplay) {
    GPU_DEC_ERROR("vaapi: cannot query profile {} without an initialized display", profile);
    return false;
  }
  // The driver writes its list into memory supplied by the caller, so the capacity has to be known
  // and checked before the array is allocated.
  const int capacity = api.vaMaxNumEntrypoints(vaDisplay);
  if (capacity <= 0 || capacity > kMaxEntrypointCapacity) {
    GPU_DEC_ERROR("vaapi: invalid entrypoint capacity {} device='{}' profile={}", capacity, pciAddress, profile);
    return false;
  }
  std::vector<VAEntrypoint> entries(static_cast<size_t>(capacity), static_cast<VAEntrypoint>(0));
  int count = 0;
  const VAStatus status =
      api.vaQueryConfigEntrypoints(vaDisplay, static_cast<VAProfile>(profile), entries.data(), &count);
  if (status != VA_STATUS_SUCCESS) {
    GPU_DEC_ERROR("vaapi: vaQueryConfigEntrypoints failed device='{}' profile={}: {} ({})", pciAddress, profile,
                  vaStatusText(api, status), status);
    return false;
  }
  // The unsigned comparison refuses negative counts as well: -1 becomes 4294967295, which is above
  // any accepted capacity.
  if (static_cast<unsigned>(count) > static_cast<unsigned>(capacity)) {
    GPU_DEC_ERROR("vaapi: invalid entrypoint count {} capacity={} device='{}' profile={}", count, capacity, pciAddress,
                  profile);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (entries[static_cast<size_t>(i)] == kVld) return true;
  }
  return false;
}

std::optional<std::pair<uint32_t, uint32_t>> VaapiDisplay::queryMaxDecodeSize(int profile) {
  if (!vaDisplay || !api.vaGetConfigAttributes) return std::nullopt;
  // The values start at 0, so an attribute the driver leaves untouched counts as missing below.
  // The results are read by position: width first, height second.
  VAConfigAttrib attributes[2] = {{VAConfigAttribMaxPictureWidth, 0}, {VAConfigAttribMaxPictureHeight, 0}};
  const VAStatus status = api.vaGetConfigAttributes(vaDisplay, static_cast<VAProfile>(profile), kVld, attributes, 2);
  if (status != VA_STATUS_SUCCESS) {
    GPU_DEC_ERROR("vaapi: vaGetConfigAttributes failed device='{}' profile={}: {} ({})", pciAddress, profile,
                  vaStatusText(api, status), status);
    return std::nullopt;
  }
  const uint32_t width = attributes[0].value;
  const uint32_t height = attributes[1].value;
  // Both sides must be usable. A stated height of 1088 is discarded when the width is unsupported.
  if (width == 0 || width == VA_ATTRIB_NOT_SUPPORTED || height == 0 || height == VA_ATTRIB_NOT_SUPPORTED) {
    return std::nullopt;
  }
  return std::make_pair(width, height);
}

bool VaapiDisplay::checkDecodeSize(int profile, int32_t width, int32_t height) {
  // With no side to check the driver is not asked, so this answers true even without an open
  // display.
  if (width <= 0 && height <= 0) return true;
  const auto maximum = queryMaxDecodeSize(profile);
  if (!maximum) return true;  // a missing maximum never rejects
  if (!fits(*maximum, width, height)) {
    GPU_DEC_ERROR("vaapi: requested decode size {}x{} exceeds device maximum {}x{} for profile {} on '{}'", width,
                  height, maximum->first, maximum->second, profile, pciAddress);
    return false;
  }
  return true;
}

// One profile that can take the size is enough. A profile without a stated maximum might take it,
// so the request is refused only when every profile listed states a maximum and none fits. An
// empty list therefore refuses any size with a positive side.
bool VaapiDisplay::checkDecodeSizeAny(const int* profiles, size_t count, int32_t width, int32_t height) {
  if (width <= 0 && height <= 0) return true;
  bool someMaximumMissing = false;
  for (size_t i = 0; i < count; ++i) {
    const auto maximum = queryMaxDecodeSize(profiles[i]);
    if (!maximum) {
      someMaximumMissing = true;
      continue;
    }
    if (fits(*maximum, width, height)) return true;
  }
  if (someMaximumMissing) return true;
  GPU_DEC_ERROR("vaapi: requested decode size {}x{} exceeds every supported VLD profile maximum on '{}'", width, height,
                pciAddress);
  return false;
}

}  // namespace orvo::streamer
