#include "client_core/safe_lock/presenter/safe_lock_presenter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/safe_lock/model/keyring_test_fixture.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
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

    // The next window starts over.
    presenter_->unlockWithPassword(L"wrong-pin");
    presenter_->unlockWithPassword(L"wrong-pin");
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

TEST_F(LockPresenterTest, Modes) {
    presenter_->initialize(false);
    presenter_->onPasswordTextChanged(false);
    presenter_->toggleUnlockMode();
    presenter_->onPasswordTextChanged(false);  // ignored in code mode
    presenter_->onVerifyCodeTextChanged(false);
    presenter_->toggleUnlockMode();
    EXPECT_EQ(view_.take(), (Calls{"mode 0 off", "mode 0 on", "mode 1 off", "mode 1 on", "mode 0 off"}));
    // A new window starts with its confirm button off.
    presenter_->onPasswordTextChanged(false);
    presenter_->initialize(false);
    EXPECT_EQ(view_.take(), (Calls{"mode 0 on", "mode 0 off"}));
    // Once the window is gone the mode changes reach nothing.
    presenter_->detachView(&view_);
    presenter_->onPasswordTextChanged(false);
    presenter_->toggleUnlockMode();
    presenter_->initialize(false);
    EXPECT_TRUE(view_.take().empty());
}

TEST_F(LockPresenterTest, SettingAPin) {
    RecordingSetPinView view;
    SetSafeLockPinPresenter setPin(lockModel_.get());
    setPin.setView(&view);
    setPin.onPinTextChanged(L"1234567", L"12345678");
    setPin.onPinTextChanged(L"12345678", L"12345678");
    setPin.submitPin(L"1234567", L"1234567");
    setPin.submitPin(std::wstring(17, L'7'), std::wstring(17, L'7'));
    setPin.submitPin(L"1234567", L"12345678");  // the short one is the PIN, not its confirmation
    setPin.submitPin(L"12345678", L"123456789");
    setPin.submitPin(L"12345678", L"1234567");
    EXPECT_EQ(view.take(),
              (Calls{"state 00", "state 10", "state 01", "state 01", "state 01", "state 11", "state 01"}));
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

TEST_F(LockPresenterTest, APinWithoutATextFormIsNeitherSetNorAccepted) {
    // A lone surrogate has no UTF-8 form; converted it would be the empty PIN.
    const std::wstring noText = std::wstring(L"abcdefg") + wchar_t(0xD800);
    RecordingSetPinView setView;
    SetSafeLockPinPresenter setPin(lockModel_.get());
    setPin.setView(&setView);
    setPin.submitPin(noText, noText);
    EXPECT_EQ(setView.take(), Calls{"state 01"});
    EXPECT_FALSE(lockModel_->hasPin());

    ASSERT_TRUE(lockModel_->savePin(""));
    core_->configStore()->userPreferences().setHardLock(true);
    presenter_->initialize(false);
    view_.take();
    presenter_->unlockWithPassword(noText);
    EXPECT_EQ(view_.take(), Calls{"error 0"});
    EXPECT_TRUE(presenter_->isLockActive());
}

// The code unlock against the business backend: each lock window hears only
// the answers to its own requests.
class CodeUnlockPresenterTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        core_->configStore()->setUserIdProvider([] { return std::string("u1"); });
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        gui_.run([&] {
            lockModel_ = std::make_shared<SafeLockModel>();
            lockModel_->onLoginIdentityChanged("u1", true);
            lockModel_->verifyCodeResult.connect(
                utils::makeSignalSlot<const bool>(this, &CodeUnlockPresenterTest::onVerify));
            lockModel_->smsCodeRequestResult.connect(
                utils::makeSignalSlot<const bool>(this, &CodeUnlockPresenterTest::onSms));
            presenter_ = std::make_unique<SafeLockPresenter>(lockModel_);
            return 0;
        });
    }
    void TearDown() override {
        if (core_) {
            shared::business_api::ZrbBusinessEntry::instance().stop();
            gui_.run([&] {
                presenter_.reset();
                lockModel_.reset();
                core_.reset();
                return 0;
            });
            dataHome_.reset();
        }
        if (backend_) BackendTest::TearDown();
    }
    void onVerify(const bool&) { ++answers_; }
    void onSms(const bool&) { ++answers_; }
    // Waits until the model has published `count` answers in all.
    bool answered(int count) {
        return client_core::testing::waitFor([&] { return gui_.run([&] { return answers_ == count; }); });
    }
    void openWindow(RecordingLockView& view) {
        presenter_->setView(&view);
        presenter_->initialize(false);
        view.take();
    }

    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    orvo_test::TempDir cache_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::shared_ptr<SafeLockModel> lockModel_;
    std::unique_ptr<SafeLockPresenter> presenter_;
    int answers_ = 0;
};

TEST_F(CodeUnlockPresenterTest, AnswersReachTheWindowThatAsked) {
    RecordingLockView view;
    gui_.run([&] {
        core_->configStore()->userPreferences().setHardLock(true);
        openWindow(view);
        presenter_->requestSmsCode();
        return 0;
    });
    ASSERT_TRUE(answered(1));
    gui_.run([&] {
        EXPECT_EQ(view.take(), Calls{"code_sent"});
        lockModel_->requestSmsCode();
        return 0;
    });
    ASSERT_TRUE(answered(2));
    backend_->setFaults(R"({"/api/v1/security/client_lock/send_code":{"kind":"status","status":503,"count":1}})");
    gui_.run([&] {
        EXPECT_TRUE(view.take().empty()) << "its one request was answered already";
        presenter_->requestSmsCode();
        return 0;
    });
    ASSERT_TRUE(answered(3));
    backend_->setFaults(R"({"/api/v1/security/client_lock/reset":{"kind":"code","code":1006,"count":1}})");
    gui_.run([&] {
        EXPECT_EQ(view.take(), Calls{"error 2"});
        presenter_->unlockWithPassword(L"wrong-pin");
        presenter_->unlockWithPassword(L"wrong-pin");
        presenter_->unlockWithVerifyCode("123456");
        return 0;
    });
    ASSERT_TRUE(answered(4));
    gui_.run([&] {
        EXPECT_EQ(view.take(), (Calls{"error 0", "error 0", "error 1"}));
        presenter_->unlockWithVerifyCode("123456");
        return 0;
    });
    ASSERT_TRUE(answered(5));
    gui_.run([&] {
        EXPECT_EQ(view.take(), Calls{"unlocked 1"});
        EXPECT_EQ(presenter_->failedPasswordAttempts(), 2) << "a code unlock keeps the count of wrong PINs";
        EXPECT_FALSE(core_->configStore()->hardLockEnabled());
        return 0;
    });
}

TEST_F(CodeUnlockPresenterTest, AnswersForAClosedWindowDoNotReachTheNextOne) {
    RecordingLockView closed;
    RecordingLockView next;
    gui_.run([&] {
        openWindow(closed);
        presenter_->requestSmsCode();
        presenter_->unlockWithVerifyCode("123456");
        presenter_->detachView(&closed);
        core_->configStore()->userPreferences().setHardLock(true);
        openWindow(next);
        return 0;
    });
    ASSERT_TRUE(answered(2));
    gui_.run([&] {
        EXPECT_TRUE(closed.calls.empty());
        EXPECT_TRUE(next.calls.empty()) << "the code was typed for the closed window";
        EXPECT_TRUE(presenter_->isLockActive()) << "the new lock holds";
        return 0;
    });
}

}  // namespace
}  // namespace client_core::safe_lock
