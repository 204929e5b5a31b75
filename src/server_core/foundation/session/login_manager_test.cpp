// The login manager against the local business backend: automatic login
// with its retries and refusals, buffered guest creation with its retry,
// and a logout the backend refuses.

#include "server_core/foundation/session/login_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "server_core/foundation/connection/manual_clock_loop.h"
#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/session_backend_test.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using shared::misc::user_login::UserLoginResult;

constexpr char kUserInfo[] = R"({"user_id":"u1","nickname":"Ann","is_verified_realname":true,"coin_balance":0})";

// Collects the manager's events and completions; read on the main loop.
struct Recorder {
    void onLogin(const UserLoginResult& result) { logins.push_back(result); }
    void onLoggedOut() { ++logouts; }
    std::vector<UserLoginResult> logins;
    std::vector<bool> completions;
    int logouts = 0;
};

class LoginManagerTest : public foundation::testing::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        services_ = std::make_unique<foundation::ControlledSessionServices>(&modules_, data_.get(), nullptr);
        runtime_.call([this] {
            manager_ = std::make_unique<LoginManager>(state_, *data_, *runtime_.runtime().mainLoop(), *services_);
            manager_->loginCompleted.connect(
                utils::makeSignalSlot<const UserLoginResult>(&recorder_, &Recorder::onLogin));
            manager_->loggedOut.connect(utils::makeSignalSlot<>(&recorder_, &Recorder::onLoggedOut));
            return 0;
        });
    }
    void TearDown() override {
        if (IsSkipped()) return;
        runtime_.call([this] {
            manager_.reset();
            return 0;
        });
        SessionBackendTest::TearDown();
    }
    void storeCredentials(const std::string& token, const std::string& userId) {
        runtime_.call([&] {
            data_->setToken(token);
            data_->setUserId(userId);
            return 0;
        });
    }
    template <typename F>
    auto onMain(F task) {
        return runtime_.call(std::move(task));
    }
    bool waitOnMain(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        return orvo_test::waitFor([&] { return runtime_.call(condition); }, limit);
    }
    std::unique_ptr<foundation::ControlledSessionServices> services_;
    std::unique_ptr<LoginManager> manager_;
    Recorder recorder_;
};

TEST_F(LoginManagerTest, AutomaticLoginRetriesATransientFailureAndClearsRefusedCredentials) {
    struct Case {
        std::string name;
        std::string faults;
        int code;
        int requests;
        bool success;
        std::string storedToken;
        bool fatal = true;  // false: the retries ran out, the credentials stay
    };
    const std::vector<Case> cases{
        {"transient", R"({"/api/v1/user/info":{"kind":"status","status":500,"count":1}})", 0, 2, true, "tok"},
        {"refused", "{}", 1002, 1, false, ""},
        {"unknown user", "{}", 1001, 1, false, ""},
        {"sign-in expired", "{}", 1120, 1, false, ""},
        // After a refusal the counter is back at 0 (a success leaves it as it was).
        {"backend down: the first try and five retries",
         R"({"/api/v1/user/info":{"kind":"status","status":500,"count":50}})", 0, 6, false, "tok", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = requestsTo("/api/v1/user/info");
        onMain([this] {
            recorder_.logins.clear();
            manager_->resetLoginState();
            return 0;
        });
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/info", 200, c.code, "ok", c.code ? "" : kUserInfo}}));
        backend_->setFaults(c.faults);
        storeCredentials("tok", "u1");
        EXPECT_TRUE(onMain([this] { return manager_->autoLogin(); }));
        ASSERT_TRUE(waitOnMain([this] { return !recorder_.logins.empty(); }, 30s));
        const UserLoginResult result = onMain([this] { return recorder_.logins.front(); });
        EXPECT_EQ(result.type, 1);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.fatal, c.fatal);
        EXPECT_EQ(requestsTo("/api/v1/user/info") - before, c.requests);
        EXPECT_EQ(onMain([this] { return data_->getToken(); }), c.storedToken);
        EXPECT_EQ(onMain([this] { return state_.sessionPhase(); }),
                  c.success ? foundation::SessionPhase::LoggedIn : foundation::SessionPhase::None);
    }
    // Without a stored user id or token nothing is sent.
    for (const auto& [token, userId] : {std::pair{"tok", ""}, std::pair{"", "u1"}}) {
        storeCredentials(token, userId);
        onMain([this] {
            manager_->resetLoginState();
            return 0;
        });
        const int before = requestsTo("/api/v1/user/info");
        EXPECT_FALSE(onMain([this] { return manager_->autoLogin(); })) << token << "/" << userId;
        EXPECT_EQ(requestsTo("/api/v1/user/info"), before);
    }
}

