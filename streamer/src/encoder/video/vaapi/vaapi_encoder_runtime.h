#pragma once

// VA-API as the encoder needs it: the loaded runtime, its bound entry-point
// table and three more entry points the encoder resolves itself from libva.
//
// Threading: built and read on the encoder's thread.

#include <string>
#include <vector>

#include <va/va.h>

#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer {

struct VaapiEncoderRuntime {
  VaapiRuntime runtime;
  VaapiApi api;
  bool bound = false;
  std::vector<std::string> missingEncoderSymbols;
  decltype(&::vaGetConfigAttributes) vaGetConfigAttributes = nullptr;
  decltype(&::vaMaxNumProfiles) vaMaxNumProfiles = nullptr;
  decltype(&::vaQueryConfigProfiles) vaQueryConfigProfiles = nullptr;

  static VaapiEncoderRuntime load(const VaapiLibraryNames& names = {});

  // Loaded, bound, nothing missing and surface export available.
  bool usable() const;
};

}  // namespace orvo::streamer
