#include "utils/system/cache_directory.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace utils {
namespace {

namespace fs = std::filesystem;
using orvo_test::TempDir;

void setTimes(const fs::path& file, time_t access, time_t modified) {
    const struct timespec times[2] = {{access, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct stat statOf(const fs::path& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    return info;
}

// Six cached pictures used an hour apart, the oldest asked for again: a
// trim to three and a half keeps that one and the two used last, and
// nothing that is not the cache's own.
TEST(CacheDirectory, TheLeastRecentlyUsedFilesGoUntilTheRestFitsTheBudget) {
    TempDir dir;
    for (int i = 0; i < 6; ++i) {
        const fs::path file = dir.writeFile("pic" + std::to_string(i) + ".png", std::string(1000, 'x'));
        setTimes(file, 1700000000 + 3600 * i, 1600000000);
    }
    const fs::path other = dir.writeFile("settings.ini", std::string(50000, 'y'));
    setTimes(other, 1000, 1000);
    fs::create_directory(dir / "pic-folder.png");
    fs::create_symlink(dir / "pic0.png", dir / "pic-link.png");

    markCacheFileUsed(dir / "pic0.png");
    EXPECT_GT(statOf(dir / "pic0.png").st_atim.tv_sec, 1700000000 + 3600 * 5);
    EXPECT_EQ(statOf(dir / "pic0.png").st_mtim.tv_sec, 1600000000) << "the fetch time stays";

    const auto isPicture = [](const std::string& name) { return name.starts_with("pic"); };
    EXPECT_EQ(trimCacheDirectory(dir.path(), 3500, isPicture), 3000u);
    for (int i = 0; i < 6; ++i) {
        const bool kept = i == 0 || i >= 4;
        EXPECT_EQ(fs::exists(dir / ("pic" + std::to_string(i) + ".png")), kept) << i;
    }
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_directory(dir / "pic-folder.png"));
    EXPECT_TRUE(fs::is_symlink(dir / "pic-link.png"));

    EXPECT_EQ(trimCacheDirectory(dir.path(), 3500, isPicture), 3000u) << "within the budget: nothing goes";
    EXPECT_EQ(trimCacheDirectory(dir.path(), 3000, isPicture), 3000u) << "exactly the budget: nothing goes";
    EXPECT_EQ(trimCacheDirectory(dir / "missing", 0, isPicture), 0u);

    // Marking a link marks the link, never the picture it points at.
    setTimes(dir / "pic0.png", 1700000000, 1600000000);
    markCacheFileUsed(dir / "pic-link.png");
    EXPECT_EQ(statOf(dir / "pic0.png").st_atim.tv_sec, 1700000000);
}

// Uses within the same second are told apart by their nanoseconds.
TEST(CacheDirectory, UsesInTheSameSecondAreOrderedByNanoseconds) {
    TempDir dir;
    const fs::path later = dir.writeFile("later", "x");
    const fs::path earlier = dir.writeFile("earlier", "x");
    const struct timespec laterTimes[2] = {{1700000000, 900}, {1700000000, 0}};
    const struct timespec earlierTimes[2] = {{1700000000, 100}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, later.c_str(), laterTimes, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, earlier.c_str(), earlierTimes, 0), 0);
    EXPECT_EQ(trimCacheDirectory(dir.path(), 1, [](const std::string&) { return true; }), 1u);
    EXPECT_TRUE(fs::exists(later));
    EXPECT_FALSE(fs::exists(earlier));
}

}  // namespace
}  // namespace utils
