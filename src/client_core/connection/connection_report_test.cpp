#include "client_core/connection/connection_report.h"

#include <map>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_session.h"
#include "utils/log/log_test_util.h"

namespace {

std::map<std::string, shared::reporting::ReportValue> byName(const shared::reporting::ReportFields& fields) {
    std::map<std::string, shared::reporting::ReportValue> out;
    for (const auto& field : fields.entries()) out[field.name] = field.value;
    return out;
}

TEST(ConnectionReportTest, ViewModeAndDurationTextsFollowTheirExactRules) {
    EXPECT_STREQ(controlOrView("view_mode"), "view");
    EXPECT_STREQ(controlOrView("view_modex"), "control");
    EXPECT_STREQ(controlOrView("View_mode"), "control");
    EXPECT_EQ(attemptSecondsText(1234), "1.23");
    EXPECT_EQ(attemptSecondsText(999), "0.99") << "cut, not rounded";
    EXPECT_EQ(attemptSecondsText(0), "0.00");
}

TEST(ConnectionReportTest, FailureFieldsOnlyOnFailureAndAssistFieldOnlyForAssistance) {
    ConnectionResultReport report;
    report.success = true;
    report.source = "view_mode";
    report.controlledVersion = "4.50.1.7";
    report.mouseMode = 2;
    report.keyboardPriority = 1;
    report.attempts.stateCodes = {500};
    const auto success = byName(buildConnectionResultFields(report));
    for (const char* name : {"error_code", "errorcode", "error_type", "attempt_state_codes", "attempt_error_string",
                             "attempt_durations", "attempt_count", "assistance_add"}) {
        EXPECT_EQ(success.count(name), 0u) << name;
    }
    EXPECT_EQ(std::get<std::string>(success.at("controlled_version")), "4.50.1");
    EXPECT_EQ(std::get<std::string>(success.at("mouse_mode")), "controlled_mouse");
    EXPECT_EQ(std::get<int32_t>(success.at("auto_mouse_status")), 0);
    EXPECT_EQ(std::get<std::string>(success.at("keyboard_mode")), "local");
    EXPECT_TRUE(std::get<bool>(success.at("controlled_is_login")));

    report.success = false;
    report.remoteAssist = true;
    report.attempts.durationsMs = {1234, 999};
    report.attempts.errorTexts = {"http_join_room"};
    const auto failure = byName(buildConnectionResultFields(report));
    EXPECT_EQ(std::get<std::string>(failure.at("error_type")), "http_join_room_waiting");
    EXPECT_EQ(std::get<std::vector<std::string>>(failure.at("attempt_durations")),
              (std::vector<std::string>{"1.23", "0.99"}));
    EXPECT_EQ(std::get<std::vector<std::string>>(failure.at("attempt_state_codes")), (std::vector<std::string>{"500"}));
    EXPECT_EQ(failure.count("assistance_add"), 1u);
}

// Every field a value of its own, so that one read for a sibling shows.
TEST(ConnectionReportTest, EachFieldCarriesItsOwnValue) {
    ConnectionResultReport report;
    report.errorCode = 11;
    report.source = "main";
    report.sourceId = "sid";
    report.engineVersion = "ev";
    report.deviceBinding = "guest_device";
    report.controlledVersion = "5.1.2.3";
    report.platform = 4;
    report.durationSeconds = 2.5;
    report.remoteAssist = true;
    report.remoteAssistFromFavourite = false;
    report.sessionErrorCode = 22;
    report.errorType = "relay";
    report.attempts = {3, {7, 8}, {10}, {"a", "b"}};
    report.keyboardPriority = 0;
    report.mouseMode = 1;
    report.controlledDeviceId = "dev";
    report.inputs.haveCompositeDevice = true;
    report.inputs.multiKeyboard = true;
    report.inputs.multiMouse = false;
    const auto f = byName(buildConnectionResultFields(report));
    EXPECT_EQ(std::get<int32_t>(f.at("state")), 0);
    EXPECT_EQ(std::get<std::string>(f.at("zrb_source")), "main");
    EXPECT_EQ(std::get<std::string>(f.at("control_or_view")), "control");
    EXPECT_EQ(std::get<std::string>(f.at("source_id")), "sid");
    EXPECT_EQ(std::get<std::string>(f.at("streamer_version")), "ev");
    EXPECT_FALSE(std::get<bool>(f.at("controlled_is_login")));
    EXPECT_EQ(std::get<std::string>(f.at("controlled_version")), "5.1.2");
    EXPECT_EQ(std::get<int32_t>(f.at("controlled_platform")), 4);
    EXPECT_DOUBLE_EQ(std::get<double>(f.at("duration")), 2.5);
    EXPECT_FALSE(std::get<bool>(f.at("assistance_add"))) << "an assistance, not from a favourite";
    EXPECT_EQ(std::get<int32_t>(f.at("error_code")), 11);
    EXPECT_EQ(std::get<int32_t>(f.at("errorcode")), 22);
    EXPECT_EQ(std::get<std::string>(f.at("error_type")), "relay");
    EXPECT_EQ(std::get<std::vector<std::string>>(f.at("attempt_state_codes")), (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(std::get<std::vector<std::string>>(f.at("attempt_error_string")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::get<std::vector<std::string>>(f.at("attempt_durations")), (std::vector<std::string>{"0.01"}));
    EXPECT_EQ(std::get<int32_t>(f.at("attempt_count")), 3);
    EXPECT_EQ(std::get<std::string>(f.at("keyboard_mode")), "remote");
    EXPECT_EQ(std::get<int32_t>(f.at("auto_mouse_status")), 0);
    EXPECT_EQ(std::get<std::string>(f.at("mouse_mode")), "controller_mouse");
    EXPECT_EQ(std::get<std::string>(f.at("controlled_device_id")), "dev");
    EXPECT_TRUE(std::get<bool>(f.at("have_composite_device")));
    EXPECT_TRUE(std::get<bool>(f.at("multi_keyboard")));
    EXPECT_FALSE(std::get<bool>(f.at("multi_mouse")));
    report.mouseMode = 0;
    EXPECT_EQ(std::get<int32_t>(byName(buildConnectionResultFields(report)).at("auto_mouse_status")), 1);
    EXPECT_EQ(std::get<std::string>(byName(buildConnectionResultFields(report)).at("mouse_mode")), "auto_mouse");
}

// A remote-assistance attempt is reported as one, with where it was
// started from, on the device that published the room; its log line names
// the peer's platform and the controlled side's short version.
TEST(ConnectionReportTest, ARemoteAssistanceAttemptIsReportedOnThePublishersDevice) {
    ControlConnectionSession session("assist-7", shared::misc::DeviceControlMode::kRemoteAssist, nullptr, {});
    session.setRemoteAssist(true);
    session.setPlatform(8);
    ControlConnectionStartRequest request;
    request.need_real_connect = false;  // no engine here: the refused login only fails the attempt
    VideoSessionOptions options;
    options.login.token = "room-7";
    options.publisher_device_id = "pub-7";
    session.startRemoteAssistConnection(request, options);
    EXPECT_EQ(session.controlledDeviceId(), "pub-7");

    const auto fields = byName(buildConnectionResultFields(session.connectionResultReport(false, 3, "4.50.1.7", true)));
    EXPECT_EQ(std::get<std::string>(fields.at("controlled_device_id")), "pub-7");
    const auto fromFavourite = fields.find("assistance_add");
    EXPECT_TRUE(fromFavourite != fields.end() && std::get<bool>(fromFavourite->second));

    orvo_test::StderrCapture log;
    session.reportConnectionResult(false, 3, 2, "4.50.1.7", true);
    const std::string logged = log.finish();
    EXPECT_NE(logged.find(", device_platform: Linux, "), std::string::npos) << logged;
    EXPECT_NE(logged.find("short_version: 4.50.1"), std::string::npos) << logged;
}

}  // namespace
