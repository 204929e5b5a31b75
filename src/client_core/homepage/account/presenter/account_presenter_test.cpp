#include "client_core/homepage/account/presenter/account_presenter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/login/model/fake_user_info_api.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::account {
namespace {

using Calls = std::vector<std::string>;
using shared::business_api::GetUserInfoResponse;

class RecordingView : public IAccountView {
public:
    Calls calls;
    std::vector<AccountViewModel> shown;
    Calls take() {
        Calls out;
        out.swap(calls);
        return out;
    }
    void showGuestAccount() override { calls.push_back("guest"); }
    void showUserAccount() override { calls.push_back("user"); }
    void showUserInfo(const AccountViewModel& model) override {
        calls.push_back("info " + model.name + " " + model.balanceText);
        shown.push_back(model);
    }
    void closeAccountPopup() override { calls.push_back("close"); }
    void showLogoutConfirmation() override { calls.push_back("confirm"); }
    void requestLoginWindow() override { calls.push_back("login"); }
};

using client_core::testing::FakeUserInfoApi;

GetUserInfoResponse reply(int http, int code, const std::string& nickname, uint64_t coins) {
    GetUserInfoResponse r;
    r.http_code = http;
    r.code = code;
    r.nickname = nickname;
    r.coinBalance = coins;
    r.userId = "u1";  // the login model checks that the reply is the signed-in user's
    return r;
}

TEST(AccountBalanceTextTest, CapsAtFiveDigits) {
    EXPECT_EQ(accountBalanceText(0), "0");
    EXPECT_EQ(accountBalanceText(99999), "99999");
    EXPECT_EQ(accountBalanceText(100000), "99999+");
    EXPECT_EQ(accountBalanceText(UINT64_MAX), "99999+");
}

// The presenter over a detached login model whose user information the test answers.
class AccountPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        login_ = gui_.run([&] { return std::make_unique<LoginModel>("4.50.0", &api_, true); });
        presenter_ = gui_.run([&] { return std::make_unique<AccountPresenter>(&view_, login_.get()); });
    }
    void TearDown() override {
        gui_.run([&] {
            presenter_.reset();
            login_.reset();
            core_.reset();
            return 0;
        });
        dataHome_.reset();
    }
    template <typename F>
    void onGui(F&& f) {
        gui_.run([&] {
            f();
            return 0;
        });
    }
    void signIn() {
        shared::misc::user_login::UserLoginInfo info;
        info.loginType = 3;
        info.loginResultCategory = 1;
        info.isLoginSuccess = true;
        info.userId = "u1";
        onGui([&] { login_->onUserLoginInfo(info); });
    }
    // Answers user-information request `index` and lets the GUI thread deliver it.
    void answer(size_t index, const GetUserInfoResponse& r) {
        api_.answer(index, r);
        gui_.run([] { return 0; });
        gui_.run([] { return 0; });
    }

    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    FakeUserInfoApi api_;
    std::unique_ptr<LoginModel> login_;
    RecordingView view_;
    std::unique_ptr<AccountPresenter> presenter_;
};

TEST_F(AccountPresenterTest, AGuestSeesTheGuestFormAndASignedInUserTheirInformation) {
    orvo_test::StderrCapture capture;
    onGui([&] { presenter_->onAccountEntryRequested(); });
    EXPECT_EQ(view_.take(), Calls{"guest"});
    EXPECT_EQ(api_.requestCount(), 0u) << "nothing is fetched for a guest";
    onGui([&] { presenter_->openLoginWindow(); });
    EXPECT_EQ(view_.take(), Calls{"login"});

    signIn();
    const size_t before = api_.requestCount();
    onGui([&] {
        presenter_->onAccountEntryRequested();
        presenter_->onUserAccountShown();
    });
    EXPECT_EQ(view_.take(), Calls{"user"});
    ASSERT_GE(api_.requestCount(), before);
    const size_t last = api_.requestCount() - 1;
    answer(last, reply(200, 0, "Ada", 100000));
    EXPECT_EQ(view_.take(), Calls{"info Ada 99999+"});

    onGui([&] { presenter_->requestLogoutConfirmation(); });
    EXPECT_EQ(view_.take(), (Calls{"close", "confirm"}));
    const std::string log = capture.finish();
    for (const char* line :
         {"account_entry result=shown identity=guest", "account_entry result=requested identity=user",
          "account_user_info result=requested", "logout_confirmation result=requested source=account",
          "login_window result=requested source=account"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(AccountPresenterTest, OnlyGoodRepliesAreShown) {
    signIn();
    struct Case {
        int http, code;
        bool shown;
    };
    const Case cases[] = {{200, 7, false}, {0, 0, true}, {500, 0, false}, {200, 0, true}};
    for (const Case& c : cases) {
        onGui([&] { presenter_->onUserAccountShown(); });
        // A query may already be in flight since the sign-in: all callers get its reply.
        answer(api_.requestCount() - 1, reply(c.http, c.code, "Ada", 5));
        EXPECT_EQ(!view_.take().empty(), c.shown) << c.http << " " << c.code;
    }
}

TEST_F(AccountPresenterTest, FollowsTheIdentityAndDropsLateReplies) {
    onGui([&] {
        presenter_->setLoginModel(login_.get());  // the same model: no second slot
    });
    signIn();
    onGui([&] { presenter_->onAccountEntryRequested(); });
    EXPECT_EQ(view_.take(), Calls{"user"}) << "a guest earlier, a user now, same presenter";
    EXPECT_EQ(login_->loginIdentityStateChanged.isConnected(utils::makeSignalSlot<const LoginIdentityState>(
                  presenter_.get(), &AccountPresenter::onLoginIdentityChanged)),
              true);

    onGui([&] {
        presenter_->onUserAccountShown();
        presenter_.reset();
    });
    answer(api_.requestCount() - 1, reply(200, 0, "Late", 1));
    EXPECT_TRUE(view_.take().empty()) << "the presenter is gone";

    AccountPresenter without(&view_, nullptr);
    without.onAccountEntryRequested();
    without.onUserAccountShown();
    EXPECT_EQ(view_.take(), Calls{"guest"});
}

}  // namespace
}  // namespace client_core::account
