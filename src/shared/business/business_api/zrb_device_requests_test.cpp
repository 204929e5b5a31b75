#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "shared/business/business_api/zrb_reply_handling.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "utils/log/log_test_util.h"

namespace shared::business_api {
namespace {

using orvo_test::ScriptedReply;
using testing::as;
using testing::Done;
using testing::RequestTest;
using testing::WireCase;

class DeviceRequestTest : public RequestTest {};

std::function<void(const HttpResponse&)> rawTo(Done done) {
    return [done](const HttpResponse& reply) {
        CommonResponse head;
        head.http_code = reply.status;
        done(head);
    };
}

ZrbDevice::PinCallback pinTo(Done done) {
    return [done](PinApplicationResponse&& reply) { done(reply); };
}

// "data" is read by each guard only with its own code and status: a row per
// guard and per reply that one guard takes and its neighbour does not.
TEST(ReplyDataGuardTest, EachGuardReadsDataOnlyForItsReplies) {
    struct Case {
        DataGuard guard;
        std::int32_t status;
        int code;
        const char* data;
        bool read;
    };
    const Case cases[] = {
        {DataGuard::Never, 200, 0, R"({"k":1})", false},
        {DataGuard::AnyDataObject, 500, 7, R"({"k":1})", true},
        {DataGuard::AnyDataObject, 200, 0, "[1]", false},
        {DataGuard::SuccessOnly, 500, 0, R"({"k":1})", true},
        {DataGuard::SuccessOnly, 200, 7, R"({"k":1})", false},
        {DataGuard::SuccessAnd200, 200, 0, R"({"k":1})", true},
        {DataGuard::SuccessAnd200, 201, 0, R"({"k":1})", false},
        {DataGuard::SuccessAnd200, 200, 7, R"({"k":1})", false},
    };
    for (const Case& c : cases) {
        ZrbHttpResponse reply;
        reply.status = c.status;
        reply.body = R"({"code":)" + std::to_string(c.code) + R"(,"msg":"m","data":)" + c.data + "}";
        ReplySteps steps;
        steps.guard = c.guard;
        CommonResponse record;
        bool read = false;
        EXPECT_TRUE(parseReply(reply, record, steps, [&](const nlohmann::json& data, CommonResponse&) {
            read = true;
            EXPECT_EQ(data, nlohmann::json({{"k", 1}}));
        }));
        EXPECT_EQ(read, c.read) << static_cast<int>(c.guard) << " status=" << c.status << " code=" << c.code;
        EXPECT_EQ(record.code, c.code);
        EXPECT_EQ(record.http_code, c.status);
    }
}

TEST_F(DeviceRequestTest, RoomAndAssistanceRequestsOnTheWire) {
    InitDeviceInfo info;
    info.name = "n";
    info.client_id = "c";
    info.video = {"g1"};
    info.memory = 8;
    info.platform = 8;
    info.controllable = true;
    checkWire({
        {"init", [info](Done d) { device().initDevice(info, as<InitDeviceResponse>(d)); }, "POST",
         "/api/v1/device/linux/init",
         R"({"base_board":"","client_id":"c","controllable":true,"cpu":"","mac":"","machine_guid":"","memory":8,)"
         R"("name":"n","os":"","platform":8,"screen":"","system_id":"","video":["g1"]})",
         false, false},
        {"create room", [](Done d) { device().createRoom(5, as<RoomResponse>(d)); }, "POST", "/api/v1/room/create",
         R"({"last_controlled_interval":5})"},
        {"create guest room", [](Done d) { device().createGuestRoom(6, as<RoomResponse>(d)); }, "POST",
         "/api/v1/guest/room/create", R"({"last_controlled_interval":6})"},
        {"refetch room", [](Done d) { device().refetchCreateRoom(7, as<RoomResponse>(d)); }, "POST",
         "/api/v1/room/create/refetch", R"({"last_controlled_interval":7})"},
        {"own device room", [](Done d) { device().connectMyDevice("a/b?c", true, as<RoomResponse>(d)); }, "POST",
         "/api/v1/room/join/by_device/a%2Fb%3Fc", R"({"force_join":true})"},
        {"refetch token", [](Done d) { device().refetchRoomToken("rt", as<ConnectOtherDeviceResponse>(d)); },
         "POST", "/api/v1/room/join/refetch", R"({"token":"rt"})"},
        {"upload sign", [](Done d) { device().uploadSign2(true, "c1", "s", "", "m", false, d); }, "POST",
         "/api/v2/room/share/upload_sign",
         R"({"can_remote_control":true,"control_id":"c1","control_mode":"m","need_confirmation":false,"sign":"s"})"},
        {"clean room", [](Done d) { device().cleanRoomByDevice("a/b", d); }, "POST",
         "/api/v1/room/clear/by_device/a%2Fb", ""},
        {"join by code",
         [](Done d) { device().connectOtherDevice("ci", "cc", as<ConnectOtherDeviceResponse>(d)); }, "POST",
         "/api/v2/room/join/share/by_code", R"({"connect_code":"cc","connect_id":"ci"})"},
        {"cancel assist", [](Done d) { device().cancelRemoteAssist("ci", d); }, "POST",
         "/api/v2/room/share/cancel_remote_assist", R"({"connect_id":"ci"})"},
        {"join by confirmation",
         [](Done d) { device().queryJoinRoomByConfirm("ci", "ct", as<ConnectOtherDeviceResponse>(d)); }, "POST",
         "/api/v2/room/join/share/by_confirmation", R"({"connect_id":"ci","control_id":"ct"})"},
        {"control mode", [](Done d) { device().queryRemoteControlMode("ci", as<QueryControlModeResponse>(d)); },
         "POST", "/api/v2/room/share/control_mode", R"({"connect_id":"ci"})"},
        {"share info", [](Done d) { device().queryDeviceShareInfo(as<ShareDeviceResponse>(d)); }, "GET",
         "/api/v1/device/share/info", ""},
        {"share device", [](Done d) { device().shareDevice(as<ShareDeviceResponse>(d)); }, "POST",
         "/api/v1/device/share/info/refresh", ""},
        {"refresh share id", [](Done d) { device().refreshShareDeviceId(as<ShareDeviceResponse>(d)); }, "POST",
         "/api/v1/device/share/info/refresh_id", ""},
        {"cancel share", [](Done d) { device().cancelShareDevice(d); }, "POST", "/api/v1/device/share/cancel", ""},
        {"saved list",
         [](Done d) {
             device().queryRemoteAssistSavedDevices("recent", as<RemoteAssistSavedDeviceListResponse>(d));
         },
         "GET", "/api/v1/device/share/saved/recent", ""},
        {"clear recent", [](Done d) { device().clearRemoteAssistRecentSavedDevices(d); }, "DELETE",
         "/api/v1/device/share/saved/recent", ""},
        {"delete saved", [](Done d) { device().deleteRemoteAssistSavedDevice("favorites", "x/y", d); }, "DELETE",
         "/api/v1/device/share/saved/favorites/x%2Fy", ""},
        {"upsert favourite",
         [](Done d) {
             device().postRemoteAssistFavoriteSavedDevices({{"c", "r", 9}}, true,
                                                           as<RemoteAssistFavoriteUpsertResponse>(d));
         },
         "POST", "/api/v1/device/share/saved/favorites",
         R"({"favorites":[{"connect_id":"c","favorited_at":9,"remark":"r"}],"skip_invalid":true})"},
    });

    // Guests use their own paths; an empty backup signature is left out.
    login().setGuestIdentity("gt", "g1");
    checkWire({
        {"guest share", [](Done d) { device().shareDevice(as<ShareDeviceResponse>(d)); }, "POST",
         "/api/v1/guest/share/info", "", true, false},
        {"guest sign", [](Done d) { device().uploadSign2(false, "c", "s", "b", "m", true, d); }, "POST",
         "/api/v1/guest/room/share/upload/sign",
         R"({"backup_sign":"b","can_remote_control":false,"control_id":"c","control_mode":"m",)"
         R"("need_confirmation":true,"sign":"s"})",
         true, false},
    });
}

TEST_F(DeviceRequestTest, DeviceListAppAndLanRequestsOnTheWire) {
    const RuDozData router{"t", "s", "m"};
    checkWire({
        {"all devices", [](Done d) { device().queryAllDeviceList(as<QueryDeviceListResponse>(d)); }, "GET",
         "/api/v1/device/groups/of/my", ""},
        {"account devices", [](Done d) { device().queryControlledDeviceList(as<QueryDeviceListResponse>(d)); },
         "GET", "/api/v1/device/list", ""},
        {"one device", [](Done d) { device().queryDeviceInfo("a/b", as<QueryDeviceInfoResponse>(d)); }, "GET",
         "/api/v1/device/a%2Fb", ""},
        {"detail", [](Done d) { device().queryDeviceDetail("d 1", as<QueryDeviceDetailResponse>(d)); }, "GET",
         "/api/v1/device/d%201/detail", ""},
        {"preferences", [](Done d) { device().queryDevicePreferences("d", as<QueryDevicePreferencesResponse>(d)); },
         "GET", "/api/v1/device/d/preferences", ""},
        {"tool order",
         [](Done d) { device().updateDeviceToolOrder("d", {"a", "b"}, as<UpdateDeviceToolOrderResponse>(d)); },
         "PUT", "/api/v1/device/d/preferences/tools", R"({"sequence":["a","b"]})"},
        {"ip info", [](Done d) { device().queryIpInfo([d](QueryIpInfoResponse& r) { d(r); }); }, "GET",
         "/api/v1/event/ip/info", "", true, false},
        {"rename", [](Done d) { device().renameDevice("a/b", "new", as<RenameDeviceResponse>(d)); }, "PUT",
         "/api/v1/device/a%2Fb", R"({"alias":"new"})"},
        {"unbind own", [](Done d) { device().deleteDevice("d", true, d); }, "POST", "/api/v1/device/d/unbind", ""},
        {"unbind shared", [](Done d) { device().deleteDevice("d", false, d); }, "POST",
         "/api/v1/device/share/d/unbind", ""},
        {"pin", [](Done d) { device().doPinDeviceApp("app/1", "dev", "", pinTo(d)); }, "PUT",
         "/api/v1/app/app%2F1/of/device/dev/pin", ""},
        {"pin replacing", [](Done d) { device().doPinDeviceApp("a", "dev", "old", pinTo(d)); }, "PUT",
         "/api/v1/app/a/of/device/dev/pin", R"({"replace_dapp_id":"old"})"},
        {"unpin", [](Done d) { device().cancelPinDeviceApp("a", "dev", pinTo(d)); }, "DELETE",
         "/api/v1/app/a/of/device/dev/pin", ""},
        {"app action", [](Done d) { device().doApplicationAction("a", "dev", 3, d); }, "POST",
         "/api/v1/app/a/of/device/dev/action", R"({"app_action":3,"extra_info":""})"},
        {"white list url", [](Done d) { device().queryWhiteListUrl(rawTo(d)); }, "GET",
         "/api/v1/app/global/whitelist_url", ""},
        {"white list", [](Done d) { device().queryWhiteList(rawTo(d)); }, "GET", "/api/v1/app/global/whitelist", ""},
        {"app status none", [](Done d) { device().reportDeviceAppStatus({}, d); }, "POST",
         "/api/v1/app/list/of/current_device/status", "null"},
        {"app status",
         [](Done d) { device().reportDeviceAppStatus({{{"x", 0, 1}, {"y", 5, 2}}}, d); }, "POST",
         "/api/v1/app/list/of/current_device/status",
         R"([{"app_status":1,"dapp_id":"x"},{"app_status":2,"dapp_id":"y","last_launched_at":5}])"},
        {"lan without router",
         [](Done d) { device().reportLanInfo("m", "ip", "mask", nullptr, as<LanInfoResponse>(d)); }, "POST",
         "/api/v1/device/wake_on_lan/info", R"({"inner_ip":"ip","mac":"m","subnet_mask":"mask"})"},
        {"lan with router",
         [router](Done d) { device().reportLanInfo("m", "ip", "mask", &router, as<LanInfoResponse>(d)); }, "POST",
         "/api/v1/device/wake_on_lan/info",
         R"({"inner_ip":"ip","mac":"m","subnet_mask":"mask","zo_router":{"model":"m","sn":"s","type":"t"}})"},
        {"router info", [router](Done d) { device().getRouterInfo(router, as<RouterPluginInfo>(d)); }, "POST",
         "/api/v1/device/zo_router_info", R"({"model":"m","sn":"s","type":"t"})"},
        {"router support",
         [](Done d) { device().getRouterWolSupport("a b/c,d", as<RouterWolSupportInfo>(d)); }, "GET",
         "/api/v1/device/router_wol_support?router_models=a%20b%2Fc%2Cd", ""},
        {"remote boot", [](Done d) { device().setSupportRemoteBoot(false, d); }, "POST",
         "/api/v1/device/set_support_wol", R"({"support_wol":false})"},
        {"wallpaper", [](Done d) { device().uploadWallpaper("w", d); }, "POST", "/api/v1/device/wallpaper",
         R"({"wallpaper_url":"w"})"},
        {"log uploaded", [](Done d) { device().queryNotifyUploadLog("c", d); }, "POST",
         "/api/v1/room/notify/user_device/upload_log", R"({"collect_id":"c"})"},
    });
    const auto action = exchange([](Done d) { device().doApplicationAction("a", "dev", 3, d); });
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->header("dapp_id"), "a");
    EXPECT_EQ(action->header("device_id"), "dev");
}

// Code 1120: the callback always hears it, once; the token-expired handler
// is told as well by the requests that hand it over.
TEST_F(DeviceRequestTest, TokenExpiryReachesCallbackAndHandler) {
    struct Case {
        const char* name;
        std::string path;
        std::function<void(Done)> send;
        bool handsOver;
    };
    const std::vector<Case> cases{
        {"own device room", "/api/v1/room/join/by_device/d",
         [](Done d) { device().connectMyDevice("d", false, as<RoomResponse>(d)); }, true},
        {"refetch token", "/api/v1/room/join/refetch",
         [](Done d) { device().refetchRoomToken("t", as<ConnectOtherDeviceResponse>(d)); }, true},
        {"join by code", "/api/v2/room/join/share/by_code",
         [](Done d) { device().connectOtherDevice("i", "c", as<ConnectOtherDeviceResponse>(d)); }, true},
        {"control mode", "/api/v2/room/share/control_mode",
         [](Done d) { device().queryRemoteControlMode("i", as<QueryControlModeResponse>(d)); }, true},
        {"clean room", "/api/v1/room/clear/by_device/d", [](Done d) { device().cleanRoomByDevice("d", d); }, true},
        {"device list", "/api/v1/device/list",
         [](Done d) { device().queryControlledDeviceList(as<QueryDeviceListResponse>(d)); }, true},
        {"app action", "/api/v1/app/a/of/device/d/action",
         [](Done d) { device().doApplicationAction("a", "d", 1, d); }, true},
        {"router info", "/api/v1/device/zo_router_info",
         [](Done d) { device().getRouterInfo({}, as<RouterPluginInfo>(d)); }, true},
        {"wallpaper", "/api/v1/device/wallpaper", [](Done d) { device().uploadWallpaper("w", d); }, true},
        {"create room", "/api/v1/room/create", [](Done d) { device().createRoom(1, as<RoomResponse>(d)); }, false},
        {"pin", "/api/v1/app/a/of/device/d/pin", [](Done d) { device().doPinDeviceApp("a", "d", "", pinTo(d)); },
         false},
        {"control answer", "/api/v2/room/share/upload_control_mode",
         [](Done d) { entry().uploadControlMode("c", true, "m", d); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({{c.path, 200, 1120, "expired"}});
        const auto expiries = countTokenExpiry();
        auto calls = std::make_shared<std::atomic<int>>(0);
        const auto head = call<CommonResponse>([&](Done done) {
            c.send([calls, done](const CommonResponse& r) {
                ++*calls;
                done(r);
            });
        });
        EXPECT_EQ(head.code, 1120);
        EXPECT_EQ(expiries->load(), c.handsOver ? 1 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls->load(), 1);
    }
    // The control-mode query warns before it hands over.
    script({{"/api/v2/room/share/control_mode", 200, 1120, "expired"}});
    entry().setAuthExpiredCallback([] {
        std::fputs("token_expired_handler_called\n", stderr);
        std::fflush(stderr);
    });
    {
        orvo_test::StderrCapture capture;
        call<QueryControlModeResponse>([](auto cb) { device().queryRemoteControlMode("i", cb); });
        const std::string log = capture.finish();
        const auto warned = log.find("device_request result=failed reason=token_expired");
        ASSERT_NE(warned, std::string::npos);
        EXPECT_LT(warned, log.find("token_expired_handler_called"));
    }
    // Without a handler the callback still hears the code, after the failure line.
    entry().setAuthExpiredCallback({});
    script({{"/api/v1/room/join/refetch", 200, 1120, "expired"}});
    orvo_test::StderrCapture capture;
    EXPECT_EQ(call<ConnectOtherDeviceResponse>([](auto cb) { device().refetchRoomToken("t", cb); }).code, 1120);
    EXPECT_NE(capture.finish().find("device_response_parse result=failed reason=invalid_json"), std::string::npos);
}

TEST_F(DeviceRequestTest, RoomReplies) {
    const std::string room =
        R"({"token":"rt","ws_connect_timeout_ms":"1500","max_reconnect_delta":5,"report_token":"r",)"
        R"("international_connect":true,"publisher_platform":3,"streamer_config":"cfg",)"
        R"("signaling_list":["s",5,null,true,{}],"sni_required_signaling_list":"single"})";
    script({{"/api/v1/room/create", 200, 0, "ok", room},
            {"/api/v1/room/join/by_device/d", 200, 0, "ok", room},
            {"/api/v2/room/join/share/by_code", 200, 0, "ok", R"({"token":"j","publisher_platform":51})"}});
    const auto created = call<RoomResponse>([](auto cb) { device().createRoom(1, cb); });
    EXPECT_EQ(created.token, "rt");
    EXPECT_EQ(created.ws_connect_timeout_ms, 1500);
    EXPECT_EQ(created.max_reconnect_delta, 5);
    EXPECT_FALSE(created.international_connect) << "not read for a created room";
    EXPECT_EQ(created.publisher_platform, 1);
    EXPECT_EQ(created.streamer_config, "cfg");
    EXPECT_EQ(created.signaling_list, (std::vector<std::string>{"s", "5", "true"}));
    EXPECT_TRUE(created.sni_required_signaling_list.empty());

    const auto own = call<RoomResponse>([](auto cb) { device().connectMyDevice("d", false, cb); });
    EXPECT_EQ(own.max_reconnect_delta, 0) << "not read for an own device";
    EXPECT_TRUE(own.international_connect);

    const auto joined =
        call<ConnectOtherDeviceResponse>([](auto cb) { device().connectOtherDevice("i", "c", cb); });
    EXPECT_EQ(joined.publisher_platform, 51);
    for (const auto& [platform, expected] : std::vector<std::pair<std::string, int>>{{"7", 0}, {"null", 0}}) {
        script({{"/api/v2/room/join/share/by_code", 200, 0, "ok", R"({"publisher_platform":)" + platform + "}"}});
        EXPECT_EQ(call<ConnectOtherDeviceResponse>([](auto cb) { device().connectOtherDevice("i", "c", cb); })
                      .publisher_platform,
                  expected);
    }
}

// Every member of a room reply lands in its own field, for each kind of room.
TEST_F(DeviceRequestTest, RoomRepliesFillEachField) {
    const std::string room =
        R"({"token":"t","ws_connect_timeout_ms":11,"max_reconnect_delta":12,"report_token":"rt","report_url":"ru",)"
        R"("report_server_address":"ra","streamer_retry_delta_ms":13,"international_connect":true,)"
        R"("share_id":"si","device_name":"dn","publisher_version_name":"pv","publisher_platform":51,)"
        R"("device_binding":"db","publisher_device_id":"pd","control_id":"ci","sni_required_signaling_list":["n"]})";
    script({{"/api/v1/room/create", 200, 0, "ok", room},
            {"/api/v1/room/join/by_device/d", 200, 0, "ok", room},
            {"/api/v2/room/join/share/by_code", 200, 0, "ok", room}});
    const auto expectCommon = [](const RoomResponse& r) {
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.token, "t");
        EXPECT_EQ(r.ws_connect_timeout_ms, 11);
        EXPECT_EQ(r.report_token, "rt");
        EXPECT_EQ(r.report_url, "ru");
        EXPECT_EQ(r.report_server_address, "ra");
        EXPECT_EQ(r.streamer_retry_delta_ms, 13);
        EXPECT_EQ(r.sni_required_signaling_list, std::vector<std::string>{"n"});
    };
    const auto created = call<RoomResponse>([](auto cb) { device().createRoom(1, cb); });
    expectCommon(created);
    EXPECT_EQ(created.max_reconnect_delta, 12);
    const auto own = call<RoomResponse>([](auto cb) { device().connectMyDevice("d", false, cb); });
    expectCommon(own);
    EXPECT_TRUE(own.international_connect);
    const auto joined = call<ConnectOtherDeviceResponse>([](auto cb) { device().connectOtherDevice("i", "c", cb); });
    expectCommon(joined);
    EXPECT_TRUE(joined.international_connect);
    EXPECT_EQ(joined.max_reconnect_delta, 0) << "not read for a joined room";
    EXPECT_EQ(joined.share_id, "si");
    EXPECT_EQ(joined.device_name, "dn");
    EXPECT_EQ(joined.publisher_version_name, "pv");
    EXPECT_EQ(joined.publisher_platform, 51);
    EXPECT_EQ(joined.device_binding, "db");
    EXPECT_EQ(joined.publisher_device_id, "pd");
    EXPECT_EQ(joined.control_id, "ci");
}

TEST_F(DeviceRequestTest, ParseFailuresAreNeverDeliveredAsSuccess) {
    script({{"/api/v1/room/create", 200, 0, "ok", R"({"token":"rt","report_url":{}})"},
            {"/api/v1/device/linux/init", 200, 0, "ok", R"({"device_id":"dev"})"},
            {"/api/v1/device/share/info", 200, 0, "ok", R"({"connect_id":"ci"})"},
            {"/api/v1/device/wallpaper", 200, 0, "", "", std::string("not json")}});
    const auto room = call<RoomResponse>([](auto cb) { device().createRoom(1, cb); });
    EXPECT_EQ(room.code, -1);
    EXPECT_EQ(room.token, "rt") << "members read before the failure stay";

    InitDeviceInfo info;
    const auto init = call<InitDeviceResponse>([&info](auto cb) { device().initDevice(info, cb); });
    EXPECT_EQ(init.code, -1);
    EXPECT_EQ(init.device_id, "dev");

    const auto share = call<ShareDeviceResponse>([](auto cb) { device().queryDeviceShareInfo(cb); });
    EXPECT_EQ(share.code, -1);
    EXPECT_EQ(share.connect_id, "ci");

    const auto wallpaper = call<CommonResponse>([](auto cb) { device().uploadWallpaper("w", cb); });
    EXPECT_EQ(wallpaper.code, -1);

    // The registration's own result: code 0 with HTTP 503 reads nothing.
    script({{"/api/v1/device/linux/init", 503, 0, "ok", R"({"device_id":"dev","alias":"a"})"}});
    const auto unavailable = call<InitDeviceResponse>([&info](auto cb) { device().initDevice(info, cb); });
    EXPECT_EQ(unavailable.http_code, 503);
    EXPECT_TRUE(unavailable.device_id.empty());

    // The signature upload hands over the body itself.
    script({{"/api/v2/room/share/upload_sign", 200, 0, "ok"}});
    const auto sign = call<CommonResponse>([](auto cb) { device().uploadSign2(true, "c", "s", "", "m", false, cb); });
    EXPECT_EQ(sign.http_code, 200);
    EXPECT_EQ(sign.code, -1);
    EXPECT_EQ(sign.msg, R"({"code":0,"msg":"ok"})");
}

// Whatever part of a reply fails to parse (the body, its head, a required
// member of "data"), the caller hears -1, even when the backend said 0.
TEST_F(DeviceRequestTest, EveryReplyThatFailsToParseIsAFailure) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::function<void(Done)> send;
    };
    const auto rename = [](Done d) { device().renameDevice("a", "x", as<RenameDeviceResponse>(d)); };
    const std::string renamePath = "/api/v1/device/a";
    const std::vector<Case> cases = {
        {"rename without alias", {renamePath, 200, 0, "ok", R"({"device_id":"a"})"}, rename},
        {"rename with empty data", {renamePath, 200, 0, "ok", "{}"}, rename},
        {"rename without msg", {renamePath, 200, 0, "", "", std::string(R"({"code":0,"data":{}})")}, rename},
        {"rename not json", {renamePath, 200, 0, "", "", std::string("not json")}, rename},
        {"ip info without ip",
         {"/api/v1/event/ip/info", 200, 0, "ok", R"({"city":"c"})"},
         [](Done d) { device().queryIpInfo([d](QueryIpInfoResponse& r) { d(r); }); }},
        {"unbind not json",
         {"/api/v1/device/d/unbind", 200, 0, "", "", std::string("not json")},
         [](Done d) { device().deleteDevice("d", true, d); }},
        // Copied or freed value by value, a million levels would end the program on its stack.
        {"device list a million levels deep",
         {"/api/v1/device/groups/of/my", 200, 0, "", "",
          R"({"code":0,"msg":"ok","data":{"current_device_id":"d","desktop_devices":)" + std::string(1000000, '[') +
              std::string(1000000, ']') + "}}"},
         [](Done d) { device().queryAllDeviceList(as<QueryDeviceListResponse>(d)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({c.reply});
        EXPECT_EQ(call<CommonResponse>(c.send).code, -1);
    }
    // Members read before the failure stay.
    script({{renamePath, 200, 0, "ok", R"({"device_id":"a"})"}});
    const auto renamed = call<RenameDeviceResponse>([](auto cb) { device().renameDevice("a", "x", cb); });
    EXPECT_EQ(renamed.device_id, "a");
    EXPECT_EQ(renamed.msg, "JSON field 'alias' is missing");
}

TEST_F(DeviceRequestTest, EmptyCallbacks) {
    const std::size_t before = orvo_test::recordedRequests(*backend_).size();
    device().createGuestRoom(1, {});
    device().initDevice({}, {});
    device().cancelRemoteAssist("c", {});
    device().getRouterInfo({}, {});
    device().getRouterWolSupport("m", {});
    device().queryRemoteAssistSavedDevices("recent", {});
    device().clearRemoteAssistRecentSavedDevices({});
    device().deleteRemoteAssistSavedDevice("favorites", "x", {});
    device().postRemoteAssistFavoriteSavedDevices({{"c", "r", 9}}, true, {});
    device().connectMyDevice("d", false, {});  // sent, reply dropped
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, before + 1).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto requests = orvo_test::recordedRequests(*backend_);
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, "/api/v1/room/join/by_device/d");
}

TEST_F(DeviceRequestTest, DeviceListReplies) {
    const std::string devices =
        R"({"current_device":{"device_id":"cur","platform":8,"controllable":"0"},)"
        R"("my_binded_devices":[{"device_id":"cur"},5,{"device_id":"b","platform":6,"controllable":null,)"
        R"("participants_info":[{"alias":"p","app_flag":{"control_mode":"view"},"platform":51},"x",)"
        R"({"app_flag":"no"}]}]})";
    script({{"/api/v1/device/list", 200, 0, "ok", devices},
            {"/api/v1/device/groups/of/my", 200, 0, "ok",
             R"({"current_device_id":"cur","mobile_devices":[{"device_id":"m"}],"desktop_devices":[{"alias":"x"}]})"},
            {"/api/v1/device/d/detail", 200, 0, "ok",
             R"({"details":[["a","b"],["c"],5,["d",7,"extra"],7,"x",[null,"e"]]})"}});
    const auto list = call<QueryDeviceListResponse>([](auto cb) { device().queryControlledDeviceList(cb); });
    EXPECT_EQ(list.current_device_id, "cur");
    ASSERT_EQ(list.desktop_devices.size(), 3u);
    EXPECT_EQ(list.desktop_devices[0].platform, 8);
    EXPECT_FALSE(list.desktop_devices[0].controllable);
    EXPECT_EQ(list.desktop_devices[1].device_id, "cur") << "listed twice as the backend sends it";
    const DeviceInfo& bound = list.desktop_devices[2];
    EXPECT_EQ(bound.platform, 0);
    EXPECT_TRUE(bound.controllable);
    ASSERT_EQ(bound.participants_info.size(), 2u);
    EXPECT_EQ(bound.participants_info[0].control_mode, "view");
    EXPECT_EQ(bound.participants_info[0].platform, 51);
    EXPECT_EQ(bound.participants_info[1].control_mode, "");

    const auto all = call<QueryDeviceListResponse>([](auto cb) { device().queryAllDeviceList(cb); });
    EXPECT_EQ(all.code, -1);
    EXPECT_EQ(all.msg, "JSON field 'device_id' is missing");
    ASSERT_EQ(all.mobile_devices.size(), 1u) << "lists before the failure stay";

    const auto detail = call<QueryDeviceDetailResponse>([](auto cb) { device().queryDeviceDetail("d", cb); });
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(detail.details, (Pairs{{"a", "b"}, {"d", "7"}}));
}

TEST_F(DeviceRequestTest, OneDeviceAndToolSequenceReplies) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        int code;
        bool device;
    };
    const std::string path = "/api/v1/device/d";
    for (const Case& c : std::vector<Case>{
             {"device", {path, 200, 0, "ok", R"({"my_binded_device":{"device_id":"d"}})"}, 0, true},
             {"missing device", {path, 200, 0, "ok", "{}"}, -1, false},
             {"not 200", {path, 202, 0, "ok", "{}"}, 0, false},
             {"refusal", {path, 200, 3, "no", R"({"my_binded_device":{"device_id":"d"}})"}, 3, false},
         }) {
        SCOPED_TRACE(c.name);
        script({c.reply});
        const auto info = call<QueryDeviceInfoResponse>([](auto cb) { device().queryDeviceInfo("d", cb); });
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.my_binded_device.has_value(), c.device);
        if (c.code == -1) {
            EXPECT_EQ(info.msg, "missing my_binded_device");
        }
    }

    script({{"/api/v1/device/d/preferences", 200, 0, "ok",
             R"({"device_preferences":{"tools":{"sequence":["a","b"]}}})"},
            {"/api/v1/device/d/preferences/tools", 200, 0, "ok", R"({"sequence":["a",1]})"}});
    const auto preferences =
        call<QueryDevicePreferencesResponse>([](auto cb) { device().queryDevicePreferences("d", cb); });
    EXPECT_EQ(preferences.sequence, (std::vector<std::string>{"a", "b"}));
    const auto order =
        call<UpdateDeviceToolOrderResponse>([](auto cb) { device().updateDeviceToolOrder("d", {"a"}, cb); });
    EXPECT_EQ(order.code, 0);
    EXPECT_FALSE(order.sequence.has_value()) << "a number among the tools";

    // An expired sign-in is told through the hand-over, not in the tool
    // summary lines; any other refusal has its summary line.
    for (const auto& [code, summarized] : {std::pair{1120, false}, std::pair{3, true}}) {
        SCOPED_TRACE(code);
        script({{"/api/v1/device/d/preferences", 200, code, "no"},
                {"/api/v1/device/d/preferences/tools", 200, code, "no"}});
        orvo_test::StderrCapture capture;
        EXPECT_EQ(call<QueryDevicePreferencesResponse>([](auto cb) { device().queryDevicePreferences("d", cb); }).code,
                  code);
        EXPECT_EQ(
            call<UpdateDeviceToolOrderResponse>([](auto cb) { device().updateDeviceToolOrder("d", {"a"}, cb); }).code,
            code);
        const std::string log = capture.finish();
        EXPECT_EQ(log.find("device_tool_order_query_api result=failed") != std::string::npos, summarized);
        EXPECT_EQ(log.find("device_tool_order_update_api result=failed") != std::string::npos, summarized);
    }
}