// Once logged in, an automatic login asks nothing more of the backend.
TEST_F(LoginManagerTest, AnAutomaticLoginWhenLoggedInSendsNothing) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    storeCredentials("tok", "u1");
    EXPECT_TRUE(onMain([this] { return manager_->autoLogin(); }));
    ASSERT_TRUE(waitOnMain([this] { return manager_->loginState() == 1; }));
    const auto info = onMain([this] { return manager_->loginInfo(); });
    EXPECT_EQ(info.token, "tok");
    EXPECT_EQ(info.userId, "u1");
    EXPECT_EQ(info.nickName, "Ann");
    EXPECT_EQ(info.errorCode, 0);
    // The logged-in level dropped meanwhile is raised again.
    EXPECT_TRUE(onMain([this] {
        state_.setLoggedIn(false);
        return manager_->autoLogin() && manager_->loginState() == 1;
    }));
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 1);
    EXPECT_EQ(onMain([this] { return state_.sessionPhase(); }), foundation::SessionPhase::LoggedIn);

    // A reset forgets the account.
    const auto reset = onMain([this] {
        manager_->resetLoginState();
        return manager_->loginInfo();
    });
    EXPECT_EQ(reset.token, "");
    EXPECT_EQ(reset.userId, "");
    EXPECT_EQ(reset.nickName, "");
    EXPECT_EQ(onMain([this] { return manager_->loginState(); }), -1);
}

// The GUI's automatic login (with a completion) tries ten times more before
// it gives up, one second apart, counting its own tries apart from those of
// the unattended one; the credentials stay.
TEST_F(LoginManagerTest, AnAutomaticLoginWithACompletionRetriesTenTimes) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    backend_->setFaults(R"({"/api/v1/user/info":{"kind":"status","status":500,"count":1}})");
    storeCredentials("tok", "u1");
    host::testing::ManualClockLoop clock(*runtime_.runtime().mainLoop());
    std::unique_ptr<LoginManager> manager;
    // An unattended login that needed one retry.
    onMain([&] {
        manager = std::make_unique<LoginManager>(state_, *data_, clock, *services_);
        return manager->autoLogin();
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return clock.waitingDelays() == std::vector<std::chrono::milliseconds>{1s}; }));
    clock.advance(1s);
    ASSERT_TRUE(waitOnMain([&] { return manager->loginState() == 1; }));
    ASSERT_EQ(requestsTo("/api/v1/user/info"), 2);

    backend_->setFaults(R"({"/api/v1/user/info":{"kind":"status","status":500,"count":50}})");
    std::vector<bool> completions;
    onMain([&] {
        manager->resetLoginState();
        state_.setLoggedIn(false);
        return manager->autoLogin([&](bool ok) { completions.push_back(ok); });
    });
    for (int request = 1; request <= 11; ++request) {
        ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/user/info") == 2 + request; })) << request;
        if (request == 11) break;
        ASSERT_TRUE(orvo_test::waitFor([&] {
            return clock.waitingDelays() == std::vector<std::chrono::milliseconds>{1s};
        })) << request;
        EXPECT_TRUE(onMain([&] { return completions.empty(); })) << request;
        clock.advance(1s);
    }
    ASSERT_TRUE(waitOnMain([&] { return !completions.empty(); }));
    EXPECT_EQ(onMain([&] { return completions; }), std::vector<bool>{false});
    EXPECT_TRUE(clock.waitingDelays().empty());
    EXPECT_EQ(onMain([&] { return manager->loginState(); }), -1);
    EXPECT_EQ(onMain([this] { return state_.sessionPhase(); }), foundation::SessionPhase::None);
    EXPECT_EQ(onMain([this] { return data_->getToken(); }), "tok");
    onMain([&] {
        manager.reset();
        return 0;
    });
}

