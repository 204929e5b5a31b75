// Session actions of the presenter over a recording connection and
// recording windows: the file-transfer version rule, the controlled-side
// version and its held upgrade result, the auto lock and privacy screen,
// the business window and the device name, also as the connection's
// device-bind notice renames it.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/private_home.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"

namespace {

using client_core::video::ControlledVersionResult;
using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;
using shared::streaming::ScreenSource;

struct ActionsFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model;
    std::shared_ptr<VideoPresenter> presenter;
    RecordingVideoWindow first{1};
    RecordingVideoWindow second{2};

    ActionsFixture() {
        peer->peerPlatform = 8;
        model = std::make_shared<VideoModel>("dev-1", false, peer);
        presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office PC");
        presenter->subscribeModelSignals();
        presenter->addVideoWindow(&first);
        presenter->addVideoWindow(&second);
    }
};

ScreenSource source(int id, int track, bool primary) {
    ScreenSource s;
    s.id = id;
    s.videoTrackIndex = track;
    s.isPrimary = primary;
    s.current = {0, 0, 1920, 1080, 1920, 1080};
    return s;
}

TEST(VideoPresenterActionsTest, FileTransferNeedsAPeerOfTheMinimumVersion) {
    struct Case {
        const char* peer;
        const char* minimum;
        bool allowed;
    };
    for (const Case& c :
         {Case{"2.4.0.9", "2.4.1.0", false}, Case{"2.4.1.0", "2.4.1.0", true}, Case{"2.5.0", "2.4.1.0", true},
          Case{"2.5", "2.4.1.0", false}, Case{"255.255.255.255", "9.0.0.0", true},
          Case{"1.0.0.0", "255.255.255.255", true}, Case{"", "2.4.1.0", false}, Case{"abc", "2.4.1.0", false},
          Case{"2.4.1.x", "2.4.1.0", false}, Case{"4.1.0.0", "4.50.0.0", false}}) {
        EXPECT_EQ(VideoPresenter::isFileTransferVersionAllowed(c.peer, c.minimum), c.allowed)
            << c.peer << " against " << c.minimum;
    }
    ActionsFixture f;
    f.presenter->setControlledVersion("2.4.0.9");
    EXPECT_EQ(f.presenter->checkFileTransferSupport("dev-1", "menu"), 1);
    f.presenter->setControlledVersion("4.1.0.0");
    EXPECT_EQ(f.presenter->checkFileTransferSupport("dev-1", "menu"), 2) << "no model context to open the window";
}

TEST(VideoPresenterActionsTest, ControlledVersionChangesAndAHeldUpgradeResultIsShownOnce) {
    ActionsFixture f;
    orvo_test::StderrCapture log;
    f.presenter->updateControlledVersion("4.40.0.0");
    f.presenter->updateControlledVersion("4.41.0.0");
    f.presenter->updateControlledVersion("4.41.0.0");
    const std::string text = log.finish();
    const size_t firstLine = text.find("controlled_version result=updated changed=0");
    ASSERT_NE(firstLine, std::string::npos) << text;
    const size_t secondLine = text.find("controlled_version result=updated changed=1", firstLine);
    ASSERT_NE(secondLine, std::string::npos) << text;
    EXPECT_NE(text.find("controlled_version result=updated changed=0", secondLine), std::string::npos) << text;
    EXPECT_EQ(f.model->controlledVersion(), "4.41.0.0");
    EXPECT_EQ(f.second.versions.size(), 3u);

    // The peer's interface is not ready: the result waits for it.
    ConnectionSecureDesktopState unlocked;
    unlocked.is_locked = false;
    f.model->onSecureDesktopState(unlocked);
    f.model->onClientUiReadyState(false);
    f.model->controlled_version_result_signal_.emit(nullptr, ControlledVersionResult{1, "UpdateRemind", "4.50.0.0"});
    EXPECT_TRUE(f.first.upgradeResults.empty());
    EXPECT_TRUE(f.presenter->hasPendingControlledVersionResult());
    f.model->controlled_version_result_signal_.emit(nullptr, ControlledVersionResult{-1, "", ""});
    EXPECT_EQ(f.first.upgradeResults.size(), 1u) << "a failure is shown at once";
    f.model->controlled_version_result_signal_.emit(nullptr, ControlledVersionResult{1, "UpdateRemind", ""});
    EXPECT_EQ(f.first.upgradeResults.size(), 2u) << "so is a success without a version";
    f.model->onClientUiReadyState(true);
    EXPECT_EQ(f.first.upgradeResults, (std::vector<std::string>{"", "", "4.50.0.0"}));
    EXPECT_EQ(f.second.clientUiReady, 2) << "each readiness change reaches the windows";
    EXPECT_FALSE(f.presenter->hasPendingControlledVersionResult());
    f.presenter->flushPendingControlledVersionResult();
    EXPECT_EQ(f.first.upgradeResults.size(), 3u);
}

