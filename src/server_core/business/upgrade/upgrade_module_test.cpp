#include "server_core/business/upgrade/upgrade_module.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/business/testing/module_test_context.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/log/log_test_util.h"

namespace host::business::upgrade {
namespace {

using testing::eventually;
using namespace std::chrono_literals;

foundation::PushMessage push(const std::string& text) {
    return {foundation::pushTypeCode("fetch_release_update"), text, true};
}

std::string releasePush(const std::string& scene) {
    return R"({"type":"fetch_release_update","data":{"scene":")" + scene + R"("}})";
}

class UpgradeModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_.connection_.connect(3);
        test_.onMainLoop([this] {
            module_.initialize(test_.context());
            return 0;
        });
    }
    void TearDown() override {
        test_.onMainLoop([this] {
            module_.deinitialize();
            return 0;
        });
    }
    bool onMainLoop(std::function<bool()> call) { return test_.onMainLoop(std::move(call)); }
    void setReady(bool ready) {
        test_.ipc_.uiReady_ = ready;
        onMainLoop([this, ready] {
            module_.onUiReadyChanged(ready);
            return true;
        });
    }
    std::vector<qz_pb::Message> toController() { return test_.connection_.context_.sent(); }
    std::vector<foundation::IpcMessage> toGui() { return test_.ipc_.sent(); }

    testing::ModuleTestContext test_;
    UpgradeModule module_{&test_.ipc_, &test_.ipc_, {}, true, 300ms};
};

TEST_F(UpgradeModuleTest, PushWhileTheGuiIsNotReadyIsReplayedOnceItIs) {
    for (const char* scene : {"first", "second"}) {
        foundation::PushMessage message = push(releasePush(scene));
        EXPECT_TRUE(onMainLoop([&] { return module_.onPushMessage(message); }));
        EXPECT_FALSE(message.forwardToGui);
    }
    setReady(false);
    EXPECT_TRUE(toGui().empty());

    test_.ipc_.accept_ = false;
    setReady(true);
    EXPECT_TRUE(toGui().empty());
    test_.ipc_.accept_ = true;
    setReady(true);
    ASSERT_EQ(toGui().size(), 1u);
    EXPECT_EQ(toGui()[0].cmd, 10);
    EXPECT_EQ(nlohmann::json::parse(toGui()[0].payload), nlohmann::json({{"data", releasePush("second")}}));
    setReady(true);
    EXPECT_EQ(toGui().size(), 1u);

    // Each change told the controller the GUI's state.
    std::vector<bool> notices;
    for (const qz_pb::Message& m : toController())
        notices.push_back(m.system_state_change().client_ui_ready_state().is_ready());
    EXPECT_EQ(notices, (std::vector<bool>{false, true, true, true}));
}

TEST_F(UpgradeModuleTest, PushWhileTheGuiIsReadyIsForwardedAndNotKept) {
    test_.ipc_.uiReady_ = true;
    foundation::PushMessage message = push(releasePush("menu"));
    EXPECT_TRUE(onMainLoop([&] { return module_.onPushMessage(message); }));
    EXPECT_TRUE(message.forwardToGui);
    setReady(true);
    EXPECT_TRUE(toGui().empty());
}

// A push kept for the GUI goes with the module's teardown: initialized
// again, the module has nothing to replay when the GUI turns ready.
TEST_F(UpgradeModuleTest, TeardownDropsTheKeptPush) {
    foundation::PushMessage message = push(releasePush("kept"));
    EXPECT_TRUE(onMainLoop([&] { return module_.onPushMessage(message); }));
    EXPECT_FALSE(message.forwardToGui);
    onMainLoop([this] {
        module_.deinitialize();
        module_.initialize(test_.context());
        return true;
    });
    setReady(true);
    EXPECT_TRUE(toGui().empty());
}

