/*
 * Declares the C-layout structs, constants and function-pointer types through which the decoder
 * talks to the video driver library. Data passes through them in a fixed order: a source packet
 * goes into the parser, the parser calls back with a sequence format and then with picture
 * parameters, a decoder is made from the create info, and a decoded surface is mapped with the
 * processing parameters. The driver reads and writes these structs by byte offset, so field order,
 * field widths and reserved members are the contract. The static_asserts pin sizes and key
 * offsets, so a layout slip stops the build instead of corrupting memory at run time.
 */
#pragma once

// Our own declarations of the NVCUVID entry points and structures that the
// NVDEC back-end uses ("libnvcuvid.so.1", opened at run time), laid out as
// the driver expects them on 64-bit Linux (unsigned long is 64 bits).

#include <cstddef>
#include <cstdint>

#include "decoder/video/hw/cuda_driver_api.h"

namespace orvo::streamer::cuvid {

using cuda::CUresult;

using CUvideodecoder = struct CuvidDecoderOpaque*;
using CUvideoparser = struct CuvidParserOpaque*;

// cudaVideoCodec values used by the back-end.
inline constexpr int kCodecH264 = 4;
inline constexpr int kCodecHevc = 8;
// cudaVideoChromaFormat.
inline constexpr int kChroma420 = 1;
inline constexpr int kChroma444 = 3;
// cudaVideoSurfaceFormat.
inline constexpr int kSurfaceNv12 = 0;
inline constexpr int kSurfaceYuv444 = 2;

// Decoder capabilities of one (codec, chroma, bit depth).
struct CUVIDDECODECAPS {
  // The first three fields are the question the caller fills in, and the fields from bIsSupported
  // on are the driver's answer. Zero the whole struct first, because the reserved members are sent
  // to the driver too.
  int eCodecType;
  int eChromaFormat;
  // Counts the bits above eight: 8-bit video is 0 and 10-bit video is 2.
  unsigned nBitDepthMinus8;
  unsigned reserved1[3];
  unsigned char bIsSupported;
  unsigned char nNumNVDECs;
  // A mask of 5, for example, has bits 0 and 2 set, so both kSurfaceNv12 and kSurfaceYuv444 can be
  // output.
  unsigned short nOutputFormatMask;  // bit n: cudaVideoSurfaceFormat n
  unsigned nMaxWidth;
  unsigned nMaxHeight;
  unsigned nMaxMBCount;
  unsigned short nMinWidth;
  unsigned short nMinHeight;
  unsigned char reserved2[4];
  unsigned reserved3[10];
};
static_assert(sizeof(CUVIDDECODECAPS) == 88);
static_assert(offsetof(CUVIDDECODECAPS, bIsSupported) == 24);
static_assert(offsetof(CUVIDDECODECAPS, nMaxWidth) == 28);
static_assert(offsetof(CUVIDDECODECAPS, nMinWidth) == 40);

// The sequence format the parser reports.
struct CUVIDEOFORMAT {
  int codec;
  struct {
    unsigned numerator;
    unsigned denominator;
  } frame_rate;
  unsigned char progressive_sequence;
  unsigned char bit_depth_luma_minus8;
  unsigned char bit_depth_chroma_minus8;
  // Lower bound for the decoder's surface count; with fewer, a surface could be reused while it is
  // still needed as a reference picture.
  unsigned char min_num_decode_surfaces;
  unsigned coded_width;
  unsigned coded_height;
  // The part of the coded picture to show. Video of 1080 lines is commonly coded as 1088, a
  // multiple of 16, and this rectangle trims it back; right and bottom are exclusive, so the width
  // is right minus left.
  struct {
    int left;
    int top;
    int right;
    int bottom;
  } display_area;
  int chroma_format;
  unsigned bitrate;
  struct {
    int x;
    int y;
  } display_aspect_ratio;
  unsigned char video_signal_description[4];
  unsigned seqhdr_data_length;
};
static_assert(sizeof(CUVIDEOFORMAT) == 64);
static_assert(offsetof(CUVIDEOFORMAT, coded_width) == 16);
static_assert(offsetof(CUVIDEOFORMAT, display_area) == 24);
static_assert(offsetof(CUVIDEOFORMAT, chroma_format) == 40);

// The leading fields of the picture parameters the decode callback gets;
// the codec-specific rest is only passed through to cuvidDecodePicture.
struct CUVIDPICPARAMS {
  // The driver passes a longer object than is declared here, so use it through the pointer only; a
  // copy by value would lose the codec-specific tail.
  int PicWidthInMbs;
  int FrameHeightInMbs;
  // Index of the decode surface this picture is written to; cuvidMapVideoFrame64 takes the same
  // index to fetch the result.
  int CurrPicIdx;
  int field_pic_flag;
  int bottom_field_flag;
  int second_field;
};
static_assert(offsetof(CUVIDPICPARAMS, CurrPicIdx) == 8);
static_assert(offsetof(CUVIDPICPARAMS, second_field) == 20);

using PFN_SequenceCallback = int (*)(void* userData, CUVIDEOFORMAT* format);
using PFN_DecodeCallback = int (*)(void* userData, CUVIDPICPARAMS* params);
using PFN_OtherCallback = int (*)(void* userData, void* data);

// Callbacks and limits the parser is created with. pUserData comes back as the first argument of
// the callbacks, which is how a plain C function finds its owning object.
struct CUVIDPARSERPARAMS {
  int CodecType;
  unsigned ulMaxNumDecodeSurfaces;
  unsigned ulClockRate;
  unsigned ulErrorThreshold;
  unsigned ulMaxDisplayDelay;
  unsigned flags;  // bAnnexb:1, bMemoryOptimize:1
  unsigned uReserved1[4];
  void* pUserData;
  PFN_SequenceCallback pfnSequenceCallback;
  PFN_DecodeCallback pfnDecodePicture;
  PFN_OtherCallback pfnDisplayPicture;
  PFN_OtherCallback pfnGetOperatingPoint;
  PFN_OtherCallback pfnGetSEIMsg;
  void* pvReserved2[5];
  void* pExtVideoInfo;
};
static_assert(sizeof(CUVIDPARSERPARAMS) == 136);
// Ten 4-byte members fill the first 40 bytes, so the pointers after them are 8-byte aligned
// without padding.
static_assert(offsetof(CUVIDPARSERPARAMS, pUserData) == 40);
static_assert(offsetof(CUVIDPARSERPARAMS, pfnDisplayPicture) == 64);

// Packet flags are single bits and combine with |: a complete picture with a timestamp carries
// 0x02 | 0x08 = 0x0a.
inline constexpr unsigned long kPacketTimestamp = 0x02;     // CUVID_PKT_TIMESTAMP
inline constexpr unsigned long kPacketEndOfPicture = 0x08;  // CUVID_PKT_ENDOFPICTURE

// One chunk of bitstream for the parser. payload is a bare pointer, so its bytes must stay alive
// at least until the parse call returns.
struct CUVIDSOURCEDATAPACKET {
  unsigned long flags;
  unsigned long payload_size;
  const unsigned char* payload;
  long long timestamp;
};
static_assert(sizeof(CUVIDSOURCEDATAPACKET) == 32);

// Edges are 16 bits wide, unlike the int rectangle in CUVIDEOFORMAT, so copying one into the other
// narrows, and values above 32767 do not fit.
struct CuvidRect16 {
  short left;
  short top;
  short right;
  short bottom;
};

inline constexpr unsigned long kCreatePreferCuvid = 4;  // cudaVideoCreate_PreferCUVID

struct CUVIDDECODECREATEINFO {
  unsigned long ulWidth;
  unsigned long ulHeight;
  unsigned long ulNumDecodeSurfaces;
  int CodecType;
  int ChromaFormat;
  unsigned long ulCreationFlags;
  unsigned long bitDepthMinus8;
  unsigned long ulIntraDecodeOnly;
  unsigned long ulMaxWidth;
  unsigned long ulMaxHeight;
  unsigned long Reserved1;
  CuvidRect16 display_area;
  int OutputFormat;
  int DeinterlaceMode;
  unsigned long ulTargetWidth;
  unsigned long ulTargetHeight;
  unsigned long ulNumOutputSurfaces;
  void* vidLock;
  CuvidRect16 target_rect;
  unsigned long enableHistogram;
  unsigned long Reserved2[4];
};
static_assert(sizeof(CUVIDDECODECREATEINFO) == 176);
static_assert(offsetof(CUVIDDECODECREATEINFO, display_area) == 80);
static_assert(offsetof(CUVIDDECODECREATEINFO, target_rect) == 128);

struct CUVIDPROCPARAMS {
  int progressive_frame;
  int second_field;
  int top_field_first;
  int unpaired_field;
  unsigned reserved_flags;
  unsigned reserved_zero;
  unsigned long long raw_input_dptr;
  unsigned raw_input_pitch;
  unsigned raw_input_format;
  unsigned long long raw_output_dptr;
  unsigned raw_output_pitch;
  unsigned Reserved1;
  cuda::CUstream output_stream;
  unsigned Reserved[46];
  void* Reserved2[2];
};
static_assert(offsetof(CUVIDPROCPARAMS, output_stream) == 56);

using PFN_cuvidGetDecoderCaps = CUresult (*)(CUVIDDECODECAPS* caps);
using PFN_cuvidCreateDecoder = CUresult (*)(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info);
using PFN_cuvidDestroyDecoder = CUresult (*)(CUvideodecoder decoder);
using PFN_cuvidDecodePicture = CUresult (*)(CUvideodecoder decoder, CUVIDPICPARAMS* params);
using PFN_cuvidMapVideoFrame64 = CUresult (*)(CUvideodecoder decoder, int pictureIndex,
                                              unsigned long long* devicePointer, unsigned* pitch,
                                              CUVIDPROCPARAMS* params);
using PFN_cuvidUnmapVideoFrame64 = CUresult (*)(CUvideodecoder decoder, unsigned long long devicePointer);
using PFN_cuvidCreateVideoParser = CUresult (*)(CUvideoparser* parser, CUVIDPARSERPARAMS* params);
using PFN_cuvidDestroyVideoParser = CUresult (*)(CUvideoparser parser);
using PFN_cuvidParseVideoData = CUresult (*)(CUvideoparser parser, CUVIDSOURCEDATAPACKET* packet);

}  // namespace orvo::streamer::cuvid
