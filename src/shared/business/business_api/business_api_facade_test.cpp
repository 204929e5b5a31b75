// The facade functions against the backend stand-in: each reaches its
// request with the arguments in the right places, and its callback gets the
// record. The wire format of every request is tested with the requests
// themselves; here the point is the forwarding.

#include "shared/business/business_api/business_api.h"

#include <gtest/gtest.h>

#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"

namespace shared::business_api {
namespace {

using orvo_test::RecordedRequest;
using orvo_test::ScriptedReply;
using testing::Delivery;
using testing::RequestTest;

// A callback's record reduced to the text a case expects.
using Summary = std::function<void(const std::string&)>;

std::string head(const CommonResponse& record) {
    return std::to_string(record.code) + (record.msg.empty() ? "" : " " + record.msg);
}

class BusinessApiFacadeTest : public RequestTest {
protected:
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::function<void(Summary)> send;
        std::string method;
        std::string path;  // with the query
        std::optional<std::string> body;
        std::optional<std::string> summary;  // absent: the function takes no callback
    };

    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            script({c.reply});
            const std::optional<RecordedRequest> sent = send(c.send, c.summary);
            ASSERT_TRUE(sent.has_value()) << "nothing reached the backend";
            EXPECT_EQ(sent->method, c.method);
            EXPECT_EQ(sent->path, c.path);
            if (c.body.has_value()) {
                EXPECT_EQ(sent->body, *c.body);
            }
        }
    }

    // Sends, checks the callback's summary and returns the request sent.
    std::optional<RecordedRequest> send(const std::function<void(Summary)>& send,
                                        const std::optional<std::string>& expected) {
        const std::size_t before = orvo_test::recordedRequests(*backend_).size();
        auto delivery = std::make_shared<Delivery<std::string>>();
        send([delivery](const std::string& summary) { delivery->set(summary); });
        if (expected.has_value()) {
            EXPECT_EQ(delivery->wait().value_or("no callback"), *expected);
        }
        return orvo_test::waitForRequestCount(*backend_, before + 1);
    }
};

