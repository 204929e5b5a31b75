// The update prompt gate, the stored reminder and the prompt delay text.

#include "client_core/video/model/submodel/video_runtime_feature_model.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::video {
namespace {

using S = UpgradePromptState;

TEST(VideoRuntimeFeatureModelTest, GateFollowsTheControlledSidesReports) {
    VideoRuntimeFeatureModel windows("dev-1");
    windows.updatePeerPlatform(1);
    EXPECT_EQ(windows.upgradePromptState(), S::kAwaitingSecureDesktop);
    EXPECT_FALSE(windows.isUpgradePromptReady());
    windows.applySecureDesktopState(true, false, false);
    EXPECT_EQ(windows.upgradePromptState(), S::kLocked);
    EXPECT_FALSE(windows.isUpgradePromptReady());
    windows.applySecureDesktopState(false, false, false);
    EXPECT_EQ(windows.upgradePromptState(), S::kMayQuery);
    EXPECT_TRUE(windows.isUpgradePromptReady());
    windows.applyClientUiReady(false);
    EXPECT_EQ(windows.upgradePromptState(), S::kClientUiNotReady);
    EXPECT_FALSE(windows.isUpgradePromptReady());
    windows.markUpdateQueried();
    windows.applyClientUiReady(true);
    EXPECT_EQ(windows.upgradePromptState(), S::kQueried);

    // The client's readiness counts only once reported, with the secure desktop's state or alone.
    VideoRuntimeFeatureModel ui("dev-4");
    ui.updatePeerPlatform(1);
    ui.applySecureDesktopState(false, true, false);
    EXPECT_EQ(ui.upgradePromptState(), S::kClientUiNotReady);
    EXPECT_FALSE(ui.isUpgradePromptReady());
    ui.applySecureDesktopState(false, true, true);
    EXPECT_EQ(ui.upgradePromptState(), S::kMayQuery);
    EXPECT_TRUE(ui.isUpgradePromptReady());
    ui.applySecureDesktopState(false, false, true);
    EXPECT_TRUE(ui.isUpgradePromptReady()) << "not reported: not waited for";
    ui.setViewMode(true);
    ui.markUpdateQueried();
    EXPECT_EQ(ui.upgradePromptState(), S::kQueried) << "a query made wins over the view mode";

    VideoRuntimeFeatureModel lockedLinux("dev-5");
    lockedLinux.updatePeerPlatform(8);
    lockedLinux.applySecureDesktopState(true, false, false);
    EXPECT_EQ(lockedLinux.upgradePromptState(), S::kMayQuery) << "a Linux peer's lock is not waited for";
    EXPECT_TRUE(lockedLinux.isUpgradePromptReady());

    VideoRuntimeFeatureModel linuxPeer("dev-2");
    EXPECT_FALSE(linuxPeer.isUpgradePromptReady()) << "the platform is not known before the gate is asked";
    linuxPeer.updatePeerPlatform(8);
    EXPECT_EQ(linuxPeer.upgradePromptState(), S::kMayQuery);
    EXPECT_TRUE(linuxPeer.isUpgradePromptReady());

    VideoRuntimeFeatureModel view("dev-3");
    view.updatePeerPlatform(8);
    view.setViewMode(true);
    EXPECT_EQ(view.upgradePromptState(), S::kViewMode);
    EXPECT_FALSE(view.isUpgradePromptReady());
    for (const char* type : {"UpdateForce", "UpdateRemind", "UpdateDaily"}) {
        EXPECT_EQ(view.shouldShowUpgradePrompt(type, "2.0"), std::make_pair(false, false)) << type;
    }
}

TEST(VideoRuntimeFeatureModelTest, AReminderIsShownOncePerVersion) {
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    config::ConfigStore store;
    store.setUserIdProvider([] { return std::string("u1"); });
    VideoRuntimeFeatureModel model("dev-1", &store);
    EXPECT_EQ(model.shouldShowUpgradePrompt("UpdateRemind", "2.0"), std::make_pair(true, false));
    model.storeUpgradeReminder("2.0");
    model.storeUpgradeReminder("");
    EXPECT_EQ(model.shouldShowUpgradePrompt("UpdateRemind", "2.0"), std::make_pair(false, false));
    EXPECT_EQ(model.shouldShowUpgradePrompt("UpdateRemind", "2.1"), std::make_pair(true, false));
    EXPECT_EQ(model.shouldShowUpgradePrompt("UpdateRemind", ""), std::make_pair(true, false));
    EXPECT_EQ(model.shouldShowUpgradePrompt("UpdateForce", "2.0"), std::make_pair(true, true));
    EXPECT_EQ(model.shouldShowUpgradePrompt("UpdateDaily", "3.0"), std::make_pair(false, false));
    EXPECT_EQ(store.userDevicePreferences().controlledRemindUpdateVersion("dev-1"), "2.0");
}

TEST(VideoRuntimeFeatureModelTest, PromptDelayText) {
    struct Case {
        const char* text;
        int32_t ms;
        bool warns;
    };
    const Case cases[] = {
        {"", 120000, false},
        {R"({"delay_sec":30})", 30000, false},
        {R"({"delay_sec":0})", 0, false},
        {R"({"delay_sec":-5})", 120000, false},
        {R"({"delay_sec":"30"})", 120000, true},
        {"{}", 120000, false},
        {"not json", 120000, true},
        {R"({"delay_sec":3000000000})", 120000, true},
        {R"({"delay_sec":2147484})", 2147483000, false},
        {R"({"delay_sec":2147483})", 2147483000, false},
        {R"({"delay_sec":2147482})", 2147482000, false},
        {R"({"delay_sec":1})", 1000, false},
        {R"({"delay_sec":-1})", 120000, false},
        {R"({"delay_sec":2147483647})", 2147483000, false},
        {R"({"delay_sec":2147483648})", 120000, true},
        {R"({"delay_sec":-2147483648})", 120000, false},
        {R"({"delay_sec":-2147483649})", 120000, true},
        {R"({"delay_sec":null})", 120000, true},
        {R"({"delay_sec":1.5})", 120000, true},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_EQ(parseUpgradePromptDelay(c.text), c.ms) << c.text;
        const bool warned = capture.finish().find("use default delayMs:120000") != std::string::npos;
        EXPECT_EQ(warned, c.warns) << c.text;
    }
}

}  // namespace
}  // namespace client_core::video