TEST(VideoPresenterActionsTest, AutoLockAndPrivacyScreenFollowThePeersAnswers) {
    ActionsFixture f;
    f.presenter->setAutoLockWhenClose(true);
    EXPECT_TRUE(f.presenter->isAutoLockWhenClose());
    EXPECT_EQ(f.model->systemMetrics().autoLock, 2);
    f.presenter->setAutoLockWhenClose(false);
    EXPECT_EQ(f.model->systemMetrics().autoLock, 1);

    // A peer without the switch: the windows offer a newer version.
    EXPECT_FALSE(f.presenter->requestAutoLockWhenClose(true));
    EXPECT_EQ(f.first.outdatedNotices, 1);
    EXPECT_EQ(f.second.outdatedNotices, 1);
    EXPECT_EQ(f.model->systemMetrics().autoLock, 1);

    f.presenter->setPrivateScreenType(2);
    EXPECT_EQ(f.presenter->privateScreenType(), 2);
    f.peer->present = false;
    EXPECT_FALSE(f.presenter->requestPrivacyScreen(1, 1, "menu")) << "no connection, no request";

    // A presenter without a model answers the defaults instead of crashing.
    VideoPresenter bare(nullptr, "dev-2", "");
    bare.setAutoLockWhenClose(true);
    bare.setPrivateScreenType(2);
    bare.suppressPrivacyScreenPrompt();
    EXPECT_FALSE(bare.isAutoLockWhenClose());
    EXPECT_EQ(bare.privateScreenType(), -1);
    EXPECT_FALSE(bare.requestAutoLockWhenClose(true));
    EXPECT_FALSE(bare.requestPrivacyScreen(1, 1, "menu"));
    EXPECT_EQ(bare.createPrivacyScreensaverPresenter(true, true), nullptr);
    bare.setViewingMode(true, "toolbar");
    bare.toggleViewModePen(1, nullptr);
    bare.applyViewModeZoom(1, 1, "wheel");
    EXPECT_FALSE(bare.beginViewingStroke(0, false, 0, 0));
    EXPECT_FALSE(bare.hideViewModeToolbar("toolbar"));
    bare.setViewingMode(false, "toolbar");
}

