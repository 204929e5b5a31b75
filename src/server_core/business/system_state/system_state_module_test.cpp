#include "server_core/business/system_state/system_state_module.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server_core/business/audio/mute_setting_manager.h"
#include "server_core/business/system_state/system_metrics.h"
#include "server_core/business/testing/module_test_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/ini_settings_file.h"

namespace host::business::system_state {
namespace {

using testing::controllerMessage;
using testing::envelope;

class SystemStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        shared::business_state::setMachineDataDirectoryOverride(data_.path());
        test_.connection_.connect(2);
    }
    void TearDown() override { shared::business_state::setMachineDataDirectoryOverride({}); }

    // The answer to a request for `metrics`, from a module built with the
    // given providers; empty when nothing was sent.
    std::optional<qz_pb::SystemMetrics> ask(const std::vector<int>& metrics, std::function<bool()> virtualMouse = {},
                                            std::function<int()> privateScreen = {}) {
        SystemStateModule module(std::make_shared<AutoLockSettingManager>(), std::move(virtualMouse),
                                 std::move(privateScreen));
        module.initialize(test_.context());
        const std::string bytes = envelope([&](qz_pb::Message& m) {
            m.mutable_system_metrics();
            for (const int metric : metrics) {
                m.mutable_system_metrics()->add_metrics(static_cast<qz_pb::SystemMetrics::Metric>(metric));
            }
        });
        const std::size_t before = test_.connection_.context_.sent().size();
        EXPECT_TRUE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSystemMetrics, 2, bytes)));
        const auto sent = test_.connection_.context_.sent();
        if (sent.size() == before) return std::nullopt;
        return sent.back().system_metrics();
    }
    utils::IniSettingsFile settings(const char* name) const { return utils::IniSettingsFile(data_.path() / name); }

    orvo_test::TempDir data_{"orvo-sysstate-"};
    testing::ModuleTestContext test_;
};

TEST_F(SystemStateTest, AnswersTheRequestedMetricsInOrder) {
    struct Case {
        std::vector<int> asked;
        std::vector<int> answered;
    } cases[] = {{{}, {}}, {{2, 7, 1}, {2, 1}}, {{0, 0}, {0, 0}}, {{1, 0, 2}, {1, 0, 2}}};
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        const auto answer = ask(c.asked);
        const std::string log = capture.finish();
        ASSERT_TRUE(answer);
        EXPECT_EQ(std::vector<int>(answer->metrics().begin(), answer->metrics().end()), c.answered);
        const bool pobo = std::find(c.asked.begin(), c.asked.end(), 0) != c.asked.end();
        EXPECT_EQ(answer->response(), pobo ? R"({"installed":false,"support_control":false})" : "");
        EXPECT_EQ(log.find("Unknown metric: 7") != std::string::npos, c.asked.size() == 3 && c.asked[1] == 7);
    }
    const auto general = ask({1});
    EXPECT_FALSE(general->general().support_touch());
    EXPECT_EQ(general->general().system_sound_support(), qz_pb::SS_UNKOWN);
    EXPECT_EQ(general->general().win_os_ver(), -1);
}

TEST_F(SystemStateTest, LongRequestsCostOneLogLineAndAreBounded) {
    ASSERT_TRUE(settings("file_transfer.ini").setValue("file_transfer", "receive_path", "/srv/incoming"));
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* name;
        std::vector<int> asked;
        bool answered;
        const char* logged;  // the request's one line of its own
    } cases[] = {
        {"settings as often as a request may", std::vector<int>(kMaxRequestedMetrics, 2), true, "autoLock:"},
        {"unknown ones as often", std::vector<int>(kMaxRequestedMetrics, 7), true, "Unknown metric: 7 count=64"},
        {"two unknown ones name the first", {9, 5}, true, "Unknown metric: 9 count=2"},
        {"one more", std::vector<int>(kMaxRequestedMetrics + 1, 2), false, "reason=too_many_metrics count=65"},
        {"the worst small request", std::vector<int>(65000, 2), false, "reason=too_many_metrics count=65000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvo_test::StderrCapture capture;
        const auto answer = ask(c.asked);
        const std::string log = capture.finish();
        ASSERT_EQ(answer.has_value(), c.answered);
        EXPECT_LE(count(log, "\n"), 2u) << log.substr(0, 400);
        EXPECT_EQ(count(log, c.logged), 1u);
        if (!answer) continue;
        EXPECT_EQ(std::vector<int>(answer->metrics().begin(), answer->metrics().end()),
                  c.asked[0] == 2 ? c.asked : std::vector<int>{});
        if (c.asked[0] == 2) {
            EXPECT_EQ(answer->setting().file_transfer_save_location(), "/srv/incoming");
        }
    }
}

