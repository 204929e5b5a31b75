// The natural order compares non-digit runs through the Chinese collation
// when the system has it: Chinese text then sorts by pinyin, not by code
// point. The locale is generated into a private folder with localedef and
// handed to a child run of this test through LOCPATH, because the collation
// locale is made once per process.

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/private_locale.h"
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
    // Compiling the Chinese collation takes localedef seconds of CPU; on a
    // loaded machine far more than the default wait.
    const auto run = orvo_test::runTestUnderPrivateLocale("zh_CN", "LC_COLLATE", kChildVariable,
                                                          "NaturalOrderCollation.ChineseTextSortsByPinyin",
                                                          std::chrono::minutes(4));
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_TRUE(run.compileError.empty()) << run.compileError;
    EXPECT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
}

}  // namespace
}  // namespace utils::string