// Each member of the assistance replies lands in its own field.
TEST_F(DeviceRequestTest, AssistanceRepliesFillEachField) {
    const std::string item = R"({"publisher_device_id":"p","connect_id":"c","remark":"r","is_favorite":true,)"
                             R"("last_connected_at":7,"favorited_at":8})";
    script({{"/api/v1/device/share/info", 200, 0, "ok", R"({"connect_id":"ci","connect_code":"cc"})"},
            {"/api/v2/room/share/control_mode", 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"view"})"},
            {"/api/v1/device/share/saved/favorites", 200, 0, "ok", R"({"saved":[)" + item + "]}"},
            {"/api/v1/device/share/saved/recent", 200, 0, "ok", R"({"saved":{"connect_id":"c"}})"}});
    const auto share = call<ShareDeviceResponse>([](auto cb) { device().queryDeviceShareInfo(cb); });
    EXPECT_EQ(share.code, 0);
    EXPECT_EQ(share.connect_id, "ci");
    EXPECT_EQ(share.connect_code, "cc");

    const auto mode = call<QueryControlModeResponse>([](auto cb) { device().queryRemoteControlMode("i", cb); });
    EXPECT_EQ(mode.code, 0);
    EXPECT_TRUE(mode.can_remote_control);
    EXPECT_EQ(mode.control_mode, "view");

    const auto upsert = call<RemoteAssistFavoriteUpsertResponse>(
        [](auto cb) { device().postRemoteAssistFavoriteSavedDevices({}, false, cb); });
    EXPECT_EQ(upsert.code, 0);
    ASSERT_EQ(upsert.saved.size(), 1u);
    const RemoteAssistSavedDeviceItem& saved = upsert.saved[0];
    EXPECT_EQ(saved.publisher_device_id, "p");
    EXPECT_EQ(saved.connect_id, "c");
    EXPECT_EQ(saved.remark, "r");
    EXPECT_TRUE(saved.is_favorite);
    EXPECT_EQ(saved.last_connected_at, 7);
    EXPECT_EQ(saved.favorited_at, 8);

    const auto notAList = call<RemoteAssistSavedDeviceListResponse>(
        [](auto cb) { device().queryRemoteAssistSavedDevices("recent", cb); });
    EXPECT_EQ(notAList.code, 0);
    EXPECT_TRUE(notAList.saved.empty());

    // Without the flag a peer may not control; without the mode the reply is no answer.
    script({{"/api/v2/room/share/control_mode", 200, 0, "ok", R"({"control_mode":"view"})"}});
    EXPECT_EQ(call<QueryControlModeResponse>([](auto cb) { device().queryRemoteControlMode("i", cb); }).code, -1);
    script({{"/api/v2/room/share/control_mode", 200, 0, "ok", R"({"can_remote_control":true})"}});
    EXPECT_EQ(call<QueryControlModeResponse>([](auto cb) { device().queryRemoteControlMode("i", cb); }).code, -1);
    script({{"/api/v2/room/share/control_mode", 200, 0, "ok",
             R"({"can_remote_control":null,"control_mode":"view"})"}});
    EXPECT_EQ(call<QueryControlModeResponse>([](auto cb) { device().queryRemoteControlMode("i", cb); }).code, -1);
}

