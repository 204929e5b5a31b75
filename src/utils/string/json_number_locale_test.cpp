// A number that arrives as JSON text always has a decimal point, whatever
// the locale the process runs in: the GUI client takes its locale from the
// desktop, and many languages write a decimal comma. A German locale is
// generated into a private folder with localedef and handed to a child run
// of this test through LOCPATH, so that this process keeps its own locale.

#include <clocale>
#include <cstdlib>
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/private_locale.h"
#include "utils/string/json_utils.h"

namespace utils::json {
namespace {

constexpr char kChildVariable[] = "ORVO_JSON_LOCALE_CHILD";

TEST(JsonNumberLocale, TextNumbersReadTheSameUnderADecimalCommaLocale) {
    if (std::getenv(kChildVariable) != nullptr) {
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        double out = 0;
        std::string error;
        EXPECT_TRUE(readNumber(nlohmann::json("2.5"), out, error, ReadMode::Lenient)) << error;
        EXPECT_EQ(out, 2.5);
        EXPECT_TRUE(readNumber(nlohmann::json("-1.25e3"), out, error, ReadMode::Lenient)) << error;
        EXPECT_EQ(out, -1250.0);
        EXPECT_FALSE(readNumber(nlohmann::json("2,5"), out, error, ReadMode::Lenient));
        EXPECT_EQ(error, "JSON value cannot be converted to a number");
        return;
    }
    const auto run = orvo_test::runTestUnderPrivateLocale("de_DE", "LC_NUMERIC", kChildVariable,
                                                          "JsonNumberLocale.TextNumbersReadTheSameUnderADecimalCommaLocale",
                                                          std::chrono::minutes(2));
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_TRUE(run.compileError.empty()) << run.compileError;
    EXPECT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
}

}  // namespace
}  // namespace utils::json
