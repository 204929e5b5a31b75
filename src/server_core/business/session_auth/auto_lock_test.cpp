#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/logind_session_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace host::business::session_auth {
namespace {

class AutoLockTest : public ::testing::Test {
protected:
    void SetUp() override { shared::business_state::setMachineDataDirectoryOverride(machine_.path()); }
    void TearDown() override { shared::business_state::setMachineDataDirectoryOverride({}); }

    void writeSettings(const std::string& text) { std::ofstream(machine_.path() / "user_setting.ini") << text; }
    std::string settingsText() {
        std::ifstream in(machine_.path() / "user_setting.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    orvo_test::TempDir machine_;
};

TEST_F(AutoLockTest, SwitchIsReadOnceAndChangedOnlyByValidWrites) {
    struct Case {
        const char* stored;
        bool enabled;
    } cases[] = {{"2", true}, {"1", false}, {"0", false}, {"3", false}, {"two", false}, {nullptr, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(machine_.path() / "user_setting.ini");
        if (c.stored) writeSettings(std::string("[global]\nauto_lock=") + c.stored + "\n");
        EXPECT_EQ(AutoLockSettingManager().isEnabled(), c.enabled) << (c.stored ? c.stored : "missing");
    }

    writeSettings("[global]\nauto_lock=2\n");
    AutoLockSettingManager manager;
    const std::string before = settingsText();
    for (int32_t ignored : {0, 3, -1}) {
        EXPECT_FALSE(manager.setAutoLock(ignored));
        EXPECT_TRUE(manager.isEnabled());
        EXPECT_EQ(settingsText(), before);
    }
    EXPECT_TRUE(manager.setAutoLock(1));
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(AutoLockSettingManager().isEnabled()) << "written to the file";
    EXPECT_TRUE(manager.setAutoLock(2));
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_TRUE(AutoLockSettingManager().isEnabled()) << "written to the file";
    ASSERT_TRUE(manager.setAutoLock(1));

    writeSettings("[global]\nauto_lock=2\n");
    EXPECT_FALSE(manager.isEnabled()) << "a later write by another process is not read back";
    manager.loadSetting();
    EXPECT_TRUE(manager.isEnabled());
}

TEST_F(AutoLockTest, FailedWriteLeavesTheSwitchAsTheFileHasIt) {
    writeSettings("[global]\nauto_lock=1\n");
    AutoLockSettingManager manager;
    // The file's directory turns into a plain file: the atomic save cannot
    // create its temporary file beside it.
    std::filesystem::remove_all(machine_.path());
    std::ofstream(machine_.path()) << "not a directory";
    EXPECT_FALSE(manager.setAutoLock(2));
    EXPECT_FALSE(manager.isEnabled());
    std::filesystem::remove(machine_.path());
    std::filesystem::create_directories(machine_.path());
}

TEST_F(AutoLockTest, DisconnectLockDecision) {
    struct Step {
        const char* name;
        const char* stored;
        bool remoteAssistance;  // of the opening, when `openedFor` >= 0
        int64_t openedFor;      // ms between opening and closing; -1: no opening
        bool guiConnected;
        bool locked;
    } steps[] = {
        {"over three seconds", "2", false, 3001, false, true},
        {"exactly three seconds", "2", false, 3000, false, false},
        {"no opening", "2", false, -1, false, false},
        {"gui connected", "2", false, 60000, true, false},
        {"remote assistance", "2", true, 60000, false, false},
        {"setting disabled", "1", false, 60000, false, false},
        {"setting zero", "0", false, 60000, false, false},
        {"setting not a number", "yes", false, 60000, false, false},
    };
    for (const Step& s : steps) {
        writeSettings(std::string("[global]\nauto_lock=") + s.stored + "\n");
        int64_t now = 1'700'000'000'000;
        int locks = 0;
        ConnectionAutoLockService service([&] { return now; },
                                          [&] {
                                              ++locks;
                                              return std::error_code();
                                          });
        if (s.openedFor >= 0) {
            service.onDisplayOpened(s.remoteAssistance);
            now += s.openedFor;
        }
        service.onDisplayClosed(s.guiConnected);
        EXPECT_EQ(locks, s.locked ? 1 : 0) << s.name;
        service.onDisplayClosed(false);
        EXPECT_EQ(locks, s.locked ? 1 : 0) << s.name << ": the close cleared the opening";
    }
}

TEST_F(AutoLockTest, AnOrdinaryOpeningAfterRemoteAssistanceLocksAgain) {
    writeSettings("[global]\nauto_lock=2\n");
    int64_t now = 1'700'000'000'000;
    int locks = 0;
    ConnectionAutoLockService service([&] { return now; },
                                      [&] {
                                          ++locks;
                                          return std::error_code(EACCES, std::generic_category());
                                      });
    service.onDisplayOpened(true);
    service.onDisplayOpened(false);
    now += 5000;
    orvo_test::StderrCapture log;
    service.onDisplayClosed(false);
    EXPECT_EQ(locks, 1) << "a failed lock is not retried";
    EXPECT_NE(log.finish().find("session_lock result=failed source=disconnect_auto_lock code=" + std::to_string(EACCES)),
              std::string::npos);
}

class AutoLockLogindTest : public AutoLockTest {
protected:
    void SetUp() override {
        AutoLockTest::SetUp();
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
        logind_ = bus_.startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_) << "python3-dbusmock";
        ASSERT_EQ(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                            {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                             "raise dbus.exceptions.DBusException('none', "
                             "name='org.freedesktop.login1.NoSessionForPID')"})
                      .exitCode,
                  0);
        sessionEnvironment_.emplace();
    }
    void addSession(const std::string& sessionClass) {
        bus_.addLogindSession("c1", "seat0", geteuid() == 0 ? 1000 : geteuid(), "desk", true,
                              "{'Type': <'x11'>, 'Display': <':7'>, 'TimestampMonotonic': <uint64 500>, "
                              "'Class': <'" +
                                  sessionClass + "'>}");
    }
    bool lockWasCalled() {
        auto calls = bus_.call("org.freedesktop.login1", "/org/freedesktop/login1/session/c1",
                               "org.freedesktop.DBus.Mock.GetCalls");
        return calls.out.find("'Lock'") != std::string::npos;
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
    std::optional<orvo_test::LogindSessionEnvironment> sessionEnvironment_;
};

TEST_F(AutoLockLogindTest, LeavingControllerLocksTheUserSessionThroughLogind) {
    addSession("user");
    writeSettings("[global]\nauto_lock=2\n");
    int64_t now = 1'700'000'000'000;
    ConnectionAutoLockService service([&] { return now; }, foundation::lockLinuxDesktopSession);
    service.onDisplayOpened(false);
    now += 2000;
    service.onDisplayClosed(false);
    EXPECT_FALSE(lockWasCalled());
    service.onDisplayOpened(false);
    now += 4000;
    service.onDisplayClosed(false);
    EXPECT_TRUE(lockWasCalled());
}

TEST_F(AutoLockLogindTest, GreeterSessionIsNeverLocked) {
    addSession("greeter");
    writeSettings("[global]\nauto_lock=2\n");
    int64_t now = 1'700'000'000'000;
    ConnectionAutoLockService service([&] { return now; }, foundation::lockLinuxDesktopSession);
    service.onDisplayOpened(false);
    now += 4000;
    service.onDisplayClosed(false);
    EXPECT_FALSE(lockWasCalled());
}

}  // namespace
}  // namespace host::business::session_auth
