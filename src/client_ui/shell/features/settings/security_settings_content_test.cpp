// The Security tab on a real X display over the real security settings
// model (signed in or not through a login model of the test's, the lock
// section's state in a temporary "setting.ini" of a client core).
#include "client_ui/shell/features/settings/security_settings_content.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "client_core/config/config_store.h"
#include "client_core/config/safe_lock_preference_store.h"
#include "client_core/homepage/navigation/home_navigation.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/remote_assist/custom_verify_code_msg_box.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::settings {
namespace {

using client_core::settings::SecuritySettingsData;

using common::testing::QtUiDelegate;

class FakeLogin : public ILoginIdentityModel {
public:
    LoginIdentityState loginIdentityState() const override { return state; }
    LoginIdentityState state = LoginIdentityState::kUnlogin;
};

// The home window as the tab's prompts see it: it records the sign-in
// prompts it is asked to show.
class RecordingHome : public home::testing::NullHomeWindow {
public:
    ui_kit::GlobalMessageFrame* showUserLoginMessage(const home::UserLoginMessageOptions& options) override {
        prompts.append(options);
        return nullptr;
    }
    bool isControlledSessionActive() const override { return controlled; }
    QList<home::UserLoginMessageOptions> prompts;
    bool controlled = false;
};

void saveShot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(100);
    widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

class SecurityTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        core = std::make_unique<client_core::ClientCore>(&delegate);
        host = std::make_unique<QWidget>();
        host->resize(700, 900);
        auto presenter = std::make_unique<client_core::settings::SecuritySettingsPresenter>(
            std::make_unique<client_core::settings::SecuritySettingsModel>(&login, nullptr));
        view = new SecuritySettingsContent(std::move(presenter), host.get());
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override {
        home::setMainWindowDelegate(nullptr);
        host.reset();
        if (core) core->stop();
        core.reset();
    }
    QWidget* find(const char* name) { return view->findChild<QWidget*>(QLatin1String(name)); }
    int openBoxes() { return host->findChildren<ui_kit::GlobalMessageFrame*>().size(); }
    // A click in the middle of the switch, with the pointer moved there first.
    void clickSwitch(const char* name) {
        auto* toggle = static_cast<ui_kit::ToggleSwitch*>(find(name));
        ASSERT_TRUE(kit_test::waitUntil([&] { return !toggle->isAnimating(); }));
        const QPoint center = toggle->rect().center();
        QCursor::setPos(toggle->mapToGlobal(center));
        ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == toggle->mapToGlobal(center); }));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, center);
    }
    // The tab again, for a signed-in user whose client lock is on, whose
    // automatic locks are all off, and who has no PIN yet.
    void openSignedIn(bool lockOnAssist = false) {
        core->configStore()->setUserIdProvider([] { return std::string("lock-user"); });
        core->configStore()->userPreferences().setAutoLockOnRemoteAssist(lockOnAssist);
        safeLock = std::make_shared<client_core::safe_lock::SafeLockModel>();
        safeLock->onLoginIdentityChanged("lock-user", true);
        safeLock->setClientLockEnabled(true);
        login.state = LoginIdentityState::kUser;
        delete view;
        auto presenter = std::make_unique<client_core::settings::SecuritySettingsPresenter>(
            std::make_unique<client_core::settings::SecuritySettingsModel>(&login, safeLock));
        view = new SecuritySettingsContent(std::move(presenter), host.get());
        view->show();
    }

    orvo_test::TempDir dir{"orvo-security-tab-"};
    orvo_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir.path() / "data").string()};
    QtUiDelegate delegate;
    FakeLogin login;
    std::shared_ptr<client_core::safe_lock::SafeLockModel> safeLock;
    std::unique_ptr<client_core::ClientCore> core;
    std::unique_ptr<QWidget> host;
    SecuritySettingsContent* view = nullptr;
};

