// Locking and unlocking with a real PIN: the set-PIN box stores it through
// the client lock's PIN store, whose key lives in a real gnome-keyring on a
// private session bus; the lock window then refuses a wrong PIN (its button)
// and lets the right one in (Return in the entry).
#include <gtest/gtest.h>

#include <optional>

#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::safe_lock {
namespace {

using common::testing::QtUiDelegate;

// Returns at once unless ORVO_SHOT_DIR is set, so an ordinary run takes no pictures.
void saveShot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    kit_test::saveScreenShot(widget, QLatin1String(name));
}

// gnome-keyring's Secret Service on `bus`, its files under `dir`; `shell`
// is the command line sh runs (with its input, for an unlocking password).
std::unique_ptr<orvo_test::BackgroundProcess> startKeyring(const orvo_test::TempDir& dir,
                                                           const orvo_test::DbusDaemon& bus, const std::string& shell) {
    // The daemon gets its own environment here, with HOME and the runtime and data directories all
    // under `dir`, so it neither reads nor changes the keyring of the user who runs the test. Its
    // data directory differs from the client's "data", which keeps the later scan of that
    // directory to the client's files.
    orvo_test::ProcessOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    options.environment["HOME"] = dir.path().string();
    options.environment["XDG_RUNTIME_DIR"] = dir.path().string();
    options.environment["XDG_DATA_HOME"] = (dir / "keyring-data").string();
    // A shell is needed for the `<` redirection in the command line. The callers begin theirs with
    // `exec`, so the daemon replaces sh and this process handle stands for the daemon itself.
    return std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{"sh", "-c", shell}, options);
}

TEST(RealPinLock, APinSetInTheBoxUnlocksTheLockWindow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::TempDir dir{"orvo-real-pin-"};
    // Locals die in reverse order: the keyring goes first, then the bus it talks on, then the
    // directory that holds its files. Keep the three declared in this order.
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    bus.exportAddress();
    const auto password = dir.writeFile("password", "pw");
    const auto keyring =
        startKeyring(dir, bus, "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " + password.string());
    if (!bus.waitForName("org.freedesktop.secrets")) GTEST_SKIP() << "gnome-keyring did not start";
    // The daemon can own its bus name before the login collection is ready. Polling the "default"
    // alias until it points at collection/login, for at most 10 s, keeps the PIN from being saved
    // too early.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            return bus.call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                            "org.freedesktop.Secret.Service.ReadAlias", {"default"})
                       .out.find("collection/login") != std::string::npos;
        },
        10000));

    // Set before the core is created and declared ahead of it, so the variable holds for the
    // core's whole life. The client's files then land in "data", the directory searched below.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
    QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    core->configStore()->setUserIdProvider([] { return std::string("pin-user"); });
    auto model = std::make_shared<client_core::safe_lock::SafeLockModel>();
    model->onLoginIdentityChanged("pin-user", true);
    // Shows that the new user starts without a PIN, so the later hasPin() can be true only because
    // of what the box did.
    ASSERT_FALSE(model->hasPin());

    {
        // The presenter gets a bare pointer, so the model has to outlive the box. The inner block
        // ends the box before the lock window is made, while the model stays for both.
        SetSafeLockPinWindow box(std::make_unique<client_core::safe_lock::SetSafeLockPinPresenter>(model.get()));
        box.init(false, false);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QSignalSpy saved(&box, &SetSafeLockPinWindow::sigPinMsgSet);
        QTest::keyClicks(box.pinEntry()->edit(), QStringLiteral("lock-pin-2468"));
        QTest::keyClicks(box.pinConfirm()->edit(), QStringLiteral("lock-pin-2468"));
        ASSERT_TRUE(box.okButton()->isEnabled());
        QTest::mouseClick(box.okButton(), Qt::LeftButton);
        // The save goes through another process, so the signal is waited for instead of being read
        // right after the click.
        ASSERT_TRUE(kit_test::waitUntil([&] { return saved.count() == 1; }, 10000));
    }
    ASSERT_TRUE(model->hasPin());
    // No PIN in the clear on disk.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "data")) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(orvo_test::readFile(entry.path()).find("lock-pin-2468"), std::string::npos) << entry.path();
    }

    // Built on the same model object that took the PIN, so the window is tested against the live
    // model and not against one loaded again from disk.
    auto presenter = std::make_shared<client_core::safe_lock::SafeLockPresenter>(model);
    SafeLockWindow window(presenter, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closed(&window, &SafeLockWindow::sigCloseWindow);
    // Return on the locked page opens the entry, as its button does.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.passwordEdit()->isVisible(); }));
    // Thirteen printable ASCII characters, within the entry's limit of 16, so the validator lets
    // them through and the value alone is what gets refused.
    QTest::keyClicks(window.passwordEdit(), QStringLiteral("lock-pin-1357"));
    QTest::mouseClick(window.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.errorFrame() != nullptr; }));
    saveShot(&window, "lock_window_real_pin_refused");
    EXPECT_EQ(closed.count(), 0);
    // While the error box is open the input container is disabled and would take no keys, so the
    // box has to go before the second try.
    window.errorFrame()->closeFrame();

    // The refused text is still in the entry. Clearing it makes the second try independent of
    // whether the window selected that text.
    window.passwordEdit()->clear();
    QTest::keyClicks(window.passwordEdit(), QStringLiteral("lock-pin-2468"));
    QTest::keyClick(window.passwordEdit(), Qt::Key_Return);
    // Success is seen by the signal, because the window ignores close events and does not close
    // itself.
    EXPECT_TRUE(kit_test::waitUntil([&] { return closed.count() == 1; }));
    core->stop();
}

