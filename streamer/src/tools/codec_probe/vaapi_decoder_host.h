#pragma once

// A VA-API decoder tried on candidate devices, paired with a Vulkan context
// on the same adapter, a VA-to-Vulkan interop and a frame mailbox, so that
// decoded pictures reach the output callback as Vulkan frames.
//
// Threading: the probe's main thread only; the output callback runs inside
// decode.

#include <memory>
#include <string>
#include <system_error>

#include "base/decoder_types.h"
#include "decoder/video/hw/vaapi_h264_decoder.h"
#include "decoder/video/hw/vaapi_h265_decoder.h"
#include "gpu/vaapi/decoded_frame_hand_off.h"

namespace orvo::streamer::probe {

class VaapiDecoderHost {
 public:
  // codec 1 hosts the H.264 decoder, any other value the H.265 decoder.
  VaapiDecoderHost(int codec, std::string requestedDevice);
  ~VaapiDecoderHost();
  VaapiDecoderHost(const VaapiDecoderHost&) = delete;
  VaapiDecoderHost& operator=(const VaapiDecoderHost&) = delete;

  // Initialises the decoder on the first candidate device that also has a
  // matching Vulkan device and interop; 0 or the last candidate's code.
  std::error_code chooseDevice(const DecoderSettings& settings);
  std::error_code decode(const EncodedFrame& frame);

  int codec() const { return codec_; }

  // Where libva and the render nodes are looked for (tests).
  VaapiLibraryNames libraryNames;
  DrmPaths drmPaths;

 private:
  std::error_code tryCandidate(const std::string& candidate, const DecoderSettings& settings);
  std::error_code initializeDecoder(const std::string& candidate, const DecoderSettings& settings);
  std::string displayDevice() const;
  void releaseDecoder();

  int codec_;
  std::string requestedDevice_;
  // The hand-off target holds the output callback, Vulkan context, interop
  // and mailbox; the picture handlers point at it.
  VaapiHandOffTarget target_;
  std::unique_ptr<VaapiH264Decoder> h264_;
  std::unique_ptr<VaapiH265Decoder> h265_;
};

}  // namespace orvo::streamer::probe
