/*
 * Runs the screensaver store against a real folder tree, so the checks see the files the code
 * leaves on disk as well as its return values. The fixture points HOME and XDG_DATA_HOME into a
 * temporary directory, which keeps the cases apart from the user's own data. The cases cover the
 * cache file's text and which malformed files are refused, then picture names and pruning. The
 * last ones cover ids or environments that give no store, and writes that fail.
 */
#include "client_core/video/model/submodel/video_privacy_screen_store.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::video {
namespace {

// A private HOME and XDG_DATA_HOME for one case.
class PrivacyStoreTest : public ::testing::Test {
protected:
    // Gives an empty string for a path that cannot be opened, so a missing file shows up as a
    // failed comparison and not as an exception.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Plants a file without going through the store, so the folder has to be made first. The
    // stream is a temporary and closes at the end of its statement, so a load that follows sees
    // the whole text.
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Counts direct entries only, folders included, and throws when the directory does not exist.
    static size_t entries(const std::filesystem::path& directory) {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
        return count;
    }

    // Has to stay the first member: members are built in declaration order, and both variables
    // below take their value from its path.
    orvo_test::TempDir dir_;
    orvo_test::ScopedEnvironment home_{"HOME", dir_.path().string()};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
};

// Compares the raw text, which pins the key order, the schema version and that empty members are
// written too and not left out.
TEST_F(PrivacyStoreTest, EmptyConfigurationRoundTripsWithEveryMember) {
    ASSERT_TRUE(saveCachedConfig("dev-1", {}));
    const auto path = configCachePath("dev-1");
    EXPECT_EQ(path, dir_.path() / "data" / "Hollin" / "orvo" / "screensaver" / "dev-1_config.json");
    EXPECT_EQ(read(path),
              R"({"customImage":"","presetIds":[],"presetImages":[],"schemaVersion":2,"selectedImageUrl":"",)"
              R"("selectedIndex":0,"selectedPresetId":"","selectedType":""})");
    VideoPrivacyScreensaverConfig loaded;
    ASSERT_TRUE(loadCachedConfig("dev-1", loaded));
    // The round trip is not an exact copy: a type saved as "" comes back as "preset".
    VideoPrivacyScreensaverConfig expected;
    expected.selectedType = "preset";
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(entries(path.parent_path()), 1u) << "no temporary file stays";
}

TEST_F(PrivacyStoreTest, CacheFilesOfEveryShape) {
    struct Case {
        const char* text;
        bool loads;
        std::vector<std::string> presetIds;
    };
    // Only a numeric version 2 at the top of an object loads. A null list reads as empty, and
    // scalars inside a list become text (1 gives "1", true gives "true"), but a null element, a
    // plain string in place of the list or a cut-off file refuses the whole load.
    const Case cases[] = {
        {R"({"schemaVersion":1,"selectedType":"custom"})", false, {}},
        {R"({"selectedType":"custom"})", false, {}},
        {R"({"schemaVersion":2,"selectedIndex":"3"})", false, {}},
        {R"({"schemaVersion":2,"presetIds":null})", true, {}},
        {R"({"schemaVersion":2,"presetIds":[1,true,"a"]})", true, {"1", "true", "a"}},
        {R"({"schemaVersion":2,"presetIds":["a",null]})", false, {}},
        {R"({"schemaVersion":2,"presetIds":"a"})", false, {}},
        {R"({"schemaVersion":2,"selectedType":null})", false, {}},
        {R"({"schemaVersion":"2"})", false, {}},
        {R"({"schemaVersion":2,"customIm)", false, {}},
        {R"([{"schemaVersion":2}])", false, {}},
    };
    // Each round overwrites the same file and loads into a fresh object, so no value can carry
    // over from the case before.
    for (const Case& c : cases) {
        write(configCachePath("dev-2"), c.text);
        VideoPrivacyScreensaverConfig loaded;
        EXPECT_EQ(loadCachedConfig("dev-2", loaded), c.loads) << c.text;
        if (c.loads) {
            EXPECT_EQ(loaded.presetIds, c.presetIds) << c.text;
        }
    }
    VideoPrivacyScreensaverConfig loaded;
    EXPECT_FALSE(loadCachedConfig("dev-missing", loaded));

    // The stored index: a number in int range or a boolean; no type means a preset.
    const std::pair<const char*, std::optional<int32_t>> indexes[] = {
        {"true", 1},
        {"false", 0},
        {"1.9", 1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483648},
        {"-2147483649", std::nullopt},
        {"null", std::nullopt},
    };
    // The text goes in without quotes, so it is parsed as a number, boolean or null. 1.9 is cut to
    // 1, and 2147483648, one past the largest int32, fails the load where a wrapped value would be
    // a wrong index.
    for (const auto& [text, index] : indexes) {
        write(configCachePath("dev-2"), std::string(R"({"schemaVersion":2,"selectedIndex":)") + text + "}");
        VideoPrivacyScreensaverConfig read;
        EXPECT_EQ(loadCachedConfig("dev-2", read), index.has_value()) << text;
        if (index) {
            EXPECT_EQ(read.selectedIndex, *index) << text;
            EXPECT_EQ(read.selectedType, "preset");
        }
    }
}

TEST_F(PrivacyStoreTest, PictureNamesCoverTheWholeUrl) {
    // The two URLs differ only after the '#', yet need separate files. The extension comes from
    // the path without query and fragment, and in lower case: "a.PNG?size=2#one" gives ".png".
    const auto a = imageCachePath("dev-1", "https://cdn.example/p/a.PNG?size=2#one");
    const auto b = imageCachePath("dev-1", "https://cdn.example/p/a.PNG?size=2#two");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.extension(), ".png");
    EXPECT_EQ(b.extension(), ".png");
    EXPECT_EQ(imageCachePath("dev-1", "https://cdn.example/p/a.gif").extension(), ".img");
    for (const char* kind : {"png", "jpg", "bmp", "jpeg", "webp"}) {
        EXPECT_EQ(imageCachePath("dev-1", std::string("https://cdn.example/p/a.") + kind).extension(),
                  std::string(".") + kind);
    }
    EXPECT_EQ(imageCachePath("dev-1", "https://cdn.example/p/a.png.x").extension(), ".img") << "the last dot counts";
    // A dot with nothing after it counts as an unknown kind, and so does a URL whose only dot is
    // in the host name.
    EXPECT_EQ(imageCachePath("dev-1", "https://cdn.example/p/a.").extension(), ".img");
    EXPECT_EQ(imageCachePath("dev-1", "https://cdn.example").extension(), ".img");
    EXPECT_EQ(a.parent_path().filename(), "dev-1_images");
    EXPECT_TRUE(imageCachePath("dev-1", "").empty());
}

