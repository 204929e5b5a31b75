#include "server_core/support/display/screen_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace support::display {
namespace {

class ScreenConfigTest : public ::testing::Test {
protected:
    // The machine's folder too lies in the test's own, so that a file put
    // in the wrong one stays there and is not found.
    void SetUp() override {
        shared::business_state::setMachineDataDirectoryOverride(home_.path() / "machine");
        cache_ = shared::business_state::getBusinessDataPaths().userDataDirectory / "cache";
    }
    void TearDown() override { shared::business_state::setMachineDataDirectoryOverride({}); }
    std::filesystem::path file(const std::string& device) const {
        return cache_ / ("config_physical_" + device + ".json");
    }
    void store(const std::string& device, const std::string& text) {
        std::filesystem::create_directories(cache_);
        home_.writeFile(std::filesystem::relative(file(device), home_.path()).string(), text);
        std::filesystem::permissions(file(device), std::filesystem::perms(0600));
    }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    std::filesystem::path cache_;
};

TEST_F(ScreenConfigTest, SavesResolutionAndDpiWithoutDisturbingOtherEntries) {
    EXPECT_FALSE(hasScreenConfig("dev1"));
    saveScreenDpiConfig("dev1", "HDMI-1", 1920, 1080, 125);
    saveScreenResolutionConfig("dev1", "HDMI-1", 3, 2560, 1440);
    saveScreenResolutionConfig("dev1", "DP-2", 4, 1280, 720);
    EXPECT_TRUE(hasScreenConfig("dev1"));
    EXPECT_EQ(orvo_test::readFile(file("dev1")),
              R"({"DP-2":{"height":720,"resolution_type":4,"width":1280},)"
              R"("HDMI-1":{"dpi_1920_1080":125,"height":1440,"resolution_type":3,"width":2560}})");
    int type = 0, width = 0, height = 0;
    EXPECT_TRUE(readScreenResolutionConfig("dev1", "HDMI-1", type, width, height));
    EXPECT_EQ(std::tie(type, width, height), std::make_tuple(3, 2560, 1440));
    EXPECT_EQ(readScreenDpiConfig("dev1", "HDMI-1", 1920, 1080, 100), 125);
    EXPECT_EQ(readScreenDpiConfig("dev1", "HDMI-1", 2560, 1440, 96), 96) << "no entry for that size: the caller's default";
    EXPECT_TRUE(hasScreenResolutionConfig("dev1", "DP-2"));
    EXPECT_FALSE(hasScreenResolutionConfig("dev1", "DP-3"));

    saveScreenDpiConfig("dev1", "HDMI-1", 1920, 1080, 0);  // invalid: nothing written
    EXPECT_EQ(readScreenDpiConfig("dev1", "HDMI-1", 1920, 1080, 100), 125);
}

// An entry that is not an object is made one by the next save; a name
// with a NUL, or no device at all, keeps nothing.
TEST_F(ScreenConfigTest, ASaveReplacesAnEntryThatIsNoObjectAndRefusesNamesWithANul) {
    store("dev5", R"({"DP-1":5,"DP-2":{"width":800}})");
    saveScreenResolutionConfig("dev5", "DP-1", 4, 1280, 720);
    EXPECT_EQ(orvo_test::readFile(file("dev5")),
              R"({"DP-1":{"height":720,"resolution_type":4,"width":1280},"DP-2":{"width":800}})");

    const std::string_view withNul("DP\0-3", 5);
    saveScreenDpiConfig("dev6", withNul, 1920, 1080, 125);
    saveScreenResolutionConfig("dev6", withNul, 4, 1920, 1080);
    saveScreenDpiConfig(std::string_view("dev\0x", 5), "DP-1", 1920, 1080, 125);
    EXPECT_FALSE(hasScreenConfig("dev6"));
    EXPECT_FALSE(std::filesystem::exists(file("dev6")));
    // Nor is such a name read back, though the file holds an entry under it.
    store("dev8", R"({"DP\u0000-3":{"dpi_1920_1080":150,"height":720,"resolution_type":4,"width":1280}})");
    EXPECT_EQ(readScreenDpiConfig("dev8", withNul, 1920, 1080, 100), 100);
    int type = 0, width = 0, height = 0;
    EXPECT_FALSE(readScreenResolutionConfig("dev8", withNul, type, width, height));
    EXPECT_EQ(std::tie(width, height), std::make_tuple(0, 0));
    EXPECT_FALSE(hasScreenResolutionConfig("dev8", withNul));

    store("", R"({"DP-1":{"width":1280,"height":720}})");
    EXPECT_FALSE(hasScreenConfig("")) << "no device: no saved sizes, whatever lies in the folder";
}

TEST_F(ScreenConfigTest, StoredValuesReadLeniently) {
    store("dev2", R"({"s":{"width":"1920","height":1080.7,"resolution_type":true,"dpi_1_1":"x"}})");
    int type = 0, width = 0, height = 0;
    EXPECT_TRUE(readScreenResolutionConfig("dev2", "s", type, width, height));
    EXPECT_EQ(std::tie(type, width, height), std::make_tuple(0, 1920, 1080));
    EXPECT_EQ(readScreenDpiConfig("dev2", "s", 1, 1, 100), 0) << "present but not a number";
    // A value outside an int reads as 0, like any unreadable one.
    const std::pair<const char*, int> stored[] = {
        {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1}, {"-2147483649", 0}};
    for (const auto& [text, dpi] : stored) {
        store("dev4", std::string(R"({"s":{"dpi_1_1":")") + text + R"("}})");
        EXPECT_EQ(readScreenDpiConfig("dev4", "s", 1, 1, 100), dpi) << text;
    }

    store("dev3", R"({"s":{"width":-2,"height":10}})");
    EXPECT_FALSE(readScreenResolutionConfig("dev3", "s", type, width, height));
    EXPECT_EQ(std::tie(type, width, height), std::make_tuple(3, 0, 0));
    EXPECT_FALSE(hasScreenResolutionConfig("dev3", "s"));
}

// Each of a size's two sides alone, zero or unset, makes no entry.
TEST_F(ScreenConfigTest, EachSideAloneCanMakeAnEntryUnusable) {
    store("dev5", R"({"s":{"width":1920,"height":-2},"t":{"width":-2,"height":1080},)"
                  R"("u":{"dpi_0_1080":150,"dpi_1920_0":150}})");
    for (const char* screen : {"s", "t"}) {
        int type = 0, width = 0, height = 0;
        EXPECT_FALSE(readScreenResolutionConfig("dev5", screen, type, width, height)) << screen;
        EXPECT_EQ(std::tie(width, height), std::make_tuple(0, 0)) << screen;
        EXPECT_FALSE(hasScreenResolutionConfig("dev5", screen)) << screen;
    }
    EXPECT_EQ(readScreenDpiConfig("dev5", "u", 0, 1080, 120), 120);
    EXPECT_EQ(readScreenDpiConfig("dev5", "u", 1920, 0, 100), 100);
    saveScreenDpiConfig("dev6", "s", 1920, 0, 150);
    saveScreenDpiConfig("dev6", "s", 0, 1080, 150);
    EXPECT_FALSE(hasScreenConfig("dev6"));

    // No file: nothing read, and the type is the default one.
    int type = 7, width = 5, height = 5;
    EXPECT_FALSE(readScreenResolutionConfig("dev7", "s", type, width, height));
    EXPECT_EQ(std::tie(type, width, height), std::make_tuple(3, 0, 0));
}

TEST_F(ScreenConfigTest, UnreadableFilesAreNeverReplaced) {
    for (const char* text : {"[1,2]", "null", "{broken"}) {
        store("bad", text);
        saveScreenResolutionConfig("bad", "s", 3, 800, 600);
        saveScreenDpiConfig("bad", "s", 800, 600, 150);
        EXPECT_EQ(orvo_test::readFile(file("bad")), text);
        int type = 0, width = 0, height = 0;
        EXPECT_FALSE(readScreenResolutionConfig("bad", "s", type, width, height)) << text;
    }
    // A link in the cache folder is not followed, to read or to replace.
    store("target", R"({"s":{"resolution_type":"3","width":"800","height":"600"}})");
    std::filesystem::create_symlink(file("target"), file("link"));
    saveScreenResolutionConfig("link", "s", 1, 1024, 768);
    EXPECT_TRUE(std::filesystem::is_symlink(file("link")));
    int type = 0, width = 0, height = 0;
    EXPECT_FALSE(readScreenResolutionConfig("link", "s", type, width, height));
    ASSERT_TRUE(readScreenResolutionConfig("target", "s", type, width, height));
    EXPECT_EQ(width, 800) << "the link's target is left as it was";
}

// A stored file is read up to 64 MiB and not one byte more.
TEST_F(ScreenConfigTest, AFileIsReadUpToItsSizeBoundAndNoFurther) {
    const std::string record = R"({"s":{"width":1920,"height":1080,"resolution_type":3})";
    constexpr std::size_t kBound = std::size_t{64} << 20;
    for (const std::size_t size : {kBound, kBound + 1}) {
        std::string text = record;
        text.append(size - record.size() - 1, ' ');
        text.push_back('}');
        store("big", text);
        int type = 0, width = 0, height = 0;
        EXPECT_EQ(readScreenResolutionConfig("big", "s", type, width, height), size == kBound) << size;
    }
}

// A save writes a file up to the size the reader takes and no more: one
// byte over, the file stays as it was.
TEST_F(ScreenConfigTest, ASaveWritesUpToTheSizeBoundAndNoFurther) {
    constexpr std::size_t kBound = std::size_t{64} << 20;
    const std::string head = R"({"pad":")";
    const std::string tail = R"(","s":{"height":1080,"resolution_type":3,"width":1920}})";
    for (const std::size_t size : {kBound, kBound + 1}) {
        std::string padding = head;
        padding.append(size - head.size() - tail.size(), 'x');
        const std::string before = padding + "\"}";
        store("big", before);
        saveScreenResolutionConfig("big", "s", 3, 1920, 1080);
        EXPECT_TRUE(orvo_test::readFile(file("big")) == (size == kBound ? padding + tail : before)) << size;
    }
}

// The device key comes from the controller: it never leaves the cache folder.
TEST_F(ScreenConfigTest, DeviceKeyNeverLeavesTheCacheFolder) {
    const std::string keys[] = {"../../escape", "a/b", std::string("nul\0", 4), "\xC3"};
    for (const std::string& key : keys) {
        EXPECT_TRUE(screenConfigFileName(key).empty()) << key;
        saveScreenResolutionConfig(key, "s", 3, 800, 600);
        saveScreenDpiConfig(key, "s", 800, 600, 150);
        EXPECT_FALSE(hasScreenConfig(key));
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
    EXPECT_FALSE(hasScreenConfig(""));
}

}  // namespace
}  // namespace support::display
