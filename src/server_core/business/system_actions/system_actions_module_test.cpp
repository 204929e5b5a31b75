// The controller's simple actions against python3-dbusmock's logind on a
// private system bus (power actions, the session lock), a real settings
// file (automatic lock, mute choices) and a recording lock-key callback.

#include "server_core/business/system_actions/system_actions_module.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server_core/business/audio/mute_setting_manager.h"
#include "server_core/business/system_actions/logind_power_action.h"
#include "server_core/business/system_actions/system_action_reader.h"
#include "server_core/business/testing/logind_power_mock.h"
#include "server_core/business/testing/module_test_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/logind_session_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/ini_settings_file.h"

namespace host::business::system_actions {
namespace {

using testing::controllerMessage;
using testing::envelope;

struct KeyCall {
    int32_t handle;
    int32_t code;
    bool on;
    bool operator==(const KeyCall&) const = default;
};

class SystemActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string error = logind_.start(); !error.empty()) GTEST_SKIP() << error;
        shared::business_state::setMachineDataDirectoryOverride(data_.path());
        sessionEnvironment_.emplace();
        logind_.bus().addLogindSession("c1", "seat0", geteuid() == 0 ? 1000 : geteuid(), "desk", true,
                                       "{'Type': <'x11'>, 'Display': <':7'>, 'TimestampMonotonic': <uint64 500>}");
        autoLock_ = std::make_shared<AutoLockSettingManager>();
        module_ = std::make_unique<SystemActionsModule>(autoLock_, [this](int32_t handle, int32_t code, bool on) {
            keys_.push_back({handle, code, on});
        });
        test_.connection_.connect(6);
        module_->initialize(test_.context());
    }
    void TearDown() override {
        MuteSettingManager::instance().stop();
        shared::business_state::setMachineDataDirectoryOverride({});
    }
    bool act(qz_pb::SimpleAction::ActionType type, const std::function<void(qz_pb::SimpleAction&)>& fill = {},
             int32_t handle = 6) {
        const std::string bytes = envelope([&](qz_pb::Message& m) {
            m.mutable_simple_action()->set_action(type);
            if (fill) fill(*m.mutable_simple_action());
        });
        return module_->onControllerMessage(controllerMessage(qz_pb::Message::kSimpleAction, handle, bytes));
    }
    bool sessionLocked() {
        return logind_.bus()
                   .call("org.freedesktop.login1", "/org/freedesktop/login1/session/c1",
                         "org.freedesktop.DBus.Mock.GetCalls")
                   .out.find("'Lock'") != std::string::npos;
    }
    utils::IniSettingsFile settings() const { return utils::IniSettingsFile(data_.path() / "user_setting.ini"); }

    // Put back after everything below is gone.
    std::optional<orvo_test::LogindSessionEnvironment> sessionEnvironment_;
    testing::LogindPowerMock logind_;
    orvo_test::TempDir data_{"orvo-sysact-"};
    testing::ModuleTestContext test_;
    std::shared_ptr<AutoLockSettingManager> autoLock_;
    std::unique_ptr<SystemActionsModule> module_;
    std::vector<KeyCall> keys_;
};

TEST_F(SystemActionsTest, RebootAndShutdownAreScheduledThreeSecondsAhead) {
    using std::chrono::system_clock;
    const auto asked = std::chrono::duration_cast<std::chrono::microseconds>(system_clock::now().time_since_epoch());
    ASSERT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM));
    ASSERT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_SHUTDOWN_SYSTEM));
    const std::vector<testing::LogindPowerMock::Call> calls = logind_.calls();
    ASSERT_EQ(calls.size(), 2u);
    const char* types[] = {"'reboot'", "'poweroff'"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].method, "ScheduleShutdown");
        EXPECT_EQ(calls[i].arguments.find(types[i]), 1u) << calls[i].arguments;
        const std::size_t at = calls[i].arguments.find("uint64 ");
        ASSERT_NE(at, std::string::npos);
        const int64_t when = std::stoll(calls[i].arguments.substr(at + 7));
        EXPECT_NEAR(static_cast<double>(when - asked.count()), 3e6, 1e6) << calls[i].arguments;
    }
}

TEST_F(SystemActionsTest, LockActionLocksTheDesktopSessionThroughLogind) {
    EXPECT_FALSE(sessionLocked());
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_LOCK_SYSTEM));
    EXPECT_NE(capture.finish().find("session_lock result=requested code=0"), std::string::npos);
    EXPECT_TRUE(sessionLocked());
}

