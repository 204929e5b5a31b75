/*
 * Checks both helpers against a real store kept in a temporary data directory. Most tests walk a
 * table of cases, act through a helper or seed the store directly, and then compare the result or
 * the stored entry with the expected one. Each table row uses its own device id, so an entry left
 * by one row cannot satisfy the next. The screen comes from one function that mixes ordinary,
 * scaled and incomplete modes, and the expected values depend on that list.
 */
#include "server_core/business/video/display/resolution/resolution_config_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "server_core/support/display/screen_config.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using support::display::readScreenResolutionConfig;
using support::display::saveScreenResolutionConfig;

// Repeated here because the helper's own constants sit in an unnamed namespace. The two sets must
// stay equal.
constexpr int kFollowLocal = 2;
constexpr int kFollowRemote = 3;
constexpr int kChosen = 4;

// One display offering a plain mode, a scaled mode (device 2560x1440 covering
// 1280x720 of the desktop), two modes whose desktop size is only half known
// (one side each; their device size counts), and two degenerate modes so that
// a zero side can be offered and the helpers' own size checks show.
shared::streaming::ScreenSource screen() {
    shared::streaming::ScreenSource source;
    source.identity.name = L"HDMI-1";
    source.resolutions.resize(6);
    source.resolutions[0].width = 1920;
    source.resolutions[0].height = 1080;
    source.resolutions[1].width = 2560;
    source.resolutions[1].height = 1440;
    // With both pixel sides set, this mode is matched as 1280x720, and 2560x1440 is expected to be
    // refused.
    source.resolutions[1].pixelWidth = 1280;
    source.resolutions[1].pixelHeight = 720;
    // Makes 0x1080 an offered size, so a refusal of it must come from the helper's positive check
    // and not from the mode list.
    source.resolutions[2].width = 0;
    source.resolutions[2].height = 1080;
    source.resolutions[3].width = 1920;
    source.resolutions[3].height = 0;
    source.resolutions[4].width = 800;
    source.resolutions[4].height = 600;
    // Only one pixel side is set, so the mode still has to match a local 800x600.
    source.resolutions[4].pixelWidth = 640;
    source.resolutions[5].width = 1600;
    source.resolutions[5].height = 900;
    source.resolutions[5].pixelHeight = 450;
    return source;
}

// Gives each test a fresh directory and fresh helpers, so nothing stored in one test is seen in
// another.
class ResolutionConfigHelperTest : public ::testing::Test {
protected:
    // The stored (type, width, height), or (-1, -1, -1) when nothing complete is stored.
    std::tuple<int, int, int> stored(const std::string& device) const {
        // Read straight from the store rather than through ResolutionConfigHelper, whose read
        // returns the type alone and may replace it.
        int type = 0, width = 0, height = 0;
        if (!readScreenResolutionConfig(device, "HDMI-1", type, width, height)) return {-1, -1, -1};
        return {type, width, height};
    }

    // Must be declared before data_, whose initializer uses its path. Members are destroyed in
    // reverse order, so the directory outlives both environment overrides.
    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment data_{"XDG_DATA_HOME", home_.path().string()};
    orvo_test::ScopedEnvironment session_{"XDG_SESSION_TYPE", std::nullopt};  // nothing is applied to a desktop
    ResolutionConfigHelper config_;
    ResolutionApplyHelper apply_;
    // All flags stay false; they have no effect on the results checked here.
    const ResolutionRoute route_;
};

