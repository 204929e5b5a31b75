// The natural order compares non-digit runs through the Chinese collation
// when the system has it: Chinese text then sorts by pinyin, not by code
// point. The locale is generated into a private folder with localedef and
// handed to a child run of this test through LOCPATH, because the collation
// locale is made once per process.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utils/string/string_utils.h"

namespace utils::string {
namespace {

constexpr char kChildVariable[] = "ORVO_COLLATION_CHILD";

TEST(NaturalOrderCollation, ChineseTextSortsByPinyin) {
    // U+963F (a, first in pinyin) and U+4E2D (zhong) are in the reverse
    // order by code point.
    const std::wstring a = L"\u963f";
    const std::wstring zhong = L"\u4e2d";
    if (std::getenv(kChildVariable) != nullptr) {
        EXPECT_TRUE(naturalLess(a + L"2", zhong + L"1"));
        EXPECT_FALSE(naturalLess(zhong, a));
        EXPECT_TRUE(naturalLess(L"x" + a + L"9", L"x" + a + L"10"));
        return;
    }
    if (!std::filesystem::exists("/usr/share/i18n/locales/zh_CN") || ::access("/usr/bin/localedef", X_OK) != 0) {
        GTEST_SKIP() << "no localedef or zh_CN locale source on this machine";
    }
    orvo_test::TempDir locales("orvo-locale-");
    // Compiling the Chinese collation takes localedef seconds of CPU; on a
    // loaded machine far more than the default wait.
    orvo_test::ProcessOptions slow;
    slow.timeout = std::chrono::minutes(4);
    const auto made = orvo_test::runProcess(
        {"localedef", "-i", "zh_CN", "-f", "UTF-8", (locales.path() / "zh_CN.UTF-8").string()}, slow);
    // localedef exits 1 for warnings while still writing the locale.
    ASSERT_TRUE(std::filesystem::exists(locales.path() / "zh_CN.UTF-8" / "LC_COLLATE")) << made.err;

    orvo_test::ProcessOptions options;
    options.environment["LOCPATH"] = locales.path().string();
    options.environment[kChildVariable] = "1";
    // glibc keeps a few bytes of a locale loaded through LOCPATH for the
    // rest of the process; leak checkers of sanitizer builds must not count them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    const auto child = orvo_test::runProcess(
        {std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=NaturalOrderCollation.ChineseTextSortsByPinyin"},
        options);
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
}

}  // namespace
}  // namespace utils::string
