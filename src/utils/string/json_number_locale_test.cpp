// A number that arrives as JSON text always has a decimal point, whatever
// the locale the process runs in: the GUI client takes its locale from the
// desktop, and many languages write a decimal comma. A German locale is
// generated into a private folder with localedef and handed to a child run
// of this test through LOCPATH, so that this process keeps its own locale.

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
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
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE") || ::access("/usr/bin/localedef", X_OK) != 0) {
        GTEST_SKIP() << "no localedef or de_DE locale source on this machine";
    }
    orvo_test::TempDir locales("orvo-locale-");
    orvo_test::ProcessOptions slow;
    slow.timeout = std::chrono::minutes(2);
    const auto made = orvo_test::runProcess(
        {"localedef", "-i", "de_DE", "-f", "UTF-8", (locales.path() / "de_DE.UTF-8").string()}, slow);
    // localedef exits 1 for warnings while still writing the locale.
    ASSERT_TRUE(std::filesystem::exists(locales.path() / "de_DE.UTF-8" / "LC_NUMERIC")) << made.err;

    orvo_test::ProcessOptions options;
    options.environment["LOCPATH"] = locales.path().string();
    options.environment[kChildVariable] = "1";
    // glibc keeps a few bytes of a locale loaded through LOCPATH for the
    // rest of the process; leak checkers of sanitizer builds must not count them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    const auto child = orvo_test::runProcess(
        {std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=JsonNumberLocale.TextNumbersReadTheSameUnderADecimalCommaLocale"},
        options);
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
}

}  // namespace
}  // namespace utils::json