TEST_F(SecurityTabTest, CardsFoldByConnectTypeCodeTypeAndLockSection) {
    struct Case {
        int connectType;
        int verifyType;
        const char* customCode;
        bool lockToggle;
        int verifyHeight;
        int lockHeight;
    };
    const Case cases[] = {
        {1, 2, "abc12345", false, 72, 72},   // host approval: whatever the code type
        {0, 1, "", false, 144, 72},          // custom code wanted but none stored
        {0, 1, "abc12345", false, 216, 72},  // custom code only, and one stored
        {2, 2, "abc12345", true, 216, 360},  // everything open
        {0, 0, "abc12345", true, 144, 360},
    };
    for (const Case& c : cases) {
        SecuritySettingsData data;
        data.isLogin = true;
        data.remoteAssist.connectType = c.connectType;
        data.remoteAssist.verifyType = c.verifyType;
        data.remoteAssist.customCode = c.customCode;
        data.lockToggle = c.lockToggle;
        view->updateSecuritySettings(data);
        EXPECT_EQ(find("widgetRemoteVerify")->height(), c.verifyHeight) << c.connectType << c.verifyType;
        EXPECT_EQ(find("widgetSecurityContainer")->height(), c.lockHeight);
        EXPECT_EQ(find("customizeCodeEditBtn")->isVisible(), c.verifyHeight == 216);
        EXPECT_EQ(find("remoteVerifyComboBox")->isVisible(), c.verifyHeight >= 144);
        const QString explanations[] = {ui_text::kInitiateRemoteAssistanceUsingDeviceIDAnd,
                                        ui_text::kNoCodeRequiredTheHostMustManually,
                                        ui_text::kRequiresBothVerificationCodeAndHostApproval};
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("remoteVerifyTextLabel"))->text(),
                  explanations[c.connectType]);
        EXPECT_EQ(view->height(), 72 + 72 + c.verifyHeight + 72 + c.lockHeight + 16 + 40);
    }
    EXPECT_EQ(view->height(), 72 + 72 + 144 + 72 + 360 + 16 + 40);
    // Both combo boxes end 17 pixels before the card's right edge, each on
    // its own row, also once a connect type is picked in its box.
    auto* connectType = view->findChild<ui_kit::LegacyComboBox*>(QStringLiteral("remoteAssistConfirmType"));
    for (bool picked : {false, true}) {
        SCOPED_TRACE(picked);
        if (picked) {
            connectType->setCurrentIndex(2);
            Q_EMIT connectType->currentIndexChanged(2);
        }
        for (const char* name : {"remoteAssistConfirmType", "remoteVerifyComboBox"})
            EXPECT_EQ(find(name)->geometry().right() + 1, 600 - 17) << name;
        EXPECT_EQ(connectType->y(), 24);
        EXPECT_EQ(find("remoteVerifyComboBox")->y(), 96);
    }
    // No record ever calls the presenter back: a custom-code type without a
    // code would have asked for one.
    QTest::qWait(20);
    EXPECT_EQ(openBoxes(), 0);
    saveShot(host.get(), "security_tab");
}

