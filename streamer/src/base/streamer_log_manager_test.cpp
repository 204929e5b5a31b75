#include "base/streamer_log_manager.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>
#include <vector>

namespace orvo::streamer {
namespace {

TEST(StreamerLogManagerTest, EveryCategoryHoldsTheOneDiscardingLogger) {
  auto general = StreamerLogManager::getLogger(1);
  ASSERT_TRUE(general && general->logger);
  EXPECT_EQ(general->logger->name(), "streamer_null");
  EXPECT_EQ(general->logger->level(), spdlog::level::info);
  EXPECT_EQ(general->logger->flush_level(), spdlog::level::off);
  EXPECT_EQ(general->logger->sinks().size(), 1u);

  for (int category : {-1, 0, 1, 2, 5}) {
    for (bool alternate : {false, true}) {
      EXPECT_EQ(StreamerLogManager::getLogger(category, alternate), general) << category << " " << alternate;
    }
  }
  // Logging into the discarding logger is harmless at any level.
  StreamerLogManager::logError(StreamerLogCategory::Bitstream, "probe value={}", 1);
}

TEST(StreamerLogManagerTest, InstalledLoggerReceivesItsCategoryOnly) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
  sink->set_pattern("%v");
  StreamerLogManager::setLogger(2, false, std::make_shared<spdlog::logger>("encode_test", sink));
  StreamerLogManager::logError(StreamerLogCategory::Encode, "encode_failed error={}", 12);
  StreamerLogManager::logError(StreamerLogCategory::General, "not_here");
  StreamerLogManager::setLogger(2, false, nullptr);
  StreamerLogManager::logError(StreamerLogCategory::Encode, "after_reset");
  EXPECT_EQ(out.str(), "encode_failed error=12\n");
  EXPECT_EQ(StreamerLogManager::getLogger(2)->logger->name(), "streamer_null");
}

// Each category keeps a primary and an alternate slot of its own; unknown
// categories share the general ones.
TEST(StreamerLogManagerTest, EverySlotHoldsItsOwnLogger) {
  const struct {
    int category;
    bool alternate;
    const char* name;
  } slots[] = {
      {0, false, "bitstream"},  {0, true, "bitstream_alt"}, {1, false, "general"},
      {1, true, "general_alt"}, {2, false, "encode"},       {2, true, "encode_alt"},
  };
  auto sink = std::make_shared<spdlog::sinks::null_sink_st>();
  for (const auto& s : slots) {
    StreamerLogManager::setLogger(s.category, s.alternate, std::make_shared<spdlog::logger>(s.name, sink));
  }
  for (const auto& s : slots) {
    EXPECT_EQ(StreamerLogManager::getLogger(s.category, s.alternate)->logger->name(), s.name);
  }
  EXPECT_EQ(StreamerLogManager::getLogger(7, false)->logger->name(), "general");
  EXPECT_EQ(StreamerLogManager::getLogger(-1, true)->logger->name(), "general_alt");
  for (const auto& s : slots) StreamerLogManager::setLogger(s.category, s.alternate, nullptr);
  for (const auto& s : slots) {
    EXPECT_EQ(StreamerLogManager::getLogger(s.category, s.alternate)->logger->name(), "streamer_null");
  }
}

TEST(StreamerLogManagerTest, ConcurrentCallersShareOneHandle) {
  std::vector<std::shared_ptr<StreamerLogHandle>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = StreamerLogManager::getLogger(int(i % 3)); });
  }
  for (auto& t : threads) t.join();
  for (const auto& handle : seen) EXPECT_EQ(handle, seen[0]);
}

}  // namespace
}  // namespace orvo::streamer
