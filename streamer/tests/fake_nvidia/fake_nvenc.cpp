// Stand-in for the NVENC driver library: a scripted maximum API version and a
// function list with chosen entries left out. Built as libnvidia-encode.so.1.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoder/video/nvenc/nvenc_api.h"
#include "fake_nvidia_control.h"

namespace nv = orvo::streamer::nvenc;

namespace {

fake_nvidia::NvencControl& control() {
  static fake_nvidia::NvencControl state = [] {
    fake_nvidia::NvencControl c;
    c.reset();
    return c;
  }();
  return state;
}

int stubCall() { return 0; }

}  // namespace

// The slot names live in the encoder library; the fake keeps its own copy of
// the few it needs to honour missingFunctions.
namespace orvo::streamer::nvenc {
const char* const kFunctionSlotNames[kNamedSlotCount] = {
    "nvEncOpenEncodeSession", "nvEncGetEncodeGUIDCount", "nvEncGetEncodeProfileGUIDCount",
    "nvEncGetEncodeProfileGUIDs", "nvEncGetEncodeGUIDs", "nvEncGetInputFormatCount", "nvEncGetInputFormats",
    "nvEncGetEncodeCaps", "nvEncGetEncodePresetCount", "nvEncGetEncodePresetGUIDs", "nvEncGetEncodePresetConfig",
    "nvEncInitializeEncoder", "nvEncCreateInputBuffer", "nvEncDestroyInputBuffer", "nvEncCreateBitstreamBuffer",
    "nvEncDestroyBitstreamBuffer", "nvEncEncodePicture", "nvEncLockBitstream", "nvEncUnlockBitstream",
    "nvEncLockInputBuffer", "nvEncUnlockInputBuffer", "nvEncGetEncodeStats", "nvEncGetSequenceParams",
    "nvEncRegisterAsyncEvent", "nvEncUnregisterAsyncEvent", "nvEncMapInputResource", "nvEncUnmapInputResource",
    "nvEncDestroyEncoder", "nvEncInvalidateRefFrames", "nvEncOpenEncodeSessionEx", "nvEncRegisterResource",
    "nvEncUnregisterResource", "nvEncReconfigureEncoder", "", "nvEncCreateMVBuffer", "nvEncDestroyMVBuffer",
    "nvEncRunMotionEstimationOnly", "nvEncGetLastErrorString", "nvEncSetIOCudaStreams",
    "nvEncGetEncodePresetConfigEx", "nvEncGetSequenceParamEx", "nvEncRestoreEncoderState", "nvEncLookaheadPicture",
};
}  // namespace orvo::streamer::nvenc

extern "C" {

fake_nvidia::NvencControl* fakeNvencControl() { return &control(); }

int NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
  control().calls.emplace_back("NvEncodeAPIGetMaxSupportedVersion");
  if (control().maxVersionResult != 0) return control().maxVersionResult;
  *version = control().maxVersion;
  return 0;
}

int NvEncodeAPICreateInstance(nv::FunctionList* list) {
  auto& c = control();
  c.calls.emplace_back("NvEncodeAPICreateInstance");
  c.functionListVersion = list->version;
  if (c.createInstanceResult != 0) return c.createInstanceResult;
  for (int slot = 0; slot < nv::kNamedSlotCount; ++slot) {
    std::string name = nv::kFunctionSlotNames[slot];
    if (name.empty()) continue;
    bool missing = std::find(c.missingFunctions.begin(), c.missingFunctions.end(), name) != c.missingFunctions.end();
    list->slots[slot] = missing ? nullptr : reinterpret_cast<void*>(&stubCall);
  }
  return 0;
}

}  // extern "C"
