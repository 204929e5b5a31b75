#include "decoder/video/hw/decoder_generation.h"

#include <cstring>

#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {

DecoderGeneration::DecoderGeneration(std::shared_ptr<const NvdecRuntime> runtimeRef,
                                     std::shared_ptr<CudaContext> contextRef, const cuvid::CUVIDEOFORMAT& sequence)
    : runtime(std::move(runtimeRef)), context(std::move(contextRef)), format(sequence) {}

DecoderGeneration::~DecoderGeneration() {
  if (decoder != nullptr || copyStream != nullptr) {
    if (runtime && context && context->handle != nullptr) {
      CudaContextScope scope(*runtime, context->handle);
      if (scope.enterResult() != cuda::kSuccess) {
        NVDEC_ERROR("nvdec: cannot enter CUDA context to destroy decoder generation: {}", scope.enterResult());
      } else {
        if (decoder != nullptr) {
          cuda::CUresult result = runtime->cuvidDestroyDecoder(decoder);
          if (result != cuda::kSuccess) NVDEC_ERROR("nvdec: cuvidDestroyDecoder failed: {}", result);
        }
        if (copyStream != nullptr) {
          cuda::CUresult result = runtime->cuStreamDestroy(copyStream);
          if (result != cuda::kSuccess)
            NVDEC_ERROR("nvdec: cuStreamDestroy failed for decoder copy stream: {}", result);
        }
      }
    } else {
      NVDEC_ERROR("nvdec: cannot destroy decoder generation because its runtime or CUDA context is unavailable");
    }
  }
  context.reset();
  runtime.reset();
}

std::shared_ptr<DecoderGeneration> DecoderGeneration::build(std::shared_ptr<const NvdecRuntime> runtime,
                                                            std::shared_ptr<CudaContext> context,
                                                            const cuvid::CUVIDEOFORMAT& format, int surfaceFormat,
                                                            const NvdecOutputFormatCallback& outputFormatCallback) {
  auto generation = std::make_shared<DecoderGeneration>(std::move(runtime), std::move(context), format);
  const NvdecRuntime& api = *generation->runtime;
  cuda::CUresult result = api.cuStreamCreate(&generation->copyStream, 0);
  if (result != cuda::kSuccess) {
    generation->copyStream = nullptr;
    NVDEC_ERROR("nvdec: cuStreamCreate failed for sequence {}x{}: {}", format.coded_width, format.coded_height, result);
    return nullptr;
  }

  NvdecOutputFormat& out = generation->outputFormat;
  out.codec = static_cast<uint32_t>(format.codec);
  out.chromaFormat = static_cast<uint32_t>(format.chroma_format);
  out.surfaceFormat = static_cast<uint32_t>(surfaceFormat);
  out.visibleWidth = static_cast<uint32_t>(format.display_area.right - format.display_area.left);
  out.visibleHeight = static_cast<uint32_t>(format.display_area.bottom - format.display_area.top);
  out.alignedWidth = (out.visibleWidth + 1) & ~1u;
  out.alignedHeight = (out.visibleHeight + 1) & ~1u;

  cuvid::CUVIDDECODECREATEINFO info;
  std::memset(&info, 0, sizeof(info));
  info.ulWidth = format.coded_width;
  info.ulHeight = format.coded_height;
  info.ulNumDecodeSurfaces = format.min_num_decode_surfaces;
  info.CodecType = format.codec;
  info.ChromaFormat = format.chroma_format;
  info.ulCreationFlags = cuvid::kCreatePreferCuvid;
  info.ulMaxWidth = format.coded_width;
  info.ulMaxHeight = format.coded_height;
  info.display_area = {static_cast<short>(format.display_area.left), static_cast<short>(format.display_area.top),
                       static_cast<short>(format.display_area.right), static_cast<short>(format.display_area.bottom)};
  info.OutputFormat = surfaceFormat;
  info.ulTargetWidth = out.alignedWidth;
  info.ulTargetHeight = out.alignedHeight;
  info.ulNumOutputSurfaces = 4;
  info.target_rect = {0, 0, static_cast<short>(out.visibleWidth), static_cast<short>(out.visibleHeight)};
  result = api.cuvidCreateDecoder(&generation->decoder, &info);
  if (result != cuda::kSuccess) {
    generation->decoder = nullptr;
    NVDEC_ERROR(
        "nvdec: cuvidCreateDecoder failed codec={} chroma={} surface={} coded={}x{} target={}x{} surfaces={}/{}: {}",
        format.codec, format.chroma_format, surfaceFormat, format.coded_width, format.coded_height, out.alignedWidth,
        out.alignedHeight, format.min_num_decode_surfaces, 4, result);
    return nullptr;
  }
  if (outputFormatCallback) {
    int callbackResult = outputFormatCallback(out);
    if (callbackResult != 0) {
      NVDEC_ERROR("nvdec: output format setup failed surface={} visible={}x{} aligned={}x{}: {}", out.surfaceFormat,
                  out.visibleWidth, out.visibleHeight, out.alignedWidth, out.alignedHeight, callbackResult);
      return nullptr;
    }
  }
  return generation;
}