// Only the three connect types exist: a record or a pick outside them leaves
// the explanation and the stored type as they were; the first and the last
// type are taken.
TEST_F(SecurityTabTest, AConnectTypeOutsideTheThreeIsIgnored) {
    const auto explanation = [&] {
        return view->findChild<QLabel*>(QStringLiteral("remoteVerifyTextLabel"))->text();
    };
    SecuritySettingsData data;
    data.remoteAssist.connectType = 2;
    view->updateSecuritySettings(data);
    ASSERT_EQ(explanation(), ui_text::kRequiresBothVerificationCodeAndHostApproval);
    for (int outside : {3, -1}) {
        SCOPED_TRACE(outside);
        data.remoteAssist.connectType = outside;
        view->updateSecuritySettings(data);
        EXPECT_EQ(explanation(), ui_text::kRequiresBothVerificationCodeAndHostApproval);
    }

    data.remoteAssist.connectType = 1;
    view->updateSecuritySettings(data);
    auto* combo = view->findChild<ui_kit::LegacyComboBox*>(QStringLiteral("remoteAssistConfirmType"));
    for (int outside : {3, -1}) {
        SCOPED_TRACE(outside);
        Q_EMIT combo->currentIndexChanged(outside);
        EXPECT_EQ(view->shownData().remoteAssist.connectType, 1);
        EXPECT_EQ(explanation(), ui_text::kNoCodeRequiredTheHostMustManually);
    }
    const struct {
        int index;
        QString text;
    } taken[] = {
        {0, ui_text::kInitiateRemoteAssistanceUsingDeviceIDAnd},
        {2, ui_text::kRequiresBothVerificationCodeAndHostApproval},
    };
    for (const auto& t : taken) {
        SCOPED_TRACE(t.index);
        Q_EMIT combo->currentIndexChanged(t.index);
        EXPECT_EQ(view->shownData().remoteAssist.connectType, t.index);
        EXPECT_EQ(explanation(), t.text);
    }
}

// Beside each switch its state label says what the switch shows, for a
// record with some switches on and some off and again for its inverse.
TEST_F(SecurityTabTest, TheStateLabelBesideEachSwitchMatchesIt) {
    struct Row {
        const char* toggle;
        const char* label;
        bool SecuritySettingsData::*flag;
    };
    const Row rows[] = {
        {"toggleSwitchClientLockEnabled", "stateLabelClientLockEnabled", &SecuritySettingsData::clientLockEnabled},
        {"toggleSwitchAutoLock", "stateLabelAutoLock", &SecuritySettingsData::autoLockOnRemoteAssist},
        {"toggleSwitchStartupAutoLock", "stateLabelStartupAutoLock", &SecuritySettingsData::autoLockOnStartup},
        {"toggleSwitchHideAutoLock", "stateLabelHideAutoLock", &SecuritySettingsData::autoLockOnHide},
        {"clipboardInAssistSwitch", "clipboardInAssistStateLabel", &SecuritySettingsData::clipboardInAssist},
        {"sameAccountControlSwitch", "sameAccountControlStateLabel", &SecuritySettingsData::controllable},
    };
    for (bool firstOn : {true, false}) {
        SecuritySettingsData data;
        data.isLogin = true;
        data.lockToggle = true;
        bool on = firstOn;
        for (const Row& row : rows) {
            data.*row.flag = on;
            on = !on;
        }
        data.remoteAssist.enabled = on;
        view->updateSecuritySettings(data);
        const auto check = [&](const char* toggleName, const char* labelName, bool expected) {
            SCOPED_TRACE(toggleName);
            auto* toggle = static_cast<ui_kit::ToggleSwitch*>(find(toggleName));
            auto* label = view->findChild<QLabel*>(QLatin1String(labelName));
            ASSERT_TRUE(toggle && label);
            EXPECT_EQ(toggle->value(), expected);
            EXPECT_EQ(label->text().toStdString(), (expected ? ui_text::kOn : ui_text::kOff).toStdString());
            EXPECT_TRUE(label->isVisible());
        };
        for (const Row& row : rows) check(row.toggle, row.label, data.*row.flag);
        check("remoteAssistSwitch", "remoteAssistSwitchStateLabel", data.remoteAssist.enabled);
    }
}