TEST_F(DeviceRequestTest, SavedPartnersAndPinReplies) {
    const std::string saved = R"({"saved":[1,{"connect_id":"a","is_favorite":"1","favorited_at":"9"}]})";
    script({{"/api/v1/device/share/saved/recent", 200, 0, "ok", saved},
            {"/api/v1/device/share/saved/favorites", 200, 4, "no", saved},
            {"/api/v1/app/a/of/device/d/pin", 200, 0, "ok", R"({"dapp_id":"a","name":"n"})"}});
    const auto recent = call<RemoteAssistSavedDeviceListResponse>(
        [](auto cb) { device().queryRemoteAssistSavedDevices("recent", cb); });
    ASSERT_EQ(recent.saved.size(), 1u);
    EXPECT_EQ(recent.saved[0].connect_id, "a");
    EXPECT_TRUE(recent.saved[0].is_favorite);
    EXPECT_EQ(recent.saved[0].favorited_at, 9);
    const auto upsert = call<RemoteAssistFavoriteUpsertResponse>(
        [](auto cb) { device().postRemoteAssistFavoriteSavedDevices({}, true, cb); });
    EXPECT_EQ(upsert.code, 4);
    EXPECT_TRUE(upsert.saved.empty()) << "not read from a refusal";

    auto pinned = std::make_shared<testing::Delivery<PinApplicationResponse>>();
    device().doPinDeviceApp("a", "d", "", [pinned](PinApplicationResponse&& r) { pinned->set(r); });
    ASSERT_TRUE(pinned->wait().has_value());
    EXPECT_EQ(pinned->wait()->name, "n");
    EXPECT_EQ(pinned->wait()->dapp_id, "a");
    EXPECT_EQ(pinned->wait()->app_type, 0u) << "absent in the data";

    script({{"/api/v1/app/a/of/device/d/pin", 200, 0, "ok"}});
    auto bare = std::make_shared<testing::Delivery<PinApplicationResponse>>();
    device().cancelPinDeviceApp("a", "d", [bare](PinApplicationResponse&& r) { bare->set(r); });
    ASSERT_TRUE(bare->wait().has_value());
    EXPECT_EQ(bare->wait()->app_type, 1u) << "no data: the initial value";

    script({{"/api/v1/app/a/of/device/d/pin", 200, 0, "ok",
             R"({"dapp_id":"d","app_id":"a","app_type":3,"name":"n","icon_url":"i","target_path":"t",)"
             R"("last_launched_at":11,"app_status":4,"pined_at":12,"cover_url":"c"})"}});
    auto full = std::make_shared<testing::Delivery<PinApplicationResponse>>();
    device().doPinDeviceApp("a", "d", "", [full](PinApplicationResponse&& r) { full->set(r); });
    ASSERT_TRUE(full->wait().has_value());
    const PinApplicationResponse app = *full->wait();
    EXPECT_EQ(app.dapp_id, "d");
    EXPECT_EQ(app.app_id, "a");
    EXPECT_EQ(app.app_type, 3u);
    EXPECT_EQ(app.name, "n");
    EXPECT_EQ(app.icon_url, "i");
    EXPECT_EQ(app.target_path, "t");
    EXPECT_EQ(app.last_launched_at, 11u);
    EXPECT_EQ(app.app_status, 4u);
    EXPECT_EQ(app.pined_at, 12u);
    EXPECT_EQ(app.cover_url, "c");
}

