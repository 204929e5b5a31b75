// The start-up splash on a desktop of two monitors side by side, the primary
// on the left (Xorg's dummy driver, no window manager): the application
// starts as main() starts it, with the pointer on the right monitor, and its
// splash shows there. Private data, runtime and bus folders as the
// application tests have them, and the business backend's stand-in on
// loopback. Needs root for Xorg; skips without it.
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/two_screen_xorg.h"
#include "tests/support/xorg_dummy_display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QSplashScreen>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::unique_ptr<orvo_test::XorgDummyDisplay> gDisplay;
const QPoint kOnTheRightMonitor(1280 + 300, 400);

TEST(StartupSplash, ShowsOnTheScreenUnderThePointerNotThePrimary) {
    auto* app = client_ui::mainline::MarrowApplication::instance();
    if (!app) GTEST_SKIP() << "no two-monitor desktop: " << (gDisplay ? gDisplay->error() : std::string());
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* right = QGuiApplication::screenAt(kOnTheRightMonitor);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(right, QGuiApplication::primaryScreen()) << "the primary is the left monitor";
    QSplashScreen* splash = app->windowManager()->splashScreen();
    ASSERT_NE(splash, nullptr) << "a start by hand shows the splash";
    EXPECT_EQ(splash->screen(), right);
    EXPECT_TRUE(right->geometry().contains(splash->geometry())) << splash->geometry().x();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    orvo_test::TempDir root("orvo-test-shell-splash-");
    const std::filesystem::path runtime = root.path() / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::filesystem::create_directories(root.path() / "machine");
    ::setenv("HOME", root.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("ZRB_LOG_ROOT", (root.path() / "logs").c_str(), 1);
    shared::business_state::setMachineDataDirectoryOverride(root.path() / "machine");
    // Nothing the start-up asks of the backend leaves this machine.
    orvo_test::BusinessBackend backend;
    if (!backend.ok() || !backend.writeClientSettings(root.path() / "machine" / "install_config.ini")) {
        std::fprintf(stderr, "splash two screens tests: no business backend stand-in: %s\n", backend.error().c_str());
        return 1;
    }
    orvo_test::DbusDaemon systemBus(orvo_test::DbusDaemon::Kind::System);
    if (!systemBus.ok()) {
        std::fprintf(stderr, "splash two screens tests: no system bus: %s\n", systemBus.error().c_str());
        return 1;
    }
    systemBus.exportAddress();

    return orvo_test::runOnTwoScreens(gDisplay, orvo_test::PrimaryMonitor::Left, [&] {
        const auto moved = orvo_test::runProcess({"xdotool", "mousemove", std::to_string(kOnTheRightMonitor.x()),
                                                  std::to_string(kOnTheRightMonitor.y())});
        if (moved.exitCode != 0) {
            std::fprintf(stderr, "splash two screens tests: xdotool: %s\n", moved.err.c_str());
            return 1;
        }
        client_ui::mainline::MarrowApplication application(
            argc, argv, client_ui::mainline::MarrowApplication::singleApplicationOptions());
        if (!application.windowManager() || !application.startup(argc, argv)) {
            std::fprintf(stderr, "splash two screens tests: the application did not start\n");
            return 1;
        }
        const int result = RUN_ALL_TESTS();
        application.shutdown();
        return result;
    });
}
