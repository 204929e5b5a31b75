#include "client_core/video/model/video_screen_state.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace client_core::video {
namespace {

using shared::streaming::ScreenSource;

ScreenLabelTexts englishTexts() { return {L"Universal Screen", L"Virtual screen", L"Monitor", L"Monitor %d (%ls)"}; }

ScreenSource monitor(int id, std::wstring name = L"") {
    ScreenSource screen;
    screen.id = id;
    screen.identity.displayName = std::move(name);
    screen.current = {0, 0, 1920, 1080, 1280, 720};
    return screen;
}

ScreenSource virtualScreen(int id) {
    ScreenSource screen = monitor(id);
    screen.isVirtual = true;
    return screen;
}

struct StateFixture {
    int64_t clock = 1000;
    std::vector<int> restarts;
    std::vector<int> stops;
    std::unique_ptr<VideoScreenState> state;

    explicit StateFixture(int connectionKind = 1, std::function<int()> mode = {}) {
        state = std::make_unique<VideoScreenState>(
            englishTexts(), L"Cloud screen", connectionKind, "dev-1", [this](int id) { restarts.push_back(id); },
            [this](int id) { stops.push_back(id); }, std::move(mode));
        state->setClockForTesting([this] { return clock; });
    }

    std::vector<std::wstring> labels() const {
        std::vector<std::wstring> out;
        for (const auto& screen : state->screenSources()) out.push_back(screen.identity.displayName);
        return out;
    }
};

TEST(VideoScreenStateTest, LabelsMonitorsVirtualAndSuperScreens) {
    StateFixture f;
    ScreenSource super = monitor(5);
    super.isSuperScreen = true;
    f.state->mergeScreenState({monitor(1, L"A"), monitor(2), virtualScreen(3), super});
    EXPECT_EQ(f.labels(),
              (std::vector<std::wstring>{L"Monitor 1 (A)", L"Monitor 2", L"Virtual screen 1", L"Universal Screen"}));

    // Four new virtual screens on a first report count on past three.
    StateFixture many;
    many.state->mergeScreenState({virtualScreen(1), virtualScreen(2), virtualScreen(3), virtualScreen(4)});
    EXPECT_EQ(many.labels().back(), L"Virtual screen 4");

    // A reported name is kept whole up to 256 characters and cut to them past that.
    StateFixture named;
    named.state->mergeScreenState({monitor(1, std::wstring(256, L'a')), monitor(2, std::wstring(257, L'b'))});
    EXPECT_EQ(named.labels(), (std::vector<std::wstring>{L"Monitor 1 (" + std::wstring(256, L'a') + L")",
                                                         L"Monitor 2 (" + std::wstring(256, L'b') + L")"}));

    // A primary virtual screen of a cloud device shows the cloud label.
    StateFixture cloud(4);
    ScreenSource primary = virtualScreen(1);
    primary.isPrimary = true;
    cloud.state->mergeScreenState({primary});
    EXPECT_EQ(cloud.labels(), std::vector<std::wstring>{L"Cloud screen"});

    // Only a primary virtual screen of a cloud device takes it.
    StateFixture cloudSecond(4);
    ScreenSource primaryMonitor = monitor(1);
    primaryMonitor.isPrimary = true;
    cloudSecond.state->mergeScreenState({primaryMonitor, virtualScreen(2)});
    EXPECT_EQ(cloudSecond.labels(), (std::vector<std::wstring>{L"Monitor 1", L"Virtual screen 1"}));
    StateFixture local(1);
    local.state->mergeScreenState({primary});
    EXPECT_EQ(local.labels(), std::vector<std::wstring>{L"Virtual screen 1"});
}

TEST(VideoScreenStateTest, VirtualScreensThatComeAgainKeepTheirNumbers) {
    StateFixture f;
    f.state->mergeScreenState({virtualScreen(4), virtualScreen(7)});  // 1 and 2
    f.state->mergeScreenState({virtualScreen(7), virtualScreen(9)});
    EXPECT_EQ(f.labels(), (std::vector<std::wstring>{L"Virtual screen 2", L"Virtual screen 1"}));

    // Free numbers are 1 and 3 only; a third new screen keeps what it reported.
    StateFixture g;
    g.state->mergeScreenState({virtualScreen(1), virtualScreen(2)});
    ScreenSource reported = virtualScreen(12);
    reported.identity.displayName = L"as reported";
    g.state->mergeScreenState({virtualScreen(2), virtualScreen(10), virtualScreen(11), reported});
    EXPECT_EQ(g.labels(), (std::vector<std::wstring>{L"Virtual screen 2", L"Virtual screen 1", L"Virtual screen 3",
                                                     L"as reported"}));
    // A label without the word is not kept: with no kept label the count starts again.
    g.state->mergeScreenState({reported, virtualScreen(20)});
    EXPECT_EQ(g.labels(), (std::vector<std::wstring>{L"Virtual screen 1", L"Virtual screen 2"}));
}

TEST(VideoScreenStateTest, NumbersOfKeptLabelsAreReadWhole) {
    // Kept labels "Virtual screen 10" and "... 19" hold no number from 1 to 3.
    StateFixture f;
    std::vector<ScreenSource> first;
    for (int id = 1; id <= 20; ++id) first.push_back(virtualScreen(id));
    f.state->mergeScreenState(first);
    f.state->mergeScreenState({virtualScreen(10), virtualScreen(19), virtualScreen(100)});
    EXPECT_EQ(f.labels(), (std::vector<std::wstring>{L"Virtual screen 10", L"Virtual screen 19", L"Virtual screen 1"}));

    // A peer's name past int range, kept as reported, holds no number either;
    // one with spaces before its number holds that number.
    struct Case {
        const wchar_t* reported;
        const wchar_t* next;
    };
    const Case cases[] = {
        {L"Virtual screen 4294967297", L"Virtual screen 1"},
        {L"Virtual screen   1", L"Virtual screen 2"},
        {L"Virtual screen x1", L"Virtual screen 1"},
        {L"Virtual screen21", L"Virtual screen 2"},  // one character parts word and number
    };
    for (const Case& c : cases) {
        StateFixture g;
        g.state->mergeScreenState({virtualScreen(1), virtualScreen(2), virtualScreen(3)});
        ScreenSource named = virtualScreen(12);
        named.identity.displayName = c.reported;
        g.state->mergeScreenState({virtualScreen(1), virtualScreen(2), virtualScreen(3), named});
        ASSERT_EQ(g.state->screenLabel(12), c.reported);
        g.state->mergeScreenState({named, virtualScreen(13)});
        EXPECT_EQ(g.labels(), (std::vector<std::wstring>{c.reported, c.next})) << c.reported;
    }

    // A monitor's label is not kept when the screen comes again as a virtual one.
    StateFixture h;
    h.state->mergeScreenState({monitor(5, L"Virtual screen 3")});
    h.state->mergeScreenState({virtualScreen(5), virtualScreen(6)});
    EXPECT_EQ(h.labels(), (std::vector<std::wstring>{L"Virtual screen 1", L"Virtual screen 2"}));

    // Without a word the number follows the first character.
    StateFixture bare;
    bare.state = std::make_unique<VideoScreenState>(ScreenLabelTexts{L"S", L"", L"M", L"M %d (%ls)"}, L"", 1, "dev-1",
                                                    nullptr, nullptr, nullptr);
    bare.state->mergeScreenState({virtualScreen(4), virtualScreen(7)});
    bare.state->mergeScreenState({virtualScreen(7), virtualScreen(9)});
    EXPECT_EQ(bare.labels(), (std::vector<std::wstring>{L" 2", L" 1"}));
    bare.state->mergeScreenState({virtualScreen(7), virtualScreen(9), virtualScreen(10)});
    ScreenSource named = virtualScreen(12);
    named.identity.displayName = L"41";
    bare.state->mergeScreenState({virtualScreen(7), virtualScreen(9), virtualScreen(10), named});
    ASSERT_EQ(bare.state->screenLabel(12), L"41");
    bare.state->mergeScreenState({named, virtualScreen(13)});
    EXPECT_EQ(bare.labels(), (std::vector<std::wstring>{L"41", L" 2"})) << "\"41\" holds the number 1";
}

TEST(VideoScreenStateTest, HugeReportedNameIsCutBeforeFormatting) {
    StateFixture f;
    f.state->mergeScreenState({monitor(1, std::wstring(5000000, L'x'))});
    const std::wstring label = f.state->screenLabel(1);
    EXPECT_EQ(label.rfind(L"Monitor 1 (xxx", 0), 0u);
    EXPECT_LT(label.size(), 300u);
    EXPECT_EQ(formatWide(L"%ls %d", L"Monitor", 3), L"Monitor 3");
}

TEST(VideoScreenStateTest, ClosedScreenHasAGracePeriodBeforeRestartOrStop) {
    StateFixture f;
    f.state->mergeScreenState({monitor(1), monitor(2)});
    f.state->requestCaptureRestart(1, true);
    EXPECT_EQ(f.restarts, std::vector<int>{1}) << "first opening restarts the capture";
    f.state->requestCaptureRestart(1, true);
    EXPECT_EQ(f.restarts, std::vector<int>{1}) << "an open screen is not restarted";
    f.state->requestCaptureRestart(1, false);
    f.clock += 3;
    f.state->requestCaptureRestart(1, true);
    EXPECT_EQ(f.restarts, std::vector<int>{1}) << "reopened within the grace period";

    f.state->requestCaptureRestart(1, false);
    std::vector<int> inactive;
    f.clock += 4;
    f.state->collectInactiveScreens(inactive);
    EXPECT_TRUE(inactive.empty()) << "4 seconds is still inside";
    f.clock += 1;
    f.state->collectInactiveScreens(inactive);
    EXPECT_EQ(inactive, std::vector<int>{1});
    f.state->collectInactiveScreens(inactive);
    EXPECT_TRUE(inactive.empty()) << "reported once";
    f.state->requestCaptureRestart(1, true);
    EXPECT_EQ(f.restarts, (std::vector<int>{1, 1})) << "its capture was stopped";

    f.state->requestCaptureRestart(99, true);  // no such screen
    EXPECT_EQ(f.restarts.size(), 2u);

    // Only closing an opened screen starts its grace period.
    f.state->requestCaptureRestart(2, false);
    f.state->requestCaptureRestart(1, true);
    f.clock += 10;
    f.state->collectInactiveScreens(inactive);
    EXPECT_TRUE(inactive.empty());
    f.state->requestCaptureRestart(1, false);
    f.clock += 2;
    f.state->requestCaptureRestart(1, false);  // closed again: the first close still counts
    f.clock += 3;
    f.state->collectInactiveScreens(inactive);
    EXPECT_EQ(inactive, std::vector<int>{1});

    // Cleared screens forget their close times.
    f.state->requestCaptureRestart(1, true);
    f.state->requestCaptureRestart(1, false);
    f.state->clearScreens();
    f.state->mergeScreenState({monitor(1)});
    f.clock += 10;
    f.state->collectInactiveScreens(inactive);
    EXPECT_TRUE(inactive.empty());
    EXPECT_TRUE(f.state->openedScreenIds().empty());
}

TEST(VideoScreenStateTest, MergeKeepsOpenedUnlessTheSuperScreenFlagFlips) {
    StateFixture f;
    f.state->mergeScreenState({monitor(1), monitor(2)});
    f.state->requestCaptureRestart(1, true);
    f.state->requestCaptureRestart(2, true);
    ScreenSource flipped = monitor(2);
    flipped.isSuperScreen = true;
    f.state->mergeScreenState({monitor(1), flipped, monitor(3)});
    EXPECT_EQ(f.state->openedScreenIds(), std::vector<int>{1});

    f.state->addPendingRemoveScreen(3);
    f.state->addPendingRemoveScreen(4);
    f.state->removePendingRemoveScreen(4);
    EXPECT_TRUE(f.state->isPendingRemoveScreen(3));
    EXPECT_FALSE(f.state->isPendingRemoveScreen(4));
    f.state->resetScreenInfos();
    EXPECT_EQ(f.stops, std::vector<int>{1});
    EXPECT_TRUE(f.state->openedScreenIds().empty());
    EXPECT_FALSE(f.state->isPendingRemoveScreen(3));

    // A reset forgets the close times too, and pending removals can be dropped at once.
    f.state->requestCaptureRestart(1, true);
    f.state->requestCaptureRestart(1, false);
    f.state->resetScreenInfos();
    f.clock += 10;
    std::vector<int> inactive;
    f.state->collectInactiveScreens(inactive);
    EXPECT_TRUE(inactive.empty());
    f.state->addPendingRemoveScreen(3);
    f.state->clearAllPendingRemoveScreens();
    EXPECT_FALSE(f.state->isPendingRemoveScreen(3));
}

TEST(VideoScreenStateTest, LookupsGiveAKnownScreensValuesAndDefaultsForAnUnknownOne) {
    StateFixture f;
    EXPECT_TRUE(f.state->isBuiltinScreen(4));
    EXPECT_FALSE(f.state->isScreenOpened(4));
    EXPECT_EQ(f.state->currentSize(4), std::make_pair(0, 0));
    EXPECT_EQ(f.state->screenIdentity(4).currentDpi, 100);
    EXPECT_TRUE(f.state->screenLabel(4).empty());

    ScreenSource known = monitor(4);
    known.initial = {0, 0, 2560, 1440, 2048, 1152};
    known.resolutions = {known.initial, known.current};
    known.isBuiltin = false;
    f.state->mergeScreenState({known});
    EXPECT_EQ(f.state->currentSize(4), std::make_pair(1920, 1080));
    EXPECT_EQ(f.state->currentPixelSize(4), std::make_pair(1280, 720));
    EXPECT_EQ(f.state->currentResolution(4), known.current);
    EXPECT_EQ(f.state->initialResolution(4), known.initial);
    EXPECT_EQ(f.state->screenModes(4), known.resolutions);
    EXPECT_FALSE(f.state->isBuiltinScreen(4));
    EXPECT_FALSE(f.state->isVirtualScreen(4));
    EXPECT_FALSE(f.state->isSuperScreen(4));
    ScreenSource super = monitor(6);
    super.isSuperScreen = true;
    f.state->mergeScreenState({virtualScreen(5), super});
    EXPECT_TRUE(f.state->isVirtualScreen(5));
    EXPECT_FALSE(f.state->isSuperScreen(5));
    EXPECT_TRUE(f.state->isSuperScreen(6));
    EXPECT_FALSE(f.state->isVirtualScreen(6));
}

TEST(VideoScreenStateTest, RenderConfigOfScreens) {
    StateFixture f;
    ScreenSource screen = monitor(1);
    screen.identity.currentDpi = 150;
    f.state->mergeScreenState({screen});
    // Until the decoder's limits are known the host scales to 1920 x 1080.
    const VideoRenderConfig before = f.state->renderConfig(1, true);
    EXPECT_EQ(std::make_pair(before.maxScaleWidth, before.maxScaleHeight), std::make_pair(1920, 1080));
    EXPECT_EQ(before.resolutionType, 1);
    f.state->setTrueColor(true);
    f.state->setDecodeLimits(1, 3840, 2160);
    f.state->setCurrentVideoQualityBitrate(1, 0);

    VideoRenderConfig config = f.state->renderConfig(1, true);
    EXPECT_EQ(config.quality, 5) << "fast is sent as custom";
    EXPECT_EQ(config.maxCustomBitrate, 1000000);
    EXPECT_EQ(f.state->currentVideoQuality(nullptr), 5);
    EXPECT_EQ(config.width, 1920);
    EXPECT_EQ(config.pixelHeight, 720);
    EXPECT_EQ(config.dpiScale, 150);
    EXPECT_EQ(config.chromaFormat, 3);
    EXPECT_EQ(config.codec, 1);
    EXPECT_EQ(config.maxScaleWidth, 3840);
    EXPECT_EQ(config.maxScaleHeight, 2160);

    config = f.state->renderConfig(-2, true);
    EXPECT_EQ(config.width, -1);
    EXPECT_EQ(config.height, -1);
    EXPECT_EQ(config.dpiScale, 0);

    config = f.state->renderConfig(7, true);
    EXPECT_EQ(config.width, 0);
    EXPECT_EQ(config.dpiScale, 100);

    f.state->setCurrentVideoQuality(3, 2);
    f.state->setCurrentVideoQuality(3, -1);
    int autoQuality = 0;
    EXPECT_EQ(f.state->currentVideoQuality(&autoQuality), 3);
    EXPECT_EQ(autoQuality, 2) << "-1 keeps the automatic value";
    EXPECT_EQ(f.state->renderConfig(1, false).maxCustomBitrate, 0) << "only custom quality carries a bitrate";

    f.state->setCurrentVideoQualityBitrate(5, 700);
    f.state->setCurrentVideoQualityBitrate(4, 900);
    EXPECT_EQ(f.state->customBitrate(), 700) << "a bitrate is kept for custom quality only";
    f.state->setTrueColor(false);
    f.state->setHdr(true);
    f.state->setFrameRate(90);
    f.state->setFrameRateCount(2);
    f.state->setCursorCapture(true);
    config = f.state->renderConfig(1, false);
    EXPECT_EQ(config.chromaFormat, 1);
    EXPECT_TRUE(config.hdr);
    EXPECT_TRUE(config.cursorCapture);
    EXPECT_EQ(config.frameRate, 90);
    EXPECT_EQ(config.frameRateCount, 2);
    EXPECT_EQ(config.autoQuality, 2);
    EXPECT_EQ(config.screenId, 1);
    EXPECT_EQ(config.height, 1080);
    EXPECT_EQ(config.pixelWidth, 1280);
    EXPECT_EQ(config.maxScaleHeight, 2160);
    EXPECT_EQ(config.dpiScale, 0) << "no DPI asked for";
}

TEST(VideoScreenStateTest, ProviderGivesTheVideoModeOnce) {
    int calls = 0;
    StateFixture f(1, [&calls] {
        ++calls;
        return 0;
    });
    f.state->setVideoMode(2);
    EXPECT_EQ(f.state->videoMode(), 0);
    f.state->setVideoMode(3);
    EXPECT_EQ(f.state->videoMode(), 3);
    EXPECT_EQ(calls, 1);
}

TEST(VideoScreenStateTest, TrackScreenMap) {
    ScreenSource a = monitor(1);
    a.videoTrackIndex = 0;
    ScreenSource b = monitor(2);
    ScreenSource c = monitor(3);
    c.videoTrackIndex = 0;
    EXPECT_EQ(buildTrackScreenMap(true, {a, b, c}, 9), (std::map<int, int>{{0, 3}}));
    EXPECT_EQ(buildTrackScreenMap(false, {a, b, c}, 9), (std::map<int, int>{{0, 9}}));
}

}  // namespace
}  // namespace client_core::video
