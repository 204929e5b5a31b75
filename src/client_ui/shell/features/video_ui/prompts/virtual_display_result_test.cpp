/*
 * Runs a table of JSON texts through the parser and checks both the returned flag and the number
 * written.
 */
#include "client_ui/shell/features/video_ui/prompts/virtual_display_result.h"

#include <gtest/gtest.h>

namespace client_ui::video_ui {
namespace {

TEST(VirtualDisplayResult, ErrorCodeMustBeA32BitInteger) {
    struct Case {
        const char* json;
        bool ok;
        int code;
    };
    // The upper limit is tried from both sides, 2147483647 and 2147483648. The low 32 bits of
    // 4294967296 are zero, so a read that cut it short would give 0 and show up only in ok.
    const Case cases[] = {
        {R"({"error_code":0})", true, 0},
        {R"({"error_code":-7,"detail":"x"})", true, -7},
        {R"({"error_code":2147483647})", true, 2147483647},
        {R"({"error_code":-2147483648})", true, -2147483647 - 1},
        {R"({"error_code":4294967296})", false, 0},
        {R"({"error_code":2147483648})", false, 0},
        {R"({"error_code":"3"})", false, 0},
        {R"({"error_code":1.5})", false, 0},
        {R"({"code":3})", false, 0},
        {R"([{"error_code":3}])", false, 0},
        {"not json", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a parser that left code untouched would fail.
        int code = 99;
        EXPECT_EQ(parseVirtualDisplayErrorCode(c.json, &code), c.ok) << c.json;
        EXPECT_EQ(code, c.code) << c.json;
    }
}

}  // namespace
}  // namespace client_ui::video_ui
