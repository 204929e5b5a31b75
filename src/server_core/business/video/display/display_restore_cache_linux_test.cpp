/*
 * Runs DisplayRestoreCache against a real ini file below a temporary data directory, with a fixed
 * session and a restorer that only records what it is given. The tests store entries, often change
 * one key in the file by hand, then call restore() and look at both the recorded lists and whether
 * the file is still there. Caches made in one test share the same path, which lets one of them
 * store what another reads.
 */
#include "server_core/business/video/display/display_restore_cache_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

using support::display::DisplaySetting;

class DisplayRestoreCacheTest : public ::testing::Test {
protected:
    // The session is copied into the reader, but the restorer writes to this fixture through its
    // pointer, so a cache must not outlive the test.
    DisplayRestoreCache cache(std::optional<DisplayRestoreCache::SessionMark> session) {
        return DisplayRestoreCache([session] { return session; },
                                   [this](const std::vector<DisplaySetting>& entries) { restored_.push_back(entries); });
    }

    // The directory is declared before the variable that takes its path: members are built in this
    // order and destroyed in reverse.
    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    // One inner list per restorer call, so the outer size counts the calls and an empty inner list
    // still shows up as a call.
    std::vector<std::vector<DisplaySetting>> restored_;
    DisplayRestoreCache::SessionMark session_{1000, "c2", 123456789};
};

TEST_F(DisplayRestoreCacheTest, StoresValidDisplaysAndRestoresThemOnceInTheSameSession) {
    DisplayRestoreCache current = cache(session_);
    // A has no size, C no height, D no width and the last no name. B alone is kept, and it gets
    // section 0 although it is second in the list.
    current.store({{"A", 0, 0, nullptr, 1, 100, false},
                   {"B", 1920, 1080, nullptr, 2, 125, true},
                   {"C", 1920, 0, nullptr, 3, 100, false},
                   {"D", 0, 1080, nullptr, 4, 100, false},
                   {"", 1920, 1080, nullptr, 5, 100, false}});
    const utils::IniSettingsFile file(current.cachePath());
    EXPECT_EQ(file.getValue("0", "device_name"), std::optional<std::string>("B"));
    EXPECT_FALSE(file.getValue("1", "device_name"));
    EXPECT_EQ(file.getValue("session", "started"), std::optional<std::string>("123456789"));

    current.restore();
    // These two checks stop the test, because the lines after them index into the lists.
    ASSERT_EQ(restored_.size(), 1u);
    ASSERT_EQ(restored_[0].size(), 1u);
    EXPECT_EQ(restored_[0][0].name, "B");
    EXPECT_EQ(restored_[0][0].width, 1920);
    EXPECT_EQ(restored_[0][0].screenId, 2);
    EXPECT_EQ(restored_[0][0].dpi, 125);
    EXPECT_FALSE(std::filesystem::exists(current.cachePath()));
    current.restore();
    EXPECT_EQ(restored_.size(), 1u) << "a second start finds nothing";

    current.store({{"B", 1920, 1080, nullptr, 2, 125, true}});
    // The second store removes the first one's file before it finds that it has nothing to write.
    current.store({});
    EXPECT_FALSE(std::filesystem::exists(current.cachePath())) << "an empty list leaves no file";
}

// Without a desktop session to stamp them with, the settings are not kept:
// a file stamped with no session would be taken as any session's.
TEST_F(DisplayRestoreCacheTest, WithoutADesktopSessionNothingIsStored) {
    // The empty reader passed below selects the default one, which reads the desktop context, so
    // the session is taken away through the environment.
    const orvo_test::ScopedEnvironment noSession("XDG_SESSION_ID", std::nullopt);
    DisplayRestoreCache current({}, [this](const std::vector<DisplaySetting>& entries) { restored_.push_back(entries); });
    current.store({{"B", 1920, 1080, nullptr, 2, 125, true}});
    EXPECT_FALSE(std::filesystem::exists(current.cachePath()));
}

TEST_F(DisplayRestoreCacheTest, AnotherSessionsFileIsRemovedUnapplied) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;
    };
    // Each case spoils one key of a stamp that matched when stored. "1000x" must not pass as 1000,
    // and the inner quotes keep the leading blank in the value.
    const Case cases[] = {{"uid with a letter", "uid", "1000x"},
                          {"started with a blank", "started", "\" 123456789\""},
                          {"other session", "session_id", "c3"},
                          {"other user", "uid", "1001"}};
    for (const Case& c : cases) {
        DisplayRestoreCache current = cache(session_);
        current.store({{"B", 1920, 1080, nullptr, 2, 125, true}});
        // One key is overwritten and the others stay, so the mismatch comes from that key alone.
        utils::IniSettingsFile(current.cachePath()).setValue("session", c.key, c.value);
        restored_.clear();
        current.restore();
        EXPECT_TRUE(restored_.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(current.cachePath())) << c.name;
    }
}

// Entries edited in the file are read back with the same bounds as when
// stored: a name and a size of at least 1 x 1.
TEST_F(DisplayRestoreCacheTest, EntriesReadBackWithoutANameOrSizeAreSkipped) {
    struct Case {
        const char* key;
        const char* value;
        bool restored;
    };
    // A size of 1 is the smallest that passes; 0, -1 and text that is no number all drop the
    // entry.
    const Case cases[] = {{"width", "1", true},  {"height", "1", true},   {"width", "0", false},
                          {"height", "0", false}, {"width", "-1", false}, {"height", "x", false},
                          {"device_name", "", false}};
    for (const Case& c : cases) {
        DisplayRestoreCache current = cache(session_);
        current.store({{"A", 800, 600, nullptr, 0, 100, true}, {"B", 1920, 1080, nullptr, 2, 125, true}});
        // Section 1 is B, the second entry stored. A in section 0 stays intact, so the restorer is
        // called in every case.
        utils::IniSettingsFile(current.cachePath()).setValue("1", c.key, c.value);
        restored_.clear();
        current.restore();
        ASSERT_EQ(restored_.size(), 1u) << c.key << "=" << c.value;
        ASSERT_EQ(restored_[0].size(), c.restored ? 2u : 1u) << c.key << "=" << c.value;
        EXPECT_EQ(restored_[0][0].name, "A");
        EXPECT_EQ(restored_[0][0].height, 600);
        if (c.restored) {
            EXPECT_EQ(restored_[0][1].name, "B");
        }
    }
}

TEST_F(DisplayRestoreCacheTest, WithoutDesktopContextTheFileStays) {
    // The file is written with a valid session first, so that the cache without one has something
    // to leave alone.
    cache(session_).store({{"B", 1920, 1080, nullptr, 2, 125, true}});
    DisplayRestoreCache noContext = cache(std::nullopt);
    noContext.restore();
    noContext.clear();
    EXPECT_TRUE(std::filesystem::exists(noContext.cachePath()));
    EXPECT_TRUE(restored_.empty());
    // With a session again, clear() does remove the file, which shows that the missing context was
    // what held it back.
    cache(session_).clear();
    EXPECT_FALSE(std::filesystem::exists(noContext.cachePath()));
}

}  // namespace
}  // namespace host
