#include "encoder/video/nvenc/nvenc_api.h"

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
