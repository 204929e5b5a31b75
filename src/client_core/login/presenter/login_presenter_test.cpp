/*
 * Drives the login presenter with a recording window and a detached model and compares the window
 * calls, in order, with the expected texts. Some steps go through the presenter's input methods
 * and check what the model publishes during the call; others feed the result slots directly with
 * made-up answers, so stale, failed and unknown results can be tried without a server. Captured
 * log lines and the model's request state cover what the window does not see.
 */
#include "client_core/login/presenter/login_presenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include "client_core/login/model/login_model.h"
#include "utils/log/log_test_util.h"

namespace {

using shared::misc::user_login::UserLoginInfo;

// Records every call as one text.
class RecordingLoginWindow : public ILoginWindow {
public:
    std::vector<std::string> calls;

    void showUserAgreementDialog() override { calls.push_back("agreement_dialog"); }
    void acceptAgreementOnPhonePage() override { calls.push_back("accept_phone"); }
    void acceptAgreementOnPoboPage() override { calls.push_back("accept_pobo"); }
    void acceptAgreementOnZoPage() override { calls.push_back("accept_zo"); }
    void showInvalidPhoneHint() override { calls.push_back("invalid_phone"); }
    void onSmsCodeRequested() override { calls.push_back("sms_code_requested"); }
    void setLoginButtonEnabled(bool enabled) override { calls.push_back(enabled ? "login_on" : "login_off"); }
    void disableLoginButton() override { calls.push_back("login_busy"); }
    void showSmsRequestMismatch() override { calls.push_back("sms_mismatch"); }
    void showResponseError(const LoginResponseDisplay& r) override {
        // Just the outcome and the code are recorded, not the message. Narrowing character by
        // character works because the code is a decimal number, as in "response failed -1".
        calls.push_back(std::string("response ") + (r.ok ? "ok" : "failed ") + std::string(r.code.begin(), r.code.end()));
    }
    void showQrCode(const LoginQrCodeDisplay& d) override {
        calls.push_back("qr " + std::to_string(d.state) + (d.jumpUrl.empty() ? "" : " " + d.jumpUrl));
    }
    void showPhoneLoginPage() override { calls.push_back("phone_page"); }
    void onPoboLoginStarted() override { calls.push_back("pobo_started"); }
    void onZoLoginStarted() override { calls.push_back("zo_started"); }
    void onSmsLoginFailed(const UserLoginInfo&) override { calls.push_back("sms_failed"); }
    void onQrLoginFailed(const UserLoginInfo&) override { calls.push_back("qr_failed"); }
    void onPoboLoginResult(bool ok) override { calls.push_back(ok ? "pobo_ok" : "pobo_failed"); }
    void onZoLoginResult(bool ok) override { calls.push_back(ok ? "zo_ok" : "zo_failed"); }
    void onLoginSucceeded(const UserLoginInfo&) override { calls.push_back("succeeded"); }

