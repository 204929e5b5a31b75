#include "utils/log/log_init.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "utils/log/encrypted_file_sink.h"
#include "utils/log/log.h"
#include "utils/log/log_file_test_util.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kTag = "Test.Init";

class LogInitTest : public ::testing::Test {
protected:
    void SetUp() override { utils::detail::resetLoggingForTesting(); }
    void TearDown() override {
        utils::shutdownLog();
        utils::detail::resetLoggingForTesting();
    }

    utils::log::LogInitOptions optionsFor(const fs::path& folder) {
        utils::log::LogInitOptions options;
        options.logDirectory = folder;
        options.processName = "init-test";
        return options;
    }

    orvo_test::TestLogKey key;
    orvo_test::TempDir dir;
};

void makeFile(const fs::path& path, uint64_t size, std::chrono::seconds age) {
    std::ofstream(path).put('x');
    fs::resize_file(path, size);
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST_F(LogInitTest, LinesGoOnlyToTheFileAfterTheHeader) {
    ORVO_REQUIRE_LOG_READER(key);
    const fs::path folder = dir.path() / "server" / "log";
    orvo_test::StderrCapture capture;
    utils::initLog(optionsFor(folder));
    ASSERT_TRUE(utils::isLogFileActive());
    const std::wstring name = utils::getLogFileName();
    EXPECT_EQ(name, L"log_" + utils::getLogSessionId() + L".slog");
    EXPECT_EQ(fs::path(utils::getLogFilePath()), folder / name);
    ORVO_LOG_WARN(kTag) << "after_init value=" << 7;
    const auto live = key.read({folder.string()});
    EXPECT_THAT(live.out, HasSubstr("after_init value=7")) << "each line is on disk once written\n" << live.err;
    utils::shutdownLog();
    ORVO_LOG_WARN(kTag) << "after_shutdown";
    EXPECT_EQ(capture.finish(), "");

    const auto result = key.read({folder.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = utils::string::split(result.out, "\n");
    ASSERT_EQ(lines.size(), 24u) << result.out;
    EXPECT_EQ(lines[0], "==================== zrb log session start ====================");
    EXPECT_EQ(lines[2], "process_name=init-test");
    EXPECT_EQ(lines[16], "log_target=file");
    EXPECT_EQ(lines[22], std::string(63, '='));
    EXPECT_THAT(lines[23], ::testing::ContainsRegex(R"(^\[[0-9:.]+ W [ 0-9a-f]{6}\] Test.Init: after_init value=7 \(@)"));
}

TEST_F(LogInitTest, RestartRotatesTheSameFileAndSecondInitIsRefused) {
    ORVO_REQUIRE_LOG_READER(key);
    const fs::path folder = dir.path() / "log";
    utils::initLog(optionsFor(folder));
    ORVO_LOG_INFO(kTag) << "first_run";
    {
        orvo_test::StderrCapture capture;
        utils::initLog(optionsFor(dir.path() / "elsewhere"));
        EXPECT_EQ(capture.finish(), "[log] init called more than once, ignored\n");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    const std::wstring name = utils::getLogFileName();
    utils::shutdownLog();
    EXPECT_FALSE(utils::isLogFileActive());
    EXPECT_EQ(utils::getLogFileName(), name);  // kept for the process

    utils::initLog(optionsFor(folder));
    EXPECT_EQ(utils::getLogFileName(), name);
    ORVO_LOG_INFO(kTag) << "second_run";
    utils::shutdownLog();
    EXPECT_TRUE(fs::exists(folder / utils::detail::rotatedLogFileName(fs::path(name).string(), 1)));

    const auto result = key.read({folder.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const size_t first = result.out.find("first_run");
    const size_t second = result.out.find("second_run");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(LogInitTest, FailedFileSinkFallsBackToStderr) {
    ASSERT_TRUE(key.ok());
    const fs::path blocker = dir.writeFile("plain-file", "x");
    struct Case {
        fs::path folder;
        uint64_t maxFileSize;
    };
    for (const Case& c : {Case{blocker / "log", 1 << 20}, Case{dir.path() / "ok", 0}}) {
        utils::detail::resetLoggingForTesting();
        orvo_test::StderrCapture capture;
        auto options = optionsFor(c.folder);
        options.maxFileSize = c.maxFileSize;
        utils::initLog(options);
        EXPECT_FALSE(utils::isLogFileActive());
        EXPECT_TRUE(utils::getLogFileName().empty());
        ORVO_LOG_ERROR(kTag) << "to_stderr";
        const std::string err = capture.finish();
        EXPECT_THAT(err, ::testing::StartsWith("[log] init encrypted log sink failed, dropping logs: std_exception\n"));
        EXPECT_THAT(err, HasSubstr("Test.Init: to_stderr"));
        EXPECT_THAT(err, ::testing::Not(HasSubstr("zrb log session start")));
        utils::shutdownLog();
    }
}

TEST_F(LogInitTest, PrunesOldAndExcessLogsOfItsOwnFolderOnly) {
    ASSERT_TRUE(key.ok());
    const fs::path folder = dir.path() / "log";
    fs::create_directories(folder);
    makeFile(folder / "log_old.slog", 10, std::chrono::hours(9 * 24));
    makeFile(folder / "log_week.slog", 10, std::chrono::hours(7 * 24));
    makeFile(folder / "notes.md", 10, std::chrono::hours(30 * 24));
    makeFile(folder / "log.txt.1.gz", 10, std::chrono::hours(10 * 24));
    makeFile(folder / "log.other.1.gz", 10, std::chrono::hours(10 * 24));  // not a rotated log of ours
    // 60 MiB of recent logs: the oldest go until at most 50 MiB remain.
    for (int i = 0; i < 6; ++i) {
        makeFile(folder / ("log_big" + std::to_string(i) + ".1.slog"), 10 << 20, std::chrono::hours(6 - i));
    }
    utils::initLog(optionsFor(folder));
    utils::shutdownLog();
    EXPECT_FALSE(fs::exists(folder / "log_old.slog"));
    EXPECT_FALSE(fs::exists(folder / "log.txt.1.gz"));
    EXPECT_TRUE(fs::exists(folder / "notes.md"));
    EXPECT_TRUE(fs::exists(folder / "log.other.1.gz"));
    EXPECT_FALSE(fs::exists(folder / "log_week.slog"));  // oldest of the recent ones, removed for size
    EXPECT_FALSE(fs::exists(folder / "log_big0.1.slog"));
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(fs::exists(folder / ("log_big" + std::to_string(i) + ".1.slog"))) << i;
}

// Logs are kept for eight days: a minute short of them a log stays, a minute
// past them it goes, whatever room is left.
TEST_F(LogInitTest, LogsOlderThanEightDaysArePruned) {
    ASSERT_TRUE(key.ok());
    const fs::path folder = dir.path() / "log";
    fs::create_directories(folder);
    using std::chrono::hours;
    using std::chrono::minutes;
    makeFile(folder / "log_young.slog", 10, hours(8 * 24) - minutes(1));
    makeFile(folder / "log_aged.slog", 10, hours(8 * 24) + minutes(1));
    utils::initLog(optionsFor(folder));
    utils::shutdownLog();
    EXPECT_TRUE(fs::exists(folder / "log_young.slog"));
    EXPECT_FALSE(fs::exists(folder / "log_aged.slog"));
}

TEST_F(LogInitTest, WorkingDirectoryIsNeverPruned) {
    ASSERT_TRUE(key.ok());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    makeFile(dir.path() / "report.txt", 10, std::chrono::hours(30 * 24));
    utils::log::LogInitOptions options;  // no folder: the working directory
    utils::initLog(options);
    const bool active = utils::isLogFileActive();
    const fs::path file = utils::getLogFilePath();
    utils::shutdownLog();
    fs::current_path(before);
    EXPECT_TRUE(active);
    EXPECT_EQ(file.parent_path(), dir.path());
    EXPECT_TRUE(fs::exists(dir.path() / "report.txt"));
}

}  // namespace
