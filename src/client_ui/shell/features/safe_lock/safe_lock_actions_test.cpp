// The lock windows' action controls, one table per window, each row a real
// click or key and what it must bring about through the landed presenter
// over the real lock model: the lock window against the local business
// backend (whose request log shows what was asked), the set-PIN box on a
// private session bus without a keyring (so a save is refused and says so).
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::safe_lock {
namespace {

using client_core::safe_lock::SafeLockModel;
using client_core::safe_lock::SafeLockPresenter;

// What one action of the lock window brought about.
struct LockOutcome {
    // The defaults describe an action that changed nothing on the locked page, so a row has to
    // name just the fields that differ.
    int codeRequests = 0;    // "send me a code" to the backend
    int verifyRequests = 0;  // "check this code" to the backend
    int failedPasswords = 0;
    // Read from the presenter after the action; a new presenter is expected to start in password
    // mode.
    int mode = client_core::safe_lock::kUnlockWithPassword;
    bool entryPage = false;
    int minimised = 0;
    int hidden = 0;
    bool passwordShown = false;
    // A field added to the struct has to be added here too, or a row that gets it wrong still
    // passes.
    bool operator==(const LockOutcome& other) const {
        return codeRequests == other.codeRequests && verifyRequests == other.verifyRequests &&
               failedPasswords == other.failedPasswords && mode == other.mode && entryPage == other.entryPage &&
               minimised == other.minimised && hidden == other.hidden && passwordShown == other.passwordShown;
    }
};

// GoogleTest finds this operator by the argument's namespace and prints both outcomes with it when
// a row fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const LockOutcome& o) {
    return out << "{code " << o.codeRequests << ", verify " << o.verifyRequests << ", failed " << o.failedPasswords
               << ", mode " << o.mode << ", entry " << o.entryPage << ", min " << o.minimised << ", hide "
               << o.hidden << ", shown " << o.passwordShown << "}";
}

// The state run() brings the window to before the row's action. kCode is reached through the
// password page, by switching the unlock mode there.
enum class Page { kLocked, kPassword, kCode };

// One line of the table. The action gets the window as an argument because run() creates it later,
// after the table is built.
struct LockRow {
    const char* control;
    Page page;
    // Not used for Page::kLocked, where run() types nothing.
    const char* typed;  // into the page's entry before the action
    std::function<void(SafeLockWindow&)> act;
    LockOutcome expected;
};

// Runs the lock window against a local backend. Backend, core and model live for the whole test,
// while run() makes a new presenter and window for each row, so failed attempts and the unlock
// mode are counted from a fresh presenter.
class SafeLockActions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        // The settings that lead to the local backend are written and applied before init() starts
        // the business API.
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_ / "cache");
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        model_ = std::make_shared<SafeLockModel>();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped or failed, and then there may be no
        // core and nothing was started that needs stopping.
        if (!core_) return;
        core_->stop();
        shared::business_api::stop();
    }

    // Counts the log entries that contain `path`. The log covers the whole test, so a caller
    // interested in one action subtracts the count taken before it.
    int requests(const char* path) const {
        int count = 0;
        for (const std::string& request : backend_.requestLog()) count += request.find(path) != std::string::npos;
        return count;
    }
    int codeRequests() const { return requests("/client_lock/send_code"); }
    int verifyRequests() const { return requests("/client_lock/reset"); }

    // A new window on `page`, `typed` in its entry; then the row's action.
    LockOutcome run(const LockRow& row) {
        // Earlier rows have left requests in the log. If it holds one verify request now and two
        // after the action, this row is credited with one.
        const int codesBefore = codeRequests();
        const int verifiesBefore = verifyRequests();
        auto presenter = std::make_shared<SafeLockPresenter>(model_);
        SafeLockWindow window(presenter, false);
        window.show();
        // An EXPECT, not an ASSERT: run() returns a value, and GoogleTest's fatal assertions work
        // only in functions returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (row.page != Page::kLocked) {
            window.showCredentialEntry();
            // Waits until the entry page has put the focus in its password field, so that a late
            // focus change cannot disturb the mode switch or the typing.
            EXPECT_TRUE(kit_test::waitUntil([&] { return window.passwordEdit()->hasFocus(); }));
            // This is a toggle, so it lands in code mode only because the new presenter is still
            // in password mode.
            if (row.page == Page::kCode) presenter->toggleUnlockMode();
            QLineEdit* entry = row.page == Page::kCode ? window.verifyCodeEdit() : window.passwordEdit();
            QTest::keyClicks(entry, QString::fromUtf8(row.typed));
        }
        // The spies are attached after the page is set up, so they count just the signals the
        // action itself causes.
        QSignalSpy minimised(&window, &SafeLockWindow::sigMinimizeRequested);
        QSignalSpy hidden(&window, &SafeLockWindow::sigHideRequested);
        row.act(window);
        LockOutcome outcome;
        outcome.codeRequests = row.expected.codeRequests;
        outcome.verifyRequests = row.expected.verifyRequests;
        // A request is asked on another thread: wait for the expected ones.
        kit_test::waitUntil([&] {
            // With nothing expected, this holds at once and an unwanted request may still be on
            // its way; the checks after the table catch that. If an expected request does not
            // come, the wait runs out and the counts below differ from the row.
            return codeRequests() - codesBefore >= row.expected.codeRequests &&
                   verifyRequests() - verifiesBefore >= row.expected.verifyRequests;
        }, 10000);
        outcome.codeRequests = codeRequests() - codesBefore;
        outcome.verifyRequests = verifyRequests() - verifiesBefore;
        outcome.failedPasswords = presenter->failedPasswordAttempts();
        outcome.mode = presenter->unlockMode();
        // isVisible() is true only while the window itself is visible too, so it is read before
        // the window goes out of scope.
        outcome.entryPage = window.inputContainer()->isVisible();
        outcome.minimised = minimised.count();
        outcome.hidden = hidden.count();
        outcome.passwordShown = window.passwordEdit()->echoMode() == QLineEdit::Normal;
        // The message frame is closed while its window still exists, so that it is not left over
        // for the next row.
        if (window.errorFrame()) window.errorFrame()->closeFrame();
        return outcome;
    }

    // Members are destroyed in reverse order: model and core go first, then the delegate the core
    // points to, then the environment is restored, and the directory and the backend go last.
    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_{"orvo-lock-actions-"};
    // Built from dir_, so it must stay declared after it.
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::shared_ptr<SafeLockModel> model_;
};

