// The lock window takes the home window's place while a remote assistance
// locks the client, and gives it back as it found it: a minimised home
// window comes back minimised, in the taskbar, and a hidden one stays hidden.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/signed_in_user.h"

namespace client_ui::mainline {
namespace {

class SafeLockWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        MarrowApplication* app = MarrowApplication::instance();
        ASSERT_NE(app, nullptr);
        windows_ = app->windowManager();
        ASSERT_NE(windows_->createHomeWindow(false), nullptr);
        home_ = windows_->homeWindow();
        ASSERT_EQ(windows_->lockWindow(), nullptr);
    }
    void TearDown() override { windows_->closeSafeLockWindow(true); }

    WindowManager* windows_ = nullptr;
    QWidget* home_ = nullptr;
};

TEST_F(SafeLockWindowTest, TheEndOfAnAssistanceLockGivesTheHomeWindowBackAsItWas) {
    struct Case {
        const char* name;
        bool homeMinimized;  // otherwise hidden
    };
    for (const Case c : {Case{"minimised", true}, Case{"hidden", false}}) {
        SCOPED_TRACE(c.name);
        if (c.homeMinimized) {
            home_->showMinimized();
            ASSERT_TRUE(kit_test::waitUntil([&] { return home_->isVisible() && home_->isMinimized(); }));
        } else {
            home_->hide();
        }
        QWidget* lock = windows_->showSafeLockWindow(true, false, "assistance", 0);
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(home_->isHidden()) << "the lock window takes the home window's place";
        if (c.homeMinimized) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return lock->isVisible() && lock->isMinimized(); }));
        } else {
            EXPECT_TRUE(lock->isHidden());
        }

        windows_->closeSafeLockWindow(false);
        EXPECT_EQ(windows_->lockWindow(), nullptr);
        if (c.homeMinimized) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return home_->isVisible() && home_->isMinimized(); }))
                << "hidden " << home_->isHidden() << ", minimised " << home_->isMinimized();
        } else {
            EXPECT_TRUE(home_->isHidden());
        }
    }
}

// Over a hidden client an assistance's lock stays hidden, but the start-up
// lock shows: a second request for the same window shows it then.
TEST_F(SafeLockWindowTest, TheStartUpLockShowsOverAHiddenClient) {
    home_->hide();
    QWidget* lock = windows_->showSafeLockWindow(true, false, "assistance", 0);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->isHidden());
    EXPECT_EQ(windows_->showSafeLockWindow(true, false, "start", 0), lock);
    EXPECT_TRUE(lock->isVisible());
}

// The lock kept over closes is the signed-in account's.
class SignedInSafeLockWindowTest : public SafeLockWindowTest {
protected:
    void SetUp() override {
        SafeLockWindowTest::SetUp();
        MarrowApplication* app = MarrowApplication::instance();
        login_ = app->clientCore()->modelContext()->loginModel();
        ASSERT_NE(login_, nullptr);
        login_->onUserLoginInfo(orvo_test::signedInUser("lock-user"));
        ASSERT_TRUE(app->isLoggedIn());
    }
    void TearDown() override {
        SafeLockWindowTest::TearDown();
        if (login_) login_->onLogoutNotification();
    }

    std::shared_ptr<LoginModel> login_;
};

