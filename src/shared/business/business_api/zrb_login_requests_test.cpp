#include <gtest/gtest.h>

#include <thread>

#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "utils/log/log_test_util.h"

namespace shared::business_api {
namespace {

using orvo_test::ScriptedReply;
using testing::as;
using testing::Done;
using testing::RequestTest;
using testing::WireCase;

class LoginRequestTest : public RequestTest {};

TEST_F(LoginRequestTest, RequestsOnTheWire) {
    const std::string uninstallPath = "/api/v1/user/logout";
    checkWire({
        {"login qr code", [](Done d) { entry().getLoginQrCode(as<QrCodeInfo>(d)); }, "POST", "/api/v1/qrcode/gen/login",
         ""},
        {"qr scan status",
         [](Done d) { entry().getScanQrCodeStatus("https://j/x", "qt", 2, as<LoginQrCodeStatus>(d)); }, "POST",
         "/api/v1/qrcode/login/status", R"({"login_status":2,"qrcode_jump_url":"https://j/x","token":"qt"})"},
        {"sms code", [](Done d) { login().requestSmsCode("86", "13800000000", d); }, "POST",
         "/api/v1/security/mobile/code", R"({"country_code":"86","mobile":"13800000000","type":"login"})", true,
         false},
        {"by phone", [](Done d) { login().loginByPhone("86", "13800000000", "1234", as<LoginResponse>(d)); }, "POST",
         "/api/v1/login/by_mobile", R"({"code":"1234","country_code":"86","mobile":"13800000000"})", true, false},
        {"by qr code", [](Done d) { login().loginByQrCode("https://j/x", "qt", as<LoginResponse>(d)); }, "POST",
         "/api/v1/login/by_qrcode", R"({"qrcode_jump_url":"https://j/x","token":"qt"})", true, false},
        {"by pobo token", [](Done d) { login().loginByPoboToken("pt", as<LoginResponse>(d)); }, "POST",
         "/api/v1/login/by_pobo_token", R"({"access_token":"pt"})", true, false},
        {"by zo token", [](Done d) { login().loginByZoAccToken("zt", as<LoginResponse>(d)); }, "POST",
         "/api/v1/login/by_zo_token", R"({"access_token":"zt"})", true, false},
        {"check pobo", [](Done d) { login().checkPoboToken("pt", as<CheckTokenResponse>(d)); }, "POST",
         "/api/v1/login/check_pobo_token", R"({"access_token":"pt"})", true, false},
        {"check zo", [](Done d) { login().checkZoAccToken("zt", as<CheckTokenResponse>(d)); }, "POST",
         "/api/v1/login/check_zo_token", R"({"access_token":"zt"})", true, false},
        {"user info", [](Done d) { login().getUserInfo(as<GetUserInfoResponse>(d), kToken, kUserId); }, "GET",
         "/api/v1/user/info", "", true, true, true},
        {"create guest", [](Done d) { login().createGuest(as<CreateGuestResponse>(d)); }, "POST",
         "/api/v1/guest/create", "", true, false},
        {"uninstall logout", [](Done d) { login().logoutForUninstall(d); }, "POST", uninstallPath, ""},
        {"logout", [](Done d) { login().logout(d); }, "POST", "/api/v1/user/logout", ""},
    });
    EXPECT_TRUE(login().userId().empty()) << "the logout reply cleared the user";
}

TEST_F(LoginRequestTest, SignInStoresOnlyACompleteSuccessfulReply) {
    const std::string path = "/api/v1/login/by_mobile";
    const auto signIn = [this] {
        return call<LoginResponse>([](auto cb) { login().loginByPhone("86", "1", "2", cb); });
    };
    struct Case {
        const char* name;
        ScriptedReply reply;
        int code;
        std::string msg;
        bool stored;
    };
    const std::string complete = R"({"token":"t2","user_id":"u2","nickname":"n"})";
    const std::vector<Case> cases{
        {"success", {path, 200, 0, "ok", complete}, 0, "ok", true},
        {"backend refusal with data", {path, 200, 1001, "no", complete}, 1001, "no", false},
        {"negative code", {path, 200, -5, "bad", complete}, -5, "bad", false},
        {"refusal without data", {path, 200, 1001, "no", "null"}, 1001, "no", false},
        {"empty token", {path, 200, 0, "ok", R"({"token":"","user_id":"u2","nickname":"n"})"}, 0, "ok", false},
        {"empty user id", {path, 200, 0, "ok", R"({"token":"t2","user_id":"","nickname":"n"})"}, 0, "ok", false},
        {"missing nickname", {path, 200, 0, "ok", R"({"token":"t2","user_id":"u2"})"}, -1,
         "JSON field 'nickname' is missing", false},
        {"not json", {path, 200, 0, "", "", std::string("<html>")}, -1, "Failed to parse JSON", false},
        {"code beyond 32 bits", {path, 200, 0, "ok", complete, std::nullopt, "4294967296"}, -1,
         "JSON field 'code' is outside the target integer range", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        login().setUserIdentity(kToken, kUserId);
        script({c.reply});
        const LoginResponse reply = signIn();
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.msg, c.msg);
        EXPECT_EQ(login().userId(), c.stored ? "u2" : kUserId);
        if (c.stored) {
            EXPECT_EQ(reply.nickname, "n");
            EXPECT_EQ(login().getIdentity().userToken, "t2");
        }
    }
}

TEST_F(LoginRequestTest, SilentZoSignInStillStoresTheIdentity) {
    script({{"/api/v1/login/by_zo_token", 200, 0, "ok", R"({"token":"zt","user_id":"zu","nickname":"z"})"}});
    login().loginByZoAccToken("token", {});
    for (int i = 0; i < 2000 && login().userId() != "zu"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(login().userId(), "zu");
}

TEST_F(LoginRequestTest, ReplyHeadVariants) {
    // Lenient common fields, the token check's number as text, and the SMS
    // request's code-only marking.
    script({{"/api/v1/login/check_zo_token", 200, 0, "", R"({"mobile":12345})", std::nullopt, R"("0")"}});
    const auto check = call<CheckTokenResponse>([](auto cb) { login().checkZoAccToken("t", cb); });
    EXPECT_EQ(check.code, 0);
    EXPECT_EQ(check.mobile, "12345");

    script({{"/api/v1/security/mobile/code", 502, 0, "", "", std::string("bad gateway")}});
    const auto sms = call<CommonResponse>([](auto cb) { login().requestSmsCode("86", "1", cb); });
    EXPECT_EQ(sms.http_code, 502);
    EXPECT_EQ(sms.code, -1);
    EXPECT_EQ(sms.msg, "");
}

TEST_F(LoginRequestTest, LogoutClearsOnAnyParsedReply) {
    script({{"/api/v1/user/logout", 200, 5001, "later"}});
    EXPECT_EQ(call<CommonResponse>([](auto cb) { login().logout(cb); }).code, 5001);
    EXPECT_TRUE(login().userId().empty());

    login().setUserIdentity(kToken, kUserId);
    script({{"/api/v1/user/logout", 200, 0, "", "", std::string("not json")}});
    const auto broken = call<CommonResponse>([](auto cb) { login().logout(cb); });
    EXPECT_EQ(broken.code, -1);
    EXPECT_EQ(broken.msg, "Failed to parse JSON");
    EXPECT_EQ(login().userId(), kUserId);
}

TEST_F(LoginRequestTest, GuestCreationReplacesTheUser) {
    // A guest reply without its token or its id is no guest.
    for (const char* incomplete : {R"({"token":"","guest_id":"g0"})", R"({"token":"gt0","guest_id":""})"}) {
        SCOPED_TRACE(incomplete);
        script({{"/api/v1/guest/create", 200, 0, "ok", incomplete}});
        EXPECT_EQ(call<CreateGuestResponse>([](auto cb) { login().createGuest(cb); }).code, 0);
        EXPECT_TRUE(login().getIdentity().guestToken.empty());
        EXPECT_TRUE(login().getIdentity().guestId.empty());
    }
    const auto before = login().getIdentity().generation;
    script({{"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"}});
    const auto reply = call<CreateGuestResponse>([](auto cb) { login().createGuest(cb); });
    EXPECT_EQ(reply.guestId, "g1");
    const LoginIdentity now = login().getIdentity();
    EXPECT_TRUE(now.userId.empty());
    EXPECT_TRUE(now.userToken.empty());
    EXPECT_EQ(now.guestToken, "gt");
    EXPECT_EQ(now.guestId, "g1");
    EXPECT_EQ(now.generation, before + 1);

    // A user-information query for the guest carries the guest's login headers.
    const auto sent = exchange([](Done d) { login().getUserInfo(as<GetUserInfoResponse>(d), "", ""); });
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->header("Authorization"), "Bearer gt");
    EXPECT_EQ(sent->header("X-Param-Guest-ID"), "g1");
}

TEST_F(LoginRequestTest, UserInfoExpiryClearsOnlyTheIdentityAskedAbout) {
    script({{"/api/v1/user/info", 200, 0, "ok",
             R"({"nickname":"nick","is_verified_realname":"1","coin_balance":7,"user_id":"user-1"})"}});
    const auto info = call<GetUserInfoResponse>([](auto cb) { login().getUserInfo(cb, kToken, kUserId); });
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.nickname, "nick");
    EXPECT_TRUE(info.isVerifiedRealname);
    EXPECT_EQ(info.coinBalance, 7u);

    script({{"/api/v1/user/info", 200, 0, "ok", R"({"nickname":"nick","coin_balance":7,"user_id":"u"})"}});
    const auto partial = call<GetUserInfoResponse>([](auto cb) { login().getUserInfo(cb, kToken, kUserId); });
    EXPECT_EQ(partial.code, -1);
    EXPECT_EQ(partial.msg, "JSON field 'is_verified_realname' is missing");
    EXPECT_EQ(login().userId(), kUserId);
    // A required member given as null is no answer either.
    for (const auto& [data, field] :
         {std::pair{R"({"nickname":"n","is_verified_realname":null,"coin_balance":7,"user_id":"u"})",
                    "is_verified_realname"},
          std::pair{R"({"nickname":"n","is_verified_realname":true,"coin_balance":null,"user_id":"u"})",
                    "coin_balance"}}) {
        SCOPED_TRACE(field);
        script({{"/api/v1/user/info", 200, 0, "ok", data}});
        const auto nulled = call<GetUserInfoResponse>([](auto cb) { login().getUserInfo(cb, kToken, kUserId); });
        EXPECT_EQ(nulled.code, -1);
        EXPECT_EQ(nulled.msg.rfind(std::string("JSON field '") + field + "'", 0), 0u) << nulled.msg;
    }

    // Code 0 under a failed HTTP status is an error too, and keeps the identity;
    // the data of a failed reply is not read.
    for (const auto& [status, code] : {std::pair{503, 0}, std::pair{200, 7}}) {
        script({{"/api/v1/user/info", status, code, "busy", R"({"nickname":"partial"})"}});
        orvo_test::StderrCapture capture;
        const auto failed = call<GetUserInfoResponse>([](auto cb) { login().getUserInfo(cb, kToken, kUserId); });
        const std::string log = capture.finish();
        EXPECT_EQ(failed.http_code, status);
        EXPECT_EQ(failed.code, code);
        EXPECT_EQ(failed.nickname, "");
        EXPECT_NE(log.find("user_info_query result=failed http_code=" + std::to_string(status) +
                           " code=" + std::to_string(code) + " reason=api_error state=preserved"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("user_info_query result=success"), std::string::npos) << log;
        EXPECT_EQ(login().userId(), kUserId);
    }

    script({{"/api/v1/user/info", 200, 1120, "expired"}});
    EXPECT_EQ(call<GetUserInfoResponse>([](auto cb) { login().getUserInfo(cb, kToken, kUserId); }).code, 1120);
    EXPECT_TRUE(login().userId().empty()) << "the expired identity is cleared";

    // A reply to a query made before a new sign-in leaves the new identity.
    login().setUserIdentity(kToken, kUserId);
    auto delivery = std::make_shared<testing::Delivery<GetUserInfoResponse>>();
    backend_->setFaults(R"({"/api/v1/user/info": {"kind": "delay", "delay_ms": 300, "count": 1}})");
    login().getUserInfo([delivery](const GetUserInfoResponse& r) { delivery->set(r); }, kToken, kUserId);
    login().setUserIdentity("newer-token", "user-2");
    ASSERT_TRUE(delivery->wait().has_value());
    EXPECT_EQ(delivery->wait()->code, 1120);
    EXPECT_EQ(login().userId(), "user-2");
}

TEST_F(LoginRequestTest, QrCodeReplies) {
    script({{"/api/v1/qrcode/gen/login", 200, 0, "ok", R"({"qrcode_jump_url":"https://j/1"})"},
            {"/api/v1/qrcode/login/status", 200, 1001, "wait", R"({"status":3})"}});
    const auto code = call<QrCodeInfo>([](auto cb) { entry().getLoginQrCode(cb); });
    EXPECT_EQ(code.qrcodeId, "");
    EXPECT_EQ(code.jumpUrl, "https://j/1");
    const auto status =
        call<LoginQrCodeStatus>([](auto cb) { entry().getScanQrCodeStatus("https://j/1", "t", 0, cb); });
    EXPECT_EQ(status.code, 1001);
    EXPECT_EQ(status.status, 0) << "not read from a refusal";
    EXPECT_EQ(status.qrcodeJumpUrl, "https://j/1");
    // A reply that cannot be read (a proxy's error page) still names its code.
    script({{"/api/v1/qrcode/login/status", 502, 0, "", "", std::string("<html>")}});
    const auto unreadable =
        call<LoginQrCodeStatus>([](auto cb) { entry().getScanQrCodeStatus("https://j/2", "t", 0, cb); });
    EXPECT_EQ(unreadable.code, -1);
    EXPECT_EQ(unreadable.qrcodeJumpUrl, "https://j/2");

    const std::size_t before = orvo_test::recordedRequests(*backend_).size();
    entry().getLoginQrCode({});
    entry().getScanQrCodeStatus("u", "t", 0, {});
    // A request with a callback, made after them, marks the end: once it is
    // answered, the two before it would have been sent already.
    call<QrCodeInfo>([](auto cb) { entry().getLoginQrCode(cb); });
    const auto recorded = orvo_test::recordedRequests(*backend_);
    EXPECT_EQ(recorded.size(), before + 1) << "nothing sent without a callback";
}

TEST_F(LoginRequestTest, RequestsOutsideTheRunningStateFail) {
    entry().stop();
    const auto reply = call<LoginResponse>([](auto cb) { login().loginByPoboToken("t", cb); });
    EXPECT_EQ(reply.http_code, -1);
    EXPECT_EQ(reply.code, -1);
    EXPECT_EQ(reply.msg, "Failed to parse JSON");
}

TEST_F(LoginRequestTest, TokensAndPhoneNumbersStayOutOfTheLog) {
    script({{"/api/v1/login/check_pobo_token", 200, 0, "ok", R"({"mobile":"13912345678"})"},
            {"/api/v1/login/by_pobo_token", 200, 0, "ok",
             R"({"token":"secret-access-token","user_id":"u9","nickname":"n"})"}});
    orvo_test::StderrCapture capture;
    EXPECT_EQ(call<CheckTokenResponse>([](auto cb) { login().checkPoboToken("t", cb); }).mobile, "13912345678");
    EXPECT_EQ(call<LoginResponse>([](auto cb) { login().loginByPoboToken("t", cb); }).token, "secret-access-token");
    call<CommonResponse>([](auto cb) { login().requestSmsCode("86", "13912345678", cb); });
    const std::string log = capture.finish();
    ASSERT_NE(log.find("http_request result=success"), std::string::npos) << "the log was captured";
    EXPECT_EQ(log.find("13912345678"), std::string::npos);
    EXPECT_EQ(log.find("secret-access-token"), std::string::npos);
}

}  // namespace
}  // namespace shared::business_api