ZrbHttpResponse appListReply(const std::string& entries) {
    ZrbHttpResponse reply;
    reply.status = 200;
    reply.body = R"({"code":0,"msg":"ok","data":{"device_app_list":)" + entries + "}}";
    return reply;
}

TEST(DevicePlatformFilterTest, KeepsOnlyTheKnownCodes) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},  {1, 1},   {2, 2},  {3, 3},  {4, 4},   {5, 5},  {6, 0},  {7, 0},   {8, 8},  {9, 9},  {10, 0},
        {50, 0}, {51, 51}, {52, 0}, {-1, 0}, {-51, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}};
    for (const auto& [code, kept] : cases) EXPECT_EQ(filterPlatform(code), kept) << code;
}

TEST(DeviceAppListTest, ALongListIsCutAtTheBound) {
    constexpr std::size_t kMostApps = 100;
    for (const std::size_t listed : {kMostApps - 1, kMostApps, kMostApps + 1, std::size_t(300000)}) {
        SCOPED_TRACE(listed);
        std::string entries = "[";
        for (std::size_t i = 0; i < listed; ++i) entries += i ? ",{}" : R"({"dapp_id":"first"})";
        DeviceAppListResponse list;
        parseDeviceAppList(appListReply(entries + "]"), [&list](const DeviceAppListResponse& r) { list = r; });
        EXPECT_EQ(list.code, 0);
        ASSERT_EQ(list.device_app_list.size(), std::min(listed, kMostApps));
        EXPECT_EQ(list.device_app_list.front().dapp_id, "first");
    }
}

