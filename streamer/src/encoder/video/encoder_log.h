#pragma once

// Log helpers of the encoders, the frame queue and the CPU capture frame:
// every line goes to the engine log's Encode category.

#include "decoder/video/hw/hw_log.h"

#define ENC_LOG(lvl, ...) \
  ::orvo::streamer::hw_log::log(::orvo::streamer::StreamerLogCategory::Encode, spdlog::level::lvl, __VA_ARGS__)
#define ENC_ERROR(...) ENC_LOG(err, __VA_ARGS__)
#define ENC_WARN(...) ENC_LOG(warn, __VA_ARGS__)
#define ENC_INFO(...) ENC_LOG(info, __VA_ARGS__)
#define ENC_DEBUG(...) ENC_LOG(debug, __VA_ARGS__)