TEST_F(SecurityTabTest, LockSwitchesOnlyAskAndTheHeaderFoldsTheSection) {
    QWidget* header = find("widgetClientLock");
    ASSERT_FALSE(view->shownData().lockToggle);
    EXPECT_EQ(find("widgetSecurityContainer")->height(), 72);
    EXPECT_NE(header->styleSheet().indexOf("client_lock_off_"), -1);

    // The header outside the switch unfolds the section; the model keeps it.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(200, 36));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->shownData().lockToggle; }));
    EXPECT_EQ(find("widgetSecurityContainer")->height(), 360);
    EXPECT_NE(header->styleSheet().indexOf("client_lock_on_"), -1);
    // Signed out: the rows show but cannot be used.
    EXPECT_TRUE(find("widgetAutoLock")->isVisible());
    EXPECT_FALSE(find("widgetAutoLock")->isEnabled());

    // A click on the switch itself does not fold; with the switch off it
    // only asks, and the presenter wants a sign-in first, through the home
    // window's sign-in prompt.
    RecordingHome homeWindow;
    home::setMainWindowDelegate(&homeWindow);
    auto* lockSwitch = static_cast<ui_kit::ToggleSwitch*>(find("toggleSwitchClientLockEnabled"));
    const QPoint center = lockSwitch->rect().center();
    QCursor::setPos(lockSwitch->mapToGlobal(center));
    ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == lockSwitch->mapToGlobal(center); }));
    QTest::mouseClick(lockSwitch, Qt::LeftButton, {}, center);
    EXPECT_FALSE(lockSwitch->value());
    ASSERT_EQ(homeWindow.prompts.size(), 1);
    EXPECT_EQ(homeWindow.prompts[0].loginSource, QStringLiteral("SoftwareLock"));
    EXPECT_EQ(homeWindow.prompts[0].title, QStringLiteral("登录后可开启客户端锁定"));
    EXPECT_EQ(homeWindow.prompts[0].content, ui_text::kLockTheClientToPreventUnauthorizedChanges);
    EXPECT_EQ(homeWindow.prompts[0].confirmText, ui_text::kLogIn);
    EXPECT_TRUE(view->shownData().lockToggle);
    // While this machine is controlled, the prompt says signing in ends that.
    homeWindow.controlled = true;
    ASSERT_TRUE(kit_test::waitUntil([&] { return !lockSwitch->isAnimating(); }));
    QTest::mouseClick(lockSwitch, Qt::LeftButton, {}, center);
    ASSERT_EQ(homeWindow.prompts.size(), 2);
    EXPECT_EQ(homeWindow.prompts[1].title, ui_text::kLogInToKerrowin);
    EXPECT_EQ(homeWindow.prompts[1].content, ui_text::kPCIsRemotelyControlledDisconnectToLog);
    EXPECT_EQ(homeWindow.prompts[1].confirmText, ui_text::kDisconnectLogIn);
    // A prompt answered after the tab is gone does nothing.
    const auto signedIn = homeWindow.prompts[0].onConfirm;
    host.reset();
    signedIn();
}