TEST_F(SystemStateTest, SettingsReportTheStoredChoicesAndTheProviders) {
    ASSERT_TRUE(settings("user_setting.ini").setInt("global", "auto_lock", 2));
    ASSERT_TRUE(settings("file_transfer.ini").setValue("file_transfer", "receive_path", "/srv/incoming"));
    const auto answer = ask(
        {2}, [] { return false; }, [] { return 1; });
    ASSERT_TRUE(answer);
    const qz_pb::SettingMetric& setting = answer->setting();
    EXPECT_TRUE(setting.auto_lock());
    EXPECT_FALSE(setting.keep_mute());
    EXPECT_FALSE(setting.private_screen());
    EXPECT_EQ(setting.private_screen_type(), qz_pb::PS_NOT_SET);
    EXPECT_FALSE(setting.virtual_mouse_switch());
    EXPECT_EQ(setting.file_transfer_save_location(), "/srv/incoming");
    EXPECT_EQ(setting.capture_permission_state(), qz_pb::PERMISSION_STATE_ALLOW);
    EXPECT_EQ(setting.operation_permission_state(), qz_pb::PERMISSION_STATE_ALLOW);
    EXPECT_EQ(setting.control_allowed_state(), qz_pb::PERMISSION_STATE_ALLOW);

    const auto defaults = ask({2});
    EXPECT_TRUE(defaults->setting().virtual_mouse_switch());
    EXPECT_EQ(defaults->setting().private_screen_type(), qz_pb::PS_NOT_SET);
    EXPECT_TRUE(ask({2}, {}, [] { return 2; })->setting().private_screen());

    test_.connection_.context_.controllable_ = false;
    EXPECT_EQ(ask({2})->setting().control_allowed_state(), qz_pb::PERMISSION_STATE_REJECT);

    // The switches stored as disabled, and mute-permanent set apart from
    // keep-mute: each field reports its own choice.
    ASSERT_TRUE(settings("user_setting.ini").setInt("global", "auto_lock", 1));
    MuteSettingManager::instance().setMutePermanent(true);
    const auto disabled = ask({2});
    MuteSettingManager::instance().setMutePermanent(false);
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->setting().auto_lock());
    EXPECT_TRUE(disabled->setting().mute_permanent());
    EXPECT_FALSE(disabled->setting().keep_mute());
}

