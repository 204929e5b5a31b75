#pragma once

// The engine's one source of loggers.
//
// Every component of the streaming engine's codec layer (parsers, decoding
// sessions, decoders, encoders, frame queue, GPU preprocessing, the codec
// probe) asks the manager for the logger of its category and logs through it.
// The manager keeps one logger per category; out of the box every category
// holds the discarding logger "streamer_null", so log lines are formatted
// (when their level passes) and thrown away.
//
// Threading: any thread may call getLogger at any time. The manager is built
// on first use (thread-safe static initialisation) and never destroyed, so a
// handle stays valid for as long as the caller holds it, shutdown included.

#include <atomic>
#include <memory>
#include <utility>

#include <spdlog/logger.h>

namespace orvo::streamer {

enum class StreamerLogCategory : int {
  Bitstream = 0,
  General = 1,
  Encode = 2,
};

struct StreamerLogHandle {
  std::shared_ptr<spdlog::logger> logger;
};

class StreamerLogManager {
 public:
  // A counted reference to the selected slot. Category 0 is Bitstream,
  // 2 Encode, any other value General. Never empty.
  static std::shared_ptr<StreamerLogHandle> getLogger(int category, bool alternate = false);

  // Formats and logs one line through the primary logger of the category.
  template <typename... Args>
  static void log(StreamerLogCategory category, spdlog::level::level_enum level, fmt::format_string<Args...> format,
                  Args&&... args) {
    auto handle = getLogger(static_cast<int>(category), false);
    if (handle && handle->logger) {
      handle->logger->log(level, format, std::forward<Args>(args)...);
    }
  }

  template <typename... Args>
  static void logError(StreamerLogCategory category, fmt::format_string<Args...> format, Args&&... args) {
    log(category, spdlog::level::err, format, std::forward<Args>(args)...);
  }

  // Installs a logger into one slot (tests and hosts that want engine logs).
  // An empty logger puts the discarding logger back.
  static void setLogger(int category, bool alternate, std::shared_ptr<spdlog::logger> logger);

 private:
  StreamerLogManager();
  static StreamerLogManager& instance();
  std::atomic<std::shared_ptr<StreamerLogHandle>>& slot(int category, bool alternate);

  // Field order is the order the slots are filled in.
  std::atomic<std::shared_ptr<StreamerLogHandle>> generalPrimary_;
  std::atomic<std::shared_ptr<StreamerLogHandle>> encodePrimary_;
  std::atomic<std::shared_ptr<StreamerLogHandle>> generalAlternate_;
  std::atomic<std::shared_ptr<StreamerLogHandle>> encodeAlternate_;
  std::atomic<std::shared_ptr<StreamerLogHandle>> bitstreamPrimary_;
  std::atomic<std::shared_ptr<StreamerLogHandle>> bitstreamAlternate_;
  std::shared_ptr<StreamerLogHandle> nullHandle_;
};

}  // namespace orvo::streamer