// Runs the whole table in one test, so the totals at the end can be checked against the sum of the
// rows.
TEST_F(SafeLockActions, EachControlAsksThePresenterForItsOwnAction) {
    constexpr int kCode = client_core::safe_lock::kUnlockWithVerifyCode;
    // Takes a function that finds the control, since no window exists yet when the table is
    // written.
    const auto click = [](auto pick) {
        return [pick](SafeLockWindow& w) { QTest::mouseClick(pick(w), Qt::LeftButton); };
    };
    const auto key = [](auto pick, Qt::Key k) { return [pick, k](SafeLockWindow& w) { QTest::keyClick(pick(w), k); }; };
    // Lets a key go to the window itself, for the locked page, where no entry is in use.
    const auto window = [](SafeLockWindow& w) -> QWidget* { return &w; };
    const auto password = [](SafeLockWindow& w) -> QWidget* { return w.passwordEdit(); };
    const auto code = [](SafeLockWindow& w) -> QWidget* { return w.verifyCodeEdit(); };
    const auto confirm = [](SafeLockWindow& w) -> QWidget* { return w.confirmButton(); };
    // Fields left out keep their defaults and are compared as well. {.entryPage = true} for Return
    // in an empty password therefore also says that no failed attempt was counted and no request
    // sent, while a wrong password gives one failed attempt.
    const LockRow rows[] = {
        {"unlock now", Page::kLocked, "", click([](SafeLockWindow& w) { return w.unlockNowButton(); }),
         {.entryPage = true}},
        {"Return on the locked page", Page::kLocked, "", key(window, Qt::Key_Return), {.entryPage = true}},
        {"keypad Enter on the locked page", Page::kLocked, "", key(window, Qt::Key_Enter), {.entryPage = true}},
        {"Escape on the locked page", Page::kLocked, "", key(window, Qt::Key_Escape), {}},
        {"minimise", Page::kLocked, "", click([](SafeLockWindow& w) { return w.minimizeButton(); }),
         {.minimised = 1}},
        {"hide", Page::kLocked, "", click([](SafeLockWindow& w) { return w.hideButton(); }), {.hidden = 1}},
        {"confirm with a password", Page::kPassword, "wrong-pin-1", click(confirm),
         {.failedPasswords = 1, .entryPage = true}},
        {"Return in the password", Page::kPassword, "wrong-pin-1", key(password, Qt::Key_Return),
         {.failedPasswords = 1, .entryPage = true}},
        {"Return in an empty password", Page::kPassword, "", key(password, Qt::Key_Return), {.entryPage = true}},
        {"Escape in the password", Page::kPassword, "wrong-pin-1", key(password, Qt::Key_Escape),
         {.entryPage = true}},
        {"show the password", Page::kPassword, "wrong-pin-1",
         click([](SafeLockWindow& w) { return w.passwordToggleButton(); }), {.entryPage = true, .passwordShown = true}},
        {"forgot the password", Page::kPassword, "", click([](SafeLockWindow& w) { return w.forgotPasswordLabel(); }),
         {.mode = kCode, .entryPage = true}},
        {"confirm with a code", Page::kCode, "123456", click(confirm), {.verifyRequests = 1, .mode = kCode, .entryPage = true}},
        {"Return in the code", Page::kCode, "123456", key(code, Qt::Key_Return),
         {.verifyRequests = 1, .mode = kCode, .entryPage = true}},
        {"Return in an empty code", Page::kCode, "", key(code, Qt::Key_Return), {.mode = kCode, .entryPage = true}},
        {"get a code", Page::kCode, "", click([](SafeLockWindow& w) { return w.getVerifyCodeButton(); }),
         {.codeRequests = 1, .mode = kCode, .entryPage = true}},
        {"use the password again", Page::kCode, "", click([](SafeLockWindow& w) { return w.forgotPasswordLabel(); }),
         {.entryPage = true}},
    };
    for (const LockRow& row : rows) {
        // Names the row in failures, including those reported from inside run().
        SCOPED_TRACE(row.control);
        EXPECT_EQ(run(row), row.expected);
    }
    // A request asked by mistake in some row arrives at the latest before
    // the answer to one asked now.
    const int codes = codeRequests();
    const int verifies = verifyRequests();
    // A new presenter without a window sends one more code request as a marker: once it is in the
    // log, the verify count is compared with the one taken before it.
    SafeLockPresenter presenter(model_);
    presenter.requestSmsCode();
    ASSERT_TRUE(kit_test::waitUntil([&] { return codeRequests() == codes + 1; }, 10000));
    EXPECT_EQ(verifyRequests(), verifies);
    // Two rows send a code for checking: the click on confirm and Return in the code field.
    EXPECT_EQ(verifies, 2);
    // One row asks for a code, so the marker request above brings the log to two.
    EXPECT_EQ(codes, 1);
}

