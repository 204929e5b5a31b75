#pragma once

// Log helpers of the hardware codec back-ends: every line goes to the engine
// log under the category of its side (decoders under General, encoders under
// Encode).

#include <utility>

#include "base/streamer_log_manager.h"

namespace orvo::streamer::hw_log {

template <typename... Args>
void log(StreamerLogCategory category, spdlog::level::level_enum level, fmt::format_string<Args...> format,
         Args&&... args) {
  StreamerLogManager::log(category, level, format, std::forward<Args>(args)...);
}

}  // namespace orvo::streamer::hw_log

#define NVDEC_LOG(lvl, ...) \
  ::orvo::streamer::hw_log::log(::orvo::streamer::StreamerLogCategory::General, spdlog::level::lvl, __VA_ARGS__)
#define NVDEC_ERROR(...) NVDEC_LOG(err, __VA_ARGS__)
#define NVDEC_WARN(...) NVDEC_LOG(warn, __VA_ARGS__)
#define NVDEC_INFO(...) NVDEC_LOG(info, __VA_ARGS__)
#define NVDEC_DEBUG(...) NVDEC_LOG(debug, __VA_ARGS__)