// What the session menu asks of the presenter comes from the screen state
// of the screen asked about; without a model the presenter answers the
// menu's defaults.
TEST(VideoPresenterActionsTest, MenuQueriesReadTheScreenAskedAbout) {
    ActionsFixture f;
    ScreenSource builtin = source(1, 0, true);
    builtin.initial = {0, 0, 2560, 1440, 2560, 1440};
    builtin.identity.name = L"HDMI-1";
    builtin.identity.displayName = L"Dell U2720Q";
    ScreenSource virtualScreen = source(2, 1, false);
    virtualScreen.isVirtual = true;
    virtualScreen.isBuiltin = false;
    ScreenSource superScreen = source(3, 2, false);
    superScreen.isSuperScreen = true;
    f.presenter->screenState()->mergeScreenState({builtin, virtualScreen, superScreen});
    struct Row {
        int32_t screen;
        bool isVirtual;
        bool isSuper;
        bool isBuiltin;
    } rows[] = {{1, false, false, true}, {2, true, false, false}, {3, false, true, true}, {9, false, false, true}};
    for (const Row& row : rows) {
        EXPECT_EQ(f.presenter->isVirtualScreenSource(row.screen), row.isVirtual) << row.screen;
        EXPECT_EQ(f.presenter->isSuperScreenSource(row.screen), row.isSuper) << row.screen;
        EXPECT_EQ(f.presenter->isBuiltInDisplay(row.screen), row.isBuiltin) << row.screen;
    }
    EXPECT_EQ(f.presenter->originalDisplayMode(1), builtin.initial);
    EXPECT_EQ(f.presenter->originalDisplayMode(2), ScreenSource::Rect{});
    EXPECT_EQ(f.presenter->screenIdentity(1).name, L"HDMI-1");
    EXPECT_EQ(f.presenter->screenName(1), utils::string::wideToUtf8(f.presenter->screenState()->screenLabel(1)))
        << "the label shown, not the connector";
    EXPECT_NE(f.presenter->screenName(1), "HDMI-1");

    f.presenter->screenState()->setCurrentVideoQuality(2, 3);
    int32_t automatic = -1;
    EXPECT_EQ(f.presenter->qualityLevel(&automatic), 2);
    EXPECT_EQ(automatic, 3);
    EXPECT_EQ(f.presenter->qualityLevel(nullptr), 2);
    f.presenter->setScreenTrueColor(true);
    EXPECT_TRUE(f.presenter->isTrueColorOn());
    f.presenter->setScreenTrueColor(false);
    EXPECT_FALSE(f.presenter->isTrueColorOn());

    // The display-off privacy screen came later than the plain one.
    shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
    f.peer->peerPlatform = 1;
    f.model->setControlledVersion("4.2.0.0");
    EXPECT_FALSE(f.presenter->supportsEnhancedPrivateScreen()) << "only the plain privacy screen";
    f.model->setControlledVersion("4.4.0.0");
    EXPECT_TRUE(f.presenter->supportsEnhancedPrivateScreen());
    // Each side has its own table: the device lock is a controlled side's.
    shared::feature_ability::FeatureAbilityConfig::instance(1).loadDefault();
    EXPECT_TRUE(f.presenter->isPeerFeatureSupported(0, "device_lock"));
    EXPECT_FALSE(f.presenter->isPeerFeatureSupported(1, "device_lock"));
    EXPECT_FALSE(f.presenter->queryControlledUpgrade(1, "")) << "no version to ask about";

    // A window that stops closes another one, which is then left alone.
    struct ClosingWindow final : RecordingVideoWindow {
        using RecordingVideoWindow::RecordingVideoWindow;
        void stopAllVideo() override {
            RecordingVideoWindow::stopAllVideo();
            if (presenter && closes) presenter->removeVideoWindow(closes);
        }
        VideoPresenter* presenter = nullptr;
        interfaces::IVideoWindow* closes = nullptr;
    };
    ClosingWindow closing{3};
    RecordingVideoWindow closed{4};
    closing.presenter = f.presenter.get();
    closing.closes = &closed;
    f.presenter->addVideoWindow(&closing);
    f.presenter->addVideoWindow(&closed);
    f.presenter->keepOnlyWindow(&f.second);
    EXPECT_EQ(f.first.videoStops, 1);
    EXPECT_EQ(f.second.videoStops, 0) << "the window kept goes on";
    EXPECT_EQ(closing.videoStops, 1);
    EXPECT_EQ(closed.videoStops, 0) << "detached while the others stopped";
    f.presenter->removeVideoWindow(&closing);

    VideoPresenter bare(nullptr, "dev-2", "");
    automatic = -1;
    EXPECT_EQ(bare.qualityLevel(&automatic), 4);
    EXPECT_EQ(automatic, 0);
    EXPECT_EQ(bare.frameRate(), 60);
    EXPECT_EQ(bare.frameRateCount(), 0);
    EXPECT_EQ(bare.customBitrate(), 0);
    EXPECT_TRUE(bare.isBuiltInDisplay(1));
    EXPECT_FALSE(bare.isVirtualScreenSource(1));
    EXPECT_FALSE(bare.isSuperScreenSource(1));
    EXPECT_TRUE(bare.supportsEnhancedPrivateScreen()) << "nothing known against it";
    EXPECT_FALSE(bare.isPeerFeatureSupported(0, "screen_privacy_enhanced"));
    EXPECT_FALSE(bare.queryControlledUpgrade(1, "4.50.0.0"));
    EXPECT_EQ(bare.controlledUpgradePromptDecision("UpdateForce", "4.50.0.0"), std::make_pair(false, false));
}

