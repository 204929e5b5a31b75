#include "client_core/connection/connection_report.h"

#include <map>

#include <gtest/gtest.h>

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

}  // namespace