// What the box over a client window paints, whole and inside the box.
void expectPaintedWhole(QWidget* frame) {
    const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(frame);
    EXPECT_TRUE(clipped.isEmpty()) << ui_kit::describeClippedTexts(clipped).toStdString();
}

// Gathers what the widget really draws, so the comparison is with what a user sees and not with a
// text property.
QStringList paintedTexts(QWidget* widget) {
    QStringList texts;
    for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(widget)) texts << drawn.text;
    return texts;
}

// A desktop whose keyring cannot keep the key: none at all, or one whose
// default collection is missing and cannot be made without a prompter. The
// box over the client window says what to do about it, keeps what was
// typed, and no PIN comes to exist; in both editions.
TEST(RealPinLock, WithoutAKeyringTheBoxSaysToUnlockIt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const char* edition : {"zh", "en"}) {
        // Filled for "en" alone and kept through both inner passes. It is in place before any
        // window is built, since the windows take their texts while they are constructed.
        std::optional<::ui_text::testing::EnglishUiTexts> english;
        if (QByteArray(edition) == "en") english.emplace();
        for (const bool keyringRuns : {false, true}) {
            SCOPED_TRACE(std::string(edition) + (keyringRuns ? " keyring without a collection" : " no keyring"));
            orvo_test::TempDir dir{"orvo-no-keyring-"};
            orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session);
            // GTEST_SKIP returns from the test body, so a skip in one pass also ends the passes
            // that would follow.
            if (!bus.ok()) GTEST_SKIP() << bus.error();
            bus.exportAddress();
            std::unique_ptr<orvo_test::BackgroundProcess> keyring;
            if (keyringRuns) {
                // No --unlock and no password here, so no login collection is made. Waiting for
                // the bus name is therefore enough; polling the alias as the first test does would
                // run into its timeout.
                keyring = startKeyring(dir, bus, "exec gnome-keyring-daemon --foreground --components=secrets");
                if (!bus.waitForName("org.freedesktop.secrets")) GTEST_SKIP() << "gnome-keyring did not start";
            }
            const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
            QtUiDelegate delegate;
            auto core = std::make_unique<client_core::ClientCore>(&delegate);
            core->configStore()->setUserIdProvider([] { return std::string("pin-user"); });
            ASSERT_NE(core->modelContext(), nullptr);
            // openSetSafeLockPinWindow takes no model, so this test logs in on the core's own
            // model instead of one made by hand.
            core->modelContext()->createModels();
            const auto model = core->modelContext()->safeLockModel();
            ASSERT_NE(model, nullptr);
            model->onLoginIdentityChanged("pin-user", true);

            QWidget host;
            host.resize(900, 640);
            host.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
            SetSafeLockPinWindow* box = openSetSafeLockPinWindow(false, true, {}, &host);
            ASSERT_NE(box, nullptr);
            auto* frame = host.findChild<ui_kit::GlobalMessageFrame*>();
            ASSERT_NE(frame, nullptr);
            ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));
            // Both spies are attached before the click, so a signal sent during it is counted too.
            // Their sum must stay 0.
            QSignalSpy saved(box, &SetSafeLockPinWindow::sigPinMsgSet);
            QSignalSpy closing(box, &SetSafeLockPinWindow::sigCloseWindow);
            QTest::keyClicks(box->pinEntry()->edit(), QStringLiteral("lock-pin-2468"));
            QTest::keyClicks(box->pinConfirm()->edit(), QStringLiteral("lock-pin-2468"));
            QTest::mouseClick(box->okButton(), Qt::LeftButton);
            ASSERT_TRUE(kit_test::waitUntil([&] { return box->errorLabel()->isVisible(); }, 10000)) << "nothing said";
            EXPECT_EQ(paintedTexts(box->errorLabel()), QStringList{::ui_text::kNotSavedUnlockTheDesktopKeyringAnd});
            expectPaintedWhole(frame);
            saveShot(&host, (std::string("set_pin_no_keyring_") + edition + (keyringRuns ? "_locked" : "")).c_str());
            EXPECT_EQ(saved.count() + closing.count(), 0) << "the box stays";
            EXPECT_EQ(box->pinEntry()->text(), QStringLiteral("lock-pin-2468"));
            EXPECT_TRUE(box->okButton()->isEnabled()) << "the user may try again";
            // A failed save must not leave a PIN in the model either, or the client could be
            // locked with one that was never stored.
            EXPECT_FALSE(model->hasPin());
            core->stop();
        }
    }
}

}  // namespace
}  // namespace client_ui::safe_lock
