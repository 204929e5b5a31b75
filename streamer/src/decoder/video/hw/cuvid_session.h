#pragma once

// Decoding one H.264 or HEVC stream with NVCUVID on one CUDA context: a CUVID
// parser fed one packet per encoded frame, the sequence checks against our
// limits and the device's capabilities, the current decoder generation, and
// every decoded picture handed on at once, mapped, to the picture callback.
// Also the stand-alone format probe run on a candidate device.
//
// Results are CUresult values; our own refusals use the driver's codes 1, 3,
// 201 and 801.
//
// Threading: one thread drives a session. The parser callbacks run inside
// cuvidParseVideoData on that thread with the context pushed. The parser's
// user data is the session's address, so a session must not move while it
// has a parser; the picture callback must not re-enter the session.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/decoder_types.h"
#include "decoder/video/hw/decoder_generation.h"

namespace orvo::streamer {

struct NvdecFormatQuery {
  int32_t codecType = cuvid::kCodecH264;
  int32_t chromaFormat = cuvid::kChroma420;
  int32_t bitDepthMinus8 = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Whether the device of `context` can decode the format into a surface the
// Vulkan output accepts.
bool probeFormat(const NvdecRuntime& runtime, const std::shared_ptr<CudaContext>& context,
                 const NvdecFormatQuery& query);

using NvdecPictureCallback = std::function<int(std::unique_ptr<NvdecMappedFrame>&)>;

class CuvidParser {
 public:
  ~CuvidParser() { destroy(); }
  bool attach(std::shared_ptr<const NvdecRuntime> runtime);
  cuda::CUresult create(cuvid::CUVIDPARSERPARAMS& params);
  void destroy();

  cuvid::CUvideoparser handle = nullptr;
  std::shared_ptr<const NvdecRuntime> runtime;
};

class CuvidSession {
 public:
  CuvidSession() = default;
  virtual ~CuvidSession();
  CuvidSession(const CuvidSession&) = delete;
  CuvidSession& operator=(const CuvidSession&) = delete;

  cuda::CUresult initialize(std::shared_ptr<const NvdecRuntime> runtime, std::shared_ptr<CudaContext> context,
                            int codec, NvdecPictureCallback pictureCallback,
                            NvdecOutputFormatCallback outputFormatCallback);
  cuda::CUresult submitFrame(const EncodedVideoFrame& frame);
  cuda::CUresult submitPacket(cuvid::CUVIDSOURCEDATAPACKET& packet);
  void reset();

  // Parser callbacks (public for tests that drive them directly).
  int onSequence(cuvid::CUVIDEOFORMAT* format);
  int onDecodePicture(cuvid::CUVIDPICPARAMS* params);

  std::shared_ptr<const NvdecRuntime> runtime;
  std::shared_ptr<CudaContext> context;
  CuvidParser parser;
  std::shared_ptr<DecoderGeneration> generation;
  int codec = cuvid::kCodecH264;
  NvdecPictureCallback pictureCallback;
  NvdecOutputFormatCallback outputFormatCallback;
};

}  // namespace orvo::streamer
