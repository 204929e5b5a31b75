#include "gpu/testing/log_capture.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "base/streamer_log_manager.h"

namespace orvo::streamer::testing {

struct LogCapture::Store {
  mutable std::mutex mutex;
  std::vector<CapturedLine> lines;
};

namespace {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CaptureSink(std::shared_ptr<LogCapture::Store> store) : store_(std::move(store)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::shared_ptr<LogCapture::Store> store_;
};

std::string withLevel(const CapturedLine& line) {
  const auto level = spdlog::level::to_string_view(line.level);
  return std::string(level.data(), level.size()) + " " + line.text;
}

}  // namespace

void CaptureSink::sink_it_(const spdlog::details::log_msg& msg) {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->lines.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
}

LogCapture::LogCapture(int category) : category_(category), store_(std::make_shared<Store>()) {
  auto logger = std::make_shared<spdlog::logger>("gpu_test_capture", std::make_shared<CaptureSink>(store_));
  logger->set_level(spdlog::level::trace);
  StreamerLogManager::setLogger(category_, false, std::move(logger));
}

LogCapture::~LogCapture() { StreamerLogManager::setLogger(category_, false, nullptr); }

std::vector<CapturedLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->lines;
}

int LogCapture::count(const std::string& needle) const {
  int n = 0;
  for (const auto& line : lines()) {
    if (withLevel(line).find(needle) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->lines.clear();
}

std::string LogCapture::dump() const {
  std::string text;
  for (const auto& line : lines()) text += line.text + "\n";
  return text;
}

std::string LogCapture::text() const {
  std::string text;
  for (const auto& line : lines()) text += withLevel(line) + "\n";
  return text;
}

}  // namespace orvo::streamer::testing