// Each control of the tab, used as the user would, reaches the presenter:
// what the model then holds (and publishes back to the tab), or the prompt
// the presenter asks for.
TEST_F(SecurityTabTest, ActionsReachThePresenter) {
    // Orvo_server announces this machine's remote-assistance identity.
    shared::misc::remote_assist::RemoteAssistSettingInfo announced;
    announced.remote_device_id = "123456789";
    announced.customize_code = "abc12345";
    core->ipcSvrProxy()->remoteAssistSettingSignal.emit(this, announced);
    ASSERT_FALSE(view->shownData().remoteAssistUnavailable);
    RecordingHome homeWindow;
    home::setMainWindowDelegate(&homeWindow);
    const auto pickIndex = [&](const char* name, int index) {
        auto* combo = view->findChild<ui_kit::LegacyComboBox*>(QLatin1String(name));
        combo->setCurrentIndex(index);
        Q_EMIT combo->currentIndexChanged(index);
    };
    const auto shown = [&] { return view->shownData(); };
    const auto codeBox = [&] { return host->findChild<remote_assist::CustomVerifyCodeMsgBox*>(); };
    const auto clickButton = [&](QWidget* root, const QString& nameOrText) {
        ASSERT_NE(root, nullptr);
        QPushButton* button = nullptr;
        for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
            if ((candidate->objectName() == nameOrText || candidate->text() == nameOrText) && candidate->isVisible())
                button = candidate;
        }
        ASSERT_NE(button, nullptr) << nameOrText.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    const bool clipboardBefore = shown().clipboardInAssist;
    struct Row {
        const char* control;
        std::function<void()> act;
        std::function<bool()> reached;
    };
    const Row rows[] = {
        {"remote assistance on", [&] { clickSwitch("remoteAssistSwitch"); },
         [&] { return shown().remoteAssist.enabled; }},
        {"remote assistance off", [&] { clickSwitch("remoteAssistSwitch"); },
         [&] { return !shown().remoteAssist.enabled; }},
        {"file transfer during assistance", [&] { clickSwitch("clipboardInAssistSwitch"); },
         [&] {
             return shown().clipboardInAssist != clipboardBefore &&
                    core->configStore()->userPreferences().clipboardInAssist() != clipboardBefore;
         }},
        {"both codes", [&] { pickIndex("remoteVerifyComboBox", 2); },
         [&] { return shown().remoteAssist.verifyType == 2; }},
        {"the custom code's Change button", [&] { clickButton(view, QStringLiteral("customizeCodeEditBtn")); },
         [&] { return codeBox() && codeBox()->isVisible(); }},
        {"the Change button's box title", [] {},
         [&] {
             auto* title = codeBox()->findChild<QLabel*>(QStringLiteral("titleLabel"));
             return title && title->text() == ui_text::kChangeCustomCode;
         }},
        {"the code box's Cancel", [&] { clickButton(codeBox(), ui_text::kCancel); },
         [&] { return !codeBox() || !codeBox()->isVisible(); }},
        {"host approval", [&] { pickIndex("remoteAssistConfirmType", 1); },
         [&] { return shown().remoteAssist.connectType == 1; }},
        {"code and host approval", [&] { pickIndex("remoteAssistConfirmType", 2); },
         [&] { return shown().remoteAssist.connectType == 2; }},
        {"same-account control, signed out", [&] { clickSwitch("sameAccountControlSwitch"); },
         [&] {
             return homeWindow.prompts.size() == 1 &&
                    homeWindow.prompts[0].loginSource == QStringLiteral("same_account_control");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        row.act();
        EXPECT_TRUE(kit_test::waitUntil(row.reached));
    }
}

// Signed in, each automatic lock switch turns on its own setting: the one
// during assistance at once, the two that need a PIN by asking for one.
TEST_F(SecurityTabTest, EachAutomaticLockSwitchTurnsOnItsOwnSetting) {
    openSignedIn();
    QTest::mouseClick(find("widgetClientLock"), Qt::LeftButton, {}, QPoint(200, 36));
    ASSERT_TRUE(kit_test::waitUntil([&] { return find("widgetHideAutoLock")->isEnabled(); }));
    const auto pinBoxesShown = [&] {
        int shown = 0;
        for (auto* box : host->findChildren<safe_lock::SetSafeLockPinWindow*>()) shown += box->isVisible() ? 1 : 0;
        return shown;
    };
    auto prefs = core->configStore()->userPreferences();
    ASSERT_FALSE(view->shownData().autoLockOnRemoteAssist);
    const struct {
        const char* control;
        bool asksForPin;
        std::function<bool()> turnedOn;
    } rows[] = {
        {"toggleSwitchAutoLock", false, [&] { return prefs.autoLockOnRemoteAssist(); }},
        {"toggleSwitchStartupAutoLock", true, [&] { return prefs.autoLockOnStartup(); }},
        {"toggleSwitchHideAutoLock", true, [&] { return prefs.autoLockOnHide(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        clickSwitch(row.control);
        if (row.asksForPin) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return pinBoxesShown() == 1; }));
            EXPECT_FALSE(row.turnedOn());
        } else {
            EXPECT_TRUE(kit_test::waitUntil(row.turnedOn));
            EXPECT_EQ(pinBoxesShown(), 0);
        }
        for (auto* frame : host->findChildren<ui_kit::GlobalMessageFrame*>()) delete frame;
    }
    EXPECT_TRUE(view->shownData().autoLockOnRemoteAssist);
    // The PIN row's button asks for the PIN the locks need.
    auto* pinButton = view->findChild<QPushButton*>(QStringLiteral("btnModifyPassword"));
    ASSERT_NE(pinButton, nullptr);
    QTest::mouseClick(pinButton, Qt::LeftButton, {}, pinButton->rect().center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return pinBoxesShown() == 1; }));
    // Without a PIN the box sets one; with one it offers the change.
    const auto shownPinTitle = [&] {
        for (auto* box : host->findChildren<safe_lock::SetSafeLockPinWindow*>()) {
            if (box->isVisible()) return box->titleLabel()->text();
        }
        return QString();
    };
    EXPECT_EQ(shownPinTitle(), ui_text::kSetSecurityPassword);
    for (const bool hasPin : {true, false}) {
        for (auto* frame : host->findChildren<ui_kit::GlobalMessageFrame*>()) delete frame;
        view->showModifyPinWindow(hasPin);
        EXPECT_TRUE(kit_test::waitUntil([&] { return pinBoxesShown() == 1; })) << hasPin;
        EXPECT_EQ(shownPinTitle(), hasPin ? ui_text::kChangeSecurityPassword : ui_text::kSetSecurityPassword);
    }
}