TEST_F(UpgradeModuleTest, OnlyAWellFormedPushOfAnotherTypeIsRefused) {
    struct Case {
        std::string text;
        bool taken;
        const char* reported;  // the trigger line's scene, or none
    } cases[] = {
        {releasePush("auto"), true, "ui_ready:0 controller_update_type:auto (@"},
        {R"({"type":"fetch_release_update"})", true, "ui_ready:0 controller_update_type: (@"},
        {R"({"type":"fetch_release_update","data":"auto"})", true, "controller_update_type: (@"},
        {R"({"type":"fetch_release_update","data":{"scene":5}})", true, nullptr},
        {R"({"type":"fetch_release_update","data":{"scene":null}})", true, nullptr},
        {"not json", true, nullptr},
        {R"({"type":3})", true, nullptr},
        {R"({"type":null,"data":{"scene":"auto"}})", true, nullptr},
        {R"({"data":{"scene":"auto"}})", true, nullptr},
        {R"({"type":"device_reboot","data":{}})", false, nullptr},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        foundation::PushMessage message = push(c.text);
        EXPECT_EQ(onMainLoop([&] { return module_.onPushMessage(message); }), c.taken) << c.text;
        const std::string logged = capture.finish();
        EXPECT_EQ(logged.find("upgrade trigger recv") != std::string::npos, c.reported != nullptr) << c.text;
        if (c.reported) { EXPECT_NE(logged.find(c.reported), std::string::npos) << c.text << "\n" << logged; }
    }
    test_.ipc_.uiReady_ = true;
    orvo_test::StderrCapture capture;
    foundation::PushMessage message = push(releasePush("manual"));
    EXPECT_TRUE(onMainLoop([&] { return module_.onPushMessage(message); }));
    EXPECT_NE(capture.finish().find("ui_ready:1 controller_update_type:manual"), std::string::npos);
}

TEST_F(UpgradeModuleTest, ReleaseDecompressedReportsMinusEightThenMinusSix) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(onMainLoop([this] { return module_.onIpcMessage({19, 0, "{}", false}); }));
    ASSERT_EQ(toController().size(), 1u);
    EXPECT_EQ(toController()[0].report_error().error_code(), -8);
    EXPECT_EQ(toController()[0].report_error().action(), qz_pb::ReportError::RE_ACTION_CAPTURE_DESKTOP);
    ASSERT_TRUE(eventually([this] { return toController().size() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    EXPECT_EQ(toController()[1].report_error().error_code(), -6);
}

TEST_F(UpgradeModuleTest, ReleaseDecompressedReachesNoLaterOrAbsentController) {
    // The controller leaves before the second report.
    EXPECT_TRUE(onMainLoop([this] { return module_.onIpcMessage({19, 0, "{}", false}); }));
    test_.connection_.connect(4);
    // Without a controller nothing is sent, now or later.
    test_.connection_.connect(0);
    EXPECT_TRUE(onMainLoop([this] { return module_.onIpcMessage({19, 0, "{}", false}); }));
    // A deinitialized module drops its pending report.
    test_.connection_.connect(5);
    EXPECT_TRUE(onMainLoop([this] { return module_.onIpcMessage({19, 0, "{}", false}); }));
    onMainLoop([this] {
        module_.deinitialize();
        return true;
    });
    std::this_thread::sleep_for(600ms);  // past every delayed report
    ASSERT_EQ(toController().size(), 2u);
    EXPECT_EQ(toController()[1].report_error().error_code(), -8);
    EXPECT_FALSE(onMainLoop([this] { return module_.onIpcMessage({19, 0, "{}", false}); }));
}

// Without the follow-up only the first report goes; other commands are not
// this module's.
TEST_F(UpgradeModuleTest, WithoutTheFollowUpOnlyTheFirstReportGoes) {
    UpgradeModule single{&test_.ipc_, &test_.ipc_, {}, false, 0ms};
    onMainLoop([&] {
        single.initialize(test_.context());
        return true;
    });
    EXPECT_FALSE(onMainLoop([&] { return single.onIpcMessage({18, 0, "{}", false}); }));
    EXPECT_FALSE(onMainLoop([&] { return single.onIpcMessage({20, 0, "{}", false}); }));
    EXPECT_TRUE(onMainLoop([&] { return single.onIpcMessage({19, 0, "{}", false}); }));
    // A task delayed as long as the follow-up would be, posted after it, runs after it.
    std::atomic<bool> marker{false};
    onMainLoop([&] {
        test_.context().runtime->mainLoop()->postDelayedTask([&] { marker = true; }, 0ms);
        return true;
    });
    ASSERT_TRUE(eventually([&] { return marker.load(); }));
    ASSERT_EQ(toController().size(), 1u);
    EXPECT_EQ(toController()[0].report_error().error_code(), -8);
    onMainLoop([&] {
        single.deinitialize();
        return true;
    });
}

TEST_F(UpgradeModuleTest, NewControllerLearnsWhetherTheGuiIsReady) {
    test_.ipc_.uiReady_ = true;
    onMainLoop([this] {
        const foundation::ConnectionData connection{3, "", ""};
        test_.streaming_.newControl_.emit(nullptr, connection);
        const foundation::ConnectionData other{9, "", ""};
        test_.streaming_.newControl_.emit(nullptr, other);
        return true;
    });
    ASSERT_EQ(toController().size(), 1u);
    EXPECT_TRUE(toController()[0].system_state_change().client_ui_ready_state().is_ready());
}

// The trigger report names the push's scene and whether the GUI was ready,
// and counts against the day's limits like any other usage event.
TEST_F(UpgradeModuleTest, TriggerReportCarriesTheSceneAndTheGuiState) {
    using shared::reporting::ReportValue;
    using shared::reporting::testing::ReportCall;
    std::vector<ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](ReportCall call) { calls.push_back(call); }));
    for (const bool ready : {false, true}) {
        test_.ipc_.uiReady_ = ready;
        foundation::PushMessage message = push(releasePush(ready ? "menu" : "auto"));
        EXPECT_TRUE(onMainLoop([&] { return module_.onPushMessage(message); }));
    }
    shared::reporting::testing::clearReportCallHook();
    ASSERT_EQ(calls.size(), 2u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, "new_upgrade_source_controller");
        EXPECT_FALSE(calls[i].bypassLimits);
        const auto& fields = calls[i].fields.entries();
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0].name, "controller_update_type");
        EXPECT_EQ(fields[0].value, ReportValue(std::string(i == 0 ? "auto" : "menu")));
        EXPECT_EQ(fields[1].name, "ui_ready");
        EXPECT_EQ(fields[1].value, ReportValue(i == 1));
    }
}