// A lock that fails, or a module with no way to lock, logs the failure and its code.
TEST_F(SystemActionsTest, FailedOrMissingSessionLockIsLoggedAsFailed) {
    struct Case {
        SystemActionsModule::SessionLock lock;
        std::string logged;
    };
    const Case cases[] = {
        {[] { return std::make_error_code(std::errc::permission_denied); },
         "session_lock result=failed code=" + std::to_string(EACCES)},
        {nullptr, "session_lock result=failed code=" + std::to_string(ENOTSUP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        SystemActionsModule module(autoLock_, {}, c.lock);
        module.initialize(test_.context());
        const std::string bytes = envelope([](qz_pb::Message& m) {
            m.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_LOCK_SYSTEM);
        });
        orvo_test::StderrCapture capture;
        EXPECT_TRUE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSimpleAction, 6, bytes)));
        EXPECT_NE(capture.finish().find(c.logged), std::string::npos);
    }
    EXPECT_FALSE(sessionLocked());
}

TEST_F(SystemActionsTest, LockKeysMapToTheirCodesAndOnlyOnTurnsOn) {
    using Key = qz_pb::ActionKeyToggle;
    struct Case {
        Key::KeyType key;
        Key::Toggle toggle;
    } cases[] = {{Key::CAPS_LOCK, Key::ON},
                 {Key::NUM_LOCK, Key::TOGGLE},
                 {Key::SCROLL_LOCK, Key::OFF},
                 {Key::UNKNOWN, Key::ON},
                 {static_cast<Key::KeyType>(9), Key::ON}};
    for (const Case& c : cases) {
        EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE, [&](qz_pb::SimpleAction& a) {
            a.mutable_key_toggle()->set_key_type(c.key);
            a.mutable_key_toggle()->set_toggle(c.toggle);
        }));
    }
    // A toggle action without its key is not taken for the unknown key.
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE));
    EXPECT_EQ(capture.finish().find("toggle key"), std::string::npos);
    EXPECT_EQ(keys_, (std::vector<KeyCall>{{6, 20, true}, {6, 144, false}, {6, 145, false}}));
}

TEST_F(SystemActionsTest, AutoLockAndMuteChoicesAreStored) {
    MuteSettingManager::instance().start("dev-s");
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK, [](qz_pb::SimpleAction& a) { a.set_value(2); }));
    EXPECT_TRUE(autoLock_->isEnabled());
    EXPECT_EQ(settings().getInt("global", "auto_lock"), 2);
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK));  // no value: 0, ignored
    EXPECT_TRUE(autoLock_->isEnabled());

    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_MUTE_TEMPORARY));
    EXPECT_EQ(settings().getInt("dev-s", "mute_permanent"), 0);
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_MUTE_PERMANENT));
    EXPECT_EQ(settings().getInt("dev-s", "mute_permanent"), 1);
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_MUTE_SYSTEM));
    EXPECT_EQ(settings().getInt("dev-s", "keep_mute"), 1);
    EXPECT_TRUE(act(qz_pb::SimpleAction::ACTION_TYPE_MUTE_RESTORE));
    EXPECT_EQ(settings().getInt("dev-s", "keep_mute"), 0);
}

