// The window manager of a signed-in client: the lock window's own title-bar
// buttons, the lock a home window brings up when it shows over a locked
// client, the lock restored after a later auto-login, and the minimise and
// close-to-tray actions the application dispatches to the home window, and
// the toast an ended session leaves over it.

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <memory>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/video_ui/home_notice.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/signed_in_user.h"

namespace client_ui::mainline {
namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
        windows_ = app_->windowManager();
        ASSERT_NE(windows_->createHomeWindow(false), nullptr);
        home_ = windows_->homeWindow();
        login_ = app_->clientCore()->modelContext()->loginModel();
        ASSERT_NE(login_, nullptr);
        login_->onUserLoginInfo(orvo_test::signedInUser("window-user"));
        ASSERT_TRUE(app_->isLoggedIn());
    }
    void TearDown() override {
        windows_->closeSafeLockWindow(true);
        if (login_) login_->onLogoutNotification();
    }

    void setHardLock(bool on) { app_->clientCore()->configStore()->userPreferences().setHardLock(on); }
    bool hardLock() { return app_->clientCore()->configStore()->userPreferences().hardLock(); }

    MarrowApplication* app_ = nullptr;
    WindowManager* windows_ = nullptr;
    QWidget* home_ = nullptr;
    std::shared_ptr<LoginModel> login_;
};

TEST_F(WindowManagerTest, TheLockWindowsOwnButtonsMinimiseHideAndCloseIt) {
    auto* lock = qobject_cast<safe_lock::SafeLockWindow*>(windows_->showSafeLockWindow(true, true, "start", 0));
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return lock->isVisible(); }));

    // A client already locked keeps its lock window as it is.
    lock->hide();
    EXPECT_EQ(windows_->showSafeLockWindow(true, false, "start", 0), lock);
    EXPECT_TRUE(lock->isHidden()) << "the existing lock window is not shown again";

    lock->show();
    Q_EMIT lock->sigMinimizeRequested();
    EXPECT_TRUE(kit_test::waitUntil([&] { return lock->isMinimized(); }));
    lock->showNormal();
    Q_EMIT lock->sigHideRequested();
    EXPECT_TRUE(lock->isHidden());

    Q_EMIT lock->sigCloseWindow();
    EXPECT_EQ(windows_->lockWindow(), nullptr) << "the window's own close ends even a kept lock";
    EXPECT_FALSE(hardLock());
}

TEST_F(WindowManagerTest, AHomeWindowShownOverALockedClientBringsTheLockWindow) {
    setHardLock(true);
    ASSERT_EQ(windows_->lockWindow(), nullptr);
    home_->show();
    EXPECT_TRUE(kit_test::waitUntil([&] { return windows_->lockWindow() && windows_->lockWindow()->isVisible(); }));
}

TEST_F(WindowManagerTest, ALaterAutoLoginRestoresALockThatIsOn) {
    windows_->restoreLockAfterAutoLogin(true);
    EXPECT_EQ(windows_->lockWindow(), nullptr) << "no lock is on";

    setHardLock(true);
    windows_->restoreLockAfterAutoLogin(true);
    ASSERT_NE(windows_->lockWindow(), nullptr);
    EXPECT_TRUE(windows_->lockWindow()->isVisible());
}

TEST_F(WindowManagerTest, TheApplicationsWindowActionsMinimiseAndHideTheHomeWindow) {
    ASSERT_TRUE(windows_->onActiveWindow());
    ASSERT_TRUE(kit_test::waitUntil([&] { return home_->isVisible() && !home_->isMinimized(); }));
    Q_EMIT app_->windowActionTriggered(0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return home_->isMinimized(); }));
    Q_EMIT app_->windowActionTriggered(1);
    EXPECT_TRUE(home_->isHidden());
}

TEST_F(WindowManagerTest, ASecondHomeWindowReplacesTheFirst) {
    QPointer<QWidget> first = home_;
    ASSERT_NE(windows_->createHomeWindow(false), nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(windows_->homeWindow(), nullptr);
}

TEST_F(WindowManagerTest, ASessionsLastWordShowsAsAToastOverTheHomeWindow) {
    ASSERT_TRUE(windows_->onActiveWindow());
    ASSERT_TRUE(kit_test::waitUntil([&] { return home_->isVisible(); }));
    ASSERT_EQ(home_->findChild<QWidget*>(QStringLiteral("HomeToast")), nullptr);
    EXPECT_TRUE(video_ui::showHomeToast(QStringLiteral("The session ended"), 0));
    EXPECT_NE(home_->findChild<QWidget*>(QStringLiteral("HomeToast")), nullptr);
}

}  // namespace
}  // namespace client_ui::mainline