TEST(VideoPresenterActionsTest, BusinessWindowDeviceNameAndTrackStop) {
    ActionsFixture f;
    f.presenter->promoteBusinessWindow(&f.second);
    EXPECT_EQ(f.second.businessRoles, 1);
    EXPECT_EQ(f.first.videoStops, 1);
    EXPECT_EQ(f.second.videoStops, 0);
    f.presenter->promoteBusinessWindow(nullptr);
    EXPECT_EQ(f.second.videoStops, 1);
    EXPECT_FALSE(VideoPresenter::transferBusinessWindow(nullptr));
    EXPECT_TRUE(VideoPresenter::transferBusinessWindow(&f.first));
    EXPECT_FALSE(VideoPresenter::isDeviceConnected("dev-1")) << "no client core";

    f.presenter->setDeviceName(L"Desk");
    EXPECT_EQ(f.presenter->deviceName(), "Desk");
    EXPECT_TRUE(f.first.names.empty()) << "no primary screen yet";
    f.model->setControlledVersion("4.41.0.0");
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{source(1, 0, false), source(2, 1, true)}, 1});
    f.presenter->setDeviceName(L"Desk \u00e9");
    EXPECT_EQ(f.first.names, std::vector<std::wstring>{L"Desk \u00e9"});
    EXPECT_TRUE(f.presenter->isPrimaryScreen(2));
    EXPECT_FALSE(f.presenter->isPrimaryScreen(1));
    EXPECT_EQ(f.presenter->screenSources().size(), 2u);

    ASSERT_TRUE(f.presenter->applyVideoTransform(2, true));
    f.presenter->stopScreenTrackRender(f.presenter->screenSources(), 2);
    EXPECT_EQ(f.peer->renderStops, std::vector<int32_t>{1}) << "screen 2 shows track 1";

    EXPECT_NE(f.presenter->createPrivacyScreensaverPresenter(true, false), nullptr);
}

// A held result waits for the secure desktop too, and a release trigger
// sent in between drops it; the upgrade's progress reaches every window.
TEST(VideoPresenterActionsTest, HeldUpgradeResultFollowsTheSecureDesktopUnlessTheTriggerWentOut) {
    ActionsFixture f;
    f.peer->peerPlatform = 1;
    auto offer = [&] {
        f.model->controlled_version_result_signal_.emit(nullptr,
                                                        ControlledVersionResult{1, "UpdateForce", "4.50.0.0"});
    };
    offer();
    ASSERT_TRUE(f.presenter->hasPendingControlledVersionResult()) << "no secure desktop state yet";
    f.model->sendReleaseTrigger(true, ReleaseTriggerScene::kForce);
    EXPECT_FALSE(f.presenter->hasPendingControlledVersionResult());
    EXPECT_EQ(f.first.releaseTriggers, 1);
    f.model->onSecureDesktopState(ConnectionSecureDesktopState{});
    EXPECT_TRUE(f.first.upgradeResults.empty()) << "the dropped result stays dropped";
    EXPECT_EQ(f.second.secureDesktopStates, 1);

    ConnectionSecureDesktopState locked;
    locked.is_locked = true;
    f.model->onSecureDesktopState(locked);
    offer();
    EXPECT_TRUE(f.first.upgradeResults.empty()) << "a locked desktop holds it";
    f.model->onSecureDesktopState(ConnectionSecureDesktopState{});
    EXPECT_EQ(f.first.upgradeResults, std::vector<std::string>{"4.50.0.0"});
    EXPECT_EQ(f.second.upgradeResults, std::vector<std::string>{"4.50.0.0"});

    f.model->controlled_update_package_signal_.emit(nullptr);
    f.model->upgrade_reconnect_signal_.emit(nullptr, 3);
    EXPECT_EQ(f.second.updatePackages, 1);
    EXPECT_EQ(f.second.upgradeReconnects, std::vector<int32_t>{3});
}

