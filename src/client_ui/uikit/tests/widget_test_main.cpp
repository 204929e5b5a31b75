// The main of every widget test program (the kit's, the menus', each window
// family's): the tests run against a real X server with a window manager
// (moves, resizes and stacking go through openbox), inside one application
// whose notify offers every event to the theme hook, as the client's does.
// ORVO_TEST_COMPOSITOR=1 runs the whole program under xcompmgr, for the
// screenshots of a desktop with a compositing manager.
#include "client_ui/uikit/tests/kit_test_env.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/no_sound_server.h"
#include "tests/support/private_home.h"
#include "tests/support/process_runtime_folder.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QX11Info>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<orvo_test::XvfbDisplay> gDisplay;

class WidgetTestApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        ui_kit::onThemeStyleEvent(receiver, event);
        ui_kit::onTranslucentWindowEvent(receiver, event);
        return QApplication::notify(receiver, event);
    }
};

}  // namespace

namespace kit_test {
orvo_test::XvfbDisplay* display() { return gDisplay.get(); }
}  // namespace kit_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The windows keep the data folder they found first (and write the
    // autostart entry, the transfer history): the program's own, for all.
    orvo_test::usePrivateHomeForProcess();
    // Windows set the process's playback volume as they open and close: a
    // test without a PulseDaemon of its own meets no server, never the
    // user's.
    orvo_test::useNoSoundServerForProcess();

    gDisplay = std::make_unique<orvo_test::XvfbDisplay>();
    if (!gDisplay->ok() || !gDisplay->startWindowManager()) {
        std::fprintf(stderr, "widget tests: no X server: %s\n", gDisplay->error().c_str());
        return 1;
    }
    gDisplay->exportDisplay();
    // Qt's accessibility bridge asks the session bus as the application starts.
    const std::unique_ptr<orvo_test::DbusDaemon> sessionBus = orvo_test::sessionBusUnlessSet();
    if (sessionBus && !sessionBus->ok()) {
        std::fprintf(stderr, "widget tests: no session bus: %s\n", sessionBus->error().c_str());
        return 1;
    }
    orvo_test::keepProcessRuntimeFolder();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("NO_AT_BRIDGE", "1");
    qunsetenv("QT_SCALE_FACTOR");
    int result = 0;
    {
        WidgetTestApplication application(argc, argv);
        std::unique_ptr<orvo_test::BackgroundProcess> compositor;
        if (qgetenv("ORVO_TEST_COMPOSITOR") == "1") {
            compositor = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{"xcompmgr"});
            if (!kit_test::waitUntil([] { return QX11Info::isCompositingManagerRunning(); })) {
                std::fprintf(stderr, "widget tests: xcompmgr did not start\n");
                return 1;
            }
        }
        result = RUN_ALL_TESTS();
    }
    gDisplay.reset();
    return result;
}