// A notice the controller's channel refuses is logged as failed, not as sent.
TEST_F(UpgradeModuleTest, RefusedNoticesAreLoggedAsFailed) {
    test_.connection_.context_.acceptText_ = false;
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(onMainLoop([this] { return module_.onIpcMessage({19, 0, "{}", false}); }));
    setReady(true);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("upgrade_notice result=failed code=-8"), std::string::npos) << logged;
    EXPECT_NE(logged.find("upgrade_ui_ready_notice result=failed"), std::string::npos) << logged;
}

// Without a GUI channel a kept push stays kept when the GUI reports ready.
TEST_F(UpgradeModuleTest, WithoutAGuiChannelTheKeptPushStaysKept) {
    UpgradeModule detached{nullptr, &test_.ipc_, {}, false, 0ms};
    orvo_test::StderrCapture capture;
    onMainLoop([&] {
        detached.initialize(test_.context());
        foundation::PushMessage message = push(releasePush("auto"));
        EXPECT_TRUE(detached.onPushMessage(message));
        detached.onUiReadyChanged(true);
        detached.deinitialize();
        return true;
    });
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("reason=ipc_send_failed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("pending_payload_bytes=" + std::to_string(releasePush("auto").size())), std::string::npos)
        << logged;
}

// Without a view of the GUI's state the GUI counts as not ready: a push is
// kept, and a new controller hears that the GUI is not ready.
TEST(UpgradeModuleWithoutGuiStateTest, TheGuiIsNotReady) {
    testing::ModuleTestContext test;
    test.connection_.connect(3);
    test.ipc_.uiReady_ = true;
    UpgradeModule blind{&test.ipc_, nullptr, {}, false, 0ms};
    test.onMainLoop([&] {
        blind.initialize(test.context());
        foundation::PushMessage message = push(releasePush("auto"));
        EXPECT_TRUE(blind.onPushMessage(message));
        EXPECT_FALSE(message.forwardToGui);
        const foundation::ConnectionData connection{3, "", ""};
        test.streaming_.newControl_.emit(nullptr, connection);
        blind.deinitialize();
        return 0;
    });
    const std::vector<qz_pb::Message> sent = test.connection_.context_.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].system_state_change().has_client_ui_ready_state());
    EXPECT_FALSE(sent[0].system_state_change().client_ui_ready_state().is_ready());
}

// The server's push dispatcher decides from the module's answer whether the
// push goes on to the GUI.
TEST(UpgradePushDispatchTest, DispatcherForwardsOnlyWhileTheGuiIsReady) {
    testing::ModuleTestContext test;
    foundation::BusinessModules modules;
    modules.add(std::make_unique<UpgradeModule>(&test.ipc_, &test.ipc_, UpgradeModule::MessageHook(), false));
    foundation::PushMessageDispatcher dispatcher(&modules);
    test.onMainLoop([&] {
        modules.attach(&test.context());
        EXPECT_FALSE(dispatcher.dispatch(releasePush("not-ready")));
        test.ipc_.uiReady_ = true;
        EXPECT_TRUE(dispatcher.dispatch(releasePush("ready")));
        modules.detach();
        return 0;
    });
}

}  // namespace
}  // namespace host::business::upgrade
