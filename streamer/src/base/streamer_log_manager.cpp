/*
 * Keeps six atomic slots, a primary and an alternate for each of three categories, inside one
 * process-wide manager. Readers load a shared handle from a slot and writers swap in a new one, so
 * a handle already taken stays usable after a replacement.
 */
#include "base/streamer_log_manager.h"

#include <spdlog/sinks/null_sink.h>

namespace orvo::streamer {

StreamerLogManager::StreamerLogManager() {
  auto sink = std::make_shared<spdlog::sinks::null_sink_st>();
  auto logger = std::make_shared<spdlog::logger>("streamer_null", std::move(sink));
  // Kept as a member so that setLogger can put this same handle back later.
  nullHandle_ = std::make_shared<StreamerLogHandle>(StreamerLogHandle{std::move(logger)});
  // Fills all slots before the manager is published, so getLogger never returns an empty pointer.
  for (auto* s : {&generalPrimary_, &encodePrimary_, &generalAlternate_, &encodeAlternate_, &bitstreamPrimary_,
                  &bitstreamAlternate_}) {
    s->exchange(nullHandle_);
  }
}

StreamerLogManager& StreamerLogManager::instance() {
  // Deliberately leaked: loggers must stay reachable during process shutdown.
  static StreamerLogManager* manager = new StreamerLogManager();
  return *manager;
}

std::atomic<std::shared_ptr<StreamerLogHandle>>& StreamerLogManager::slot(int category, bool alternate) {
  switch (category) {
    case static_cast<int>(StreamerLogCategory::Bitstream):
      return alternate ? bitstreamAlternate_ : bitstreamPrimary_;
    case static_cast<int>(StreamerLogCategory::Encode):
      return alternate ? encodeAlternate_ : encodePrimary_;
    // Unknown numbers share the general slots, for reading and installing alike.
    default:
      return alternate ? generalAlternate_ : generalPrimary_;
  }
}

std::shared_ptr<StreamerLogHandle> StreamerLogManager::getLogger(int category, bool alternate) {
  return instance().slot(category, alternate).load();
}

void StreamerLogManager::setLogger(int category, bool alternate, std::shared_ptr<spdlog::logger> logger) {
  auto& manager = instance();
  auto handle =
      logger ? std::make_shared<StreamerLogHandle>(StreamerLogHandle{std::move(logger)}) : manager.nullHandle_;
  manager.slot(category, alternate).exchange(std::move(handle));
}

}  // namespace orvo::streamer