// What one action of the set-PIN box brought about.
struct PinOutcome {
    // Told from the text of the error label, as is `mismatch`.
    bool saveRefused = false;  // the presenter tried to store the PIN
    bool mismatch = false;
    int closed = 0;
    int saved = 0;
    bool entryShown = false;
    bool confirmationShown = false;
    bool operator==(const PinOutcome& other) const {
        return saveRefused == other.saveRefused && mismatch == other.mismatch && closed == other.closed &&
               saved == other.saved && entryShown == other.entryShown && confirmationShown == other.confirmationShown;
    }
};

std::ostream& operator<<(std::ostream& out, const PinOutcome& o) {
    return out << "{refused " << o.saveRefused << ", mismatch " << o.mismatch << ", closed " << o.closed
               << ", saved " << o.saved << ", entry shown " << o.entryShown << ", confirmation shown "
               << o.confirmationShown << "}";
}

// Both texts are typed into the box before the action, and an empty one leaves its field
// untouched.
struct PinRow {
    const char* control;
    const char* entry;
    const char* confirmation;
    std::function<void(SetSafeLockPinWindow&)> act;
    PinOutcome expected;
};

// Runs the set-PIN box against a model that cannot store a PIN. A refused save is the sign that a
// control reached the presenter's save, and since no PIN is ever stored, the rows can share one
// model.
TEST(SetPinActions, EachControlAsksThePresenterForItsOwnAction) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::TempDir dir{"orvo-pin-actions-"};
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    // The address is exported before the core is created, so that what follows finds this bus and
    // not the desktop's.
    bus.exportAddress();
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
    common::testing::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    // The same user id is given to the config store here and to the model at its login below.
    core->configStore()->setUserIdProvider([] { return std::string("pin-user"); });
    auto model = std::make_shared<SafeLockModel>();
    model->onLoginIdentityChanged("pin-user", true);

    const auto click = [](auto pick) {
        return [pick](SetSafeLockPinWindow& w) { QTest::mouseClick(pick(w), Qt::LeftButton); };
    };
    // The key goes to the line edit inside the kit's entry widget, not to the widget around it.
    const auto returnIn = [](auto pick) {
        return [pick](SetSafeLockPinWindow& w) { QTest::keyClick(pick(w)->edit(), Qt::Key_Return); };
    };
    // Qt reports the keypad's Enter as Key_Enter with the keypad modifier, a different key from
    // Key_Return, so a handler for one does not cover the other.
    const auto keypadEnterIn = [](auto pick) {
        return [pick](SetSafeLockPinWindow& w) {
            QTest::keyClick(pick(w)->edit(), Qt::Key_Enter, Qt::KeypadModifier);
        };
    };
    const auto entry = [](SetSafeLockPinWindow& w) { return w.pinEntry(); };
    const auto confirmation = [](SetSafeLockPinWindow& w) { return w.pinConfirm(); };
    const auto ok = [](SetSafeLockPinWindow& w) { return w.okButton(); };
    // In the greyed rows the entry has 7 characters against 13 in the confirmation. The two
    // differ, yet no mismatch is expected: with OK disabled, Enter must not reach the comparison
    // at all.
    const PinRow rows[] = {
        {"OK", "lock-pin-2468", "lock-pin-2468", click(ok), {.saveRefused = true}},
        {"Return in the entry", "lock-pin-2468", "lock-pin-2468", returnIn(entry), {.saveRefused = true}},
        {"Return in the confirmation", "lock-pin-2468", "lock-pin-2468", returnIn(confirmation), {.saveRefused = true}},
        {"OK with a different confirmation", "lock-pin-2468", "lock-pin-1357", click(ok), {.mismatch = true}},
        {"Return while OK is greyed", "lock-pi", "lock-pin-2468", returnIn(entry), {}},
        {"keypad Enter in the entry", "lock-pin-2468", "lock-pin-2468", keypadEnterIn(entry), {.saveRefused = true}},
        {"keypad Enter in the confirmation", "lock-pin-2468", "lock-pin-2468", keypadEnterIn(confirmation),
         {.saveRefused = true}},
        {"keypad Enter while OK is greyed", "lock-pi", "lock-pin-2468", keypadEnterIn(entry), {}},
        {"cancel", "lock-pin-2468", "lock-pin-2468",
         click([](SetSafeLockPinWindow& w) { return w.cancelButton(); }),
         {.closed = 1}},
        {"show the entry", "lock-pin-2468", "", click([](SetSafeLockPinWindow& w) { return w.entryToggleButton(); }),
         {.entryShown = true}},
        {"show the confirmation", "", "lock-pin-2468",
         click([](SetSafeLockPinWindow& w) { return w.confirmationToggleButton(); }), {.confirmationShown = true}},
        {"show and hide the entry again", "lock-pin-2468", "",
         [](SetSafeLockPinWindow& w) {
             // The second click must undo the first, so the row expects the same outcome as a box
             // nobody touched.
             QTest::mouseClick(w.entryToggleButton(), Qt::LeftButton);
             QTest::mouseClick(w.entryToggleButton(), Qt::LeftButton);
         },
         {}},
    };
    for (const PinRow& row : rows) {
        SCOPED_TRACE(row.control);
        // The presenter gets a bare pointer to the model. The box, which owns the presenter, ends
        // with each pass of the loop, well before the model.
        SetSafeLockPinWindow box(std::make_unique<client_core::safe_lock::SetSafeLockPinPresenter>(model.get()));
        box.init(false, false);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QTest::keyClicks(box.pinEntry()->edit(), QString::fromUtf8(row.entry));
        QTest::keyClicks(box.pinConfirm()->edit(), QString::fromUtf8(row.confirmation));
        // Attached after the typing, so signals sent while the fields were being filled are not
        // counted.
        QSignalSpy saved(&box, &SetSafeLockPinWindow::sigPinMsgSet);
        QSignalSpy closed(&box, &SetSafeLockPinWindow::sigCloseWindow);
        row.act(box);
        // Read right after the action without waiting, so the error has to be on show by the time
        // the click or key has been handled.
        const bool error = box.errorLabel()->isVisible();
        PinOutcome outcome;
        // Text in a hidden label does not count. Both errors use the same label, so a row can show
        // one of them at a time.
        outcome.saveRefused = error && box.errorLabel()->text() == ::ui_text::kNotSavedUnlockTheDesktopKeyringAnd;
        outcome.mismatch = error && box.errorLabel()->text() == ::ui_text::kPasswordsDoNotMatchPleaseTryAgain;
        outcome.closed = closed.count();
        outcome.saved = saved.count();
        outcome.entryShown = box.pinEntry()->edit()->echoMode() == QLineEdit::Normal;
        outcome.confirmationShown = box.pinConfirm()->edit()->echoMode() == QLineEdit::Normal;
        EXPECT_EQ(outcome, row.expected);
    }
    // Checks the model itself after all the rows, apart from what the box displayed.
    EXPECT_FALSE(model->hasPin());
    core->stop();
}