TEST_F(PrivacyStoreTest, SavingPrunesPicturesTheConfigurationNoLongerNames) {
    const std::vector<uint8_t> bytes{1, 2, 3};
    for (const char* url : {"https://x/a.png", "https://x/b.jpg", "https://x/c.png"}) {
        saveImageToCache("dev-1", url, bytes);
    }
    // A folder among the pictures shows that pruning removes files only.
    std::filesystem::create_directories(imageCacheDirectory("dev-1") / "keep");
    saveImageToCache("dev-2", "https://x/c.png", bytes);
    // Proves the picture was there before the save; without this, the empty result further down
    // could also mean that it was never stored.
    EXPECT_FALSE(cachedImagePath("dev-1", "https://x/c.png").empty());

    VideoPrivacyScreensaverConfig config;
    // Names a.png and b.jpg, so c.png is the one picture of dev-1 that the save has to remove.
    config.presetImages = {"https://x/a.png", "https://x/b.jpg"};
    ASSERT_TRUE(saveCachedConfig("dev-1", config));
    EXPECT_FALSE(cachedImagePath("dev-1", "https://x/a.png").empty());
    EXPECT_FALSE(cachedImagePath("dev-1", "https://x/b.jpg").empty());
    EXPECT_TRUE(cachedImagePath("dev-1", "https://x/c.png").empty());
    EXPECT_TRUE(std::filesystem::is_directory(imageCacheDirectory("dev-1") / "keep"));
    EXPECT_FALSE(cachedImagePath("dev-2", "https://x/c.png").empty()) << "other devices are not touched";
    EXPECT_EQ(read(cachedImagePath("dev-1", "https://x/a.png")), std::string("\x01\x02\x03"));
}

// A device id from the backend names a file only when it is one plain
// component; anything else would write outside the store.
TEST_F(PrivacyStoreTest, DeviceIdsThatAreNotOnePlainComponentGetNoFiles) {
    // The explicit length 3 keeps the NUL inside the string, where a plain literal would end at
    // "a". The last id has 129 bytes, one over the limit.
    const std::vector<std::string> ids = {
        "", ".", "..", "../escape", "a/b", std::string("a\0b", 3), std::string(129, 'x')};
    for (const std::string& id : ids) {
        EXPECT_FALSE(isPlainDeviceId(id)) << id;
        EXPECT_TRUE(configCachePath(id).empty()) << id;
        EXPECT_TRUE(imageCachePath(id, "https://x/a.png").empty()) << id;
        EXPECT_FALSE(saveCachedConfig(id, {})) << id;
        saveImageToCache(id, "https://x/a.png", {1});
    }
    // "../escape" joined to the "screensaver" folder would end up one level higher, at exactly
    // this path. saveImageToCache returns nothing, so for pictures the empty path checked in the
    // loop is the evidence.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "Hollin" / "orvo" / "escape_config.json"));
    EXPECT_TRUE(isPlainDeviceId("dev-1.2_x"));
    // 128 bytes is the longest id taken, the other side of the 129 case above.
    const std::string longest(128, 'x');
    EXPECT_TRUE(isPlainDeviceId(longest));
    EXPECT_FALSE(configCachePath(longest).empty());
}

// Without a per-user data folder there is no store: nothing falls back to a
// folder every user shares.
TEST_F(PrivacyStoreTest, NoDataFolderMeansNoStore) {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_TRUE(cacheRootDirectory().empty());
    EXPECT_FALSE(saveCachedConfig("dev-1", {}));
    VideoPrivacyScreensaverConfig loaded;
    EXPECT_FALSE(loadCachedConfig("dev-1", loaded));
    EXPECT_TRUE(cachedImagePath("dev-1", "https://x/a.png").empty());
}

TEST_F(PrivacyStoreTest, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
    // A folder with content cannot be replaced by renaming a file over it, so this write fails at
    // its last step, when the temporary file already exists.
    const auto target = dir_.path() / "target";
    std::filesystem::create_directories(target / "inside");
    EXPECT_FALSE(writeFileAtomically(target, "new"));
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_EQ(entries(dir_.path()), 1u) << "only the target";

    const auto file = dir_.path() / "file";
    ASSERT_TRUE(writeFileAtomically(file, "one"));
    ASSERT_TRUE(writeFileAtomically(file, "two"));
    EXPECT_EQ(read(file), "two");
    // The parent folder is missing, and the function is expected to fail there, not to create it.
    EXPECT_FALSE(writeFileAtomically(dir_.path() / "missing" / "file", "x"));
}

}  // namespace
}  // namespace client_core::video
