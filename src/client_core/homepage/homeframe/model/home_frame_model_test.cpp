#include "client_core/homepage/homeframe/model/home_frame_model.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/push/push_model.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/log/log_test_util.h"

namespace client_core::homeframe {
namespace {

using navigation::HomeNavigationTrigger;
using navigation::RemoteAssistRouteArgs;
using shared::feature_ability::FeatureAbilityConfig;

// Records what the model publishes; a tab request is answered with `answer`.
struct Recorder {
    uint32_t answer = kNavigationDispatchNavigated;
    std::vector<HomeFrameNavigationDispatch> tabs;
    std::vector<HomeFrameDeviceControlRequest> controls;
    std::vector<HomeFrameDeviceDisconnectRequest> disconnects;
    std::vector<const void*> windowActionSenders;
    std::vector<bool> bootSwitches;
    std::vector<SignalServerState> serverStates;
    int terminalUpgrades = 0;
    int assistWindows = 0;
    std::vector<std::string> assistRequests;
    std::vector<std::string> assistSettings;

    void onTab(const void*, HomeFrameNavigationDispatch& d) {
        tabs.push_back(d);
        d.result = answer;
    }
    void onControl(const void*, const HomeFrameDeviceControlRequest& r) { controls.push_back(r); }
    void onDisconnect(const void*, const HomeFrameDeviceDisconnectRequest& r) { disconnects.push_back(r); }
    void onWindowAction(const void* sender, const HomeFrameWindowAction&) { windowActionSenders.push_back(sender); }
    void onBootSwitch(const void*, const bool& on) { bootSwitches.push_back(on); }
    void onServerState(const void*, const SignalServerState& s) { serverStates.push_back(s); }
    void onTerminalUpgrade(const void*, const push::TerminalUpgradeEvent&) { ++terminalUpgrades; }
    void onAssistWindow(const void*, const remote_assist::RemoteAssistControlWindowRequestData&) { ++assistWindows; }
    void onAssistRequest(const void*, const shared::misc::remote_assist::RemoteAssistRequest& r) {
        assistRequests.push_back("request:" + r.control_id);
    }
    void onAssistCancel(const void*, const shared::misc::remote_assist::RemoteAssistRequest& r) {
        assistRequests.push_back("cancel:" + r.control_id);
    }
    void onAssistSetting(const void*, const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
        assistSettings.push_back(info.remote_device_id);
    }

