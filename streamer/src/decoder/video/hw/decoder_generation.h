#pragma once

// One NVCUVID decoder made for one sequence format, with the CUDA stream its
// pictures are mapped and copied on. The CUVID session keeps one current
// generation; a superseded one lives on while mapped pictures refer to it.
//
// Threading: the decoding thread only. Mapping relies on the caller's
// current context; unmapping and destruction push the generation's own.

#include <cstdint>
#include <functional>
#include <memory>

#include "decoder/video/hw/cuda_context.h"
#include "decoder/video/hw/nvcuvid_api.h"

namespace orvo::streamer {

struct NvdecOutputFormat {
  uint32_t codec = cuvid::kCodecH264;
  uint32_t chromaFormat = cuvid::kChroma420;
  uint32_t surfaceFormat = 0;
  uint32_t visibleWidth = 0;
  uint32_t visibleHeight = 0;
  uint32_t alignedWidth = 0;
  uint32_t alignedHeight = 0;
};

using NvdecOutputFormatCallback = std::function<int(const NvdecOutputFormat&)>;

struct NvdecMapRequest {
  int32_t pictureIndex = 0;
  int32_t progressiveFrame = 1;
  int32_t topFieldFirst = 0;
  int32_t reserved = 0;
};

struct NvdecMappedSurface {
  uint64_t devicePointer = 0;
  uint32_t pitch = 0;
  bool valid = false;
};

class DecoderGeneration {
 public:
  DecoderGeneration(std::shared_ptr<const NvdecRuntime> runtime, std::shared_ptr<CudaContext> context,
                    const cuvid::CUVIDEOFORMAT& format);
  ~DecoderGeneration();
  DecoderGeneration(const DecoderGeneration&) = delete;
  DecoderGeneration& operator=(const DecoderGeneration&) = delete;

  // Stream, decoder and the announced output format; empty on failure (the
  // dropped generation removes what was made).
  static std::shared_ptr<DecoderGeneration> build(std::shared_ptr<const NvdecRuntime> runtime,
                                                  std::shared_ptr<CudaContext> context,
                                                  const cuvid::CUVIDEOFORMAT& format, int surfaceFormat,
                                                  const NvdecOutputFormatCallback& outputFormatCallback);

  // Whether this generation can go on serving `format`.
  bool accepts(const cuvid::CUVIDEOFORMAT& format) const;

  NvdecMappedSurface mapPicture(const NvdecMapRequest& request);
  void unmapSurface(uint64_t devicePointer);

  std::shared_ptr<const NvdecRuntime> runtime;
  std::shared_ptr<CudaContext> context;
  cuvid::CUvideodecoder decoder = nullptr;
  cuvid::CUVIDEOFORMAT format{};
  NvdecOutputFormat outputFormat;
  cuda::CUstream copyStream = nullptr;
};

// One mapped picture; destroying it unmaps it and drops the generation.
struct NvdecMappedFrame {
  std::shared_ptr<DecoderGeneration> generation;
  uint64_t devicePointer = 0;
  uint32_t pitch = 0;

  NvdecMappedFrame() = default;
  ~NvdecMappedFrame();
  NvdecMappedFrame(const NvdecMappedFrame&) = delete;
  NvdecMappedFrame& operator=(const NvdecMappedFrame&) = delete;
};

}  // namespace orvo::streamer