TEST_F(BusinessApiFacadeTest, ForwardersReachTheirRequests) {
    // The feedback token must be asked relative to the current base address:
    // a request to the production address would now fail.
    BackendSettings settings = currentBackendSettings();
    settings.productionBaseUrl = "https://127.0.0.1:1";
    setBackendSettings(settings);

    const std::string upgradeRecord = R"({"url":"u"})";  // no md5: the parse fails
    run({
        // Sign-in and account.
        {"sms code", {"/api/v1/security/mobile/code"},
         [](Summary s) { requestSmsCode("86", "13800000000", [s](const CommonResponse& r) { s(head(r)); }); },
         "POST", "/api/v1/security/mobile/code", R"({"country_code":"86","mobile":"13800000000","type":"login"})",
         "0 ok"},
        {"check token", {"/api/v1/login/check_zo_token", 200, 0, "ok", R"({"mobile":"139"})"},
         [](Summary s) { checkZoAccToken("zt", [s](const CheckTokenResponse& r) { s(r.mobile); }); }, "POST",
         "/api/v1/login/check_zo_token", R"({"access_token":"zt"})", "139"},
        // Client lock.
        {"unlock", {"/api/v1/security/client_lock/reset"},
         [](Summary s) { verifySafeLock("sms", "123", [s](const CommonResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/security/client_lock/reset", R"({"code":"123","validate_type":"sms"})", "0 ok"},
        {"unlock code", {"/api/v1/security/client_lock/send_code", 200, 7, "later"},
         [](Summary s) { requestSmsCodeUnlock("sms", [s](const CommonResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/security/client_lock/send_code", R"({"validate_type":"sms"})", "7 later"},
        // Devices, sharing and rooms.
        {"rename", {"/api/v1/device/a%2Fb", 200, 0, "ok", R"({"device_id":"a/b","alias":"new"})"},
         [](Summary s) {
             renameDevice("a/b", "new", [s](const RenameDeviceResponse& r) { s(r.device_id + " " + r.alias); });
         },
         "PUT", "/api/v1/device/a%2Fb", R"({"alias":"new"})", "a/b new"},
        {"ip info", {"/api/v1/event/ip/info", 200, 0, "ok", R"({"ip":"192.0.2.7"})"},
         [](Summary s) { queryIpInfo([s](QueryIpInfoResponse& r) { s(r.ip); }); }, "GET", "/api/v1/event/ip/info",
         "", "192.0.2.7"},
        {"pin replacing", {"/api/v1/app/a/of/device/dev/pin", 200, 9, "full"},
         [](Summary s) { doPinDeviceApp("a", "dev", "old", [s](PinApplicationResponse&& r) { s(head(r)); }); },
         "PUT", "/api/v1/app/a/of/device/dev/pin", R"({"replace_dapp_id":"old"})", "9 full"},
        {"unpin", {"/api/v1/app/a/of/device/dev/pin"},
         [](Summary s) { cancelPinDeviceApp("a", "dev", [s](PinApplicationResponse&& r) { s(head(r)); }); },
         "DELETE", "/api/v1/app/a/of/device/dev/pin", "", "0 ok"},
        {"favourites, flag after the callback", {"/api/v1/device/share/saved/favorites", 200, 3, "partly"},
         [](Summary s) {
             postRemoteAssistFavoriteSavedDevices(
                 {{"c", "r", 9}}, [s](const RemoteAssistFavoriteUpsertResponse& r) { s(head(r)); }, true);
         },
         "POST", "/api/v1/device/share/saved/favorites",
         R"({"favorites":[{"connect_id":"c","favorited_at":9,"remark":"r"}],"skip_invalid":true})", "3 partly"},
        {"sign upload", {"/api/v2/room/share/upload_sign"},
         [](Summary s) {
             uploadSign2(true, "c1", "s", "b", "m", false,
                         [s](const CommonResponse& r) { s(std::to_string(r.http_code)); });
         },
         "POST", "/api/v2/room/share/upload_sign",
         R"({"backup_sign":"b","can_remote_control":true,"control_id":"c1","control_mode":"m",)"
         R"("need_confirmation":false,"sign":"s"})",
         "200"},
        {"own device room", {"/api/v1/room/join/by_device/d", 200, 4, "busy"},
         [](Summary s) { connectMyDevice("d", true, [s](const RoomResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/room/join/by_device/d", R"({"force_join":true})", "4 busy"},
        {"share info", {"/api/v1/device/share/info", 200, 11, "info"},
         [](Summary s) { queryDeviceShareInfo([s](const ShareDeviceResponse& r) { s(head(r)); }); }, "GET",
         "/api/v1/device/share/info", "", "11 info"},
        {"share", {"/api/v1/device/share/info/refresh", 200, 12, "shared"},
         [](Summary s) { shareDevice([s](const ShareDeviceResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/device/share/info/refresh", std::nullopt, "12 shared"},
        {"new share id", {"/api/v1/device/share/info/refresh_id", 200, 13, "renewed"},
         [](Summary s) { refreshShareDeviceId([s](const ShareDeviceResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/device/share/info/refresh_id", std::nullopt, "13 renewed"},
        {"stop sharing", {"/api/v1/device/share/cancel", 200, 14, "stopped"},
         [](Summary s) { cancelShareDevice([s](const CommonResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/device/share/cancel", std::nullopt, "14 stopped"},
        {"room again", {"/api/v1/room/create/refetch", 200, 15, "again"},
         [](Summary s) { refetchCreateRoom(5, [s](const RoomResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/room/create/refetch", R"({"last_controlled_interval":5})", "15 again"},
        {"app status", {"/api/v1/app/list/of/current_device/status", 200, 16, "noted"},
         [](Summary s) {
             reportDeviceAppStatus({{{"a", 0, 1}}}, [s](const CommonResponse& r) { s(head(r)); });
         },
         "POST", "/api/v1/app/list/of/current_device/status", R"([{"app_status":1,"dapp_id":"a"}])", "16 noted"},
        {"whitelist", {"/api/v1/app/global/whitelist", 200, 0, "ok", "", std::string("list")},
         [](Summary s) { queryWhiteList([s](const HttpResponse& r) { s(std::to_string(r.status) + " " + r.body); }); },
         "GET", "/api/v1/app/global/whitelist", "", "200 list"},
        {"whitelist address", {"/api/v1/app/global/whitelist_url", 200, 0, "ok", "", std::string("where")},
         [](Summary s) {
             queryWhiteListUrl([s](const HttpResponse& r) { s(std::to_string(r.status) + " " + r.body); });
         },
         "GET", "/api/v1/app/global/whitelist_url", "", "200 where"},
        {"router wake support", {"/api/v1/device/router_wol_support", 200, 17, "unknown"},
         [](Summary s) { getRouterWolSupport("m 1", [s](const RouterWolSupportInfo& r) { s(head(r)); }); }, "GET",
         "/api/v1/device/router_wol_support?router_models=m%201", "", "17 unknown"},
        {"lan without router", {"/api/v1/device/wake_on_lan/info"},
         [](Summary s) {
             reportLanInfo("m", "ip", "mask", nullptr, [s](const LanInfoResponse& r) { s(head(r)); });
         },
         "POST", "/api/v1/device/wake_on_lan/info", R"({"inner_ip":"ip","mac":"m","subnet_mask":"mask"})", "0 ok"},
        // Requests of the entry.
        {"upgrade", {"/api/v1/release/fetch/update", 200, 0, "ok", upgradeRecord},
         [](Summary s) { requestUpgradeInfo([s](const GetUpgradeInfoResponse& r) { s(head(r)); }); }, "GET",
         "/api/v1/release/fetch/update", "", "-1 Parse UpgradeInfoResponse error!"},
        {"manual upgrade", {"/api/v1/release/fetch/update/manual", 200, 0, "ok", upgradeRecord},
         [](Summary s) { requestManualUpgradeInfo([s](const GetUpgradeInfoResponse& r) { s(head(r)); }); }, "GET",
         "/api/v1/release/fetch/update/manual", "", "-1 Parse ManualUpgradeInfoResponse error!"},
        {"feedback token", {"/api/v1/tool/feedback_3rd/configure", 200, 0, "ok", R"({"token":"ft"})"},
         [](Summary s) { getThirdFeedbackToken([s](const ThirdFeedbackToken& r) { s(r.token); }); }, "GET",
         "/api/v1/tool/feedback_3rd/configure", "", "ft"},
        {"versioned configuration",
         {"/api/v1/tool/configures_with_version", 200, 0, "ok", R"({"a":{"version":"v1","status":0,"data":{"x":1}}})"},
         [](Summary s) {
             queryConfiguresWithVersion({"a"}, [s](const QueryConfigureWidthVersionResponse& r) {
                 s(r.configures.count("a") != 0 ? r.configures.at("a").data : "missing");
             });
         },
         "POST", "/api/v1/tool/configures_with_version", R"({"configures":[{"name":"a","version":""}]})",
         R"({"x":1})"},
        {"release trigger", {"/api/v1/release/trigger/a%2Fb/update", 200, 6, "no"},
         [](Summary s) { sendReleaseTrigger("a/b", R"({"x":1})", [s](const CommonResponse& r) { s(head(r)); }); },
         "POST", "/api/v1/release/trigger/a%2Fb/update", R"({"x":1})", "6 no"},
        {"user notification", {"/api/v1/room/notify/user/u"}, [](Summary) { sendNotifyMessageByUser("u", "{}"); },
         "POST", "/api/v1/room/notify/user/u", "{}", std::nullopt},
        {"wake", {"/api/v1/device/d/wake_on_lan/req", 200, 2, "offline"},
         [](Summary s) { sendWakingDevice("d", [s](const WakeDeviceResponse& r) { s(head(r)); }); }, "POST",
         "/api/v1/device/d/wake_on_lan/req", "", "2 offline"},
    });
}

TEST_F(BusinessApiFacadeTest, UserInfoAndGuestIdentity) {
    const std::string infoPath = "/api/v1/user/info";
    const ScriptedReply info{infoPath, 200, 0, "ok",
                             R"({"nickname":"nick","is_verified_realname":"0","coin_balance":1,"user_id":"u"})"};
    const auto nickname = [](Summary s) {
        return [s](const GetUserInfoResponse& r) { s(r.code == 0 ? r.nickname : head(r)); };
    };
    struct Case {
        const char* name;
        std::function<void(Summary)> send;
        std::string authorization;
        std::string userId;
        std::string guestId;
    };
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        script({info});
        const auto sent = send(c.send, std::string("nick"));
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->path, infoPath);
        EXPECT_EQ(sent->header("Authorization"), c.authorization);
        EXPECT_EQ(sent->header("X-Param-user-id"), c.userId);
        EXPECT_EQ(sent->header("X-Param-Guest-ID"), c.guestId);
    };

    check({"current user", [&](Summary s) { getUserInfo(nickname(s)); }, "Bearer user-token", "user-1", ""});
    check({"given user", [&](Summary s) { getUserInfo("other-token", "u9", nickname(s)); }, "Bearer other-token",
           "u9", ""});

    // Guest creation stores the guest; the current identity then asks with
    // empty user fields and so carries the guest's headers.
    script({{"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"}});
    send([](Summary s) { createGuest([s](const CreateGuestResponse& r) { s(r.guestId); }); }, std::string("g1"));
    check({"current guest", [&](Summary s) { getUserInfo(nickname(s)); }, "Bearer gt", "", "g1"});

    // Empty callbacks stay empty: the request is still made.
    script({{"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt2","guest_id":"g2"})"}});
    EXPECT_TRUE(send([](Summary) { createGuest({}); }, std::nullopt).has_value());
    script({{"/api/v1/tool/configures_with_version", 200, 0, "ok", "{}"}});
    EXPECT_TRUE(send([](Summary) { queryConfiguresWithVersion({"a"}, {}); }, std::nullopt).has_value());
}

}  // namespace
}  // namespace shared::business_api
