// The tray menu's entries act through the home window's own actions, with
// their checks: nobody is locked out, and nothing is asked of a client that
// is not signed in without first asking for the sign-in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QString>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/home/home_page_title.h"
#include "client_ui/shell/features/home/user_login_message_box.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/round_menu_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_state/user_login.h"
#include "tests/support/business_backend.h"
#include "tests/support/business_exchange.h"
#include "tests/support/signed_in_user.h"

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

    // Closing set to keep the client in the tray, with the tray icon.
    void keepInTheTray() {
        app_->clientCore()->configStore()->settingCenterPreferences().setCloseOption(0);
        windows_->createTrayIcon();
        ASSERT_NE(trayMenu(), nullptr);
    }
    // Shows the client and hides it with the home window's close button.
    void closeToTray() {
        auto* close = home_->titleBar()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
        ASSERT_NE(close, nullptr);
        frontWindow()->show();
        ASSERT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); }));
        Q_EMIT close->btnClicked();
        ASSERT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isHidden(); }));
        EXPECT_TRUE(home_->isHidden());
    }
    // The entry's row in the open tray menu, clicked.
    void clickTrayEntry(int entry) {
        ui_kit::RoundMenuWidget* menu = trayMenu();
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return menu->isVisible(); }));
        const QList<ui_kit::RoundMenuItem*> rows = menu->findChildren<ui_kit::RoundMenuItem*>();
        ASSERT_EQ(rows.size(), 5);
        QTest::mouseClick(rows.at(entry), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_TRUE(kit_test::waitUntil([&] { return !menu->isVisible(); })) << "the menu closes";
    }

    MarrowApplication* app_ = nullptr;
    WindowManager* windows_ = nullptr;
    home::HomePageMainWindow* home_ = nullptr;
};

// However an entry reaches the window manager, the open menu closes with it;
// an entry it does not know leaves the client as it was.
TEST_F(TrayMenuTest, AnEntryClosesTheOpenMenuAndAnUnknownOneDoesNothingElse) {
    keepInTheTray();
    closeToTray();
    ui_kit::RoundMenuWidget* menu = trayMenu();
    for (const int entry : {99, 0}) {
        SCOPED_TRACE(entry);
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return menu->isVisible(); }));
        windows_->onTrayMenuAction(entry);
        EXPECT_FALSE(menu->isVisible());
        QCoreApplication::processEvents();
        if (entry == 99) {
            EXPECT_TRUE(frontWindow()->isHidden());
        }
    }
    EXPECT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); })) << "the first entry shows the client";
}

// Signed out, the lock and feedback entries ask for the sign-in. While the
// login window stands in for the home window it is that sign-in: the entries
// bring it forward and leave no prompt on the hidden home window, which would
// greet the user after signing in.
TEST_F(TrayMenuTest, EntriesOfASignedOutClientAskForTheSignIn) {
    struct Case {
        int entry;
        const QString& prompt;
    };
    windows_->createTrayIcon();
    ASSERT_NE(trayMenu(), nullptr);
    QWidget* login = windows_->loginWindow();
    ASSERT_NE(login, nullptr) << "a signed-out client starts at its login window";
    for (const Case& c : {Case{1, ::ui_text::kSignInToEnableClientLock}, Case{2, ::ui_text::kSignInToSubmitFeedback}}) {
        SCOPED_TRACE(c.entry);
        home_->closeMessageWindow();
        login->hide();
        clickTrayEntry(c.entry);
        EXPECT_TRUE(kit_test::waitUntil([&] { return login->isVisible(); })) << "the login window comes forward";
        QCoreApplication::processEvents();
        EXPECT_TRUE(home_->isHidden());
        EXPECT_EQ(signInPromptTitle(), QString()) << "no prompt waits on the hidden home window";
        EXPECT_EQ(windows_->lockWindow(), nullptr) << "no lock window for a client nobody signed in to";
        EXPECT_FALSE(hardLock()) << "and no lock waiting for whoever signs in next";
    }
}

// The lock is the signed-in user's: a client nobody is signed in to shows
// no lock window while one is asked for and is not reported as locked.
TEST_F(TrayMenuTest, AnAskedForLockDoesNotLockASignedOutClient) {
    auto login = app_->clientCore()->modelContext()->loginModel();
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->loginIdentityState(), LoginIdentityState::kUser);
    app_->clientCore()->configStore()->remoteAssistLockActive = true;
    ASSERT_TRUE(app_->clientCore()->configStore()->hardLockEnabled());
    EXPECT_FALSE(windows_->isClientLocked());
    EXPECT_TRUE(windows_->onActiveWindow());
    QCoreApplication::processEvents();
    EXPECT_EQ(windows_->lockWindow(), nullptr);
    app_->clientCore()->configStore()->remoteAssistLockActive = false;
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

