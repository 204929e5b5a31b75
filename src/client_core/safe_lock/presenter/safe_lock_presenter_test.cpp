#include "client_core/safe_lock/presenter/safe_lock_presenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/safe_lock/model/keyring_test_fixture.h"
#include "utils/log/log_test_util.h"

namespace client_core::safe_lock {
namespace {

using Calls = std::vector<std::string>;

class RecordingLockView : public ISafeLockView {
public:
    Calls calls;
    void unlockWithoutCredential() override { calls.push_back("unlock_now"); }
    void showCredentialEntry() override { calls.push_back("credential_entry"); }
    void onUnlockSucceeded(int method) override { calls.push_back("unlocked " + std::to_string(method)); }
    void showUnlockError(const SafeLockErrorInfo& e) override {
        calls.push_back("error " + std::to_string(e.kind) + (e.showAlternative ? " alternative" : ""));
    }
    void onVerifyCodeSent() override { calls.push_back("code_sent"); }
    void showUnlockMode(const SafeLockModeState& s) override {
        calls.push_back("mode " + std::to_string(s.mode) + (s.confirmEnabled ? " on" : " off"));
    }
    Calls take() {
        Calls out;
        out.swap(calls);
        return out;
    }
};

class RecordingSetPinView : public ISetSafeLockPinView {
public:
    Calls calls;
    void showPinState(const SetPinViewState& s) override {
        calls.push_back(std::string("state ") + (s.confirmEnabled ? "1" : "0") + (s.showError ? "1" : "0"));
    }
    void onPinSet() override { calls.push_back("pin_set"); }
    void showPinSaveFailed(PinSaveFailure) override { calls.push_back("save_failed"); }
    Calls take() {
        Calls out;
        out.swap(calls);
        return out;
    }
};

class LockPresenterTest : public testing::KeyringTest {
protected:
    void SetUp() override {
        KeyringTest::SetUp();
        if (IsSkipped()) return;
        account_ = "u1";
        lockModel_ = std::make_shared<SafeLockModel>();
        lockModel_->onLoginIdentityChanged("u1", true);
        presenter_ = std::make_unique<SafeLockPresenter>(lockModel_);
        presenter_->setView(&view_);
    }
    void TearDown() override {
        presenter_.reset();
        lockModel_.reset();
        KeyringTest::TearDown();
    }

    std::shared_ptr<SafeLockModel> lockModel_;
    RecordingLockView view_;
    std::unique_ptr<SafeLockPresenter> presenter_;
};

TEST_F(LockPresenterTest, WrongPinsAreCountedAndTheThirdOffersTheCode) {
    ASSERT_TRUE(lockModel_->savePin("correct-pin"));
    core_->configStore()->userPreferences().setHardLock(true);
    presenter_->initialize(false);
    EXPECT_EQ(view_.take(), Calls{"mode 0 off"});
    for (int i = 0; i < 3; ++i) presenter_->unlockWithPassword(L"wrong-pin");
    EXPECT_EQ(view_.take(), (Calls{"error 0", "error 0", "error 0 alternative"}));
    EXPECT_TRUE(presenter_->isLockActive());
    presenter_->unlockWithPassword(L"correct-pin");
    EXPECT_EQ(view_.take(), Calls{"unlocked 0"});
    EXPECT_EQ(presenter_->failedPasswordAttempts(), 0);
    EXPECT_FALSE(presenter_->isLockActive()) << "the hard lock is cleared";

    // A code unlock keeps the count; the next window starts over.
    presenter_->unlockWithPassword(L"wrong-pin");
    presenter_->unlockWithPassword(L"wrong-pin");
    presenter_->onVerifyCodeResult(true);
    EXPECT_EQ(presenter_->failedPasswordAttempts(), 2);
    presenter_->initialize(false);
    EXPECT_EQ(presenter_->failedPasswordAttempts(), 0);

    // With a PIN, the remote-assistance lock asks for it.
    presenter_->initialize(true);
    view_.take();
    presenter_->unlockNow();
    EXPECT_EQ(view_.take(), Calls{"credential_entry"});
}

TEST_F(LockPresenterTest, RemoteAssistanceLockWithoutPinOpensAtOnce) {
    presenter_->initialize(true);
    EXPECT_TRUE(presenter_->canUnlockWithoutCredential());
    view_.take();
    presenter_->unlockNow();
    EXPECT_EQ(view_.take(), Calls{"unlock_now"});
    presenter_->initialize(false);
    view_.take();
    presenter_->unlockNow();
    EXPECT_EQ(view_.take(), Calls{"credential_entry"});
    EXPECT_TRUE(lockModel_->clientLockEnabled()) << "a lock window switches the client lock on";
}

TEST_F(LockPresenterTest, ModesAndCodeResults) {
    presenter_->initialize(false);
    presenter_->onPasswordTextChanged(false);
    presenter_->toggleUnlockMode();
    presenter_->onPasswordTextChanged(false);  // ignored in code mode
    presenter_->onVerifyCodeTextChanged(false);
    presenter_->toggleUnlockMode();
    EXPECT_EQ(view_.take(), (Calls{"mode 0 off", "mode 0 on", "mode 1 off", "mode 1 on", "mode 0 off"}));
    presenter_->onSmsCodeRequestResult(true);
    presenter_->onSmsCodeRequestResult(false);
    presenter_->onVerifyCodeResult(false);
    EXPECT_EQ(view_.take(), (Calls{"code_sent", "error 2", "error 1"}));
    presenter_->detachView(&view_);
    presenter_->onVerifyCodeResult(true);
    EXPECT_TRUE(view_.calls.empty()) << "without a view the model's results are dropped";
}

TEST_F(LockPresenterTest, SettingAPin) {
    RecordingSetPinView view;
    SetSafeLockPinPresenter setPin(lockModel_.get());
    setPin.setView(&view);
    setPin.onPinTextChanged(L"1234567", L"12345678");
    setPin.onPinTextChanged(L"12345678", L"12345678");
    setPin.submitPin(L"1234567", L"1234567");
    setPin.submitPin(std::wstring(17, L'7'), std::wstring(17, L'7'));
    setPin.submitPin(L"12345678", L"123456789");
    EXPECT_EQ(view.take(), (Calls{"state 00", "state 10", "state 01", "state 01", "state 11"}));
    setPin.submitPin(std::wstring(16, L'\u00e9'), std::wstring(16, L'\u00e9'));
    EXPECT_EQ(view.take(), (Calls{"state 00", "pin_set"}));
    std::string utf8;
    for (int i = 0; i < 16; ++i) utf8 += "\xc3\xa9";
    EXPECT_TRUE(lockModel_->verifyPin(utf8)) << "the PIN is stored as its UTF-8 bytes";

    // A store that cannot save tells the user; the window stays.
    lockModel_->clearRemoteAssistLockOnLogout();
    setPin.submitPin(L"abcdefgh", L"abcdefgh");
    EXPECT_EQ(view.take(), (Calls{"save_failed"}));
}

}  // namespace
}  // namespace client_core::safe_lock
