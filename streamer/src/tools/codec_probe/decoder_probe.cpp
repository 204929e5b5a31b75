#include "tools/codec_probe/decoder_probe.h"

#include <string>

#include <fmt/format.h>

#include "base/decoder_types.h"
#include "decoder/video/hw/nvdec_decoder.h"
#include "decoder/video/hw/nvdec_runtime.h"
#include "gpu/vaapi/vaapi_runtime.h"
#include "tools/codec_probe/batch_protocol.h"
#include "tools/codec_probe/candidate_sizes.h"
#include "tools/codec_probe/sample_streams.h"
#include "tools/codec_probe/vaapi_decoder_host.h"

namespace orvo::streamer::probe {
namespace {

struct Observation {
  uint32_t* width;
  uint32_t* height;
  bool seen = false;
};

DecoderSettings settingsFor(uint32_t width, uint32_t height, int codec, int chroma, int bitDepth,
                            Observation& observation) {
  DecoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.codec = static_cast<uint32_t>(codec);
  settings.chromaFormat = static_cast<uint8_t>(chroma);
  settings.bitDepth = static_cast<uint8_t>(bitDepth);
  settings.outputCallback = [&observation](DecodedFrame& frame) {
    if (!frame.status && frame.frameBuffer) {
      *observation.width = static_cast<uint32_t>(frame.frameBuffer->width());
      *observation.height = static_cast<uint32_t>(frame.frameBuffer->height());
      observation.seen = true;
    }
    frame = DecodedFrame{};  // the callback takes the record over
  };
  return settings;
}

EncodedFrame keyFrameOf(std::span<const uint8_t> stream, int chroma, int bitDepth) {
  EncodedFrame frame;
  frame.info.marker = 1;
  frame.info.frameIndex = 0;
  frame.info.chromaFormat = static_cast<uint8_t>(chroma);
  frame.info.frameType = 3;  // key frame
  frame.info.bitDepth = static_cast<uint8_t>(bitDepth);
  frame.data = EncodedDataBuffer::copyFrom(stream.data(), stream.size());
  return frame;
}

// Classifies a finished decode into its diagnostic line; true for a picture.
bool reportDecode(int implementation, int codec, int chroma, int bitDepth, uint32_t width, uint32_t height,
                  std::error_code code, const Observation& observation) {
  if (code) {
    print_decoder_diag(implementation, codec, chroma, bitDepth, width, height, "decode_error", code.value());
    return false;
  }
  if (observation.seen && *observation.width != 0 && *observation.height != 0) {
    print_decoder_diag(implementation, codec, chroma, bitDepth, width, height, "decoded",
                       static_cast<int32_t>(*observation.width * 10000 + *observation.height));
    return true;
  }
  print_decoder_diag(implementation, codec, chroma, bitDepth, width, height, "no_frame", 0);
  return false;
}

}  // namespace

bool probe_decoder(int implementation) {
  if (implementation == kNvdecImplementation) return NvdecRuntime::load().isLoaded();
  return VaapiRuntime::load().isLoaded();
}

void print_decoder_diag(int implementation, int codec, int chroma, int bitDepth, uint32_t width, uint32_t height,
                        std::string_view outcome, int32_t value) {
  printDiagnostic(fmt::format("BATCH_DIAG,decoder={},codec={},chroma={},bitdepth={},size={}x{},{}={}",
                              decoderImplementationName(implementation), codec, chroma, bitDepth, width, height,
                              outcome, value));
}

bool test_decoder(int implementation, std::string_view pciAddress, int codec, int chroma, int bitDepth,
                  std::span<const uint8_t> stream, uint32_t width, uint32_t height, uint32_t& observedWidth,
                  uint32_t& observedHeight) {
  Observation observation{&observedWidth, &observedHeight};
  DecoderSettings settings = settingsFor(width, height, codec, chroma, bitDepth, observation);
  std::string device(pciAddress);

  if (implementation == kNvdecImplementation) {
    NvdecDecoder decoder(std::move(device));
    if (std::error_code code = decoder.initialize(settings)) {
      print_decoder_diag(implementation, codec, chroma, bitDepth, width, height, "init_error", code.value());
      return false;
    }
    EncodedFrame frame = keyFrameOf(stream, chroma, bitDepth);
    std::error_code code = decoder.decode(frame);
    return reportDecode(implementation, codec, chroma, bitDepth, width, height, code, observation);
  }

  VaapiDecoderHost host(codec, std::move(device));
  const int printedCodec = host.codec() == 1 ? 1 : codec;
  if (std::error_code code = host.chooseDevice(settings)) {
    print_decoder_diag(implementation, printedCodec, chroma, bitDepth, width, height, "init_error", code.value());
    return false;
  }
  EncodedFrame frame = keyFrameOf(stream, chroma, bitDepth);
  std::error_code code = host.decode(frame);
  return reportDecode(implementation, printedCodec, chroma, bitDepth, width, height, code, observation);
}

bool run_decoder_matrix(int implementation, std::string_view pciAddress) {
  bool anySuccess = false;
  for (int codec : {1, 2}) {
    for (int chroma : {1, 3}) {
      for (int bitDepth : {8, 10}) {
        const bool vaapiH264Limit =
            implementation == kVaapiDecoderImplementation && codec == 1 && (bitDepth != 8 || chroma == 3);
        if (vaapiH264Limit || bitDepth != 8) {
          printResultLine(codec, chroma, bitDepth, 0, 0, false, implementation);
          continue;
        }
        std::span<const uint8_t> stream = sampleStream(codec, chroma);
        bool decoded = false;
        CandidateSize worked{};
        for (const CandidateSize& size : kCandidateSizes) {
          uint32_t observedWidth = 0;
          uint32_t observedHeight = 0;
          if (test_decoder(implementation, pciAddress, codec, chroma, bitDepth, stream, size.width, size.height,
                           observedWidth, observedHeight)) {
            decoded = true;
            worked = size;
            break;
          }
        }
        printResultLine(codec, chroma, bitDepth, worked.width, worked.height, decoded, implementation);
        anySuccess = anySuccess || decoded;
      }
    }
  }
  return anySuccess;
}

}  // namespace orvo::streamer::probe