    void follow(HomeFrameModel& m) {
        m.deviceTabRequested.connect(utils::makeSignalSlot<HomeFrameNavigationDispatch>(this, &Recorder::onTab));
        m.remoteAssistTabRequested.connect(utils::makeSignalSlot<HomeFrameNavigationDispatch>(this, &Recorder::onTab));
        m.deviceControlRequested.connect(
            utils::makeSignalSlot<const HomeFrameDeviceControlRequest>(this, &Recorder::onControl));
        m.deviceDisconnectRequested.connect(
            utils::makeSignalSlot<const HomeFrameDeviceDisconnectRequest>(this, &Recorder::onDisconnect));
        m.windowActionRequested.connect(
            utils::makeSignalSlot<const HomeFrameWindowAction>(this, &Recorder::onWindowAction));
        m.controlledBootSwitchChanged.connect(utils::makeSignalSlot<const bool>(this, &Recorder::onBootSwitch));
        m.signalServerStateChanged.connect(utils::makeSignalSlot<const SignalServerState>(this, &Recorder::onServerState));
        m.terminalUpgradeReceived.connect(
            utils::makeSignalSlot<const push::TerminalUpgradeEvent>(this, &Recorder::onTerminalUpgrade));
        m.remoteAssistControlWindowRequested.connect(
            utils::makeSignalSlot<const remote_assist::RemoteAssistControlWindowRequestData>(this,
                                                                                            &Recorder::onAssistWindow));
        using shared::misc::remote_assist::RemoteAssistRequest;
        m.remoteAssistRequestReceived.connect(
            utils::makeSignalSlot<const RemoteAssistRequest>(this, &Recorder::onAssistRequest));
        m.remoteAssistRequestCancelled.connect(
            utils::makeSignalSlot<const RemoteAssistRequest>(this, &Recorder::onAssistCancel));
        m.remoteAssistSettingChanged.connect(
            utils::makeSignalSlot<const shared::misc::remote_assist::RemoteAssistSettingInfo>(
                this, &Recorder::onAssistSetting));
    }
};

TEST(HomeFrameModelTest, RequestsReachTheHomeWindowAsPublished) {
    HomeFrameModel model(HomeFrameModel::Dependencies{});
    EXPECT_EQ(model.requestDeviceTab(HomeNavigationTrigger::ExternalRequest), kNavigationDispatchUntaken)
        << "nobody took it";
    Recorder recorder;
    recorder.follow(model);

    recorder.answer = kNavigationDispatchNotNavigated;
    EXPECT_EQ(model.requestDeviceTab(HomeNavigationTrigger::ExternalRequest), kNavigationDispatchNotNavigated);
    recorder.answer = kNavigationDispatchNavigated;
    EXPECT_EQ(model.requestRemoteAssistTab(HomeNavigationTrigger::User), kNavigationDispatchNavigated);
    const RemoteAssistRouteArgs args{"123 456 789", "8k2p", true};
    EXPECT_EQ(model.requestRemoteAssistTab(HomeNavigationTrigger::ExternalRequest, args), kNavigationDispatchNavigated);
    ASSERT_EQ(recorder.tabs.size(), 3u);
    EXPECT_EQ(recorder.tabs[0].trigger, HomeNavigationTrigger::ExternalRequest);
    EXPECT_EQ(recorder.tabs[0].result, kNavigationDispatchUntaken) << "preset before the subscriber answers";
    EXPECT_FALSE(recorder.tabs[1].remoteAssistArgs);
    EXPECT_EQ(recorder.tabs[2].remoteAssistArgs, args);

    HomeFrameDeviceControlRequest control;
    control.source = "desktop";
    model.requestDeviceControl(control);
    model.requestDeviceDisconnect(HomeFrameDeviceDisconnectRequest{"", true, false});
    EXPECT_TRUE(recorder.controls.empty() && recorder.disconnects.empty()) << "empty device ids are dropped";
    control.deviceId = "dev-7";
    model.requestDeviceControl(control);
    model.requestDeviceDisconnect(HomeFrameDeviceDisconnectRequest{"dev-7", true, false});
    ASSERT_EQ(recorder.controls.size(), 1u);
    EXPECT_EQ(recorder.controls[0].deviceId, "dev-7");
    EXPECT_EQ(recorder.controls[0].source, "desktop");
    EXPECT_FALSE(recorder.controls[0].force || recorder.controls[0].deviceUpgrade || recorder.controls[0].viewModeEntry);
    ASSERT_EQ(recorder.disconnects.size(), 1u);
    EXPECT_TRUE(recorder.disconnects[0].disconnectAll);

    orvo_test::StderrCapture log;
    model.requestWindowAction(HomeFrameWindowAction::kCloseToTray);
    model.openFileTransferWindow({HomeFrameDeviceKind::CloudDevice, "c1", "home_page", false});
    model.openFileTransferWindow({static_cast<HomeFrameDeviceKind>(7), "c1", "x", true});
    const std::string text = log.finish();
    EXPECT_EQ(recorder.windowActionSenders, std::vector<const void*>{nullptr});
    EXPECT_NE(text.find("home_frame_window_action action=1"), std::string::npos);
    EXPECT_NE(text.find("file_transfer_window result=open_requested device_kind=CloudDevice, source:home_page, "
                        "force_clean_room:0"),
              std::string::npos);
    EXPECT_NE(text.find("device_kind=Unknown(7), source:x, force_clean_room:1"), std::string::npos);
}

TEST(HomeFrameModelTest, AssistanceWindowRequestsAreRelayedUntilDetached) {
    auto assist = std::make_shared<remote_assist::RemoteAssistModel>();
    HomeFrameModel model(HomeFrameModel::Dependencies{});
    Recorder recorder;
    recorder.follow(model);
    model.attachRemoteAssist(assist);
    assist->controlWindowRequested.emit(assist.get(), remote_assist::RemoteAssistControlWindowRequestData{});
    model.attachRemoteAssist({});
    assist->controlWindowRequested.emit(assist.get(), remote_assist::RemoteAssistControlWindowRequestData{});
    EXPECT_EQ(recorder.assistWindows, 1);
}

TEST(HomeFrameModelTest, PushedTerminalUpgradesAreRelayedUntilDetached) {
    auto push = std::make_shared<push::PushModel>();
    HomeFrameModel model(HomeFrameModel::Dependencies{});
    Recorder recorder;
    recorder.follow(model);
    model.attachPush(push);
    model.attachPush(push);
    push->terminalUpgrade.emit(push.get(), push::TerminalUpgradeEvent{});
    EXPECT_EQ(recorder.terminalUpgrades, 1) << "attaching twice subscribes once";
    model.attachPush({});
    push->terminalUpgrade.emit(push.get(), push::TerminalUpgradeEvent{});
    EXPECT_EQ(recorder.terminalUpgrades, 1);
    model.attachPush(push);
    push.reset();
    model.attachPush({});  // the push model is gone: nothing to detach from
}

// The server's notifications through the real IPC proxy of a client core.
class HomeFrameServerTest : public ::testing::Test {
protected:
    HomeFrameServerTest() {
        core_ = gui_.run([this] { return std::make_unique<ClientCore>(&gui_); });
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(call));
        });
    }
    ~HomeFrameServerTest() override {
        shared::reporting::testing::clearReportCallHook();
        gui_.run([this] {
            core_.reset();
            return 0;
        });
    }

    std::vector<shared::reporting::testing::ReportCall> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    static const shared::reporting::ReportValue& field(const shared::reporting::testing::ReportCall& call,
                                                       const std::string& name) {
        for (const auto& f : call.fields.entries()) {
            if (f.name == name) return f.value;
        }
        static const shared::reporting::ReportValue none;
        return none;
    }

    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::mutex mutex_;
    std::vector<shared::reporting::testing::ReportCall> reports_;
};