TEST(DeviceAppListTest, ReadsEntriesAndNamesTheFailingOne) {
    DeviceAppListResponse list;
    parseDeviceAppList(appListReply(R"([5,{"dapp_id":"a","control_config":{"asAdmin":true},"steam_app_id":570},)"
                                    R"({"dapp_id":"b","control_config":"{\"asAdmin\": true}","steam_app_id":null}])"),
                       [&list](const DeviceAppListResponse& r) { list = r; });
    EXPECT_EQ(list.code, 0);
    ASSERT_EQ(list.device_app_list.size(), 2u);
    EXPECT_TRUE(list.device_app_list[0].asAdmin);
    EXPECT_EQ(list.device_app_list[0].control_config, R"({"asAdmin":true})");
    EXPECT_EQ(list.device_app_list[0].steam_app_id, "570");
    EXPECT_TRUE(list.device_app_list[1].asAdmin);
    EXPECT_EQ(list.device_app_list[1].steam_app_id, "");
    EXPECT_NE(list.data_json.find("device_app_list"), std::string::npos);

    parseDeviceAppList(appListReply(R"([{"dapp_id":"a"},{"dapp_id":"b","steam_app_id":{}}])"),
                       [&list](const DeviceAppListResponse& r) { list = r; });
    EXPECT_EQ(list.code, -1);
    EXPECT_EQ(list.device_app_list.size(), 1u);
    EXPECT_NE(list.msg.find(", item_dapp_id:b"), std::string::npos) << list.msg;
}

