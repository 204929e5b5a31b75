// The lock window takes the home window's place while a remote assistance
// locks the client, and gives it back as it found it: a minimised home
// window comes back minimised, in the taskbar, and a hidden one stays hidden.

#include <gtest/gtest.h>

#include <QWidget>

#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"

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

}  // namespace
}  // namespace client_ui::mainline
