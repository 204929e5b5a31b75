// Window placement records against a real settings file.

#include "client_core/config/video_window_placement.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

namespace client_core::config {
namespace {

constexpr const char* kGroup = "videowindow_dev1";

class VideoWindowPlacementTest : public ::testing::Test {
protected:
    orvo_test::TempDir dir_;
    std::filesystem::path path_ = dir_ / "setting_u1.ini";
    utils::SettingsStore store_{path_};
    UserSettingsFile file_{&store_};
};

TEST_F(VideoWindowPlacementTest, WrittenRecordReadsBack) {
    const VideoWindowPlacement placement{-10, 20, 800, 600, 780, 560, 0, 0, 1919, 1079};
    writeVideoWindowPlacement(file_, kGroup, placement);
    EXPECT_EQ(readVideoWindowPlacement(file_, kGroup), placement);
    utils::SettingsStore reopened(path_);
    EXPECT_EQ(reopened.getString(kGroup, "x"), "-10");
    EXPECT_EQ(reopened.getString(kGroup, "sb"), "1079");
    EXPECT_EQ(reopened.getString(kGroup, "sl"), "0");
    EXPECT_FALSE(readVideoWindowPlacement(file_, "other"));
}

// Records written by earlier versions hold each field under its own key.
TEST_F(VideoWindowPlacementTest, EachFieldHasItsOwnKey) {
    writeVideoWindowPlacement(file_, kGroup, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const std::pair<const char*, const char*> stored[] = {
        {"x", "1"},  {"y", "2"},  {"w", "3"},  {"h", "4"},  {"cw", "5"},
        {"ch", "6"}, {"sl", "7"}, {"st", "8"}, {"sr", "9"}, {"sb", "10"},
    };
    utils::SettingsStore reopened(path_);
    for (const auto& [key, text] : stored) EXPECT_EQ(reopened.getString(kGroup, key), text) << key;
}

TEST_F(VideoWindowPlacementTest, ValuesMustBeStrictNumbers) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const std::vector<Case> cases = {
        {" 12\t", 12}, {"+7", 7}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"+-3", -3},
        {"12px", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"-", std::nullopt}, {"1 2", std::nullopt}, {"--1", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"0x20", std::nullopt}, {"+", std::nullopt}, {" \t", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePlacementValue(c.text), c.value) << "'" << c.text << "'";

    writeVideoWindowPlacement(file_, kGroup, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    store_.setString(kGroup, "h", "12px");
    EXPECT_FALSE(readVideoWindowPlacement(file_, kGroup)) << "one unreadable value spoils the record";
}

TEST_F(VideoWindowPlacementTest, UnsetAndIncompleteRecordsAreNone) {
    writeVideoWindowPlacement(file_, kGroup, {-1, -1, -1, -1, 300, 200, -1, -1, -1, -1});
    EXPECT_FALSE(readVideoWindowPlacement(file_, kGroup)) << "all -1 apart from the content size";
    // Any one of the eight position fields set makes the record a real one.
    for (int32_t VideoWindowPlacement::*field :
         {&VideoWindowPlacement::x, &VideoWindowPlacement::y, &VideoWindowPlacement::width,
          &VideoWindowPlacement::height, &VideoWindowPlacement::screenLeft, &VideoWindowPlacement::screenTop,
          &VideoWindowPlacement::screenRight, &VideoWindowPlacement::screenBottom}) {
        VideoWindowPlacement placement{-1, -1, -1, -1, 300, 200, -1, -1, -1, -1};
        placement.*field = 0;
        writeVideoWindowPlacement(file_, kGroup, placement);
        EXPECT_EQ(readVideoWindowPlacement(file_, kGroup), placement);
    }

    writeVideoWindowPlacement(file_, kGroup, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    store_.remove(kGroup, "st");
    store_.setString(kGroup, "extra", "1");
    EXPECT_FALSE(readVideoWindowPlacement(file_, kGroup)) << "nine of ten keys";
    EXPECT_TRUE(removeVideoWindowPlacement(file_, kGroup));
    EXPECT_EQ(utils::SettingsStore(path_).childKeys(kGroup), std::vector<std::string>{"extra"});
}

TEST_F(VideoWindowPlacementTest, RemovingNothingWritesNothing) {
    store_.setString("other", "x", "1");
    const auto before = std::filesystem::last_write_time(path_);
    const std::string content = orvo_test::readFile(path_);
    EXPECT_FALSE(removeVideoWindowPlacement(file_, kGroup));
    EXPECT_EQ(orvo_test::readFile(path_), content);
    EXPECT_EQ(std::filesystem::last_write_time(path_), before);

    // A record the file no longer lets anyone change is not reported removed.
    writeVideoWindowPlacement(file_, kGroup, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::filesystem::remove(path_);
    std::filesystem::create_directories(path_ / "x");
    EXPECT_FALSE(removeVideoWindowPlacement(file_, kGroup));

    const UserSettingsFile closed(nullptr);
    EXPECT_FALSE(removeVideoWindowPlacement(closed, kGroup));
    writeVideoWindowPlacement(closed, kGroup, {});
    EXPECT_FALSE(readVideoWindowPlacement(closed, kGroup));
}

}  // namespace
}  // namespace client_core::config
