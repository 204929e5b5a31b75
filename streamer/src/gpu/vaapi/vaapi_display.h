#pragma once

// A VA display opened on the DRM render node of one GPU.
//
// The display owns the initialised VADisplay and the node's descriptor and
// holds the bound VaapiApi table through which every VA call is made (its
// library reference keeps libva open). Used by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer {

class VaapiDisplay {
 public:
  VaapiDisplay() = default;
  ~VaapiDisplay();
  VaapiDisplay(const VaapiDisplay&) = delete;
  VaapiDisplay& operator=(const VaapiDisplay&) = delete;

  // Opens the node whose PCI address equals `pciAddress` byte for byte, or
  // with an empty request the first node that initialises. On false the
  // display keeps what it held before.
  bool open(const VaapiRuntime& runtime, std::string_view pciAddress, const DrmPaths& paths = {});
  bool openNode(const DrmRenderNode& node);
  void close();

  // Whether `profile` offers VAEntrypointVLD.
  bool queryEntrypoints(int profile);
  // (max width, max height) for VLD decoding of `profile`; none when the
  // device states no usable maximum.
  std::optional<std::pair<uint32_t, uint32_t>> queryMaxDecodeSize(int profile);
  bool checkDecodeSize(int profile, int32_t width, int32_t height);
  bool checkDecodeSizeAny(const int* profiles, size_t count, int32_t width, int32_t height);

  VaapiApi api;
  VADisplay vaDisplay = nullptr;
  int32_t fd = -1;
  std::string pciAddress;

 private:
  void takeFrom(VaapiDisplay& other);
};

}  // namespace orvo::streamer