// The text of the toast showing over `window`, empty without one.
QString shownToastText(QWidget* window) {
    for (ui_kit::ToastWidget* toast : window->findChildren<ui_kit::ToastWidget*>()) {
        if (toast->isVisible()) return toast->textLabel()->text();
    }
    return {};
}

void closeToasts(QWidget* window) {
    for (ui_kit::ToastWidget* toast : window->findChildren<ui_kit::ToastWidget*>()) toast->closeToast();
}

// Manual update checks the backend stand-in has received.
std::size_t manualChecksReceived(const orvo_test::BusinessBackend& backend) {
    std::size_t count = 0;
    for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(backend)) {
        if (request.path.rfind(shared::business_api::paths::kReleaseFetchUpdateManual, 0) == 0) ++count;
    }
    return count;
}

upgrade::UpgradePromptWidget* shownUpgradePrompt(QWidget* window) {
    for (auto* prompt : window->findChildren<upgrade::UpgradePromptWidget*>()) {
        if (prompt->isVisible()) return prompt;
    }
    return nullptr;
}

// With closing set to keep the client in the tray, the home window's close
// button hides it; a click or a double click on the tray icon, or the
// menu's first entry, brings the client back, and the icon's other clicks
// leave it hidden. The update check entry brings it back too, and its
// answer shows on the window it brought back.
TEST_F(TrayMenuTest, TheCloseButtonHidesToTheTrayAndTheTrayBringsTheClientBack) {
    keepInTheTray();
    auto* icon = trayMenu()->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);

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

    clickTrayEntry(0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); })) << "show the client";
    closeToTray();

    orvo_test::BusinessBackend* backend = mainline_app_test::businessBackend();
    if (!backend) GTEST_SKIP() << "the update check needs the business backend stand-in";
    backend->setRoutes(
        orvo_test::routesJson({{shared::business_api::paths::kReleaseFetchUpdateManual, 200, 0, "ok", "{}"}}));
    closeToasts(frontWindow());
    clickTrayEntry(3);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frontWindow()->isVisible(); })) << "check for updates";
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownToastText(frontWindow()) == ::ui_text::kAlreadyLatestVersion; }))
        << "nothing newer: " << shownToastText(frontWindow()).toStdString();
}

// Signed out, the tray brings the login window forward and the home window
// stays hidden behind it: the update check's other answers show on the
// login window too, a failed check and a newer version on offer.
TEST_F(TrayMenuTest, TheTrayUpdateCheckOfASignedOutClientAnswersOnTheLoginWindow) {
    orvo_test::BusinessBackend* backend = mainline_app_test::businessBackend();
    if (!backend) GTEST_SKIP() << "no business backend stand-in";
    keepInTheTray();
    struct Case {
        const char* name;
        orvo_test::ScriptedReply reply;
        bool offered;
    };
    const std::string path = shared::business_api::paths::kReleaseFetchUpdateManual;
    const std::string newer =
        R"({"url":"https://127.0.0.1:1/orvo.deb","md5":"00","version_name":"99.0.0.1","version_code":1,)"
        R"("change_logs":["Faster"]})";
    for (const Case& c : {Case{"the check fails", {path, 500, 500, "down"}, false},
                          Case{"a newer version", {path, 200, 0, "ok", newer}, true}}) {
        SCOPED_TRACE(c.name);
        backend->setRoutes(orvo_test::routesJson({c.reply}));
        closeToTray();
        QWidget* login = windows_->loginWindow();
        ASSERT_NE(login, nullptr);
        closeToasts(login);

        // A check still under way would swallow this one.
        const std::size_t before = manualChecksReceived(*backend);
        clickTrayEntry(3);
        ASSERT_TRUE(kit_test::waitUntil([&] { return manualChecksReceived(*backend) > before; }))
            << "the entry starts a check of its own";
        ASSERT_TRUE(login->isVisible());
        if (c.offered) {
            upgrade::UpgradePromptWidget* prompt = nullptr;
            EXPECT_TRUE(kit_test::waitUntil([&] { return (prompt = shownUpgradePrompt(login)) != nullptr; }))
                << "the prompt offering the version";
            if (prompt) {
                prompt->close();
                delete prompt;
            }
            home_->content()->helpMenuView()->presenter()->clearNewVersion();
        } else {
            EXPECT_TRUE(kit_test::waitUntil([&] { return shownToastText(login) == ::ui_text::kAlreadyLatestVersion; }))
                << shownToastText(login).toStdString();
        }
        EXPECT_TRUE(home_->isHidden()) << "the tray shows the login window only";
    }
}