TEST_F(HomeFrameServerTest, RemoteBootSwitchIsStoredReportedAndPublishedOnChange) {
    gui_.run([&] {
        auto* config = core_->configStore();
        auto* proxy = core_->ipcSvrProxy();
        config->setRemoteBootSwitch(false);
        HomeFrameModel model(HomeFrameModel::Dependencies{});
        Recorder recorder;
        recorder.follow(model);
        proxy->switchSignal.emit(nullptr, true);
        proxy->switchSignal.emit(nullptr, true);
        EXPECT_TRUE(config->remoteBootSwitch());
        EXPECT_EQ(recorder.bootSwitches, std::vector<bool>{true}) << "the same value again changes nothing";
        EXPECT_EQ(reports().size(), 1u);

        model.reportControlledBootStateOnce();
        EXPECT_EQ(reports().size(), 1u) << "a switch that is on is not reported";
        config->setRemoteBootSwitch(false);
        model.reportControlledBootStateOnce();
        EXPECT_EQ(reports().size(), 1u) << "tried once per model";

        HomeFrameModel second(HomeFrameModel::Dependencies{});
        second.reportControlledBootStateOnce();
        second.reportControlledBootStateOnce();
        return 0;
    });
    const auto calls = reports();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "controlled_boot_open");
    EXPECT_EQ(field(calls[0], "type_bool"), shared::reporting::ReportValue(true));
    EXPECT_EQ(field(calls[0], "zrb_source"), shared::reporting::ReportValue(std::string("finishtest")));
    EXPECT_EQ(field(calls[1], "type_bool"), shared::reporting::ReportValue(false));
    EXPECT_EQ(field(calls[1], "zrb_source"), shared::reporting::ReportValue(std::string()));
}

