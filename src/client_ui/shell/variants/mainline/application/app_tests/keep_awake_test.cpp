// The keep-awake switch of the settings page and a controlled session of
// this machine act on the login manager's and the desktop session's
// inhibitions at once, not at the home window's next periodic re-read.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTest>
#include <string>

#include "client_core/config/config_store.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/navigation/home_navigation.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/dbus_daemon.h"

namespace client_ui::mainline {
namespace {

using namespace mainline_app_test;

int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

class KeepAwakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!systemBus() || !sessionBus()) GTEST_SKIP() << "no private buses with python3-dbusmock";
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
    }
    // The home window as the shell creates it after the first sign-in
    // result, shown.
    home::HomePageMainWindow* openHome() {
        WindowManager* windows = app_->windowManager();
        if (!windows->createHomeWindow(true)) return nullptr;
        auto* home = static_cast<home::HomePageMainWindow*>(windows->homeWindow());
        home->show();
        return home;
    }
    int logindLocks() const {
        return count(systemBus()->call(kLogind, kLogindPath, "org.freedesktop.login1.Manager.ListInhibitors").out,
                     "'orvo'");
    }
    std::string gnomeCalls() const {
        return sessionBus()->call(kGnome, kGnomePath, "org.freedesktop.DBus.Mock.GetCalls").out;
    }

    // The switch takes a release under the pointer as a click.
    static bool clickSwitch(ui_kit::ToggleSwitch* toggle) {
        const QPoint centre = toggle->mapToGlobal(toggle->rect().center());
        QCursor::setPos(centre);
        if (!kit_test::waitUntil([&] { return QCursor::pos() == centre; })) return false;
        QTest::mouseClick(toggle, Qt::LeftButton);
        return true;
    }

    MarrowApplication* app_ = nullptr;
};

TEST_F(KeepAwakeTest, TheSettingsSwitchTakesAndReleasesTheLockAtOnce) {
    home::HomePageMainWindow* home = openHome();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return logindLocks() == 1; })) << "unset means keep awake";

    ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
    client_core::navigation::HomeNavigationRequest settings;
    settings.kind = client_core::navigation::HomeNavigationKind::Settings;
    ASSERT_TRUE(home->content()->navigateTo(settings));
    auto* card = home->content()->findChild<QWidget*>(QStringLiteral("widgetPrevetSleep"));
    ASSERT_NE(card, nullptr);
    QPointer<ui_kit::ToggleSwitch> toggle = card->findChild<ui_kit::ToggleSwitch*>();
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return toggle && toggle->isVisible() && toggle->value(); }));
    // The page slides in before it stands still under the pointer.
    QPointer<QWidget> page = home->content()->currentContentPage();
    ASSERT_TRUE(kit_test::waitUntil([&] { return page && page->pos() == QPoint(0, 0); }));
    ASSERT_TRUE(clickSwitch(toggle));
    EXPECT_TRUE(kit_test::waitUntil([&] { return logindLocks() == 0; }, 10000)) << "switched off";
    EXPECT_EQ(app_->clientCore()->configStore()->settingCenterPreferences().preventSleep(), 0);

    ASSERT_TRUE(kit_test::waitUntil([&] { return toggle && !toggle->isAnimating(); }));
    ASSERT_TRUE(clickSwitch(toggle));
    EXPECT_TRUE(kit_test::waitUntil([&] { return logindLocks() == 1; }, 10000)) << "switched on again";
}

TEST_F(KeepAwakeTest, AControlledSessionKeepsTheDisplayAwakeWhileItLasts) {
    app_->clientCore()->configStore()->settingCenterPreferences().setPreventSleep(1);
    sessionBus()->call(kGnome, kGnomePath, "org.freedesktop.DBus.Mock.ClearCalls");
    home::HomePageMainWindow* home = openHome();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return count(gnomeCalls(), "'Inhibit'") == 1; })) << gnomeCalls();
    const int released = count(gnomeCalls(), "'Uninhibit'");  // by an earlier home window's maintainer

    client_core::controlled_session::ControlledSessionInfo session;
    session.deviceId = "d-controller";
    home->content()->setControlledApplicationState(true, session);
    EXPECT_TRUE(kit_test::waitUntil([&] { return count(gnomeCalls(), "'Inhibit'") == 2; }, 10000))
        << "the idle inhibition joins the suspend one: " << gnomeCalls();

    home->content()->setControlledApplicationState(false, session);
    EXPECT_TRUE(kit_test::waitUntil([&] { return count(gnomeCalls(), "'Uninhibit'") == released + 1; }, 10000))
        << gnomeCalls();
    EXPECT_EQ(logindLocks(), 1) << "the machine still stays up";
}

}  // namespace
}  // namespace client_ui::mainline
