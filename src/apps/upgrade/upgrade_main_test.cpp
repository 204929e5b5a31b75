// The program's own command line: each mode takes an exact number of
// arguments, and anything else fails with 2 before any work is done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

std::string upgradeProgram() { return (std::filesystem::path(ORVO_BINARY_DIR) / "bin" / "Upgrade").string(); }

TEST(UpgradeProgram, AModeWithTheWrongNumberOfArgumentsFailsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"prepare", "a", "b", "c"},
        {"prepare", "a", "b", "c", "d", "e"},
        {"service-install", "a", "b", "c", "d", "e"},
        {"service-install", "a", "b", "c", "d", "e", "f", "g"},
        {"install", "a", "b"},
        {"install", "a", "b", "c", "d"},
    };
    for (const auto& arguments : cases) {
        std::vector<std::string> argv{upgradeProgram()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = orvo_test::runProcess(argv);
        EXPECT_EQ(result.exitCode, 2) << arguments[0] << " " << arguments.size();
        EXPECT_EQ(result.err, "Upgrade: wrong number of arguments for " + arguments[0] + " (see Upgrade --help)\n")
            << arguments.size();
    }
    const auto unknown = orvo_test::runProcess({upgradeProgram(), "upgrade"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("upgrade"), std::string::npos) << unknown.err;
}

}  // namespace