// The box opened over a window of the client goes with its frame when
// cancelled.
TEST(SetPinActions, CancelClosesTheBoxOpenedOverAWindow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(900, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    SetSafeLockPinWindow* box = openSetSafeLockPinWindow(false, false, {}, &host);
    ASSERT_NE(box, nullptr);
    // The pointer turns null if closing the frame deletes it, so the last check accepts either a
    // deleted frame or a hidden one.
    QPointer<ui_kit::GlobalMessageFrame> frame = host.findChild<ui_kit::GlobalMessageFrame*>();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));
    QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frame.isNull() || !frame->isVisible(); }));
}

// Without a host the box is a window of its own, and goes with it.
TEST(SetPinActions, WithoutAHostTheBoxIsAWindowOfItsOwn) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    SetSafeLockPinWindow* box = openSetSafeLockPinWindow(false, false, {}, nullptr);
    ASSERT_NE(box, nullptr);
    // Without a host the frame is the top-level window around the box; the cast gives null if that
    // window is of another type.
    QPointer<ui_kit::GlobalMessageFrame> frame = qobject_cast<ui_kit::GlobalMessageFrame*>(box->window());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->windowType(), Qt::Dialog) << "a frameless dialog of the content's size";
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));
    QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frame.isNull() || !frame->isVisible(); }));
    // No host is there to delete the frame. If it has already deleted itself, the pointer is null
    // and the delete does nothing.
    delete frame.data();
}

}  // namespace
}  // namespace client_ui::safe_lock