// Signed in, with the home window closed to the tray: what the lock and
// feedback entries put up is on a window the user sees, on the screen, not
// on the hidden home window.
class SignedInTrayTest : public TrayMenuTest {
protected:
    void SetUp() override {
        TrayMenuTest::SetUp();
        if (HasFatalFailure()) return;
        backend_ = mainline_app_test::businessBackend();
        if (!backend_) GTEST_SKIP() << "the feedback entry needs the business backend stand-in";
        login_ = app_->clientCore()->modelContext()->loginModel();
        lock_ = app_->clientCore()->modelContext()->safeLockModel();
        ASSERT_TRUE(login_ && lock_);
        lockWasEnabled_ = lock_->clientLockEnabled();
        shared::misc::user_login::UserLoginInfo user = orvo_test::signedInUser("tray-user");
        user.token = "tray-token";
        login_->onUserLoginInfo(user);
        ASSERT_TRUE(app_->isLoggedIn());
        keepInTheTray();
    }
    void TearDown() override {
        if (lock_) lock_->setClientLockEnabled(lockWasEnabled_);
        if (login_) login_->onLogoutNotification();
    }

    // A widget the user sees: shown in a window that is mapped, not
    // minimised, and wholly on the screen.
    static bool seenOnScreen(QWidget* widget) {
        if (!widget || !widget->isVisible()) return false;
        QWidget* window = widget->window();
        if (window->isMinimized() || !window->windowHandle() || !window->windowHandle()->isExposed()) return false;
        const QRect placed(widget->mapToGlobal(QPoint()), widget->size());
        QScreen* screen = QGuiApplication::screenAt(placed.center());
        return screen && screen->geometry().contains(placed);
    }
    template <typename T>
    static T* shownChild(QWidget* window) {
        for (T* child : window->findChildren<T*>()) {
            if (child->isVisible()) return child;
        }
        return nullptr;
    }
    // The prompt of `T` wherever it shows, once a user would see it.
    template <typename T>
    T* seenPrompt() const {
        T* found = nullptr;
        kit_test::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if ((found = shownChild<T>(top)) && seenOnScreen(found)) return true;
            }
            return false;
        });
        return found && seenOnScreen(found) ? found : nullptr;
    }

    orvo_test::BusinessBackend* backend_ = nullptr;
    std::shared_ptr<LoginModel> login_;
    std::shared_ptr<client_core::safe_lock::SafeLockModel> lock_;
    bool lockWasEnabled_ = false;
};

TEST_F(SignedInTrayTest, TheLockEntrysPromptsShowOnAShownWindow) {
    // A lock that is off asks to turn it on; one without a PIN asks for it.
    lock_->setClientLockEnabled(false);
    closeToTray();
    clickTrayEntry(1);
    ui_kit::CommandMessageBox* enable = seenPrompt<ui_kit::CommandMessageBox>();
    ASSERT_NE(enable, nullptr) << "the prompt to turn the lock on";
    home_->closeMessageWindow();

    lock_->setClientLockEnabled(true);
    ASSERT_FALSE(lock_->hasPin());
    closeToTray();
    clickTrayEntry(1);
    safe_lock::SetSafeLockPinWindow* pin = seenPrompt<safe_lock::SetSafeLockPinWindow>();
    ASSERT_NE(pin, nullptr) << "the window asking for a PIN";
    QPointer<safe_lock::SetSafeLockPinWindow> guard(pin);
    Q_EMIT pin->sigCloseWindow();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !guard || !guard->isVisible(); }));
}

TEST_F(SignedInTrayTest, AFeedbackPageTheBackendRefusesSaysSoOnAShownWindow) {
    backend_->setRoutes(
        orvo_test::routesJson({{shared::business_api::paths::kFeedbackThirdConfigure, 500, 500, "down"}}));
    closeToTray();
    closeToasts(home_);
    clickTrayEntry(2);
    ui_kit::ToastWidget* toast = seenPrompt<ui_kit::ToastWidget>();
    ASSERT_NE(toast, nullptr) << "the failure is told where the user looks";
    EXPECT_EQ(toast->textLabel()->text(), ::ui_text::kRequestDataErrorPleaseCheckYourNetwork);
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(folder) +
                                                             QStringLiteral("/tray_feedback_refused.png"));
    }
    toast->closeToast();
}

}  // namespace
}  // namespace client_ui::mainline