// Covers the type folding, the mode check and the positive check. Where a save must be refused,
// the expected value is the triple for nothing stored.
TEST_F(ResolutionConfigHelperTest, SavesOfferedSizesUnderTheirType) {
    struct Case {
        int type, width, height;
        std::tuple<int, int, int> expected;
    } cases[] = {
        {0, 1920, 1080, {kFollowRemote, 1920, 1080}},
        {1, 1920, 1080, {kFollowRemote, 1920, 1080}},
        {kFollowLocal, 1920, 1080, {kFollowLocal, 1920, 1080}},
        {kFollowRemote, 1920, 1080, {kFollowRemote, 1920, 1080}},
        {kChosen, 1920, 1080, {kChosen, 1920, 1080}},
        {kChosen, 1280, 720, {kChosen, 1280, 720}},
        {5, 1920, 1080, {5, 1920, 1080}},
        // Not offered: the desktop size of a scaled mode, another size.
        {kChosen, 2560, 1440, {-1, -1, -1}},
        {kFollowRemote, 1024, 768, {-1, -1, -1}},
        {0, 1024, 768, {-1, -1, -1}},
        // A zero side is never kept for a local or chosen size.
        {kChosen, 0, 1080, {-1, -1, -1}},
        {kFollowLocal, 1920, 0, {-1, -1, -1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter goes up before use, so the first row is dev-1.
        const std::string device = "dev-" + std::to_string(++n);
        config_.saveResolution(device, screen(), route_, c.type, c.width, c.height);
        EXPECT_EQ(stored(device), c.expected) << c.type << " " << c.width << "x" << c.height;
    }
    // The size and type would be accepted, so only the empty device id can stop this save. The
    // file looked for is the one whose name would have an empty device part.
    config_.saveResolution("", screen(), route_, kChosen, 1920, 1080);
    EXPECT_FALSE(std::filesystem::exists(shared::business_state::getBusinessDataPaths().userDataDirectory / "cache" /
                                         "config_physical_.json"));
}

// The rows vary the local size against a fixed mode list. Both 1920x1920 and 1080x1080 fail, which
// shows that two sides of one mode must match and not one side twice.
TEST_F(ResolutionConfigHelperTest, FollowLocalHoldsOnlyWhileTheDisplayOffersTheLocalSize) {
    struct Case {
        int storedType;
        int localWidth, localHeight;
        int expected;
    } cases[] = {
        {kFollowLocal, 1920, 1080, kFollowLocal},
        {kFollowLocal, 1080, 1920, kFollowLocal},  // the local screen turned
        {kFollowLocal, 1280, 720, kFollowLocal},   // a scaled mode counts by its desktop size
        {kFollowLocal, 720, 1280, kFollowLocal},
        {kFollowLocal, 800, 600, kFollowLocal},
        {kFollowLocal, 1600, 900, kFollowLocal},
        {kFollowLocal, 2560, 1440, kFollowRemote},
        {kFollowLocal, 1920, 1920, kFollowRemote},
        {kFollowLocal, 1080, 1080, kFollowRemote},
        {kChosen, 1024, 768, kChosen},
        {kFollowRemote, 1920, 1080, kFollowRemote},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string device = "dev-" + std::to_string(++n);
        // Seeded through the store function so that saveResolution's checks play no part. The
        // stored size is the same in each row, leaving the type and the local size to decide the
        // result.
        saveScreenResolutionConfig(device, "HDMI-1", c.storedType, 1920, 1080);
        EXPECT_EQ(config_.readResolutionType(device, screen(), route_, c.localWidth, c.localHeight), c.expected)
            << c.storedType << " " << c.localWidth << "x" << c.localHeight;
    }
    // No entry exists for this device, so the default type comes back even though the local size
    // is offered.
    EXPECT_EQ(config_.readResolutionType("unknown", screen(), route_, 1920, 1080), kFollowRemote);
}

TEST_F(ResolutionConfigHelperTest, ScalesAreKeptPerSizeAndNeverReadForAZeroSide) {
    // The second save must not replace the first, since the size is part of the key.
    config_.saveDpi("dev", screen(), route_, 1920, 1080, 125);
    config_.saveDpi("dev", screen(), route_, 1280, 720, 150);
    EXPECT_EQ(config_.readDpi("dev", screen(), route_, 1920, 1080), 125);
    EXPECT_EQ(config_.readDpi("dev", screen(), route_, 1280, 720), 150);
    // An unsaved size and an unknown device both give 0.
    EXPECT_EQ(config_.readDpi("dev", screen(), route_, 1024, 768), 0);
    EXPECT_EQ(config_.readDpi("other", screen(), route_, 1920, 1080), 0);

    // A file may hold entries for a zero side; they are not asked for.
    const std::filesystem::path odd =
        shared::business_state::getBusinessDataPaths().userDataDirectory / "cache" / "config_physical_odd.json";
    // Written by hand to place zero-side entries in the store. The 1x1 entry is the control:
    // reading 100 from it proves the file was found and parsed, so the zeros that follow come from
    // readDpi's size check.
    home_.writeFile(std::filesystem::relative(odd, home_.path()).string(),
                    R"({"HDMI-1":{"dpi_0_1080":175,"dpi_1920_0":175,"dpi_1_1":100}})");
    std::filesystem::permissions(odd, std::filesystem::perms(0600));
    EXPECT_EQ(config_.readDpi("odd", screen(), route_, 1, 1), 100) << "the file is read";
    EXPECT_EQ(config_.readDpi("odd", screen(), route_, 0, 1080), 0);
    EXPECT_EQ(config_.readDpi("odd", screen(), route_, 1920, 0), 0);
}

// A row ends in one of three ways: the size is saved, it is handed back unsaved, or neither
// because no positive size was left. The rows with -1 show that a negative side does not fall back
// to the local size.
TEST_F(ResolutionConfigHelperTest, ConfiguredSizeFallsBackToTheLocalOneAndHandsBackWhatIsNotOffered) {
    struct Case {
        int width, height, localWidth, localHeight;
        bool handedBack;
        std::tuple<int, int> out;              // (-1, -1): left as it was
        std::tuple<int, int, int> saved;       // (-1, -1, -1): nothing saved
    } cases[] = {
        {1920, 1080, 1024, 768, false, {-1, -1}, {kFollowRemote, 1920, 1080}},
        {0, 1080, 1280, 720, false, {-1, -1}, {kFollowRemote, 1280, 720}},
        {1920, 0, 1280, 720, false, {-1, -1}, {kFollowRemote, 1280, 720}},
        {1024, 768, 1920, 1080, true, {1024, 768}, {-1, -1, -1}},
        {0, 0, 1024, 768, true, {1024, 768}, {-1, -1, -1}},
        {0, 0, 0, 0, false, {-1, -1}, {-1, -1, -1}},
        {-1, 1080, 1920, 1080, false, {-1, -1}, {-1, -1, -1}},
        {1920, -1, 1920, 1080, false, {-1, -1}, {-1, -1, -1}},
        {0, 0, 0, 1080, false, {-1, -1}, {-1, -1, -1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string device = "dev-" + std::to_string(++n);
        // Start at -1, a value the function never hands back, so the comparison below shows
        // whether they were written.
        int outWidth = -1, outHeight = -1;
        EXPECT_EQ(apply_.applyConfiguredSize(device, screen(), c.width, c.height, c.localWidth, c.localHeight,
                                             outWidth, outHeight),
                  c.handedBack)
            << n;
        EXPECT_EQ(std::make_tuple(outWidth, outHeight), c.out) << n;
        // Checked for each row, so a size that is handed back must also be absent from the store.
        EXPECT_EQ(stored(device), c.saved) << n;
    }
}

}  // namespace
}  // namespace host
