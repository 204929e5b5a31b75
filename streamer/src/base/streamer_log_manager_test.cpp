/*
 * Checks how loggers are looked up, installed and reset through the manager's static functions.
 * The manager is shared by the whole process, so a logger installed in one test would still be
 * there in the next. Each test that installs loggers therefore resets its slots, and the first and
 * last tests depend on finding the defaults in place.
 */
#include "base/streamer_log_manager.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvo::streamer {
namespace {

TEST(StreamerLogManagerTest, EveryCategoryHoldsTheOneDiscardingLogger) {
  auto general = StreamerLogManager::getLogger(1);
  ASSERT_TRUE(general && general->logger);
  EXPECT_EQ(general->logger->name(), "streamer_null");
  // Info is spdlog's default level, so error lines pass the level check and reach the discarding
  // sink.
  EXPECT_EQ(general->logger->level(), spdlog::level::info);
  EXPECT_EQ(general->logger->flush_level(), spdlog::level::off);
  EXPECT_EQ(general->logger->sinks().size(), 1u);

  // -1 and 5 belong to no category and fall to the general slots. Comparing handles, not names,
  // proves that one object is shared.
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
  // "%v" prints the message alone, without time or level, so the output can be compared exactly.
  sink->set_pattern("%v");
  StreamerLogManager::setLogger(2, false, std::make_shared<spdlog::logger>("encode_test", sink));
  StreamerLogManager::logError(StreamerLogCategory::Encode, "encode_failed error={}", 12);
  StreamerLogManager::logError(StreamerLogCategory::General, "not_here");
  // The reset also matters for lifetime: the sink refers to the local stream, so the slot must let
  // go of it before the test returns.
  StreamerLogManager::setLogger(2, false, nullptr);
  StreamerLogManager::logError(StreamerLogCategory::Encode, "after_reset");
  EXPECT_EQ(out.str(), "encode_failed error=12\n");
  EXPECT_EQ(StreamerLogManager::getLogger(2)->logger->name(), "streamer_null");
}

// Each category keeps a primary and an alternate slot of its own; unknown
// categories share the general ones.
TEST(StreamerLogManagerTest, EverySlotHoldsItsOwnLogger) {
  // Six different names, so a slot wired to the wrong field shows up as a wrong name.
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
  // Starts only after all six are installed; checking inside the first loop would miss a later
  // install overwriting an earlier slot.
  for (const auto& s : slots) {
    EXPECT_EQ(StreamerLogManager::getLogger(s.category, s.alternate)->logger->name(), s.name);
    // Without the flag a caller gets the primary slot.
    if (!s.alternate) {
      EXPECT_EQ(StreamerLogManager::getLogger(s.category)->logger->name(), s.name);
    }
  }
  EXPECT_EQ(StreamerLogManager::getLogger(7, false)->logger->name(), "general");
  EXPECT_EQ(StreamerLogManager::getLogger(-1, true)->logger->name(), "general_alt");
  for (const auto& s : slots) StreamerLogManager::setLogger(s.category, s.alternate, nullptr);
  for (const auto& s : slots) {
    EXPECT_EQ(StreamerLogManager::getLogger(s.category, s.alternate)->logger->name(), "streamer_null");
  }
}

// Hosts install loggers by number; the engine logs by category name.
TEST(StreamerLogManagerTest, EachCategoryLogsIntoThePrimarySlotOfItsNumber) {
  const struct {
    StreamerLogCategory category;
    int number;
  } categories[] = {
      {StreamerLogCategory::Bitstream, 0},
      {StreamerLogCategory::General, 1},
      {StreamerLogCategory::Encode, 2},
  };
  // Indexed by category number and declared outside the loops, because the sinks keep references
  // to these streams.
  std::ostringstream primary[3];
  std::ostringstream alternate[3];
  for (const auto& c : categories) {
    EXPECT_EQ(static_cast<int>(c.category), c.number);
    for (bool alt : {false, true}) {
      auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(alt ? alternate[c.number] : primary[c.number]);
      sink->set_pattern("%v");
      StreamerLogManager::setLogger(c.number, alt, std::make_shared<spdlog::logger>("slot", sink));
    }
  }
  for (const auto& c : categories) StreamerLogManager::logError(c.category, "line {}", c.number);
  for (const auto& c : categories) {
    StreamerLogManager::setLogger(c.number, false, nullptr);
    StreamerLogManager::setLogger(c.number, true, nullptr);
  }
  for (const auto& c : categories) {
    EXPECT_EQ(primary[c.number].str(), "line " + std::to_string(c.number) + "\n") << c.number;
    // log() uses the primary slot only, so the alternate streams must stay empty.
    EXPECT_EQ(alternate[c.number].str(), "") << c.number;
  }
}

TEST(StreamerLogManagerTest, ConcurrentCallersShareOneHandle) {
  // Sized up front so the vector never reallocates while threads write, each to its own element.
  std::vector<std::shared_ptr<StreamerLogHandle>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop changes it while threads run; i % 3 spreads the
    // calls over categories 0, 1 and 2.
    threads.emplace_back([&seen, i] { seen[i] = StreamerLogManager::getLogger(int(i % 3)); });
  }
  // Joining first makes the writes visible here and ends them before the results are read.
  for (auto& t : threads) t.join();
  for (const auto& handle : seen) EXPECT_EQ(handle, seen[0]);
}

}  // namespace
}  // namespace orvo::streamer
