// The session model's per-device preferences against real account and
// security files in a temporary data folder.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/video/model/video_model_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/settings_store.h"

namespace client_core::video {
namespace {

class VideoPreferencesTest : public ::testing::Test {
protected:
    VideoPreferencesTest() {
        config_.setUserIdProvider([] { return std::string("u1"); });
        f_.model->setConfigStore(&config_);
    }

    std::optional<int32_t> stored(const std::string& key) {
        return utils::SettingsStore(config::dataFilePath("setting_u1.ini")).getInt("dev-1", key);
    }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    config::ConfigStore config_;
    testing::ModelFixture f_;
};

TEST_F(VideoPreferencesTest, ANewDeviceReadsTheDefaults) {
    bool has = true;
    EXPECT_FALSE(f_.model->openedBefore(&has));
    EXPECT_FALSE(has);
    config::DeviceVideoSettings expected;  // quality 4, automatic 0, 30 Mbit/s, 60 fps, nothing else
    EXPECT_EQ(f_.model->videoPreferences(), expected);
    EXPECT_EQ(f_.model->videoModePreference(), 1);
    EXPECT_TRUE(f_.model->viewingToolbarVisible(&has));
    EXPECT_FALSE(has);
    EXPECT_TRUE(f_.model->viewingToolbarClosePrompt());

    f_.model->saveOpenedBefore(false);
    EXPECT_FALSE(f_.model->openedBefore(&has));
    EXPECT_TRUE(has) << "a stored false is a value";
}

TEST_F(VideoPreferencesTest, WritesLandUnderTheirKeysAndLogTheOperationNames) {
    orvo_test::StderrCapture capture;
    f_.model->saveOpenedBefore(true);
    f_.model->saveVideoModePreference(3);
    f_.model->saveTrueColorPreference(true);
    f_.model->saveHdrPreference(true);
    f_.model->saveQualityPreference(5);
    f_.model->saveResolutionPreference(2560, 1440);
    f_.model->suppressViewingToolbarClosePrompt();
    const std::string log = capture.finish();
    for (const char* line : {"video_preference_write operation=opened_before result=requested opened=1",
                             "video_preference_write operation=video_mode result=requested mode=3",
                             "video_preference_write operation=true_color result=requested enabled=1",
                             "video_preference_write operation=resolution result=requested width=2560 height=1440"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(stored("adaptmode"), 3);
    EXPECT_EQ(stored("color_sampling_true_color"), 1);
    EXPECT_EQ(stored("hdr"), 1);
    EXPECT_TRUE(f_.model->openedBefore());
    const config::DeviceVideoSettings video = f_.model->videoPreferences();
    EXPECT_EQ(video.quality, 5);
    EXPECT_EQ(video.resolutionWidth, 2560);
    EXPECT_TRUE(video.trueColorStored && video.trueColor && video.hdrStored && video.hdr);
    EXPECT_FALSE(f_.model->viewingToolbarClosePrompt());
}

TEST_F(VideoPreferencesTest, AnUnknownMouseModeIsStoredAsSmart) {
    f_.model->saveMouseModePreference(1);
    EXPECT_EQ(f_.model->mouseModePreference(), 1);
    f_.model->saveMouseModePreference(5);
    EXPECT_EQ(f_.model->mouseModePreference(), 0);
    EXPECT_EQ(stored("mouse_mode"), 0);
}

TEST_F(VideoPreferencesTest, PrivacyPromptShowsFromTheSecondConnectionUntilSuppressed) {
    EXPECT_FALSE(f_.model->takePrivacyScreenPromptDue()) << "first connection";
    EXPECT_TRUE(f_.model->takePrivacyScreenPromptDue());
    f_.model->suppressPrivacyScreenPrompt();
    EXPECT_FALSE(f_.model->takePrivacyScreenPromptDue());

    // Another device has its own flags.
    auto peer = std::make_shared<testing::RecordingSessionPeer>();
    VideoModel second("dev-2", false, peer);
    second.setConfigStore(&config_);
    EXPECT_FALSE(second.takePrivacyScreenPromptDue());
}

TEST_F(VideoPreferencesTest, AutomaticQualityFromTheQosReportIsStored) {
    auto state =
        std::make_unique<VideoScreenState>(ScreenLabelTexts{}, L"", 1, "dev-1", nullptr, nullptr, [] { return 1; });
    state->setCurrentVideoQuality(4, 0);
    f_.model->setScreenState(std::move(state));
    qz_pb::Message report;
    report.mutable_report_qos_stats()->set_video_quality(qz_pb::VideoQuality_Fast);
    f_.model->onControlPbMessage(report);
    int autoQuality = -1;
    EXPECT_EQ(f_.model->screenState()->currentVideoQuality(&autoQuality), 4);
    EXPECT_EQ(autoQuality, 1) << "Fast is level 1";
    EXPECT_EQ(stored("auto_quality"), 1);
}

TEST(VideoPreferencesNoStoreTest, WithoutAStoreReadsGiveDefaultsAndWritesAreHarmless) {
    testing::ModelFixture f;
    const orvo_test::ScopedEnvironment noDataHome("XDG_DATA_HOME", std::nullopt);
    f.model->saveQualityPreference(2);
    EXPECT_EQ(f.model->videoPreferences().quality, 4);
    EXPECT_FALSE(f.model->takePrivacyScreenPromptDue());
}

}  // namespace
}  // namespace client_core::video