// The GUI's automatic login that succeeds raises the logged-in level and
// answers its completion, not the login signal.
TEST_F(LoginManagerTest, AnAutomaticLoginWithACompletionThatSucceedsRaisesTheLoggedInLevel) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    storeCredentials("tok", "u1");
    std::vector<bool> completions;
    EXPECT_TRUE(onMain([&] { return manager_->autoLogin([&](bool ok) { completions.push_back(ok); }); }));
    ASSERT_TRUE(waitOnMain([&] { return !completions.empty(); }));
    EXPECT_EQ(onMain([&] { return completions; }), std::vector<bool>{true});
    EXPECT_EQ(onMain([this] { return state_.sessionPhase(); }), foundation::SessionPhase::LoggedIn);
    EXPECT_TRUE(onMain([this] { return recorder_.logins.empty(); }));
}

// A reply to an automatic login of an account since reset is dropped.
TEST_F(LoginManagerTest, AnAutomaticLoginReplyAfterAResetIsDropped) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    storeCredentials("tok", "u1");
    orvo_test::StderrCapture log;
    EXPECT_TRUE(onMain([this] {
        const bool started = manager_->autoLogin();
        manager_->resetLoginState();
        return started;
    }));
    ASSERT_TRUE(orvo_test::waitFor([&] { return log.text().find("auto_login result=discarded") != std::string::npos; }));
    EXPECT_TRUE(onMain([this] { return recorder_.logins.empty() && manager_->loginState() == -1; }));
    EXPECT_EQ(onMain([this] { return state_.sessionPhase(); }), foundation::SessionPhase::None);
}

// A login without its credential sends nothing and answers nothing.
TEST_F(LoginManagerTest, LoginsWithAnEmptyCredentialSendNothing) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/login/by_pobo_token", 200, 0, "ok", R"({"token":"ut","user_id":"u1","nickname":"Bo"})"}}));
    const std::vector<std::function<void(LoginManager&)>> empty{
        [](LoginManager& m) { m.login("86", "1", ""); },
        [](LoginManager& m) { m.loginByQrCode("", "t"); },
        [](LoginManager& m) { m.loginByQrCode("u", ""); },
        [](LoginManager& m) { m.loginByPoboToken(""); },
        [](LoginManager& m) { m.loginByZoAccToken(""); },
    };
    for (const auto& call : empty) {
        onMain([&] {
            call(*manager_);
            return 0;
        });
    }
    onMain([this] {
        manager_->loginByPoboToken("p");
        return 0;
    });
    ASSERT_TRUE(waitOnMain([this] { return !recorder_.logins.empty(); }));
    EXPECT_EQ(onMain([this] { return recorder_.logins.size(); }), 1u);
    const UserLoginResult result = onMain([this] { return recorder_.logins.front(); });
    EXPECT_EQ(result.type, 5);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.fatal);
    // The account is stored, known and logged in.
    EXPECT_EQ(onMain([this] { return data_->getToken(); }), "ut");
    EXPECT_EQ(onMain([this] { return data_->getUserId(); }), "u1");
    const auto info = onMain([this] { return manager_->loginInfo(); });
    EXPECT_EQ(info.token, "ut");
    EXPECT_EQ(info.userId, "u1");
    EXPECT_EQ(info.nickName, "Bo");
    EXPECT_EQ(info.errorCode, 0);
    EXPECT_EQ(onMain([this] { return manager_->loginState(); }), 1);
    EXPECT_EQ(onMain([this] { return state_.sessionPhase(); }), foundation::SessionPhase::LoggedIn);
    for (const char* path : {"/api/v1/login/by_mobile", "/api/v1/login/by_qrcode", "/api/v1/login/by_zo_token"}) {
        EXPECT_EQ(requestsTo(path), 0) << path;
    }
    EXPECT_EQ(requestsTo("/api/v1/login/by_pobo_token"), 1);
}

