#pragma once

// The VA-API encoder's parameter records and packed headers for H.264 and
// H.265: a low-delay stream of IDR and P pictures with one reference frame
// and one slice per picture. The fills choose the level from the picture size
// and rate; the writers code the parameter sets and slice headers from the
// records (start code included, no emulation-prevention bytes: the driver
// inserts them).
//
// Pure functions: no state, no logging, no failures.

#include <cstdint>
#include <vector>

#include <va/va.h>
#include <va/va_enc_h264.h>
#include <va/va_enc_hevc.h>

namespace orvo::streamer {

struct H264FillInput {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerSecond = 0;
  uint32_t fps = 0;
  bool idr = true;
  uint32_t frameIndex = 0;  // frames since the last IDR
  uint32_t idrPicId = 0;
  VASurfaceID currentSurface = VA_INVALID_SURFACE;
  VASurfaceID referenceSurface = VA_INVALID_SURFACE;
  uint32_t referenceIndex = 0;
  VABufferID codedBuffer = VA_INVALID_ID;
  int profile = 7;  // VAProfile: 13 constrained baseline (5 alike), 6 main, 7 high
};

struct H264Parameters {
  VAEncSequenceParameterBufferH264 sequence;
  VAEncPictureParameterBufferH264 picture;
  VAEncSliceParameterBufferH264 slice;
};

struct H265CodingBlocks {
  uint32_t log2MinLumaCodingBlockSizeMinus3 = 0;
  uint32_t log2DiffMaxMinLumaCodingBlockSize = 3;
  uint32_t log2MinLumaTransformBlockSizeMinus2 = 0;
  uint32_t log2DiffMaxMinLumaTransformBlockSize = 3;
  uint32_t maxTransformHierarchyDepthInter = 3;
  uint32_t maxTransformHierarchyDepthIntra = 3;
  bool ampEnabled = false;
  bool saoEnabled = false;
};

struct H265FillInput {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerSecond = 0;
  uint32_t fps = 0;
  bool idr = true;
  int32_t pictureOrderCount = 0;
  VASurfaceID currentSurface = VA_INVALID_SURFACE;
  VASurfaceID referenceSurface = VA_INVALID_SURFACE;
  int32_t referencePoc = 0;
  VABufferID codedBuffer = VA_INVALID_ID;
  H265CodingBlocks blocks;
};

struct H265Parameters {
  VAEncSequenceParameterBufferHEVC sequence;
  VAEncPictureParameterBufferHEVC picture;
  VAEncSliceParameterBufferHEVC slice;
};

// Levels from the size and rate; 0 when no level of the table fits.
uint8_t h264LevelFor(uint32_t width, uint32_t height, uint32_t fps);
uint8_t h265LevelFor(uint32_t width, uint32_t height, uint32_t fps);

H264Parameters fillH264Parameters(const H264FillInput& input);
H265Parameters fillH265Parameters(const H265FillInput& input);

struct H264PackedHeaders {
  std::vector<uint8_t> sps;  // empty unless IDR
  std::vector<uint8_t> pps;  // empty unless IDR
  std::vector<uint8_t> slice;
};

struct H265PackedHeaders {
  std::vector<uint8_t> vps;  // empty unless IDR
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  std::vector<uint8_t> slice;
};

H264PackedHeaders writeH264PackedHeaders(const H264Parameters& parameters, int profile);
H265PackedHeaders writeH265PackedHeaders(const H265Parameters& parameters, uint32_t width, uint32_t height);

class BitWriter;
// The general profile, tier and level syntax (no sub-layers).
void writeProfileTierLevel(BitWriter& writer, uint8_t profileIdc, bool tierFlag, uint8_t levelIdc);

}  // namespace orvo::streamer
