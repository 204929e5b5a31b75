// The frameless main window on a desktop of two monitors side by side, the
// primary on the left (Xorg's dummy driver, no window manager): the screen
// recovery after a screen change keeps a window that sits on the other
// monitor there, and a new window follows the DPI of the screen it was made
// with. Needs root for Xorg; skips without it.
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

#include "tests/support/child_process.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/two_screen_xorg.h"
#include "tests/support/xorg_dummy_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

std::unique_ptr<orvo_test::XorgDummyDisplay> gDisplay;

class RecoveringWindow : public ui_kit::BasicMainWindow {
public:
    int refreshed = 0;

protected:
    void onSizeRefreshed() override { ++refreshed; }
};

struct QuickRecovery {
    QuickRecovery() { ui_kit::BasicMainWindow::setRecoveryIntervalsForTesting(10, 20); }
    ~QuickRecovery() { ui_kit::BasicMainWindow::setRecoveryIntervalsForTesting(100, 1000); }
};

bool waitUntil(const std::function<bool()>& condition, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) QTest::qWait(10);
    return condition();
}

// With no monitor list from the X server to go by, the recovery keeps the
// window on the screen under its centre rather than moving it to the primary.
TEST(BasicMainWindowOnTwoScreens, RecoveryWithoutTheMonitorListKeepsTheWindowOnItsScreen) {
    if (!gDisplay || !gDisplay->ok()) GTEST_SKIP() << (gDisplay ? gDisplay->error() : "no display");
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_EQ(primary->geometry().topLeft(), QPoint(0, 0)) << "the primary is to stand left of the other";
    QScreen* other = QGuiApplication::screens().front() == primary ? QGuiApplication::screens().back()
                                                                   : QGuiApplication::screens().front();
    const QuickRecovery quick;
    RecoveringWindow window;
    window.setGeometry(QRect(other->geometry().topLeft() + QPoint(200, 200), QSize(400, 300)));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->screen() == other; }));

    const orvo_test::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);  // the monitor query cannot open one
    QList<QScreen*> movedTo;
    QObject::connect(window.windowHandle(), &QWindow::screenChanged, &window,
                     [&](QScreen* screen) { movedTo.append(screen); });
    const int before = window.refreshed;
    emit qApp->primaryScreenChanged(primary);
    ASSERT_TRUE(waitUntil([&] { return window.refreshed > before; })) << "the recovery ran";
    EXPECT_TRUE(movedTo.isEmpty()) << "the window was handed to another screen";
    EXPECT_EQ(window.windowHandle()->screen(), other);
    EXPECT_EQ(QGuiApplication::screenAt(window.geometry().center()), other);
}

// The monitor on the right is the primary while this lives.
class RightMonitorPrimary {
public:
    RightMonitorPrimary() : ok_(makePrimary("DUMMY1", 1280)) {}
    ~RightMonitorPrimary() { makePrimary("DUMMY0", 0); }
    bool ok() const { return ok_; }

private:
    static bool makePrimary(const std::string& output, int left) {
        orvo_test::runProcess({"xrandr", "--output", output, "--primary"});
        return waitUntil([&] { return QGuiApplication::primaryScreen()->geometry().left() == left; });
    }
    bool ok_;
};

// A window not yet placed gets its native window on the monitor under its
// first place, here the one that is not the primary. Until Qt tells it of
// another screen, it follows the DPI of the screen it had before it had a
// native window: the primary.
TEST(BasicMainWindowOnTwoScreens, ANewWindowFollowsTheDpiOfThePrimaryScreen) {
    if (!gDisplay || !gDisplay->ok()) GTEST_SKIP() << (gDisplay ? gDisplay->error() : "no display");
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const RightMonitorPrimary rightPrimary;
    ASSERT_TRUE(rightPrimary.ok());
    QScreen* primary = QGuiApplication::primaryScreen();
    RecoveringWindow window;
    ASSERT_NE(window.windowHandle(), nullptr);
    QScreen* madeOn = window.windowHandle()->screen();
    ASSERT_NE(madeOn, primary) << "the native window was to be made on the left monitor";

    emit madeOn->logicalDotsPerInchChanged(120);
    EXPECT_EQ(window.refreshed, 0);
    emit primary->logicalDotsPerInchChanged(120);
    EXPECT_EQ(window.refreshed, 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    orvo_test::usePrivateHomeForProcess();
    return orvo_test::runOnTwoScreens(gDisplay, orvo_test::PrimaryMonitor::Left, [&] {
        QApplication application(argc, argv);
        return RUN_ALL_TESTS();
    });
}