// Each input lands in its own field of the answer, whichever others are set.
TEST_F(SystemStateTest, EachSettingInputFillsItsOwnField) {
    struct Case {
        const char* what;
        SettingInputs inputs;
    };
    const auto with = [](auto change) {
        SettingInputs inputs;
        inputs.keepMute = false;
        inputs.mutePermanent = false;
        inputs.autoLock = false;
        inputs.controlAllowed = false;
        inputs.virtualMouse = false;
        inputs.privateScreenType = qz_pb::PS_NOT_SET;
        inputs.saveLocation = "/srv/in";
        change(inputs);
        return inputs;
    };
    const Case cases[] = {
        {"keep mute", with([](SettingInputs& i) { i.keepMute = true; })},
        {"mute permanent", with([](SettingInputs& i) { i.mutePermanent = true; })},
        {"auto lock", with([](SettingInputs& i) { i.autoLock = true; })},
        {"control allowed", with([](SettingInputs& i) { i.controlAllowed = true; })},
        {"virtual mouse", with([](SettingInputs& i) { i.virtualMouse = true; })},
        {"private screen", with([](SettingInputs& i) { i.privateScreenType = qz_pb::PS_NORMAL_PRIVACY; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qz_pb::SystemMetrics answer;
        fillSettingMetric(answer, c.inputs);
        const qz_pb::SettingMetric& s = answer.setting();
        EXPECT_EQ(s.keep_mute(), c.inputs.keepMute);
        EXPECT_EQ(s.mute_permanent(), c.inputs.mutePermanent);
        EXPECT_EQ(s.auto_lock(), c.inputs.autoLock);
        EXPECT_EQ(s.control_allowed_state(),
                  c.inputs.controlAllowed ? qz_pb::PERMISSION_STATE_ALLOW : qz_pb::PERMISSION_STATE_REJECT);
        EXPECT_EQ(s.virtual_mouse_switch(), c.inputs.virtualMouse);
        EXPECT_EQ(s.private_screen(), c.inputs.privateScreenType == qz_pb::PS_NORMAL_PRIVACY);
        EXPECT_EQ(int(s.private_screen_type()), c.inputs.privateScreenType);
        EXPECT_EQ(s.file_transfer_save_location(), "/srv/in");
        EXPECT_EQ(std::vector<int>(answer.metrics().begin(), answer.metrics().end()),
                  std::vector<int>{qz_pb::SystemMetrics::METRIC_SETTING});
    }
    // A location that is no valid UTF-8 travels as none.
    qz_pb::SystemMetrics answer;
    fillSettingMetric(answer, with([](SettingInputs& i) { i.saveLocation = "/srv/\xff\xfe"; }));
    EXPECT_EQ(answer.setting().file_transfer_save_location(), "");
}

// Only a parsed system-metrics request is this module's; anything else is
// left to others and answers nothing.
TEST_F(SystemStateTest, OtherMessagesAreNotTakenAndAnswerNothing) {
    SystemStateModule module(std::make_shared<AutoLockSettingManager>(), {}, {});
    module.initialize(test_.context());
    const std::string request = envelope([](qz_pb::Message& m) {
        m.mutable_system_metrics()->add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
    });
    const std::string noRequest = envelope([](qz_pb::Message&) {});
    struct Case {
        const char* what;
        foundation::ControllerMessage message;
    };
    const std::string garbage("\xff\xff\xff\xff", 4);
    const Case cases[] = {
        {"another message type", controllerMessage(qz_pb::Message::kSystemMetrics + 1, 2, request)},
        {"no data", {qz_pb::Message::kSystemMetrics, 2, request.size(), nullptr}},
        {"bytes that do not parse", controllerMessage(qz_pb::Message::kSystemMetrics, 2, garbage)},
        {"an envelope without the request", controllerMessage(qz_pb::Message::kSystemMetrics, 2, noRequest)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = test_.connection_.context_.sent().size();
        EXPECT_FALSE(module.onControllerMessage(c.message));
        EXPECT_EQ(test_.connection_.context_.sent().size(), before);
    }
    EXPECT_TRUE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSystemMetrics, 2, request)));
    module.deinitialize();
    EXPECT_FALSE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSystemMetrics, 2, request)));
}

TEST_F(SystemStateTest, WithoutAControllerNothingIsSentAndControlIsRejected) {
    test_.connection_.connect(0);
    EXPECT_FALSE(ask({2}));
    // A context with no connection at all takes the request and answers no one.
    foundation::BusinessContext bare;
    SystemStateModule module(std::make_shared<AutoLockSettingManager>(), {}, {});
    module.initialize(bare);
    const std::string request = envelope([](qz_pb::Message& m) {
        m.mutable_system_metrics()->add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
    });
    EXPECT_TRUE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSystemMetrics, 2, request)));
    qz_pb::SystemMetrics answer;
    fillSettingMetric(answer, SettingInputs{});
    EXPECT_EQ(answer.setting().control_allowed_state(), qz_pb::PERMISSION_STATE_REJECT);
    EXPECT_TRUE(answer.setting().mute_permanent());
}

TEST_F(SystemStateTest, SaveLocationFallsBackToTheDownloadFolder) {
    ASSERT_TRUE(settings("file_transfer.ini").setValue("file_transfer", "receive_path", ""));
    const std::string location = ask({2})->setting().file_transfer_save_location();
    if (!location.empty()) { EXPECT_EQ(std::filesystem::path(location).filename(), "Downloads"); }
}

}  // namespace
}  // namespace host::business::system_state