// A refused SMS or QR login forgets the stored credentials only when the
// backend says they expired; a refused token login keeps them.
TEST_F(LoginManagerTest, ARefusedLoginClearsCredentialsOnlyWhenExpiredAndItsKindAsksForIt) {
    struct Case {
        const char* what;
        const char* path;
        std::function<void(LoginManager&)> login;
        int type;
        int code;
        std::string storedAfter;
    };
    const Case cases[] = {
        {"sms refused", "/api/v1/login/by_mobile", [](LoginManager& m) { m.login("86", "1", "9"); }, 2, 1004, "old"},
        {"sms expired", "/api/v1/login/by_mobile", [](LoginManager& m) { m.login("86", "1", "9"); }, 2, 1120, ""},
        {"sms refused with a negative code", "/api/v1/login/by_mobile",
         [](LoginManager& m) { m.login("86", "1", "9"); }, 2, -1, "old"},
        {"qr code expired", "/api/v1/login/by_qrcode", [](LoginManager& m) { m.loginByQrCode("u", "t"); }, 3, 1120, ""},
        {"pobo token expired", "/api/v1/login/by_pobo_token", [](LoginManager& m) { m.loginByPoboToken("p"); }, 5,
         1120, "old"},
        {"zo token expired", "/api/v1/login/by_zo_token", [](LoginManager& m) { m.loginByZoAccToken("z"); }, 6, 1120,
         "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend_->setRoutes(orvo_test::routesJson({{c.path, 200, c.code, "no", ""}}));
        storeCredentials("old", "u0");
        onMain([&] {
            recorder_.logins.clear();
            c.login(*manager_);
            return 0;
        });
        ASSERT_TRUE(waitOnMain([this] { return !recorder_.logins.empty(); }));
        EXPECT_FALSE(onMain([this] { return recorder_.logins.front().success; }));
        EXPECT_EQ(onMain([this] { return recorder_.logins.front().type; }), c.type);
        EXPECT_EQ(onMain([this] { return data_->getToken(); }), c.storedAfter);
        EXPECT_EQ(onMain([this] { return manager_->loginInfo().errorCode; }), c.code);
        EXPECT_EQ(onMain([this] { return manager_->loginInfo().errorMsg; }), "no");
        EXPECT_EQ(onMain([this] { return manager_->loginState(); }), -1);
    }
}

// An automatic login asked for while one is on its way sends nothing more:
// the one reply completes it.
TEST_F(LoginManagerTest, AnAutomaticLoginInProgressIsNotStartedAgain) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    backend_->setFaults(R"({"/api/v1/user/info":{"kind":"delay","delay_ms":500,"count":1}})");
    storeCredentials("tok", "u1");
    const int before = requestsTo("/api/v1/user/info");
    EXPECT_TRUE(onMain([this] { return manager_->autoLogin(); }));
    EXPECT_TRUE(onMain([this] { return manager_->autoLogin(); })) << "skipped, yet under way";
    ASSERT_TRUE(waitOnMain([this] { return !recorder_.logins.empty(); }));
    EXPECT_TRUE(onMain([this] { return recorder_.logins.front().success; }));
    EXPECT_EQ(requestsTo("/api/v1/user/info") - before, 1);
}

// A credential login under way counts as one: the automatic login asks
// nothing of its own meanwhile.
TEST_F(LoginManagerTest, AnAutomaticLoginDuringACredentialLoginSendsNothing) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/login/by_pobo_token", 200, 0, "ok", R"({"token":"ut","user_id":"u1","nickname":"Bo"})"},
         {"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    backend_->setFaults(R"({"/api/v1/login/by_pobo_token":{"kind":"delay","delay_ms":300,"count":1}})");
    storeCredentials("tok", "u1");
    EXPECT_TRUE(onMain([this] {
        manager_->loginByPoboToken("p");
        return manager_->autoLogin();
    }));
    ASSERT_TRUE(waitOnMain([this] { return !recorder_.logins.empty(); }));
    EXPECT_EQ(onMain([this] { return recorder_.logins.front().type; }), 5);
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 0);
}

