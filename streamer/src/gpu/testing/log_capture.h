#pragma once

// Collects engine log lines of one category for a test's lifetime.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace orvo::streamer::testing {

struct CapturedLine {
  spdlog::level::level_enum level;
  std::string text;
};

class LogCapture {
 public:
  // category: 1 general (decoder side), 2 encode.
  explicit LogCapture(int category = 1);
  ~LogCapture();

  std::vector<CapturedLine> lines() const;
  // Number of lines containing `needle`, each read as "LEVEL TEXT".
  int count(const std::string& needle) const;
  bool contains(const std::string& needle) const { return count(needle) > 0; }
  void clear();
  std::string dump() const;
  // Every line as "LEVEL TEXT\n", the level as spdlog names it ("error").
  std::string text() const;

  struct Store;

 private:
  int category_;
  std::shared_ptr<Store> store_;
};

}  // namespace orvo::streamer::testing