TEST_F(HomeFrameServerTest, NotificationsAreRelayedWhileTheModelLives) {
    gui_.run([&] {
        auto* config = core_->configStore();
        auto* proxy = core_->ipcSvrProxy();
        Recorder recorder;
        auto model = std::make_unique<HomeFrameModel>(HomeFrameModel::Dependencies{});
        recorder.follow(*model);
        config->motherboardWol = 1;
        config->networkCardWol = 1;
        proxy->wolSwitchSignal.emit(nullptr, WolSwitch{false, true});
        EXPECT_EQ(config->motherboardWol, 0);
        EXPECT_EQ(config->networkCardWol, 1);
        proxy->signalServerStateSignal.emit(nullptr, SignalServerState{false, 1003});
        EXPECT_EQ(recorder.serverStates.size(), 1u);
        if (!recorder.serverStates.empty()) {
            EXPECT_EQ(recorder.serverStates[0].errorCode, 1003);
        }
        using shared::misc::remote_assist::RemoteAssistRequest;
        proxy->remoteAssistRequestSignal.emit(nullptr, RemoteAssistRequest{"asker", L"Asker", false});
        proxy->remoteAssistCancelSignal.emit(nullptr, RemoteAssistRequest{"quitter", L"Quitter", false});
        shared::misc::remote_assist::RemoteAssistSettingInfo setting;
        setting.remote_device_id = "123456789";
        proxy->remoteAssistSettingSignal.emit(nullptr, setting);
        EXPECT_EQ(recorder.assistRequests, (std::vector<std::string>{"request:asker", "cancel:quitter"}));
        EXPECT_EQ(recorder.assistSettings, std::vector<std::string>{"123456789"});

        model.reset();
        proxy->signalServerStateSignal.emit(nullptr, SignalServerState{true, 0});
        proxy->switchSignal.emit(nullptr, !config->remoteBootSwitch());
        proxy->wolSwitchSignal.emit(nullptr, WolSwitch{true, true});
        proxy->remoteAssistRequestSignal.emit(nullptr, RemoteAssistRequest{"late", L"Late", false});
        proxy->remoteAssistCancelSignal.emit(nullptr, RemoteAssistRequest{"late", L"Late", false});
        proxy->remoteAssistSettingSignal.emit(nullptr, setting);
        EXPECT_EQ(recorder.assistRequests.size(), 2u) << "a destroyed model relays nothing";
        EXPECT_EQ(recorder.assistSettings.size(), 1u);
        EXPECT_EQ(recorder.serverStates.size(), 1u) << "a destroyed model relays nothing";
        EXPECT_EQ(config->motherboardWol, 0);
        EXPECT_TRUE(reports().empty());
        return 0;
    });
}

// The feature ability query against scripted backend replies and ability
// maps of the test's own clock.
class FeatureAbilityQueryTest : public ::testing::Test {
protected:
    struct Reply {
        int32_t status = 200;
        int32_t code = 0;
        std::map<std::string, std::string> configures;
    };

    FeatureAbilityQueryTest() {
        dependencies_.queryConfigures = [this](const std::vector<std::string>& names,
                                               HomeFrameModel::Dependencies::ConfigReply reply) {
            queried_.push_back(names);
            pending_.push_back(std::move(reply));
        };
        dependencies_.postMainThreadTask = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
        dependencies_.abilityConfig = [this](int32_t role) -> FeatureAbilityConfig& {
            return role == 0 ? controlled_ : controller_;
        };
    }

    // Answers the oldest query and runs the posted task.
    void answer(const Reply& reply) {
        auto callback = pending_.front();
        pending_.erase(pending_.begin());
        callback(reply.status, reply.code, reply.configures);
        for (auto& task : std::exchange(tasks_, {})) task();
    }

    static std::string validText(const std::string& feature) {
        return R"([{"platform":8,"abilitys":[{"feature":")" + feature +
               R"(","original_version":"1.0.0","final_version":""}]}])";
    }

    int64_t now_ = 1'800'000'000;
    FeatureAbilityConfig controlled_{0, [this] { return now_; }};
    FeatureAbilityConfig controller_{1, [this] { return now_; }};
    HomeFrameModel::Dependencies dependencies_;
    std::vector<std::vector<std::string>> queried_;
    std::vector<HomeFrameModel::Dependencies::ConfigReply> pending_;
    std::vector<std::function<void()>> tasks_;
};