// A credential login that succeeds while an automatic login of the stored
// account is on its way wins: the older reply is dropped.
TEST_F(LoginManagerTest, ACredentialLoginOvertakesTheAutomaticLoginUnderWay) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/login/by_pobo_token", 200, 0, "ok", R"({"token":"ut","user_id":"u2","nickname":"Bo"})"},
         {"/api/v1/user/info", 200, 0, "ok", kUserInfo}}));
    backend_->setFaults(R"({"/api/v1/user/info":{"kind":"delay","delay_ms":500,"count":1}})");
    storeCredentials("tok", "u1");
    orvo_test::StderrCapture log;
    onMain([this] {
        manager_->autoLogin();
        manager_->loginByPoboToken("p");
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return log.text().find("auto_login result=discarded") != std::string::npos; }));
    const auto info = onMain([this] { return manager_->loginInfo(); });
    EXPECT_EQ(info.token, "ut");
    EXPECT_EQ(info.userId, "u2");
    EXPECT_EQ(onMain([this] { return recorder_.logins.size(); }), 1u);
}

TEST_F(LoginManagerTest, GuestRequestsDuringOneCreationShareItAndItsRetry) {
    backend_->setRoutes(
        orvo_test::routesJson({{"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"}}));
    backend_->setFaults(R"({"/api/v1/guest/create":{"kind":"status","status":500,"count":1}})");
    onMain([this] {
        for (int i = 0; i < 2; ++i) manager_->requestGuest([this](bool ok) { recorder_.completions.push_back(ok); });
        return 0;
    });
    // The first attempt fails; the retry 2 s later succeeds for both.
    ASSERT_TRUE(waitOnMain([this] { return recorder_.completions.size() == 2; }));
    EXPECT_EQ(onMain([this] { return recorder_.completions; }), (std::vector<bool>{true, true}));
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 2);
    EXPECT_EQ(onMain([this] { return manager_->loginInfo().guestId; }), "g1");
    EXPECT_EQ(onMain([this] { return manager_->loginInfo().guestToken; }), "gt");
    EXPECT_EQ(onMain([this] { return data_->getGuestId(); }), "g1");

    // A ready guest answers at once.
    EXPECT_TRUE(onMain([this] {
        manager_->requestGuest([this](bool ok) { recorder_.completions.push_back(ok); });
        return recorder_.completions.size() == 3 && recorder_.completions.back();
    }));
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 2);

    // A reset forgets the ready guest.
    onMain([this] {
        manager_->resetGuest();
        return 0;
    });
    EXPECT_FALSE(onMain([this] { return manager_->isGuestReady(); }));
    EXPECT_EQ(onMain([this] { return manager_->loginInfo().guestId; }), "");
    EXPECT_EQ(onMain([this] { return data_->getGuestId(); }), "");
}

// A guest is asked for three times, 2 s apart; the third failure is final
// even though a fourth request would have been answered.
TEST_F(LoginManagerTest, AGuestCreationFailingThreeTimesGivesUp) {
    backend_->setRoutes(
        orvo_test::routesJson({{"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"}}));
    backend_->setFaults(R"({"/api/v1/guest/create":{"kind":"status","status":500,"count":3}})");
    onMain([this] {
        manager_->requestGuest([this](bool ok) { recorder_.completions.push_back(ok); });
        return 0;
    });
    ASSERT_TRUE(waitOnMain([this] { return !recorder_.completions.empty(); }, 20s));
    EXPECT_EQ(onMain([this] { return recorder_.completions; }), (std::vector<bool>{false}));
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 3);
    EXPECT_EQ(onMain([this] { return manager_->loginInfo().guestId; }), "");

    // A later request starts anew; the completion answered before is not
    // answered again.
    onMain([this] {
        manager_->requestGuest([this](bool ok) { recorder_.completions.push_back(ok); });
        return 0;
    });
    ASSERT_TRUE(waitOnMain([this] { return recorder_.completions.size() == 2; }));
    EXPECT_EQ(onMain([this] { return recorder_.completions; }), (std::vector<bool>{false, true}));
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 4);
}

