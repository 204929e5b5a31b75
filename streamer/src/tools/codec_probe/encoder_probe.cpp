#include "tools/codec_probe/encoder_probe.h"

#include <fmt/format.h>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"
#include "encoder/video/nvenc/cuda_runtime.h"
#include "encoder/video/nvenc/nvenc_runtime.h"
#include "encoder/video/vaapi/vaapi_encoder_runtime.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tools/codec_probe/batch_protocol.h"
#include "tools/codec_probe/candidate_sizes.h"
#include "tools/codec_probe/encoder_trial.h"

namespace orvo::streamer::probe {

bool probe_encoder(int implementation) {
  if (implementation == kNvencImplementation) {
    if (NvencRuntime::instance() == nullptr) return false;
    return CudaRuntime::load().isLoaded();
  }
  return VaapiEncoderRuntime::load().usable();
}

std::error_code test_encoder(int implementation, std::shared_ptr<VulkanContext> context, EncoderSettings& settings) {
  if (!context || settings.width < 1 || settings.width > 8192 || settings.height < 1 || settings.height > 8192) {
    return make_error_code(StreamerError::kInvalidParams);
  }
  return runEncoderTrial(implementation, std::move(context), settings);
}

bool run_encoder_matrix(int implementation, std::string_view pciAddress) {
  std::shared_ptr<VulkanContext> context = VulkanContext::create(std::nullopt, pciAddress, false);
  bool anySuccess = false;
  for (int codec : {1, 2}) {
    for (int chroma : {1, 3}) {
      for (int bitDepth : {8, 10}) {
        CandidateSize worked{0, 0};
        if (context && chroma == 1 && bitDepth == 8) {
          for (const CandidateSize& size : kCandidateSizes) {
            EncoderSettings settings;
            settings.width = size.width;
            settings.height = size.height;
            settings.bitrate = 8000000;
            settings.maxBitrate = 8000000;
            settings.frameRate = 30;
            settings.inputKind = 7;
            settings.codec = codec;
            settings.chromaFormat = 1;
            settings.bitDepth = 8;
            std::error_code code = test_encoder(implementation, context, settings);
            printDiagnostic(fmt::format("BATCH_DIAG,encoder={},codec={},size={}x{},encode_error={}",
                                        encoderImplementationName(implementation), codec, size.width, size.height,
                                        code.value()));
            if (!code) {
              worked = size;
              break;
            }
          }
        }
        const bool success = worked.width != 0;
        printResultLine(codec, chroma, bitDepth, worked.width, worked.height, success, implementation);
        anySuccess = anySuccess || success;
      }
    }
  }
  return anySuccess;
}

}  // namespace orvo::streamer::probe
