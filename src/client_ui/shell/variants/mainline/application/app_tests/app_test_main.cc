// The main of the application tests: see app_test_env.h.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/business_backend.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

namespace {

std::unique_ptr<orvo_test::DbusDaemon> gSystem;
std::unique_ptr<orvo_test::DbusDaemon> gSession;
std::unique_ptr<orvo_test::BackgroundProcess> gLogind;
std::unique_ptr<orvo_test::BackgroundProcess> gGnome;
std::unique_ptr<orvo_test::BusinessBackend> gBackend;

// The installation's backend settings, read when the application starts:
// nothing the tests do leaves this machine.
void startBusinessBackend(const std::filesystem::path& machineData) {
    gBackend = std::make_unique<orvo_test::BusinessBackend>();
    if (gBackend->ok() && gBackend->writeClientSettings(machineData / "install_config.ini")) return;
    std::fprintf(stderr, "application tests: no business backend stand-in: %s\n", gBackend->error().c_str());
    gBackend.reset();
}

// Cookies count up from 1, as the real session manager's do.
bool startGnomeSessionManager(orvo_test::DbusDaemon& bus) {
    using namespace mainline_app_test;
    gGnome = bus.startMock({kGnome, kGnomePath, kGnome}, kGnome);
    if (!gGnome) return false;
    auto added = bus.call(kGnome, kGnomePath, "org.freedesktop.DBus.Mock.AddMethod",
                          {kGnome, "Inhibit", "susu", "u",
                           "self.next_cookie = getattr(self, 'next_cookie', 0) + 1\nret = self.next_cookie"});
    auto removed =
        bus.call(kGnome, kGnomePath, "org.freedesktop.DBus.Mock.AddMethod", {kGnome, "Uninhibit", "u", "", ""});
    return added.exitCode == 0 && removed.exitCode == 0;
}

// Before the application exists: the process's shared bus connections are
// made to these buses only.
bool startBuses() {
    gSystem = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::System);
    gSession = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session);
    if (!gSystem->ok() || !gSession->ok()) return false;
    gSystem->exportAddress();
    gSession->exportAddress();
    gLogind = gSystem->startMock({"--template", "logind"}, mainline_app_test::kLogind);
    return gLogind && startGnomeSessionManager(*gSession);
}

// After the last test the application shuts down as the client's main()
// shuts it down. Nothing it started may then run on into exit(), whose
// handlers free what such work still uses (the TLS library of a transfer).
class ShutdownCheck : public ::testing::Environment {
public:
    explicit ShutdownCheck(client_ui::mainline::MarrowApplication& application) : application_(application) {}

    void TearDown() override {
        application_.shutdown();
        EXPECT_FALSE(shared::business_api::ZrbBusinessEntry::instance().httpManager().isInitialized())
            << "the business API's HTTP worker runs on after the shutdown";
    }

private:
    client_ui::mainline::MarrowApplication& application_;
};

int gTestsStarted = 0;

class StartCounter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ++gTestsStarted; }
};

}  // namespace

namespace mainline_app_test {
orvo_test::DbusDaemon* systemBus() { return gLogind ? gSystem.get() : nullptr; }
orvo_test::DbusDaemon* sessionBus() { return gGnome ? gSession.get() : nullptr; }
orvo_test::BusinessBackend* businessBackend() { return gBackend.get(); }
bool firstTestOfProcess() { return gTestsStarted == 1; }
}  // namespace mainline_app_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    ::testing::UnitTest::GetInstance()->listeners().Append(new StartCounter);

    orvo_test::TempDir root("orvo-test-shell-app-");
    const std::filesystem::path runtime = root.path() / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::filesystem::create_directories(root.path() / "machine");
    ::setenv("HOME", root.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("ZRB_LOG_ROOT", (root.path() / "logs").c_str(), 1);
    shared::business_state::setMachineDataDirectoryOverride(root.path() / "machine");

    orvo_test::XvfbDisplay display;
    if (!display.ok() || !display.startWindowManager()) {
        std::fprintf(stderr, "application tests: no X server: %s\n", display.error().c_str());
        return 1;
    }
    display.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("NO_AT_BRIDGE", "1");
    qunsetenv("QT_SCALE_FACTOR");
    if (!startBuses()) std::fprintf(stderr, "application tests: no private buses; keep-awake tests skip\n");
    startBusinessBackend(root.path() / "machine");

    int result = 0;
    {
        client_ui::mainline::MarrowApplication application(
            argc, argv, client_ui::mainline::MarrowApplication::singleApplicationOptions());
        if (!application.windowManager()) {
            std::fprintf(stderr, "application tests: the application did not start as the primary instance\n");
            return 1;
        }
        ::testing::AddGlobalTestEnvironment(new ShutdownCheck(application));
        result = RUN_ALL_TESTS();
    }
    gBackend.reset();
    gGnome.reset();
    gLogind.reset();
    gSession.reset();
    gSystem.reset();
    return result;
}