TEST_F(FeatureAbilityQueryTest, EachRoleTakesTheOnlineTextOrItsDefault) {
    HomeFrameModel model(dependencies_);
    orvo_test::StderrCapture log;
    model.onHomeViewReady();
    ASSERT_EQ(queried_.size(), 1u);
    EXPECT_EQ(queried_[0], (std::vector<std::string>{"controlled_ability_map", "controller_ability_map"}));
    answer({200, 0, {{"controller_ability_map", validText("file_trans_v4")}}});
    EXPECT_EQ(controlled_.state(), FeatureAbilityConfig::kStateDefault);
    EXPECT_EQ(controller_.state(), FeatureAbilityConfig::kStateOnline);
    EXPECT_TRUE(controller_.hasFeature(8, "file_trans_v4"));

    model.onHomeViewReady();
    answer({500, -1, {{"controller_ability_map", "not json"}}});
    EXPECT_TRUE(controller_.hasFeature(8, "file_trans_v4")) << "an unreadable text keeps the map it had";
    EXPECT_EQ(controller_.state(), FeatureAbilityConfig::kStateOnline) << "and loads no default in its place";

    const std::string text = log.finish();
    EXPECT_NE(text.find("feature_ability_config_query result=received trigger=home_view_ready http_code=200 code=0 "
                        "controlled_present=0 controller_present=1"),
              std::string::npos);
    EXPECT_NE(text.find("feature_ability_config_apply result=default trigger=home_view_ready role=controlled "
                        "reason=online_config_missing"),
              std::string::npos);
    EXPECT_NE(text.find("feature_ability_config_apply result=success trigger=home_view_ready role=controller "
                        "source=online config_bytes=" + std::to_string(validText("file_trans_v4").size())),
              std::string::npos);
    EXPECT_NE(text.find("role=controller source=online reason=parse_failed config_bytes=8"), std::string::npos);
}

TEST_F(FeatureAbilityQueryTest, SessionStartReloadsOnlyAStaleDefault) {
    HomeFrameModel model(dependencies_);
    model.reloadFeatureAbilityConfig();
    ASSERT_EQ(queried_.size(), 1u) << "nothing was ever loaded";
    answer({200, 0, {{"controller_ability_map", validText("a")}}});

    now_ += 3600;
    model.reloadFeatureAbilityConfig();
    EXPECT_EQ(queried_.size(), 1u) << "a default loaded an hour ago stands";

    now_ += 6 * 3600;
    orvo_test::StderrCapture log;
    model.reloadFeatureAbilityConfig();
    EXPECT_EQ(queried_.size(), 2u);
    EXPECT_NE(log.finish().find("feature_ability_config_reload result=requested trigger=video_session_create "
                                "controlled_needed=1 controller_needed=0"),
              std::string::npos);
    answer({200, 0, {{"controlled_ability_map", validText("b")}, {"controller_ability_map", validText("c")}}});
    model.reloadFeatureAbilityConfig();
    EXPECT_EQ(queried_.size(), 2u) << "online maps are never reloaded for a session";
}

TEST_F(FeatureAbilityQueryTest, AReplyAfterTheModelIsGoneIsDropped) {
    auto model = std::make_unique<HomeFrameModel>(dependencies_);
    model->onHomeViewReady();
    model->onHomeViewReady();
    answer({200, 0, {}});
    EXPECT_EQ(controlled_.state(), FeatureAbilityConfig::kStateDefault);
    pending_.front()(200, 0, {{"controller_ability_map", validText("x")}});
    model.reset();
    orvo_test::StderrCapture log;
    for (auto& task : std::exchange(tasks_, {})) task();
    EXPECT_EQ(log.finish().find("feature_ability_config"), std::string::npos);
    EXPECT_EQ(controller_.state(), FeatureAbilityConfig::kStateDefault);
}

}  // namespace
}  // namespace client_core::homeframe