// A key toggle is read only for the toggle action and a value only for the
// auto-lock action: the member another action carries is not its request.
TEST(SystemActionReaderTest, EachActionReadsOnlyItsOwnMembers) {
    // The key toggle and the value share a oneof: a message holds one of them.
    const auto read = [](qz_pb::SimpleAction::ActionType type, bool withToggle) {
        qz_pb::Message message;
        qz_pb::SimpleAction* action = message.mutable_simple_action();
        action->set_action(type);
        if (withToggle) {
            action->mutable_key_toggle()->set_key_type(qz_pb::ActionKeyToggle::CAPS_LOCK);
            action->mutable_key_toggle()->set_toggle(qz_pb::ActionKeyToggle::ON);
        } else {
            action->set_value(2);
        }
        const std::string bytes = message.SerializeAsString();
        return readSystemAction(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    using Kind = SystemActionKind;
    const SystemActionRequest toggle{Kind::ToggleKey, true, qz_pb::ActionKeyToggle::CAPS_LOCK,
                                     qz_pb::ActionKeyToggle::ON, 0};
    EXPECT_EQ(read(qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE, true), toggle);
    EXPECT_EQ(read(qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE, false), SystemActionRequest{Kind::ToggleKey});
    EXPECT_EQ(read(qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK, false),
              (SystemActionRequest{Kind::SetAutoLock, false, 0, 0, 2}));
    EXPECT_EQ(read(qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK, true), SystemActionRequest{Kind::SetAutoLock});
    EXPECT_EQ(read(qz_pb::SimpleAction::ACTION_TYPE_LOCK_SYSTEM, true), SystemActionRequest{Kind::LockSession});
    EXPECT_EQ(read(qz_pb::SimpleAction::ACTION_TYPE_MUTE_SYSTEM, false), SystemActionRequest{Kind::MuteSystem});
}

TEST_F(SystemActionsTest, ActionsOfOthersAndUnknownActionsAreLeftAlone) {
    EXPECT_FALSE(act(qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM, {}, 7));
    EXPECT_FALSE(act(qz_pb::SimpleAction::ACTION_TYPE_SHOW_TASKMGR));
    EXPECT_FALSE(module_->onControllerMessage(controllerMessage(qz_pb::Message::kSimpleAction, 6, "\xff")));
    // A reboot's bytes delivered as another kind are no action.
    const std::string reboot = envelope(
        [](qz_pb::Message& m) { m.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM); });
    EXPECT_FALSE(module_->onControllerMessage(controllerMessage(qz_pb::Message::kInputEvent, 6, reboot)));
    // An envelope that carries no simple action is no action, and none is logged.
    {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(module_->onControllerMessage(controllerMessage(qz_pb::Message::kSimpleAction, 6, "")));
        EXPECT_EQ(capture.finish().find("action:"), std::string::npos);
    }
    test_.connection_.connect(0);
    EXPECT_FALSE(act(qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM, {}, 0));
    test_.connection_.connect(6);
    module_->deinitialize();
    EXPECT_FALSE(act(qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM));
    EXPECT_TRUE(logind_.calls().empty());
}

// A module without an automatic-lock store or a lock-key callback takes those actions and does nothing.
TEST_F(SystemActionsTest, ActionsWithoutTheirHelperAreTakenAndDoNothing) {
    SystemActionsModule module(nullptr, {}, [] { return std::error_code(); });
    module.initialize(test_.context());
    const std::string autoLock = envelope([](qz_pb::Message& m) {
        m.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK);
        m.mutable_simple_action()->set_value(2);
    });
    const std::string key = envelope([](qz_pb::Message& m) {
        m.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE);
        m.mutable_simple_action()->mutable_key_toggle()->set_key_type(qz_pb::ActionKeyToggle::CAPS_LOCK);
    });
    EXPECT_TRUE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSimpleAction, 6, autoLock)));
    EXPECT_TRUE(module.onControllerMessage(controllerMessage(qz_pb::Message::kSimpleAction, 6, key)));
}

// Every simple action that reaches the module is logged with its number, one
// it does not serve as well as one it does.
TEST_F(SystemActionsTest, EveryActionThatArrivesIsLoggedWithItsNumber) {
    MuteSettingManager::instance().start("dev-s");  // the mute row's choice is stored in this test's folder
    struct Case {
        qz_pb::SimpleAction::ActionType type;
        bool served;
        const char* logged;
    };
    const Case cases[] = {
        {qz_pb::SimpleAction::ACTION_TYPE_MUTE_PERMANENT, true, "action:17"},
        {qz_pb::SimpleAction::ACTION_TYPE_SHOW_TASKMGR, false, "action:13"},
        {qz_pb::SimpleAction::ACTION_TYPE_MICROPHONE_CLOSED, false, "action:24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        orvo_test::StderrCapture capture;
        EXPECT_EQ(act(c.type), c.served);
        EXPECT_NE(capture.finish().find(c.logged), std::string::npos);
    }
}

TEST_F(SystemActionsTest, ImmediateAndFirmwarePowerActions) {
    EXPECT_TRUE(performLogindPowerAction(PowerAction::Reboot, 0));
    EXPECT_TRUE(performLogindPowerAction(PowerAction::PowerOff, -1));
    // One second ahead is the shortest delay that is scheduled.
    EXPECT_TRUE(performLogindPowerAction(PowerAction::PowerOff, 1));
    EXPECT_TRUE(performLogindPowerAction(PowerAction::RebootToFirmwareSetup, 5));
    EXPECT_TRUE(logind_.firmwareFlag());
    EXPECT_EQ(logind_.methods(), (std::vector<std::string>{"Reboot", "PowerOff", "ScheduleShutdown",
                                                           "SetRebootToFirmwareSetup", "Reboot"}));
    EXPECT_EQ(logind_.calls()[2].arguments.find("'poweroff'"), 1u) << logind_.calls()[2].arguments;
}

TEST_F(SystemActionsTest, RefusedFirmwareRebootSetsTheFlagBack) {
    for (const bool before : {false, true}) {
        logind_.setFirmwareFlag(before);
        logind_.fail("Reboot", "b");
        EXPECT_FALSE(performLogindPowerAction(PowerAction::RebootToFirmwareSetup, 0));
        EXPECT_EQ(logind_.firmwareFlag(), before);
    }
    logind_.fail("SetRebootToFirmwareSetup", "b");
    EXPECT_FALSE(performLogindPowerAction(PowerAction::RebootToFirmwareSetup, 0));
    EXPECT_EQ(logind_.methods().back(), "SetRebootToFirmwareSetup");
    logind_.fail("ScheduleShutdown", "st");
    EXPECT_FALSE(performLogindPowerAction(PowerAction::Reboot, 3));
}

}  // namespace
}  // namespace host::business::system_actions
