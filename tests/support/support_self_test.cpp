#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {
namespace {

TEST(TempDir, WritesFilesAndRemovesEverything) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        auto file = dir.writeFile("a/b/c.txt", "hello");
        EXPECT_EQ(readFile(file), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(ChildProcess, CollectsOutputExitCodeAndEnvironment) {
    ProcessOptions options;
    options.environment["ORVO_PROBE"] = "value";
    options.standardInput = "from-stdin";
    auto result = runProcess({"sh", "-c", "cat; echo \" $ORVO_PROBE\"; echo err >&2; exit 3"}, options);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "from-stdin value\n");
    EXPECT_EQ(result.err, "err\n");
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTimeout) {
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(200);
    auto result = runProcess({"sleep", "10"}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, 9);
}

TEST(TestPaths, FindTheSupportFolderAndTheBuildTreeAtRunTime) {
    EXPECT_TRUE(std::filesystem::exists(std::string(ORVO_TEST_SUPPORT_DIR) + "/https_server.py"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ORVO_BINARY_DIR) / "CMakeCache.txt"));
    EXPECT_TRUE(std::filesystem::path(ORVO_BINARY_DIR).is_absolute());
}

}  // namespace
}  // namespace orvo_test
