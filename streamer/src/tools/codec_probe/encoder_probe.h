#pragma once

// The encoder probe: which codecs encode on one adapter with NVENC (0) or
// VA-API (6), and up to which size. One generated grey frame per trial goes
// through the GPU preprocessing, the video frame queue and the encoder.
// Runs on the main thread; prints through batch_protocol.

#include <memory>
#include <string_view>
#include <system_error>

#include "encoder/video/encoder_settings.h"

namespace orvo::streamer {
struct VulkanContext;
}

namespace orvo::streamer::probe {

bool probe_encoder(int implementation);
bool run_encoder_matrix(int implementation, std::string_view pciAddress);
// One trial; completes `settings` in place; 0 when the frame was encoded.
std::error_code test_encoder(int implementation, std::shared_ptr<VulkanContext> context, EncoderSettings& settings);

}  // namespace orvo::streamer::probe
