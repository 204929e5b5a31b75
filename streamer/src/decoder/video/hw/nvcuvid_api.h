#pragma once

// Our own declarations of the NVCUVID entry points that the NVDEC back-end
// calls ("libnvcuvid.so.1", opened at run time). Structures that no code of
// ours fills yet stay incomplete types; the loader only needs the pointer
// types.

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

struct CUVIDDECODECAPS;
struct CUVIDDECODECREATEINFO;
struct CUVIDPICPARAMS;
struct CUVIDPROCPARAMS;
struct CUVIDPARSERPARAMS;
struct CUVIDSOURCEDATAPACKET;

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
