/*
 * Pins down how menu parameters are read, with tables of inputs and expected results for
 * resolutions and qualities and single checks for frame rates and toggles. The cases lean towards
 * the edges, such as malformed text, numbers too large for an int and the limits of the accepted
 * ranges.
 */
#include "client_ui/shell/features/video_ui/menus/menu_action_parsing.h"

#include <gtest/gtest.h>

#include <climits>

namespace client_ui::video_ui {
namespace {

// The table separates two kinds of bad input: a wrong number of parts gives no result at all,
// while a part that is not a usable number gives a result with 0 in that place.
TEST(MenuActionParsingTest, ResolutionTexts) {
    struct Case {
        const char* text;
        std::optional<ResolutionRequest> expected;
    };
    const Case cases[] = {
        {"1920 x 1080", ResolutionRequest{1920, 1080, 1920, 1080}},
        {"2560x1440x1280x720", ResolutionRequest{2560, 1440, 1280, 720}},
        {" 0 x 0 ", ResolutionRequest{0, 0, 0, 0}},
        {"-1 x -1", ResolutionRequest{-1, -1, -1, -1}},
        {"1920*1080", std::nullopt},
        {"1920 X 1080", std::nullopt},  // the separator is case-sensitive
        {"1x2x3", std::nullopt},
        {"", std::nullopt},
        {"abc x 1080", ResolutionRequest{0, 1080, 0, 1080}},
        {"99999999999 x 1", ResolutionRequest{0, 1, 0, 1}},
    };
    // Compares whole optionals, so an empty result and a request of four zeros count as different.
    for (const auto& c : cases) EXPECT_EQ(parseResolutionText(c.text), c.expected) << c.text;
}

TEST(MenuActionParsingTest, QualityChoices) {
    struct Case {
        const char* name;
        int mbps;
        int code;
        uint32_t bitrate;
        const char* preference;
    };
    // The custom rows cover both ends of the accepted range, 0 and 4000; the values just outside
    // it are checked further down.
    const Case cases[] = {{"auto", 0, 4, 0, "auto"},
                          {"bluray", 0, 3, 0, "bluray"},
                          {"hd", 0, 2, 0, "high"},
                          {"generally", 0, 0, 0, "general"},
                          {"extremely_fast", 0, 5, 1000000, "fast"},
                          {"custom", 8, 5, 8000000, "custom"},
                          {"custom", 0, 5, 0, "custom"},
                          {"custom", 4000, 5, 4000000000u, "custom"}};
    for (const auto& c : cases) {
        const auto choice = qualityChoice(c.name, c.mbps);
        // ASSERT_TRUE leaves the test on an empty result, so the dereferences below it are not
        // reached without a value.
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(choice->code, c.code) << c.name;
        EXPECT_EQ(choice->bitrate, c.bitrate) << c.name;
        // EXPECT_STREQ compares the characters; a plain equality on const char* would compare
        // addresses.
        EXPECT_STREQ(choice->preferenceName, c.preference);
    }
    EXPECT_FALSE(qualityChoice("ultra", 0));
    // A negative or absurd slider value is no bit rate.
    for (const int mbps : {-1, 4001, INT_MAX}) EXPECT_FALSE(qualityChoice("custom", mbps)) << mbps;
}

TEST(MenuActionParsingTest, FrameRatesAndToggles) {
    EXPECT_EQ(requestedFrameRate(INT_MAX), 144);
    EXPECT_EQ(requestedFrameRate(60), 60);
    // Guards against turning the mapping of INT_MAX into a general cap at 144.
    EXPECT_EQ(requestedFrameRate(240), 240) << "only the highest item stands for 144";
    EXPECT_EQ(effectiveFrameRate(144, 60), 60);
    EXPECT_EQ(effectiveFrameRate(144, -1), 144);
    EXPECT_EQ(effectiveFrameRate(30, 60), 30);
    EXPECT_EQ(effectiveFrameRate(144, 0), 144);
    EXPECT_EQ(effectiveFrameRate(144, 1), 1) << "the slowest known display still limits";
    EXPECT_EQ(effectiveFrameRate(60, 60), 60);
    EXPECT_EQ(toggledState(0), 1);
    EXPECT_EQ(toggledState(1), 0);
    // For -1 the sum is 0, so the remainder is 0 as well.
    EXPECT_EQ(toggledState(-1), 0);
    EXPECT_EQ(toggledState(INT_MAX), 0);
}

}  // namespace
}  // namespace client_ui::video_ui
