/*
 * Drives one log through open, close, reopen and an open without a directory, then matches the
 * whole file against one pattern, so a line that should have been dropped fails the test as surely
 * as a missing one.
 */
#include "engine_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/temp_dir.h"

namespace zodizazuvov {
namespace {

TEST(EngineLog, StampedLinesAppendToTheFileUntilClosed) {
    orvo_test::TempDir dir("engine-log-");
    const std::string file = (dir / "zodizazuvov.log").string();
    // This line carries no stamp, so the final match proves that opening appends rather than
    // truncates.
    dir.writeFile("zodizazuvov.log", "earlier run\n");
    const std::string noDirectoryName = dir.path().filename().string() + ".log";
    {
        EngineLog log;
        log.write("before open=%d", 0);
        log.open(dir.path().string(), "zodizazuvov.log");
        log.write("room_joined handle=%d room=%s", 3, "r1");
        // Read while the log is still open, so a flush done by close cannot account for the line.
        const std::string written = orvo_test::readFile(file);
        EXPECT_TRUE(written.ends_with(" room_joined handle=3 room=r1\n")) << "each line reaches the file at once";
        log.write("%s", std::string(2000, 'x').c_str());  // cut at the line buffer
        log.close();
        log.write("after close=%d", 1);
        log.open(dir.path().string(), "zodizazuvov.log");
        log.write("reopened=%d", 2);
        log.open("", noDirectoryName);  // no directory: no file
        log.write("no directory=%d", 3);
    }
    std::error_code error;
    // An empty directory joined with "/" would put the file at the root; remove returns false when
    // nothing is there.
    EXPECT_FALSE(std::filesystem::remove("/" + noDirectoryName, error)) << "written at the root";
    const std::string text = orvo_test::readFile(file);
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    // Of the 2000 x's, 1023 remain and the newline still follows.
    EXPECT_TRUE(std::regex_match(text, std::regex("earlier run\n" + stamp + "room_joined handle=3 room=r1\n" + stamp +
                                                  "x{1023}\n" + stamp + "reopened=2\n")))
        << text.substr(0, 200);
}

}  // namespace
}  // namespace zodizazuvov