// A guest reset while its creation is under way ends it: neither the reply
// on its way nor the retry waiting for its 2 s makes a guest.
TEST_F(LoginManagerTest, AGuestResetCancelsTheCreationUnderWay) {
    backend_->setRoutes(
        orvo_test::routesJson({{"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"}}));
    host::testing::ManualClockLoop clock(*runtime_.runtime().mainLoop());
    std::unique_ptr<LoginManager> manager;
    std::vector<bool> completions;
    orvo_test::StderrCapture log;
    auto request = [&] {
        onMain([&] {
            manager->requestGuest([&](bool ok) { completions.push_back(ok); });
            return 0;
        });
    };
    auto cancelledGuestsLogged = [&] {
        std::size_t count = 0;
        for (std::size_t at = log.text().find("guest_create_attempt result=cancelled"); at != std::string::npos;
             at = log.text().find("guest_create_attempt result=cancelled", at + 1)) {
            ++count;
        }
        return count;
    };
    onMain([&] {
        manager = std::make_unique<LoginManager>(state_, *data_, clock, *services_);
        return 0;
    });

    // The retry: the first attempt fails, the second waits 2 s.
    backend_->setFaults(R"({"/api/v1/guest/create":{"kind":"status","status":500,"count":1}})");
    request();
    ASSERT_TRUE(orvo_test::waitFor([&] { return clock.waitingDelays() == std::vector<std::chrono::milliseconds>{2s}; }));
    onMain([&] {
        manager->resetGuest();
        return 0;
    });
    clock.advance(2s);
    ASSERT_TRUE(orvo_test::waitFor([&] { return cancelledGuestsLogged() == 1; }));
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 1);

    // The reply on its way.
    backend_->setFaults(R"({"/api/v1/guest/create":{"kind":"delay","delay_ms":300,"count":1}})");
    request();
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/guest/create") == 2; }));
    onMain([&] {
        manager->resetGuest();
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return cancelledGuestsLogged() == 2; }));
    EXPECT_TRUE(onMain([&] { return completions.empty() && !manager->isGuestReady(); }));
    EXPECT_EQ(onMain([&] { return manager->loginInfo().guestId; }), "");
    EXPECT_EQ(onMain([this] { return data_->getGuestId(); }), "");
    onMain([&] {
        manager.reset();
        return 0;
    });
}

// What the device registration said is kept for the login answers.
TEST_F(LoginManagerTest, TheDeviceRegistrationIsKeptInTheLoginInfo) {
    const auto info = onMain([this] {
        manager_->onDeviceInitialized(true, "client-1", "device-1");
        return manager_->loginInfo();
    });
    EXPECT_TRUE(info.isDeviceInited);
    EXPECT_EQ(info.clientId, "client-1");
    EXPECT_EQ(info.deviceId, "device-1");
    EXPECT_FALSE(onMain([this] {
        manager_->onDeviceInitialized(false, "", "");
        return manager_->loginInfo().isDeviceInited;
    }));
}

TEST_F(LoginManagerTest, ARefusedLogoutStillClearsTheStoredCredentials) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/user/logout", 500, 0, "down", ""}}));
    storeCredentials("tok", "u1");
    onMain([this] {
        manager_->logout();
        return 0;
    });
    ASSERT_TRUE(waitOnMain([this] { return recorder_.logouts == 1; }));
    EXPECT_EQ(onMain([this] { return data_->getToken(); }), "");
    EXPECT_EQ(onMain([this] { return data_->getUserId(); }), "");
    EXPECT_EQ(onMain([this] { return manager_->loginState(); }), -1);
}

}  // namespace
}  // namespace host
