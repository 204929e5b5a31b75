#include "server_core/support/input/input_diag.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "utils/log/log_test_util.h"

namespace {

// The messages (from "marker" on, without the source location) of the captured lines that hold it.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& marker) {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        const std::size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const std::size_t location = line.rfind(" (@ ");
        result.push_back(line.substr(at, location == std::string::npos ? std::string::npos : location - at));
    }
    return result;
}

TEST(ServerInputDiagTest, RingDropsKeyIdentityAndKeepsTheNewest512) {
    orvo_test::StderrCapture capture;
    InputDiag::recordEvent("pressed=1 key=65 vk=13 handle=2");
    InputDiag::recordEvent("monkey=3");
    for (int i = 1; i <= 600; ++i) InputDiag::recordEvent("n=" + std::to_string(i));
    InputDiag::enable("", -5);
    EXPECT_FALSE(InputDiag::diagnosticsWindowOpen().second);
    InputDiag::recordEvent("pressed=1 key=65 vk=13 handle=2");
    const std::vector<std::string> lines = capture.lines();

    EXPECT_EQ(linesWith(lines, "[InputDiag] side=server stage=enable").at(0),
              "[InputDiag] side=server stage=enable diag_id_present=0 duration_ms=0");
    EXPECT_EQ(linesWith(lines, "[InputDiag] side=server stage=dump_begin").at(0),
              "[InputDiag] side=server stage=dump_begin diag_id_present=0 count=512");
    const auto ring = linesWith(lines, "[InputDiag-ring] ");
    ASSERT_EQ(ring.size(), 512u);
    EXPECT_NE(ring.front().find(" n=89"), std::string::npos) << ring.front();
    EXPECT_NE(ring.back().find(" n=600"), std::string::npos) << ring.back();
    EXPECT_TRUE(linesWith(lines, "pressed=1").empty()) << "closed window: recorded only";
}

TEST(ServerInputDiagTest, OpenWindowLogsRecordedLinesWithoutKeys) {
    orvo_test::StderrCapture capture;
    InputDiag::enable("diag-7", 60000);
    EXPECT_TRUE(InputDiag::diagnosticsWindowOpen().second);
    EXPECT_EQ(InputDiag::diagId(), "diag-7");
    const int64_t before = InputDiag::diagnosticsWindowOpen().first;
    InputDiag::recordEvent("pressed=1 key=65 vk=13 handle=2");
    InputDiag::recordEvent("monkey=3 key=9");
    InputDiag::disable();
    InputDiag::recordEvent("after=1");
    const std::vector<std::string> lines = capture.lines();

    const auto recorded = linesWith(lines, "ts=");
    ASSERT_GE(recorded.size(), 2u);
    const std::string& first = recorded[recorded.size() - 2];
    const int64_t stamp = std::stoll(first.substr(3));
    EXPECT_GE(stamp, before);
    EXPECT_EQ(first.substr(first.find(' ') + 1), "pressed=1 handle=2");
    EXPECT_EQ(recorded.back().substr(recorded.back().find(' ') + 1), "monkey=3 ");
    EXPECT_TRUE(linesWith(lines, "after=1").empty());
    EXPECT_FALSE(linesWith(lines, "[InputDiag] side=server stage=disable").empty());
    EXPECT_FALSE(linesWith(lines, "diag_id_present=1 duration_ms=60000").empty());
}

TEST(ServerInputDiagTest, WindowLongerThanTheClockCanCountStaysOpen) {
    orvo_test::StderrCapture capture;
    InputDiag::enable("long", std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(InputDiag::diagnosticsWindowOpen().second);
    InputDiag::disable();
}

}  // namespace