TEST(VideoPresenterActionsTest, UpgradePromptGateAndFileDropsFollowTheModel) {
    ActionsFixture f;
    f.peer->peerPlatform = 1;  // a Windows peer reports its secure desktop first
    EXPECT_EQ(f.presenter->controlledUpgradeState(), 2);
    f.model->onSecureDesktopState(ConnectionSecureDesktopState{});
    EXPECT_EQ(f.presenter->controlledUpgradeState(), 0);
    EXPECT_FALSE(f.presenter->controlledUpgradeFlag());
    f.model->onClientUiReadyState(false);
    EXPECT_EQ(f.presenter->controlledUpgradeState(), 4);
    EXPECT_TRUE(f.presenter->controlledUpgradeFlag()) << "the peer told whether its interface is ready";
    f.presenter->markControlledUpgradeHandled();
    EXPECT_EQ(f.presenter->controlledUpgradeState(), 1);
    EXPECT_TRUE(f.presenter->shouldRemindControlledUpgrade("UpdateForce", "5.0.0.0"));
    EXPECT_TRUE(f.presenter->shouldRemindControlledUpgrade("UpdateRemind", "5.0.0.0"));
    EXPECT_FALSE(f.presenter->shouldRemindControlledUpgrade("UpdateDaily", "5.0.0.0"));

    EXPECT_EQ(f.presenter->dragDropState(), 1);
    f.peer->dropState = 2;
    EXPECT_EQ(f.presenter->dragDropState(), 2);
    EXPECT_EQ(f.presenter->startDragDropTransfer({L"/tmp/a.txt"}, 1, 10, 20), 1);
    ASSERT_EQ(f.peer->drops.size(), 1u);
    EXPECT_EQ(f.peer->drops[0].files, std::vector<std::wstring>{L"/tmp/a.txt"});
    EXPECT_FALSE(f.peer->drops[0].valid) << "no input device for the screen yet";
    f.peer->present = false;
    EXPECT_EQ(f.presenter->dragDropState(), 0);
    EXPECT_EQ(f.presenter->startDragDropTransfer({L"/tmp/a.txt"}, 1, 10, 20), 0);

    VideoPresenter bare(nullptr, "dev-2", "Bare");
    bool called = false;
    bare.scheduleControlledUpdateDelay([&](int32_t) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(bare.controlledUpgradeState(), 2);
    EXPECT_FALSE(bare.controlledUpgradeFlag());
    EXPECT_FALSE(bare.shouldRemindControlledUpgrade("UpdateForce", "5.0.0.0"));
    EXPECT_EQ(bare.dragDropState(), 0);
    EXPECT_EQ(bare.startDragDropTransfer({L"/tmp/a.txt"}, 1, 10, 20), 0);
}

TEST(VideoPresenterActionsTest, DeviceBindAliasFromTheConnectionRenamesTheSession) {
    const orvo_test::PrivateHome home;  // the client core makes its user data folder there
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    orvo_test::StderrCapture log;
    gui.run([&] {
        auto connection = core->modelContext()->ensureControlConnectionModel("dev-1", 8, "Office PC").lock();
        EXPECT_TRUE(VideoPresenter::isDeviceConnected("dev-1")) << "its connection model is live";
        std::shared_ptr<VideoPresenter> presenter = VideoPresenter::create("dev-1", "Office PC", false);
        if (!presenter) {
            ADD_FAILURE() << "the device's connection model is live";
            return 0;
        }
        RecordingVideoWindow window{1};
        presenter->addVideoWindow(&window);
        presenter->screenState()->mergeScreenState({source(1, 0, true)});
        EXPECT_EQ(presenter->dragDropState(), 0) << "no engine session yet";
        auto bind = [&](const std::string& alias) { connection->session()->deviceBindSignal.emit(nullptr, {alias}); };

        bind("B\xC3\xBCro \xE2\x82\xAC");
        EXPECT_EQ(window.names, std::vector<std::wstring>{L"B\u00fcro \u20ac"});
        EXPECT_EQ(presenter->deviceName(), "B\xC3\xBCro \xE2\x82\xAC");
        bind("\xC3\x28");
        EXPECT_EQ(window.names.size(), 1u) << "an alias that is no UTF-8 keeps the name";
        EXPECT_EQ(presenter->deviceName(), "B\xC3\xBCro \xE2\x82\xAC");
        bind("");
        EXPECT_EQ(window.names.back(), L"") << "an empty alias is a name too";

        // The connection's other notices take the same road.
        connection->session()->stepNoticeSignal.emit(nullptr, 5);
        ConnectionCustomCursor cursor;
        cursor.cursor_type = 4;
        connection->customCursorSignal.emit(nullptr, cursor);
        connection->clipboardFileTransferSignal.emit(nullptr, true);
        EXPECT_EQ(window.steps, (std::vector<std::pair<int32_t, int32_t>>{{-1, 5}}));
        EXPECT_EQ(window.customCursors, std::vector<int64_t>{4});
        EXPECT_EQ(window.fileDrops, std::vector<bool>{true});

        presenter->setControlledVersion("9.0.0.0");
        EXPECT_EQ(presenter->checkFileTransferSupport("dev-1", "menu"), 2) << "no home frame to open the window in";

        presenter->unsubscribeModelSignals();
        bind("Later");
        EXPECT_EQ(window.names.size(), 2u) << "nothing after unsubscribing";
        presenter->removeVideoWindow(&window);

        // A cloud device's primary virtual screen is named after the device;
        // an ordinary device's is numbered.
        for (const int32_t platform : {51, 8}) {
            SCOPED_TRACE(platform);
            const std::string id = "dev-p" + std::to_string(platform);
            auto device = core->modelContext()->ensureControlConnectionModel(id, platform, "Cloud PC").lock();
            if (!device) {
                ADD_FAILURE() << "no connection model";
                continue;
            }
            device->setPlatform(platform);
            std::shared_ptr<VideoPresenter> other = VideoPresenter::create(id, "Cloud PC", false);
            if (!other) {
                ADD_FAILURE() << "the device's connection model is live";
                continue;
            }
            ScreenSource virtualScreen = source(1, 0, true);
            virtualScreen.isVirtual = true;
            other->screenState()->mergeScreenState({virtualScreen});
            const auto screens = other->screenState()->screenSources();
            if (screens.size() != 1u) {
                ADD_FAILURE() << "one screen expected, got " << screens.size();
                continue;
            }
            EXPECT_EQ(screens.front().identity.displayName == L"Cloud PC", platform == 51);
        }
        return 0;
    });
    const std::string text = log.finish();
    EXPECT_NE(text.find("feature_ability_config_reload result=skipped trigger=video_session_create "
                        "reason=home_frame_model_unavailable"),
              std::string::npos)
        << "no home frame before the context made its models";
    EXPECT_NE(text.find("device_bind_notification result=received has_alias=1"), std::string::npos) << text;
    EXPECT_NE(text.find("device_bind_notification result=failed reason=invalid_alias_encoding alias_bytes=2"),
              std::string::npos);
}

}  // namespace