// Signed in with the client lock and the lock during assistance on, each
// switch clicked off turns off its own setting and leaves the other; the
// client lock's switch goes last. (The locks at start-up and on hiding
// need a PIN, which this machine's test store cannot keep.)
TEST_F(SecurityTabTest, EachLockSwitchTurnsOffItsOwnSetting) {
    openSignedIn(true);
    auto prefs = core->configStore()->userPreferences();
    QTest::mouseClick(find("widgetClientLock"), Qt::LeftButton, {}, QPoint(200, 36));
    ASSERT_TRUE(kit_test::waitUntil([&] { return find("widgetAutoLock")->isEnabled(); }));
    const auto state = [&] { return std::vector<bool>{prefs.autoLockOnRemoteAssist(), safeLock->clientLockEnabled()}; };
    ASSERT_EQ(state(), (std::vector<bool>{true, true}));
    const struct {
        const char* control;
        std::vector<bool> after;
    } rows[] = {
        {"toggleSwitchAutoLock", {false, true}},
        {"toggleSwitchClientLockEnabled", {false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        clickSwitch(row.control);
        EXPECT_TRUE(kit_test::waitUntil([&] { return state() == row.after; }));
        EXPECT_EQ(openBoxes(), 0) << "turning a lock off asks nothing";
    }
}

// Remote assistance switched while the service has never answered: the
// switch goes back with its state label, and a box says the server is out
// of reach.
TEST_F(SecurityTabTest, TheRemoteAssistSwitchGoesBackWhileTheServiceIsUnavailable) {
    ASSERT_TRUE(view->shownData().remoteAssistUnavailable);
    auto* toggle = static_cast<ui_kit::ToggleSwitch*>(find("remoteAssistSwitch"));
    auto* label = view->findChild<QLabel*>(QStringLiteral("remoteAssistSwitchStateLabel"));
    ASSERT_TRUE(toggle && label);
    const bool before = toggle->value();
    clickSwitch("remoteAssistSwitch");
    ui_kit::ErrorMessageBox* box = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        box = host->findChild<ui_kit::ErrorMessageBox*>();
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->titleLabel()->text(), ui_text::kOperationFailure);
    EXPECT_TRUE(box->contentLabel()->text().contains(ui_text::kCannotConnectToTheServerPleaseCheck.toHtmlEscaped()) ||
                box->contentLabel()->text().contains(ui_text::kCannotConnectToTheServerPleaseCheck));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !toggle->isAnimating() && toggle->value() == before; }));
    EXPECT_EQ(label->text(), before ? ui_text::kOn : ui_text::kOff);
}