bool DecoderGeneration::accepts(const cuvid::CUVIDEOFORMAT& next) const {
  return format.coded_width == next.coded_width && format.coded_height == next.coded_height &&
         format.chroma_format == next.chroma_format && format.min_num_decode_surfaces >= next.min_num_decode_surfaces &&
         format.display_area.left == next.display_area.left && format.display_area.top == next.display_area.top &&
         format.display_area.right == next.display_area.right &&
         format.display_area.bottom == next.display_area.bottom &&
         format.progressive_sequence == next.progressive_sequence;
}

NvdecMappedSurface DecoderGeneration::mapPicture(const NvdecMapRequest& request) {
  const bool contextReady = context && context->handle != nullptr;
  if (!runtime || !contextReady || decoder == nullptr || copyStream == nullptr ||
      runtime->cuvidMapVideoFrame64 == nullptr) {
    NVDEC_ERROR("nvdec: cannot map output surface picture={} api={} context={} decoder={} stream={} map_api={}",
                request.pictureIndex, runtime != nullptr, contextReady, decoder != nullptr, copyStream != nullptr,
                runtime && runtime->cuvidMapVideoFrame64 != nullptr);
    return {};
  }
  cuvid::CUVIDPROCPARAMS params;
  std::memset(&params, 0, sizeof(params));
  params.progressive_frame = request.progressiveFrame;
  params.top_field_first = request.topFieldFirst;
  params.output_stream = copyStream;
  unsigned long long pointer = 0;
  unsigned pitch = 0;
  cuda::CUresult result = runtime->cuvidMapVideoFrame64(decoder, request.pictureIndex, &pointer, &pitch, &params);
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cuvidMapVideoFrame failed for picture={} surface={}x{}: {}", request.pictureIndex,
                outputFormat.alignedWidth, outputFormat.alignedHeight, result);
    return {};
  }
  if (pointer == 0 || pitch == 0) {
    NVDEC_ERROR("nvdec: cuvidMapVideoFrame returned an invalid surface for picture={} pointer={:#x} pitch={}",
                request.pictureIndex, pointer, pitch);
    if (pointer != 0) {
      result = runtime->cuvidUnmapVideoFrame64(decoder, pointer);
      if (result != cuda::kSuccess) {
        NVDEC_ERROR("nvdec: failed to unmap invalid picture={} surface pointer={:#x}: {}", request.pictureIndex,
                    pointer, result);
      }
    }
    return {};
  }
  return {pointer, pitch, true};
}

void DecoderGeneration::unmapSurface(uint64_t devicePointer) {
  if (devicePointer == 0) return;
  if (!runtime || !context || context->handle == nullptr || decoder == nullptr ||
      runtime->cuvidUnmapVideoFrame64 == nullptr) {
    NVDEC_ERROR("nvdec: cannot unmap surface pointer={:#x}, generation resources are incomplete", devicePointer);
    return;
  }
  CudaContextScope scope(*runtime, context->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cannot enter CUDA context to unmap surface pointer={:#x}: {}", devicePointer,
                scope.enterResult());
    return;
  }
  cuda::CUresult result = runtime->cuvidUnmapVideoFrame64(decoder, devicePointer);
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cuvidUnmapVideoFrame failed for pointer={:#x}: {}", devicePointer, result);
  }
}

NvdecMappedFrame::~NvdecMappedFrame() {
  if (generation) generation->unmapSurface(devicePointer);
  generation.reset();
}

}  // namespace orvo::streamer