// Every member of an application entry lands in its own field.
TEST(DeviceAppListTest, EachMemberOfAnEntryInItsOwnField) {
    DeviceAppListResponse list;
    parseDeviceAppList(appListReply(R"([{"dapp_id":"d","app_id":"a","app_type":3,"name":"n","icon_url":"i",)"
                                    R"("target_path":"t","last_launched_at":11,"app_status":4,"pined_at":12,)"
                                    R"("cover_url":"c","desktop_icon_delegate":true,"boot_params":"b"}])"),
                       [&list](const DeviceAppListResponse& r) { list = r; });
    ASSERT_EQ(list.device_app_list.size(), 1u);
    const DeviceAppInfo& app = list.device_app_list[0];
    EXPECT_EQ(app.dapp_id, "d");
    EXPECT_EQ(app.app_id, "a");
    EXPECT_EQ(app.app_type, 3u);
    EXPECT_EQ(app.name, "n");
    EXPECT_EQ(app.icon_url, "i");
    EXPECT_EQ(app.target_path, "t");
    EXPECT_EQ(app.last_launched_at, 11u);
    EXPECT_EQ(app.app_status, 4u);
    EXPECT_EQ(app.pined_at, 12u);
    EXPECT_EQ(app.cover_url, "c");
    EXPECT_TRUE(app.desktop_icon_delegate);
    EXPECT_EQ(app.boot_params, "b");
    EXPECT_FALSE(app.asAdmin);
    EXPECT_TRUE(app.control_config.empty());
}

}  // namespace
}  // namespace shared::business_api