TEST_F(SecurityTabTest, ACustomCodeTypeWithoutACodeAsksForOneAndCancelGoesBack) {
    auto* codeType = view->findChild<ui_kit::LegacyComboBox*>(QStringLiteral("remoteVerifyComboBox"));
    ASSERT_EQ(codeType->currentIndex(), 0);
    codeType->setCurrentIndex(1);
    Q_EMIT codeType->currentIndexChanged(1);
    // Row 3 stays folded: there is no code yet.
    EXPECT_EQ(find("widgetRemoteVerify")->height(), 144);
    remote_assist::CustomVerifyCodeMsgBox* box = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        box = host->findChild<remote_assist::CustomVerifyCodeMsgBox*>();
        return box && box->isVisible();
    }));
    // Its entry takes the focus from the frame that shows it, here as on the
    // remote-assistance page: typed keys go to the code.
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), ui_text::kSetCustomCode);
    auto* entry = box->findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return host->focusWidget() == entry; }));
    saveShot(host.get(), "security_tab_custom_code");
    // A record arriving meanwhile with another connect type: the code type
    // still goes back to the stored one.
    SecuritySettingsData record = view->shownData();
    record.remoteAssist.connectType = 2;
    view->updateSecuritySettings(record);
    box->onCancelBtnClicked();
    EXPECT_TRUE(kit_test::waitUntil([&] { return codeType->currentIndex() == 0; }));
    EXPECT_EQ(view->shownData().remoteAssist.verifyType, 0);

    // Escape closes the box as its cancel does.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !host->findChild<remote_assist::CustomVerifyCodeMsgBox*>(); }));
    codeType->setCurrentIndex(1);
    Q_EMIT codeType->currentIndexChanged(1);
    ASSERT_TRUE(kit_test::waitUntil([&] {
        box = host->findChild<remote_assist::CustomVerifyCodeMsgBox*>();
        return box && box->isVisible();
    }));
    QTest::keyClick(box->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_TRUE(kit_test::waitUntil([&] { return codeType->currentIndex() == 0; }));
}

TEST_F(SecurityTabTest, PinBadgeFollowsThePinAndTheRowsState) {
    SecuritySettingsData data;
    data.lockToggle = true;
    data.hasPin = true;
    view->updateSecuritySettings(data);
    QWidget* badge = find("safeLockStateWidget");
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_FALSE(badge->isEnabled());
    EXPECT_EQ(static_cast<QPushButton*>(find("btnModifyPassword"))->text(), QStringLiteral("修改"));
    data.isLogin = true;
    data.clientLockEnabled = true;
    view->updateSecuritySettings(data);
    EXPECT_TRUE(badge->isEnabled());
    EXPECT_TRUE(find("widgetHideAutoLock")->isEnabled());
    auto* icon = badge->findChild<ui_kit::SvgLabel*>();
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->currentImage().contains(QLatin1String("disabled"))) << icon->currentImage().toStdString();
    // Switching the client lock off greys the badge and its check with the rows.
    data.clientLockEnabled = false;
    view->updateSecuritySettings(data);
    EXPECT_FALSE(badge->isEnabled());
    EXPECT_TRUE(icon->currentImage().contains(QLatin1String("set_check_disabled")))
        << icon->currentImage().toStdString();
    EXPECT_FALSE(find("widgetHideAutoLock")->isEnabled());
    // A guest's rows stay grey even with the client lock on.
    data.isLogin = false;
    data.clientLockEnabled = true;
    view->updateSecuritySettings(data);
    EXPECT_FALSE(badge->isEnabled());
    EXPECT_FALSE(find("widgetHideAutoLock")->isEnabled());
    data.isLogin = true;
    data.clientLockEnabled = false;
    data.hasPin = false;
    view->updateSecuritySettings(data);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(static_cast<QPushButton*>(find("btnModifyPassword"))->text(), QStringLiteral("设置"));
}

}  // namespace
}  // namespace client_ui::settings