// Each lock window shown for a reason is reported with that reason and the
// controller's platform; a re-activation names none and is not reported,
// nor is a request answered with the window of a lock already in force.
TEST_F(SignedInSafeLockWindowTest, ALockShownForAReasonIsReportedOnce) {
    using shared::reporting::testing::ReportCall;
    std::mutex mutex;
    std::vector<ReportCall> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](ReportCall call) {
        if (call.name != "event_security_lock") return;
        std::lock_guard lock(mutex);
        reports.push_back(std::move(call));
    }));
    const auto taken = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(reports, {});
    };
    struct Case {
        const char* trigger;
        int platform;
        bool reported;
    };
    for (const Case c : {Case{"assistance", 5, true}, Case{"minimize", 0, true}, Case{"", 0, false}}) {
        SCOPED_TRACE(c.trigger);
        ASSERT_NE(windows_->showSafeLockWindow(false, false, c.trigger, c.platform), nullptr);
        const std::vector<ReportCall> calls = taken();
        ASSERT_EQ(calls.size(), c.reported ? 1u : 0u);
        windows_->closeSafeLockWindow(true);
        if (!c.reported) continue;
        ASSERT_EQ(calls[0].fields.size(), 2u);
        EXPECT_EQ(calls[0].fields.entries()[0].name, "zrb_source");
        EXPECT_EQ(std::get<std::string>(calls[0].fields.entries()[0].value), c.trigger);
        EXPECT_EQ(calls[0].fields.entries()[1].name, "controller_platform");
        EXPECT_EQ(std::get<std::int32_t>(calls[0].fields.entries()[1].value), c.platform);
    }
    // A kept lock's window is reused by the next request, unreported.
    QWidget* lock = windows_->showSafeLockWindow(false, true, "self", 0);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(taken().size(), 1u);
    EXPECT_EQ(windows_->showSafeLockWindow(false, false, "assistance", 3), lock);
    EXPECT_TRUE(taken().empty());
    shared::reporting::testing::clearReportCallHook();
}

// A kept lock outlasts ordinary closes; the lock window's own close ends it,
// so that the next lock window closes as an ordinary one again.
TEST_F(SignedInSafeLockWindowTest, TheLockWindowsOwnCloseEndsAKeptLock) {
    home_->hide();
    ASSERT_NE(windows_->showSafeLockWindow(false, true, "start", 0), nullptr);
    windows_->closeSafeLockWindow(false);
    ASSERT_NE(windows_->lockWindow(), nullptr) << "a kept lock stays through an ordinary close";

    windows_->closeSafeLockWindow(true);
    EXPECT_EQ(windows_->lockWindow(), nullptr);

    ASSERT_NE(windows_->showSafeLockWindow(false, false, "assistance", 0), nullptr);
    windows_->closeSafeLockWindow(false);
    EXPECT_EQ(windows_->lockWindow(), nullptr) << "the kept lock ended with the window's own close";
}

// Closed while the home window was in view, the lock window hands it back at
// once; after the lock window disconnected the controllers, the home window
// comes back only later, once their session windows had time to go.
TEST_F(SignedInSafeLockWindowTest, TheHomeWindowReturnsAtOnceUnlessTheControllersWereDisconnected) {
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnected" : "unlocked");
        ASSERT_TRUE(windows_->onActiveWindow());
        ASSERT_TRUE(kit_test::waitUntil([&] { return home_->isVisible() && !home_->isMinimized(); }));
        auto* lock =
            qobject_cast<safe_lock::SafeLockWindow*>(windows_->showSafeLockWindow(true, false, "assistance", 0));
        ASSERT_NE(lock, nullptr);
        ASSERT_TRUE(home_->isHidden());
        ASSERT_TRUE(lock->isVisible());
        if (disconnect) lock->unlockWithoutCredential();

        windows_->closeSafeLockWindow(false);
        EXPECT_EQ(windows_->lockWindow(), nullptr);
        EXPECT_EQ(home_->isVisible(), !disconnect) << "the home window comes back at once only without a disconnect";
        EXPECT_TRUE(kit_test::waitUntil([&] { return home_->isVisible() && !home_->isMinimized(); }));
    }

    // With no lock window at all, a close brings the home window forward at once.
    home_->hide();
    windows_->closeSafeLockWindow(false);
    EXPECT_TRUE(home_->isVisible());
}

// While the lock is kept, the tray's exit entry does not quit: it brings the
// locked client forward instead.
TEST_F(SignedInSafeLockWindowTest, TheTraysExitEntryBringsAKeptLockForward) {
    home_->hide();
    QWidget* lock = windows_->showSafeLockWindow(false, true, "start", 0);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(lock->isHidden());
    windows_->onTrayMenuAction(4);
    EXPECT_TRUE(kit_test::waitUntil([&] { return lock->isVisible(); }));
    EXPECT_EQ(windows_->lockWindow(), lock);
}

}  // namespace
}  // namespace client_ui::mainline
