// The tray menu's entries act through the home window's own actions, with
// their checks: nobody is locked out, and nothing is asked of a client that
// is not signed in without first asking for the sign-in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QSystemTrayIcon>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/home/home_page_title.h"
#include "client_ui/shell/features/home/user_login_message_box.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/round_menu_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"

namespace client_ui::mainline {
namespace {

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
        windows_ = app_->windowManager();
        ASSERT_NE(windows_->createHomeWindow(true), nullptr);
        home_ = static_cast<home::HomePageMainWindow*>(windows_->homeWindow());
        ASSERT_FALSE(app_->isLoggedIn()) << "nobody is signed in";
    }
    bool hardLock() const { return app_->clientCore()->configStore()->userPreferences().hardLock(); }
    // The title of the sign-in prompt over the home window, empty without one.
    QString signInPromptTitle() const {
        ui_kit::GlobalMessageFrame* frame = home_->messageWindow();
        auto* box = frame ? frame->findChild<home::UserLoginMessageBox*>() : nullptr;
        return box ? box->titleLabel()->text() : QString();
    }

    ui_kit::RoundMenuWidget* trayMenu() const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* round = qobject_cast<ui_kit::RoundMenuWidget*>(top)) return round;
        }
        return nullptr;
    }
    // The window the client shows first: the login window of a signed-out
    // client once it exists, otherwise the home window.
    QWidget* frontWindow() const { return windows_->loginWindow() ? windows_->loginWindow() : home_; }

    MarrowApplication* app_ = nullptr;
    WindowManager* windows_ = nullptr;
    home::HomePageMainWindow* home_ = nullptr;
};

TEST_F(TrayMenuTest, EntriesOfASignedOutClientAskForTheSignIn) {
    struct Case {
        int entry;
        const QString& prompt;
    };
    windows_->createTrayIcon();
    ui_kit::RoundMenuWidget* menu = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* round = qobject_cast<ui_kit::RoundMenuWidget*>(top)) menu = round;
    }
    ASSERT_NE(menu, nullptr);
    for (const Case& c : {Case{1, ::ui_text::kSignInToEnableClientLock}, Case{2, ::ui_text::kSignInToSubmitFeedback}}) {
        SCOPED_TRACE(c.entry);
        home_->closeMessageWindow();
        // The entry's row in the open tray menu, clicked.
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return menu->isVisible(); }));
        const QList<ui_kit::RoundMenuItem*> rows = menu->findChildren<ui_kit::RoundMenuItem*>();
        ASSERT_EQ(rows.size(), 5);
        QTest::mouseClick(rows.at(c.entry), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_TRUE(kit_test::waitUntil([&] { return signInPromptTitle() == c.prompt; }))
            << signInPromptTitle().toStdString();
        EXPECT_EQ(windows_->lockWindow(), nullptr) << "no lock window for a client nobody signed in to";
        EXPECT_FALSE(hardLock()) << "and no lock waiting for whoever signs in next";
    }
}

// Each entry's glyph is compiled into the program: a missing picture leaves
// an empty square beside the text.
TEST_F(TrayMenuTest, EveryEntryDrawsItsGlyph) {
    windows_->createTrayIcon();
    ui_kit::RoundMenuWidget* menu = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* round = qobject_cast<ui_kit::RoundMenuWidget*>(top)) menu = round;
    }
    ASSERT_NE(menu, nullptr);
    const QList<QSvgWidget*> glyphs = menu->findChildren<QSvgWidget*>();
    ASSERT_EQ(glyphs.size(), 5);
    for (QSvgWidget* glyph : glyphs) EXPECT_TRUE(glyph->renderer()->isValid());

    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(kit_test::waitUntil([&] { return menu->isVisible(); }));
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) menu->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/tray_menu.png"));
    menu->hide();
}

// With closing set to keep the client in the tray, the home window's close
// button hides it; a click or a double click on the tray icon, or the
// menu's first entry, brings the client back, and the icon's other clicks
// leave it hidden. The update check entry brings it back too.
TEST_F(TrayMenuTest, TheCloseButtonHidesToTheTrayAndTheTrayBringsTheClientBack) {
    app_->clientCore()->configStore()->settingCenterPreferences().setCloseOption(0);
    windows_->createTrayIcon();
    ui_kit::RoundMenuWidget* menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    auto* icon = menu->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    auto* close = home_->titleBar()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(close, nullptr);
    const auto closeToTray = [&] {
        frontWindow()->show();
        ASSERT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); }));
        Q_EMIT close->btnClicked();
        ASSERT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isHidden(); }));
        EXPECT_TRUE(home_->isHidden());
    };

    closeToTray();
    for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        Q_EMIT icon->activated(reason);
        QCoreApplication::processEvents();
        EXPECT_TRUE(frontWindow()->isHidden()) << "icon activation " << reason;
    }
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
        Q_EMIT icon->activated(reason);
        EXPECT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); })) << "icon activation " << reason;
        closeToTray();
    }

    const auto clickEntry = [&](int entry) {
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return menu->isVisible(); }));
        const QList<ui_kit::RoundMenuItem*> rows = menu->findChildren<ui_kit::RoundMenuItem*>();
        ASSERT_EQ(rows.size(), 5);
        QTest::mouseClick(rows.at(entry), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_TRUE(kit_test::waitUntil([&] { return !menu->isVisible(); })) << "the menu closes";
    };
    clickEntry(0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); })) << "show the client";
    closeToTray();

    clickEntry(3);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); })) << "check for updates";
}

}  // namespace
}  // namespace client_ui::mainline
