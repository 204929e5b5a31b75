// The application's own window handling: an activation before the first
// window is kept for it, the home window's close sends a signed-out client
// to the tray, work from another thread runs on the GUI thread, and a quit
// takes the tray icon away and ends the event loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <thread>

#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/application_lifecycle.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
        windows_ = app_->windowManager();
        ASSERT_NE(windows_, nullptr);
    }

    MarrowApplication* app_ = nullptr;
    WindowManager* windows_ = nullptr;
};

TEST_F(ApplicationTest, AnActivationBeforeTheFirstWindowShowsItOnceCreated) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    ASSERT_FALSE(windows_->hasHomeWindow());
    ASSERT_FALSE(windows_->showOnCreate());
    app_->activateMainWindow();
    EXPECT_TRUE(windows_->showOnCreate());

    ASSERT_NE(windows_->createHomeWindow(false), nullptr);
    QWidget* login = windows_->loginWindow();
    ASSERT_NE(login, nullptr) << "nobody is signed in";
    ASSERT_TRUE(login->isHidden());
    app_->activateMainWindow();
    EXPECT_TRUE(kit_test::waitUntil([&] { return login->isVisible(); })) << "the login window is the client's front";
}

TEST_F(ApplicationTest, ClosingTheSignedOutClientSendsItToTheTray) {
    ASSERT_NE(windows_->createHomeWindow(false), nullptr);
    ASSERT_TRUE(windows_->onActiveWindow());
    QWidget* login = windows_->loginWindow();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return login->isVisible(); }));
    QSignalSpy actions(app_, &MarrowApplication::windowActionTriggered);

    app_->onMainWindowCloseRequested();
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).toInt(), 1) << "close to tray";
    EXPECT_TRUE(login->isHidden());
    EXPECT_TRUE(windows_->homeWindow()->isHidden());
}

TEST_F(ApplicationTest, WorkFromAnotherThreadRunsOnTheGuiThread) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onGui{false};
    QThread* gui = QThread::currentThread();
    std::thread worker([&] {
        MarrowApplication::runOnMainThread([&] {
            onGui = QThread::currentThread() == gui;
            ran = true;
        });
    });
    worker.join();
    ASSERT_TRUE(kit_test::waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onGui.load());
}

TEST_F(ApplicationTest, AnAutomaticStartAsksTheFirstInstanceForNoWindow) {
    app_->sessionContext()->isAutoRun = true;
    EXPECT_EQ(app_->messageToPrimary(), QByteArray("0"));
    app_->sessionContext()->isAutoRun = false;
    EXPECT_NE(app_->messageToPrimary(), QByteArray("0"));
}

int trayIcons() {
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) count += top->findChildren<QSystemTrayIcon*>().size();
    return count;
}

TEST_F(ApplicationTest, AQuitTakesTheTrayIconAwayAndEndsTheEventLoop) {
    ASSERT_NE(app_->lifecycle(), nullptr);
    windows_->createTrayIcon();
    ASSERT_EQ(trayIcons(), 1);
    QEventLoop loop;
    bool timedOut = false;
    QTimer::singleShot(0, app_, [this] { app_->lifecycle()->quit(); });
    QTimer::singleShot(10000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_FALSE(timedOut) << "the quit did not end the event loop";
    EXPECT_EQ(trayIcons(), 0);
}

}  // namespace
}  // namespace client_ui::mainline
