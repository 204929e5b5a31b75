#pragma once

// The process-wide NVENC runtime: "libnvidia-encode.so.1" opened at run time,
// the API version negotiated with the driver (13.0 at most), the driver's
// function list, and the wrappers that stamp structure version words before
// calling the driver.
//
// Threading: instance() may be called from any thread (one-time
// initialisation); after loading the object is read-only.

#include <cstdint>
#include <string>

#include "encoder/video/nvenc/nvenc_api.h"

namespace orvo::streamer {

// Structures whose version word depends on the API generation.
enum class NvencStruct : int {
  PresetConfig = 0,
  Config,
  InitializeParams,
  RegisterResource,
  PicParams,
  LockBitstream,
  // Fixed in every generation.
  FunctionList,
  OpenSessionExParams,
  CreateBitstreamBuffer,
  MapInputResource,
};

class NvencRuntime {
 public:
  // The process-wide runtime, or null when loading failed (not retried).
  static NvencRuntime* instance();

  // Builds and loads a runtime from `libraryName`; null on failure. For tests;
  // the engine goes through instance().
  static NvencRuntime* create(const std::string& libraryName = "libnvidia-encode.so.1");
  static void destroy(NvencRuntime* runtime);

  uint32_t driverMajor = 0;
  uint32_t driverMinor = 0;
  uint32_t apiVersion = 13;  // major | minor << 24
  int generation = 5;
  void* library = nullptr;
  nvenc::FunctionList functions{};

  uint32_t apiMajor() const { return apiVersion & 0xFF; }
  uint32_t apiMinor() const { return apiVersion >> 24; }

  // The version word of `kind` for this runtime's API version and generation.
  uint32_t structVersion(NvencStruct kind) const;

  // The function in `slot`, or null.
  void* function(nvenc::FunctionSlot slot) const { return functions.slots[slot]; }

  // Driver-call wrappers: 6 for a null encoder or structure, 9 for a missing
  // driver function, otherwise the driver's status.
  nvenc::NVENCSTATUS getPresetConfig(void* encoder, const nvenc::Guid& encodeGuid, const nvenc::Guid& presetGuid,
                                     uint32_t tuningInfo, void* presetConfig) const;
  nvenc::NVENCSTATUS initializeEncoder(void* encoder, void* initializeParams) const;
  nvenc::NVENCSTATUS registerResource(void* encoder, void* registerParams) const;
  nvenc::NVENCSTATUS lockBitstream(void* encoder, void* lockParams) const;

 private:
  bool load(const std::string& libraryName);
};

// The generation index of a requested API version (see structVersion).
int nvencGenerationOf(uint32_t major, uint32_t minor);
const char* nvencGenerationName(int generation);

}  // namespace orvo::streamer