    // Swapping leaves the record empty, so the next comparison covers just the calls made since
    // this one.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

using Calls = std::vector<std::string>;

// Points the user's data directory (where SMS logins keep the recent
// phones) at a temporary directory for the life of a test.
struct TemporaryDataHome {
    orvo_test::TempDir dir;
    // Declared after dir because its value comes from dir; being destroyed first, it is gone
    // before the directory object.
    orvo_test::ScopedEnvironment variable{"XDG_DATA_HOME", dir.path().string()};
};

class LoginPresenterTest : public ::testing::Test {
protected:
    // Comes first so that the data directory is redirected before the model is built and until
    // after it is destroyed.
    TemporaryDataHome dataHome_;
    // A detached model: it sends nothing anywhere, and its results come
    // back synchronously where the presenter needs them.
    LoginModel model_{"1.0", nullptr, true};
    RecordingLoginWindow view_;
    // Last, so it is destroyed while the model it disconnects from and the window still exist.
    LoginPresenter presenter_{&view_, &model_};
};

TEST_F(LoginPresenterTest, PhoneNumbersAreCheckedBeforeTheCodeIsRequested) {
    struct Case {
        std::string area, phone;
        Calls expected;
    };
    // With "+86", 10, 12 and 0 characters are refused and 11 pass; "+1" has no length rule, so 10
    // characters pass and just the empty number is refused.
    const Case cases[] = {
        {"+86", "1380000000", {"invalid_phone"}},
        {"+86", "138000000001", {"invalid_phone"}},
        {"+86", "", {"invalid_phone"}},
        {"+1", "", {"invalid_phone"}},
        // The model answers at once without a device: the failed response.
        {"+1", "5550000000", {"response failed -1", "sms_code_requested"}},
        {"+86", "13800000000", {"response failed -1", "sms_code_requested"}},
    };
    for (const Case& c : cases) {
        presenter_.requestSmsCode(c.area, c.phone, true);
        EXPECT_EQ(view_.take(), c.expected) << c.area << " " << c.phone;
    }
    // Starts after the loop, so the text searched below can come from this one call only.
    orvo_test::StderrCapture capture;
    presenter_.requestSmsCode("+86", "", true);
    EXPECT_NE(capture.finish().find("reason=invalid_phone phone_length=0"), std::string::npos);
}

TEST_F(LoginPresenterTest, ActionsWaitForTheAgreementAndOnlyTheLastRuns) {
    // The second blocked login replaces the first although both open the dialog, so the
    // confirmation runs the zo token alone.
    presenter_.submitPoboTokenLogin("p", false);
    presenter_.submitZoTokenLogin("z", false);
    EXPECT_EQ(view_.take(), (Calls{"agreement_dialog", "agreement_dialog"}));
    presenter_.confirmUserAgreement();
    EXPECT_EQ(view_.take(), (Calls{"accept_zo", "zo_started"}));
    // The state shows that the login reached the model; the QR test reads -1 while no login was
    // started.
    EXPECT_EQ(model_.loginRequestState(), 0);

    orvo_test::StderrCapture capture;
    presenter_.confirmUserAgreement();
    EXPECT_TRUE(view_.take().empty());
    EXPECT_NE(capture.finish().find("user_agreement_confirm result=ignored reason=no_pending_action"),
              std::string::npos);

    presenter_.submitPoboTokenLogin("p", false);
    presenter_.confirmUserAgreement();
    EXPECT_EQ(view_.take(), (Calls{"agreement_dialog", "accept_pobo", "pobo_started"}));

    presenter_.requestSmsCode("+86", "13800000000", false);
    EXPECT_EQ(view_.take(), Calls{"agreement_dialog"}) << "no code is asked for before the agreement";
    presenter_.confirmUserAgreement();
    EXPECT_EQ(view_.take(), (Calls{"accept_phone", "response failed -1", "sms_code_requested"}));

    // One short of six and one over, with the agreement accepted, so the length alone blocks the
    // login.
    for (const char* code : {"12345", "1234567"}) {
        presenter_.submitSmsLogin("+86", "13800000000", code, true);
        EXPECT_TRUE(view_.take().empty()) << "a code of the wrong length is only logged: " << code;
    }
    // The failure is already recorded when the confirmation returns, so the model publishes it
    // during the call, after the button went busy.
    presenter_.submitSmsLogin("+86", "13800000000", "123456", false);
    presenter_.confirmUserAgreement();
    // No code was requested for the number: the model publishes a failed SMS record.
    EXPECT_EQ(view_.take(), (Calls{"agreement_dialog", "accept_phone", "login_busy", "sms_failed"}));
}

TEST_F(LoginPresenterTest, QrCodeLifeCycleIgnoresStaleAnswers) {
    presenter_.refreshQrCode();
    ASSERT_EQ(view_.take(), Calls{"qr 0"});
    const uint64_t first = presenter_.qrRequestId();
    presenter_.refreshQrCode();
    view_.take();
    const uint64_t current = presenter_.qrRequestId();
    // Compared by order, not as first + 1: the counter is shared by all presenters in the process.
    EXPECT_GT(current, first) << "ids are never reused";
    presenter_.onQrCodeRequestResult({first, true, "https://old", "c0"});
    EXPECT_TRUE(view_.take().empty());
    presenter_.onQrCodeRequestResult({current, true, "https://a", "cred"});
    ASSERT_EQ(view_.take(), Calls{"qr 1 https://a"});
    presenter_.onQrScanStatusResult({current, "https://a", LoginQrScanStatus::kWaitingScan});
    EXPECT_TRUE(view_.take().empty()) << "a code not scanned yet stays as shown";

    // One wrong field at a time: first another URL with the current id, then the right URL with
    // the previous id. Either alone is enough for the answer to be dropped.
    presenter_.onQrScanStatusResult({current, "https://other", LoginQrScanStatus::kScannedAwaitingConfirm});
    presenter_.onQrScanStatusResult({current - 1, "https://a", LoginQrScanStatus::kScannedAwaitingConfirm});
    EXPECT_TRUE(view_.take().empty());
    presenter_.onQrScanStatusResult({current, "https://a", LoginQrScanStatus::kScannedAwaitingConfirm});
    EXPECT_EQ(view_.take(), Calls{"qr 2"});

    // Refreshing after a scan settles the old code: its late confirmation is ignored.
    presenter_.refreshQrCode();
    view_.take();
    const uint64_t current2 = presenter_.qrRequestId();
    presenter_.onQrScanStatusResult({current2, "https://a", LoginQrScanStatus::kConfirmed});
    EXPECT_EQ(model_.loginRequestState(), -1) << "no QR login for a settled code";

    presenter_.onQrCodeRequestResult({current2, true, "https://b", "cred-b"});
    presenter_.onQrScanStatusResult({current2, "https://b", LoginQrScanStatus::kExpired});
    // A value without a case of its own ends in the default branch, displayed as failed ("qr 3").
    presenter_.onQrScanStatusResult({current2, "https://b", static_cast<LoginQrScanStatus>(9)});
    EXPECT_EQ(view_.take(), (Calls{"qr 1 https://b", "qr 4", "qr 3"}));
    presenter_.onQrScanStatusResult({current2, "https://b", LoginQrScanStatus::kConfirmed});
    EXPECT_EQ(model_.loginRequestState(), 0) << "the confirmed code signs in";
    // Canceling starts a refresh, hence the loading state and a new id for the answer below.
    presenter_.onQrScanStatusResult({current2, "https://b", LoginQrScanStatus::kCanceled});
    EXPECT_EQ(view_.take(), Calls{"qr 0"}) << "a canceled code is replaced";
    const uint64_t current3 = presenter_.qrRequestId();
    presenter_.onQrCodeRequestResult({current3, false, "", ""});
    EXPECT_EQ(view_.take(), Calls{"qr 3"});
}

// The recent phones the page lists; the one the user removes goes.
TEST_F(LoginPresenterTest, ARemovedRecentPhoneIsNoLongerListed) {
    // Two entries, so the check also shows that removing one leaves the other.
    model_.addRecentPhone("+86 13800000001");
    model_.addRecentPhone("+86 13800000002");
    presenter_.removeRecentPhone(L"+86 13800000001");
    EXPECT_EQ(presenter_.recentPhones(), std::vector<std::wstring>{L"+86 13800000002"});
}

TEST_F(LoginPresenterTest, LoginResultsByType) {
    struct Case {
        int32_t type;
        int32_t error;
        Calls expected;
    };
    // Types 2 and 3 share the success call but fail separately, 5 and 6 have one call each with a
    // flag, and 1 and 7 stand for types the presenter ignores.
    const Case cases[] = {{2, 0, {"succeeded"}},  {2, 5, {"sms_failed"}},  {3, 0, {"succeeded"}},
                          {3, 5, {"qr_failed"}},  {5, 0, {"pobo_ok"}},     {5, 7, {"pobo_failed"}},
                          {6, 0, {"zo_ok"}},      {6, 7, {"zo_failed"}},   {1, 0, {}},
                          {7, 0, {}}};
    for (const Case& c : cases) {
        UserLoginInfo info;
        info.loginType = c.type;
        info.errorCode = c.error;
        presenter_.onUserLoginInfo(info);
        EXPECT_EQ(view_.take(), c.expected) << c.type << "/" << c.error;
    }
    presenter_.onResponse({200, 0, "ok"});
    // HTTP succeeded but the code is not 0: a failure, recorded with HTTP status 200 and not 1001.
    presenter_.onResponse({200, 1001, "too often"});
    presenter_.onResponse({503, 0, ""});
    EXPECT_EQ(view_.take(), (Calls{"response ok", "response failed 200", "response failed 503"}));
    // Five, six and seven characters: the button is on for exactly six.
    presenter_.onSmsCodeTextChanged("12345");
    presenter_.onSmsCodeTextChanged("123456");
    presenter_.onSmsCodeTextChanged("1234567");
    EXPECT_EQ(view_.take(), (Calls{"login_off", "login_on", "login_off"}));
}

}  // namespace
