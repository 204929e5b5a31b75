#include "client_core/connection/guest_text_message_handler.h"

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/main.pb.h"

namespace {

qz_pb::Message metricsMessage(bool on, int privateScreenType, bool privateScreen) {
    qz_pb::Message message;
    auto* setting = message.mutable_system_metrics()->mutable_setting();
    setting->set_keep_mute(on);
    setting->set_mute_permanent(on);
    setting->set_auto_lock(on);
    setting->set_virtual_mouse_switch(true);
    setting->set_private_screen(privateScreen);
    setting->set_private_screen_type(static_cast<qz_pb::PrivateScreenType>(privateScreenType));
    setting->set_operation_permission_state(static_cast<qz_pb::PermissionAuthState>(7));
    return message;
}

// The peer's feature levels decide which settings are reported at all.
TEST(GuestTextMessageHandlerTest, SystemMetricsFollowThePeersLevels) {
    struct Case {
        int level, mouseLevel;
        bool on;
        int keepMute, mutePermanent, autoLock, virtualMouse;
    };
    const Case cases[] = {
        {0, 0, true, 0, 0, 0, 1},  // level 0: the caller's values stay
        {1, 1, true, 2, 2, 0, 2},  // level 1: no auto lock
        {2, 0, false, 1, 1, 1, 1},
        {3, 1, true, 2, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SystemMetricsData data;
        data.systemSoundSupport = 2;
        ASSERT_TRUE(GuestTextMessageHandler::handleSystemMetrics(metricsMessage(c.on, 2, false), c.level, data,
                                                                 c.mouseLevel));
        EXPECT_EQ(data.keepMute, c.keepMute);
        EXPECT_EQ(data.mutePermanent, c.mutePermanent);
        EXPECT_EQ(data.autoLock, c.autoLock);
        EXPECT_EQ(data.virtualMouse, c.virtualMouse);
        EXPECT_EQ(data.operationPermission, 0) << "an unknown permission state is unknown";
        EXPECT_EQ(data.systemSoundSupport, 2) << "no general part: unchanged";
    }
}

// Each switch is read from its own field.
TEST(GuestTextMessageHandlerTest, EachSwitchKeepsItsOwnValue) {
    struct Case {
        bool keepMute, mutePermanent, autoLock, virtualMouse;
    } const cases[] = {{true, false, false, false}, {false, true, false, false}, {false, false, true, false},
                       {false, false, false, true}};
    for (const Case& c : cases) {
        qz_pb::Message message = metricsMessage(false, 1, false);
        auto* setting = message.mutable_system_metrics()->mutable_setting();
        setting->set_keep_mute(c.keepMute);
        setting->set_mute_permanent(c.mutePermanent);
        setting->set_auto_lock(c.autoLock);
        setting->set_virtual_mouse_switch(c.virtualMouse);
        SystemMetricsData data;
        ASSERT_TRUE(GuestTextMessageHandler::handleSystemMetrics(message, 2, data, 1));
        EXPECT_EQ(data.keepMute, c.keepMute ? 2 : 1);
        EXPECT_EQ(data.mutePermanent, c.mutePermanent ? 2 : 1);
        EXPECT_EQ(data.autoLock, c.autoLock ? 2 : 1);
        EXPECT_EQ(data.virtualMouse, c.virtualMouse ? 2 : 1);
    }
}

TEST(GuestTextMessageHandlerTest, PrivateScreenTypeFallsBackToTheSwitchOrUnknown) {
    struct Case {
        int type;
        bool privateScreen;
        int expected;
    } const cases[] = {{1, true, 1}, {2, false, 2}, {3, false, 3}, {0, false, 1},
                       {0, true, 2}, {4, true, -1}, {7, true, -1}, {-1, true, -1}};
    for (const Case& c : cases) {
        SystemMetricsData data;
        ASSERT_TRUE(GuestTextMessageHandler::handleSystemMetrics(metricsMessage(true, c.type, c.privateScreen), 3,
                                                                 data, 1));
        EXPECT_EQ(data.privateScreenType, c.expected) << c.type << " " << c.privateScreen;
    }
}

// Each permission state is read from its own field; a state past "allow"
// is unknown.
TEST(GuestTextMessageHandlerTest, PermissionStatesAndSoundSupportKeepTheirOwnValues) {
    struct Case {
        int control, capture, operation, sound;
        int readControl, readCapture, readOperation, readSound;
    } const cases[] = {
        {1, 2, 0, 1, 1, 2, 0, 1},
        {2, 0, 1, 2, 2, 0, 1, 2},
        {0, 1, 2, 0, 0, 1, 2, 0},
        {3, 3, 3, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        qz_pb::Message message = metricsMessage(true, 1, false);
        auto* setting = message.mutable_system_metrics()->mutable_setting();
        setting->set_control_allowed_state(static_cast<qz_pb::PermissionAuthState>(c.control));
        setting->set_capture_permission_state(static_cast<qz_pb::PermissionAuthState>(c.capture));
        setting->set_operation_permission_state(static_cast<qz_pb::PermissionAuthState>(c.operation));
        message.mutable_system_metrics()->mutable_general()->set_system_sound_support(
            static_cast<qz_pb::SystemSoundSupport>(c.sound));
        SystemMetricsData data;
        ASSERT_TRUE(GuestTextMessageHandler::handleSystemMetrics(message, 3, data, 1));
        EXPECT_EQ(data.controlAllowed, c.readControl) << c.control;
        EXPECT_EQ(data.capturePermission, c.readCapture) << c.capture;
        EXPECT_EQ(data.operationPermission, c.readOperation) << c.operation;
        EXPECT_EQ(data.systemSoundSupport, c.readSound) << c.sound;
    }
}

TEST(GuestTextMessageHandlerTest, OtherKindsAndMissingSettingsLeaveTheRecordUntouched) {
    SystemMetricsData untouched;
    untouched.keepMute = 9;
    qz_pb::Message noSetting;
    noSetting.mutable_system_metrics()->mutable_general()->set_system_sound_support(qz_pb::SS_SUPPORT);
    qz_pb::Message error;
    error.mutable_report_error()->set_error_code(-6);
    for (const qz_pb::Message& message : {noSetting, error, qz_pb::Message()}) {
        SystemMetricsData data = untouched;
        EXPECT_FALSE(GuestTextMessageHandler::handleSystemMetrics(message, 3, data, 1));
        EXPECT_EQ(data, untouched);
    }

    ReportErrorInfo report;
    EXPECT_FALSE(GuestTextMessageHandler::handleRemoteError(noSetting, report));
    error.mutable_report_error()->set_action(qz_pb::ReportError::RE_ACTION_CAPTURE_WINDOW);
    error.mutable_report_error()->set_error_msg("upgrading");
    error.mutable_report_error()->set_type_value(5);
    ASSERT_TRUE(GuestTextMessageHandler::handleRemoteError(error, report));
    EXPECT_EQ(report.action, 1);
    EXPECT_EQ(report.errorCode, -6);
    EXPECT_EQ(report.errorMessage, "upgrading");
    EXPECT_EQ(report.typeValue, 5);
}

}  // namespace
