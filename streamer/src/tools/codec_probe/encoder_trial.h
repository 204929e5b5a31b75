#pragma once

// One encoder trial past the argument checks: the GPU preprocess double
// buffer, the video frame queue, the grey frame and the encoder.

#include <memory>
#include <system_error>

#include "encoder/video/encoder_settings.h"

namespace orvo::streamer {
struct VulkanContext;
}

namespace orvo::streamer::probe {

std::error_code runEncoderTrial(int implementation, std::shared_ptr<VulkanContext> context, EncoderSettings& settings);

}  // namespace orvo::streamer::probe
