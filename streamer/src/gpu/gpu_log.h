#pragma once

// Log helpers of the GPU interop code: every line goes to the engine log
// through the category that owns the component (decoder-side interop under
// the general category, preprocessing under the encode category).

#include <utility>

#include "base/streamer_log_manager.h"

namespace orvo::streamer::gpu_log {

template <typename... Args>
void decoder(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  StreamerLogManager::log(StreamerLogCategory::General, level, format, std::forward<Args>(args)...);
}

template <typename... Args>
void encoder(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  StreamerLogManager::log(StreamerLogCategory::Encode, level, format, std::forward<Args>(args)...);
}

}  // namespace orvo::streamer::gpu_log

// Short forms used throughout the folder.
#define GPU_DEC_ERROR(...) ::orvo::streamer::gpu_log::decoder(spdlog::level::err, __VA_ARGS__)
#define GPU_DEC_WARN(...) ::orvo::streamer::gpu_log::decoder(spdlog::level::warn, __VA_ARGS__)
#define GPU_DEC_INFO(...) ::orvo::streamer::gpu_log::decoder(spdlog::level::info, __VA_ARGS__)
#define GPU_DEC_DEBUG(...) ::orvo::streamer::gpu_log::decoder(spdlog::level::debug, __VA_ARGS__)
#define GPU_ENC_ERROR(...) ::orvo::streamer::gpu_log::encoder(spdlog::level::err, __VA_ARGS__)
#define GPU_ENC_WARN(...) ::orvo::streamer::gpu_log::encoder(spdlog::level::warn, __VA_ARGS__)
#define GPU_ENC_DEBUG(...) ::orvo::streamer::gpu_log::encoder(spdlog::level::debug, __VA_ARGS__)
