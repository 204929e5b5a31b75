#pragma once

// Our own declarations of the NVENC interface as far as the encoder uses it.
// "libnvidia-encode.so.1" is opened at run time; the driver fills a function
// list whose layout is fixed by the API version we request (13.0 at most):
// two 32-bit words, then 318 pointer slots, the named ones below first.

#include <cstddef>
#include <cstdint>

namespace orvo::streamer::nvenc {

using NVENCSTATUS = int;
inline constexpr NVENCSTATUS kSuccess = 0;
inline constexpr NVENCSTATUS kErrInvalidPtr = 6;
inline constexpr NVENCSTATUS kErrInvalidCall = 9;

// Slot indices of the function list, in the driver's order.
enum FunctionSlot : int {
  kOpenEncodeSession = 0,
  kGetEncodeGUIDCount,
  kGetEncodeProfileGUIDCount,
  kGetEncodeProfileGUIDs,
  kGetEncodeGUIDs,
  kGetInputFormatCount,
  kGetInputFormats,
  kGetEncodeCaps,
  kGetEncodePresetCount,
  kGetEncodePresetGUIDs,
  kGetEncodePresetConfig,
  kInitializeEncoder,
  kCreateInputBuffer,
  kDestroyInputBuffer,
  kCreateBitstreamBuffer,
  kDestroyBitstreamBuffer,
  kEncodePicture,
  kLockBitstream,
  kUnlockBitstream,
  kLockInputBuffer,
  kUnlockInputBuffer,
  kGetEncodeStats,
  kGetSequenceParams,
  kRegisterAsyncEvent,
  kUnregisterAsyncEvent,
  kMapInputResource,
  kUnmapInputResource,
  kDestroyEncoder,
  kInvalidateRefFrames,
  kOpenEncodeSessionEx,
  kRegisterResource,
  kUnregisterResource,
  kReconfigureEncoder,
  kReservedSlot1,
  kCreateMVBuffer,
  kDestroyMVBuffer,
  kRunMotionEstimationOnly,
  kGetLastErrorString,
  kSetIOCudaStreams,
  kGetEncodePresetConfigEx,
  kGetSequenceParamEx,
  kRestoreEncoderState,
  kLookaheadPicture,
  kNamedSlotCount,
};

inline constexpr int kFunctionSlotCount = 318;

// The exported names of the named slots, indexed by FunctionSlot ("" for the
// reserved one).
extern const char* const kFunctionSlotNames[kNamedSlotCount];

struct FunctionList {
  uint32_t version;
  uint32_t reserved;
  void* slots[kFunctionSlotCount];
};
static_assert(sizeof(FunctionList) == 2552);
static_assert(offsetof(FunctionList, slots) == 8);

// Byte offset of the 32-bit flag word of NV_ENC_INITIALIZE_PARAMS whose bits
// 5 to 8 are splitEncodeMode from API 12.1 on.
inline constexpr size_t kInitializeParamsFlagsOffset = 68;
// Byte offset of the NV_ENC_CONFIG pointer in NV_ENC_INITIALIZE_PARAMS.
inline constexpr size_t kInitializeParamsEncodeConfigOffset = 88;
// Byte offset of the NV_ENC_CONFIG embedded in NV_ENC_PRESET_CONFIG.
inline constexpr size_t kPresetConfigEmbeddedConfigOffset = 8;

using PFN_NvEncodeAPIGetMaxSupportedVersion = NVENCSTATUS (*)(uint32_t* version);
using PFN_NvEncodeAPICreateInstance = NVENCSTATUS (*)(FunctionList* functions);

// Driver functions the wrappers call; structures travel as untyped pointers
// whose leading word is the version stamped by NvencRuntime.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

using PFN_nvEncGetEncodePresetConfig = NVENCSTATUS (*)(void* encoder, Guid encodeGuid, Guid presetGuid,
                                                       void* presetConfig);
using PFN_nvEncGetEncodePresetConfigEx = NVENCSTATUS (*)(void* encoder, Guid encodeGuid, Guid presetGuid,
                                                         uint32_t tuningInfo, void* presetConfig);
using PFN_nvEncStructCall = NVENCSTATUS (*)(void* encoder, void* params);

}  // namespace orvo::streamer::nvenc
