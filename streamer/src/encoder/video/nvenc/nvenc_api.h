#pragma once

// Our own declarations of the NVENC interface as far as the encoder uses it.
// "libnvidia-encode.so.1" is opened at run time; the driver fills a function
// list whose layout is fixed by the API version we request (13.0 at most):
// two 32-bit words, then 318 pointer slots, the named ones below first.
//
// Layout note: only the figures asserted below (the function list size, the
// NV_ENC_CONFIG offset in the preset record, the flag word and config pointer
// offsets of the initialisation record) are known facts of the driver ABI.
// Every other field position and record size in this file is the project's
// own layout, written from the field names the encoder uses, and has not been
// checked against a driver (this project has no NVIDIA GPU to test on).

#include <cstddef>
#include <cstdint>

namespace orvo::streamer::nvenc {

using NVENCSTATUS = int;
inline constexpr NVENCSTATUS kSuccess = 0;
inline constexpr NVENCSTATUS kErrInvalidPtr = 6;
inline constexpr NVENCSTATUS kErrInvalidCall = 9;
inline constexpr NVENCSTATUS kErrNeedMoreInput = 17;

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
using PFN_nvEncOpenEncodeSessionEx = NVENCSTATUS (*)(void* params, void** encoder);
// Calls that take one driver object (bitstream buffer, mapped or registered
// resource).
using PFN_nvEncObjectCall = NVENCSTATUS (*)(void* encoder, void* object);
using PFN_nvEncDestroyEncoder = NVENCSTATUS (*)(void* encoder);
// Each stream argument points at a CUstream variable.
using PFN_nvEncSetIOCudaStreams = NVENCSTATUS (*)(void* encoder, void* inputStream, void* outputStream);

// GUIDs of the codecs and presets the encoder asks for.
inline constexpr Guid kCodecH264Guid{0x6bc82762, 0x4e63, 0x4ca4, {0xaa, 0x85, 0x1e, 0x50, 0xf3, 0x21, 0xf6, 0xbf}};
inline constexpr Guid kCodecHevcGuid{0x790cdc88, 0x4522, 0x4d7b, {0x94, 0x25, 0xbd, 0xa9, 0x97, 0x5f, 0x76, 0x03}};
inline constexpr Guid kPresetP1Guid{0xfc0a8d3e, 0x45f8, 0x4cf8, {0x80, 0xc7, 0x29, 0x88, 0x71, 0x59, 0x0e, 0xbf}};
inline constexpr Guid kPresetLowLatencyHqGuid{
    0xc5f733b9, 0xea97, 0x4cf9, {0xbe, 0xc2, 0xbf, 0x78, 0xa7, 0x4f, 0xd1, 0x05}};

inline bool operator==(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

inline constexpr uint32_t kDeviceTypeCuda = 1;
inline constexpr uint32_t kTuningInfoUltraLowLatency = 3;
inline constexpr uint32_t kInfiniteGopLength = 0xFFFFFFFFu;
inline constexpr uint32_t kRateControlVbr = 1;
inline constexpr uint32_t kLevelAutoselect = 0;
inline constexpr uint32_t kInputResourceCudaDevicePtr = 1;
inline constexpr uint32_t kBufferFormatNv12 = 1;
inline constexpr uint32_t kPicStructFrame = 1;
inline constexpr uint32_t kPicTypeIdr = 3;
inline constexpr uint32_t kPicFlagForceIdr = 0x2;
inline constexpr uint32_t kPicFlagOutputSpsPps = 0x4;

struct OpenEncodeSessionExParams {
  uint32_t version;
  uint32_t deviceType;
  void* device;
  void* reserved;
  uint32_t apiVersion;
  uint32_t reserved1[253];
  void* reserved2[64];
};

struct RateControlParams {
  uint32_t version;
  uint32_t rateControlMode;
  uint32_t constQP[3];
  uint32_t averageBitRate;
  uint32_t maxBitRate;
  uint32_t vbvBufferSize;
  uint32_t vbvInitialDelay;
  uint32_t enableMinQP;
  uint32_t enableMaxQP;
  uint32_t enableInitialRCQP;
  uint32_t enableAQ;
  uint32_t enableLookahead;
  uint32_t disableIadapt;
  uint32_t disableBadapt;
  uint32_t enableTemporalAQ;
  uint32_t zeroReorderDelay;
  uint32_t lookaheadDepth;
  uint32_t lowDelayKeyFrameScale;
  uint32_t multiPass;
  uint32_t reserved[16];
};

// Bits of the first flag word of the H.264 codec record.
inline constexpr uint32_t kH264OutputBufferingPeriodSei = 1u << 4;
inline constexpr uint32_t kH264OutputPictureTimingSei = 1u << 5;
inline constexpr uint32_t kH264OutputAud = 1u << 6;
inline constexpr uint32_t kH264OutputFramePackingSei = 1u << 8;
inline constexpr uint32_t kH264OutputRecoveryPointSei = 1u << 9;
inline constexpr uint32_t kH264EnableFillerDataInsertion = 1u << 17;
inline constexpr uint32_t kH264EnableScalabilityInfoSei = 1u << 19;

struct H264Config {
  uint32_t flags;
  uint32_t level;
  uint32_t idrPeriod;
  uint32_t maxNumRefFrames;
  uint32_t sliceMode;
  uint32_t sliceModeData;
  uint32_t chromaFormatIDC;
  uint32_t reserved[57];
};

// Bits of the first flag word of the H.265 codec record.
inline constexpr uint32_t kHevcOutputBufferingPeriodSei = 1u << 2;
inline constexpr uint32_t kHevcOutputPictureTimingSei = 1u << 3;
inline constexpr uint32_t kHevcOutputAud = 1u << 4;
inline constexpr uint32_t kHevcEnableFillerDataInsertion = 1u << 14;
inline constexpr uint32_t kHevcEnableAlphaLayerEncoding = 1u << 16;
inline constexpr int kHevcChromaFormatShift = 9;          // 2 bits
inline constexpr int kHevcPixelBitDepthMinus8Shift = 11;  // 3 bits

struct HevcConfig {
  uint32_t level;
  uint32_t tier;
  uint32_t idrPeriod;
  uint32_t flags;
  uint32_t maxNumRefFramesInDPB;
  uint32_t sliceMode;
  uint32_t sliceModeData;
  uint32_t outputBitDepth;
  uint32_t inputBitDepth;
  uint32_t reserved[55];
};

struct EncodeConfig {
  uint32_t version;
  Guid profileGUID;
  uint32_t gopLength;
  int32_t frameIntervalP;
  uint32_t monoChromeEncoding;
  uint32_t frameFieldMode;
  uint32_t mvPrecision;
  RateControlParams rcParams;
  union {
    H264Config h264;
    HevcConfig hevc;
    uint32_t reserved[320];
  } encodeCodecConfig;
  uint32_t reserved[278];
  void* reserved2[64];
};

struct PresetConfig {
  uint32_t version;
  uint32_t reserved;
  EncodeConfig presetCfg;
  uint32_t reserved1[256];
  void* reserved2[64];
};
static_assert(offsetof(PresetConfig, presetCfg) == kPresetConfigEmbeddedConfigOffset);

struct InitializeParams {
  uint32_t version;
  Guid encodeGUID;
  Guid presetGUID;
  uint32_t encodeWidth;
  uint32_t encodeHeight;
  uint32_t darWidth;
  uint32_t darHeight;
  uint32_t frameRateNum;
  uint32_t frameRateDen;
  uint32_t enableEncodeAsync;
  uint32_t enablePTD;
  uint32_t flags;  // bits 5 to 8: splitEncodeMode from API 12.1 on
  uint32_t privDataSize;
  uint32_t reserved;
  void* privData;
  EncodeConfig* encodeConfig;
  uint32_t maxEncodeWidth;
  uint32_t maxEncodeHeight;
  uint32_t tuningInfo;
  uint32_t bufferFormat;
  uint32_t reserved1[284];
  void* reserved2[64];
};
static_assert(offsetof(InitializeParams, flags) == kInitializeParamsFlagsOffset);
static_assert(offsetof(InitializeParams, encodeConfig) == kInitializeParamsEncodeConfigOffset);

struct CreateBitstreamBuffer {
  uint32_t version;
  uint32_t size;
  uint32_t memoryHeap;
  uint32_t reserved;
  void* bitstreamBuffer;
  void* bitstreamBufferPtr;
  uint32_t reserved1[58];
  void* reserved2[64];
};

struct RegisterResource {
  uint32_t version;
  uint32_t resourceType;
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint32_t subResourceIndex;
  void* resourceToRegister;
  void* registeredResource;
  uint32_t bufferFormat;
  uint32_t bufferUsage;
  void* inputFencePoint;
  uint32_t reserved1[247];
  void* reserved2[61];
};

struct MapInputResource {
  uint32_t version;
  uint32_t subResourceIndex;
  void* inputResource;
  void* registeredResource;
  void* mappedResource;
  uint32_t mappedBufferFmt;
  uint32_t reserved1[251];
  void* reserved2[63];
};

struct PicParams {
  uint32_t version;
  uint32_t inputWidth;
  uint32_t inputHeight;
  uint32_t inputPitch;
  uint32_t encodePicFlags;
  uint32_t frameIdx;
  uint64_t inputTimeStamp;
  uint64_t inputDuration;
  void* inputBuffer;
  void* outputBitstream;
  void* completionEvent;
  uint32_t bufferFmt;
  uint32_t pictureStruct;
  uint32_t pictureType;
  uint32_t reserved1[285];
  void* reserved2[60];
};

struct LockBitstream {
  uint32_t version;
  uint32_t flags;  // bit 0: do not wait
  void* outputBitstream;
  uint32_t* sliceOffsets;
  uint32_t frameIdx;
  uint32_t hwEncodeStatus;
  uint32_t numSlices;
  uint32_t bitstreamSizeInBytes;
  uint64_t outputTimeStamp;
  uint64_t outputDuration;
  void* bitstreamBufferPtr;
  uint32_t pictureType;
  uint32_t pictureStruct;
  uint32_t frameAvgQP;
  uint32_t frameSatd;
  uint32_t reserved1[218];
  void* reserved2[64];
};

}  // namespace orvo::streamer::nvenc
