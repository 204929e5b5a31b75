#include <gtest/gtest.h>

#include <stdexcept>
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

class EntryRequestTest : public RequestTest {
protected:
    std::function<void(const HttpResponse&)> rawTo(Done done) {
        return [done](const HttpResponse& reply) {
            CommonResponse head;
            head.http_code = reply.status;
            done(head);
        };
    }
};

TEST_F(EntryRequestTest, RequestsOnTheWire) {
    const std::string direct = backend_->directBaseUrl();
    WolQrCodeData guide;
    guide.board_manufacturer = "b";
    guide.router_support_wol = true;
    guide.device_name = "n";
    checkWire({
        {"configures", [](Done d) { entry().queryConfigures({"a", "b"}, as<QueryMultiConfigureResponse>(d)); },
         "POST", "/api/v1/tool/configures_with_version",
         R"({"configures":[{"name":"a","version":""},{"name":"b","version":""}]})"},
        {"upgrade", [](Done d) { entry().getUpgradeInfo(as<GetUpgradeInfoResponse>(d)); }, "GET",
         "/api/v1/release/fetch/update", ""},
        {"manual upgrade", [](Done d) { entry().getManualUpgradeInfo(as<GetUpgradeInfoResponse>(d)); }, "GET",
         "/api/v1/release/fetch/update/manual", ""},
        {"controlled update",
         [](Done d) {
             entry().getControlledUpdateInfo({"a/b", "8", "1 2"}, as<GetControlledUpdateInfoResponse>(d));
         },
         "GET", "/api/v1/release/fetch/update/a%2Fb?platform=8&version_name=1%202", ""},
        {"release trigger", [](Done d) { entry().sendReleaseTrigger("a/b", R"({"x":1})", d); }, "POST",
         "/api/v1/release/trigger/a%2Fb/update", R"({"x":1})"},
        {"update prepare", [](Done) { entry().reportDeviceUpdatePrepare(); }, "POST",
         "/api/v1/device/update/prepare", "", true, true, false, false},
        {"download", [direct](Done d) { entry().downloadFromUrl(direct + "/files/x", [d](const HttpResponse& r) {
             CommonResponse head;
             head.http_code = r.status;
             d(head);
         }); },
         "GET", "/files/x", "", false, false},
        {"feedback token", [](Done d) { entry().getThirdFeedbackToken([d](const ThirdFeedbackToken&) { d({}); }); },
         "GET", "/api/v1/tool/feedback_3rd/configure", ""},
        {"share link",
         [](Done d) { entry().getRemoteAssistWebShareId(true, "dev", "", "user", L"Linux", as<QrCodeInfo>(d)); },
         "POST", "/api/v1/qrcode/abstract",
         R"({"code_type":"remote_assist","data":{"controlledLogin":1,"deviceId":"dev","system":"Linux",)"
         R"("user_name":"user","version":1},"generate_ip_info":true,"same_user_limit":false})"},
        {"control mode answer", [](Done d) { entry().uploadControlMode("c", true, "m", d); }, "POST",
         "/api/v2/room/share/upload_control_mode", R"({"allow_control":true,"control_id":"c","control_mode":"m"})"},
        {"confirmation answer", [](Done d) { entry().uploadShareByConfirmation("c", false, true, d); }, "POST",
         "/api/v2/room/share/confirmation", R"({"allow_control":false,"control_id":"c","need_password":true})"},
        {"relayed call",
         [](Done d) {
             entry().sendTransportRpcRequest({"d/1", "shutdown", false, R"({"k":1})"}, as<TransportRpcRequestRsp>(d));
         },
         "POST", "/api/v1/transport/d%2F1/rpc/request", R"({"data":{"k":1},"need_response":false,"p":"shutdown"})"},
        {"relayed call, array data",
         [](Done d) { entry().sendTransportRpcRequest({"d", "x", true, "[1]"}, as<TransportRpcRequestRsp>(d)); },
         "POST", "/api/v1/transport/d/rpc/request", R"({"need_response":true,"p":"x"})"},
        {"relayed answer",
         [](Done d) { entry().sendTransportRpcResponse({0, "ok", "call", "{}"}, as<TransportRpcResponseRsp>(d)); },
         "POST", "/api/v1/transport/rpc/response", R"({"call_id":"call","code":0,"data":{},"msg":"ok"})"},
        {"user notification", [](Done) { entry().sendNotifyMessageByUser("u/1", R"({"m":1})"); }, "POST",
         "/api/v1/room/notify/user/u%2F1", R"({"m":1})", true, true, false, false},
        {"reboot", [](Done d) { entry().sendNotifyDeviceReboot("d", d); }, "POST", "/api/v1/device/d/reboot", ""},
        {"wake", [](Done d) { entry().sendWakingDevice("d", as<WakeDeviceResponse>(d)); }, "POST",
         "/api/v1/device/d/wake_on_lan/req", ""},
        {"router probe", [this, direct](Done d) { entry().checkRouter(direct + "/api/system/deviceinfo", rawTo(d)); },
         "GET", "/api/system/deviceinfo", "", false, false},
        {"guide qr code", [guide](Done d) { entry().getQrCode(guide, as<QrCodeInfo>(d)); }, "POST",
         "/api/v1/qrcode/abstract",
         R"({"code_type":"wol_guide","data":{"board_manufacturer":"b","device_name":"n","router_model":"",)"
         R"("router_name":"","router_sn":"","router_support_wol":true,"router_type":"","version":1},)"
         R"("same_user_limit":true})"},
        {"real name", [](Done d) { entry().realnameRequest("Name", "ID", 1, d); }, "POST",
         "/api/v1/user/verify/realname", R"({"category":1,"id_number":"ID","realname":"Name"})"},
        {"controllable", [](Done d) { entry().uploadControllable(false, d); }, "POST", "/api/v1/device/controllable",
         R"({"controllable":false})"},
        {"unlock code", [](Done d) { entry().requestSmsCodeUnlock("sms", d); }, "POST",
         "/api/v1/security/client_lock/send_code", R"({"validate_type":"sms"})"},
        {"unlock", [](Done d) { entry().verifySafeLock("sms", "123", d); }, "POST",
         "/api/v1/security/client_lock/reset", R"({"code":"123","validate_type":"sms"})", true, true, true},
    });

    // Requests that leave the backend carry no common or identity headers.
    const auto probe = exchange([this, direct](Done d) { entry().checkRouter(direct + "/probe", rawTo(d)); });
    ASSERT_TRUE(probe.has_value());
    for (const std::string& name : probe->xParamHeaders()) {
        EXPECT_EQ(name, "X-Param-SIGN");
    }
    // A router address without scheme and host is never sent to the backend.
    const std::size_t seen = orvo_test::recordedRequests(*backend_).size();
    const auto refused =
        call<HttpResponse>([](auto done) { entry().checkRouter("/api/system/deviceinfo", done); });
    EXPECT_EQ(refused.status, -1);
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), seen);

    login().setGuestIdentity("gt", "g");
    checkWire({
        {"guest control mode", [](Done d) { entry().uploadControlMode("c", true, "m", d); }, "POST",
         "/api/v1/guest/room/share/upload_control_mode", std::nullopt, true, false},
        {"guest share link",
         [](Done d) { entry().getRemoteAssistWebShareId(false, "dev", "c", "u", L"", as<QrCodeInfo>(d)); }, "POST",
         "/api/v1/guest/qrcode/abstract",
         R"({"code_type":"remote_assist","data":{"code":"c","controlledLogin":0,"deviceId":"dev","system":"",)"
         R"("user_name":"u","version":1},"generate_ip_info":true,"same_user_limit":false})",
         true, false},
    });
}

TEST_F(EntryRequestTest, ConfigurationCountLimits) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{31}}) {
        SCOPED_TRACE(count);
        std::optional<QueryMultiConfigureResponse> reply;
        entry().queryConfigures(std::vector<std::string>(count, "n"),
                                [&reply](const QueryMultiConfigureResponse& r) { reply = r; });
        ASSERT_TRUE(reply.has_value()) << "answered on the calling thread";
        EXPECT_EQ(reply->http_code, 400);
        EXPECT_EQ(reply->code, -1);
        EXPECT_EQ(reply->msg, "Invalid size");
    }
    const std::size_t before = orvo_test::recordedRequests(*backend_).size();
    entry().queryConfigures({}, {});
    entry().queryConfigures({"a"}, {});
    EXPECT_EQ(call<QueryMultiConfigureResponse>([](auto cb) {
                  entry().queryConfigures(std::vector<std::string>(30, "n"), cb);
              }).code,
              0);
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), before + 1);
}

TEST_F(EntryRequestTest, VersionedConfigurationUsesTheCache) {
    const std::string path = "/api/v1/tool/configures_with_version";
    script({{path, 200, 0, "ok",
             R"({"fresh":{"version":"v1","status":0,"data":"{ \"a\" : 1 }"},"broken":{"status":0,"data":"{x"},)"
             R"("object":{"version":"v2","status":0,"data":{"b":2}},"plain":5,)"
             R"("unchanged":{"version":"v3","status":-1,"data":{"c":3}}})"}});
    const auto first = call<QueryConfigureWidthVersionResponse>([](auto cb) {
        entry().queryConfiguresWithVersion({"fresh", "broken", "object", "plain", "unchanged"}, cb);
    });
    EXPECT_EQ(first.configures.at("unchanged").data, "") << "any status but 0 takes the cached copy, here none";
    EXPECT_EQ(first.configures.at("fresh").data, R"({"a":1})");
    EXPECT_EQ(first.configures.at("broken").data, "");
    EXPECT_EQ(first.configures.at("object").data, R"({"b":2})");
    EXPECT_EQ(first.configures.count("plain"), 0u);

    script({{path, 200, 0, "ok", R"({"fresh":{"version":"v1","status":1},"other":{"version":"v9","status":1}})"}});
    const auto sent = exchange([](Done d) {
        entry().queryConfigures({"fresh", "other"}, as<QueryMultiConfigureResponse>(d));
    });
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->body, R"({"configures":[{"name":"fresh","version":"v1"},{"name":"other","version":""}]})");
    const auto cached = call<QueryConfigureResponse>([](auto cb) { entry().queryConfigure("fresh", cb); });
    EXPECT_EQ(cached.data, R"({"a":1})") << "status 1 keeps the cached copy";
    EXPECT_EQ(call<QueryConfigureResponse>([](auto cb) { entry().queryConfigure("other", cb); }).data, "");
    EXPECT_EQ(call<QueryConfigureResponse>([](auto cb) { entry().queryConfigure("absent", cb); }).code, 0);

    // Without a signed-in user nothing is cached or sent as a version.
    login().setGuestIdentity("gt", "g");
    const auto guest = exchange([](Done d) { entry().queryConfigures({"fresh"}, as<QueryMultiConfigureResponse>(d)); });
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ(guest->body, R"({"configures":[{"name":"fresh","version":""}]})");
}

// The cache file is read whole on every query, so a reply that names
// configurations nobody asked for hands them over without caching them.
TEST_F(EntryRequestTest, OnlyTheConfigurationsAskedForAreCached) {
    const std::string path = "/api/v1/tool/configures_with_version";
    script({{path, 200, 0, "ok",
             R"({"asked":{"version":"v1","status":0,"data":{"a":1}},)"
             R"("other":{"version":"v2","status":0,"data":{"b":2}}})"}});
    const auto first =
        call<QueryConfigureWidthVersionResponse>([](auto cb) { entry().queryConfiguresWithVersion({"asked"}, cb); });
    EXPECT_EQ(first.configures.at("other").data, R"({"b":2})");

    script({{path, 200, 0, "ok", "{}"}});
    const auto sent =
        exchange([](Done d) { entry().queryConfigures({"asked", "other"}, as<QueryMultiConfigureResponse>(d)); });
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->body, R"({"configures":[{"name":"asked","version":"v1"},{"name":"other","version":""}]})");
}

// The server's configuration query: a reply nested a million levels deep,
// as a whole or inside a configuration's text, is a failed reply.
TEST_F(EntryRequestTest, DeeplyNestedConfigurationIsRefused) {
    const std::string path = "/api/v1/tool/configures_with_version";
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    script({{path, 200, 0, "", "",
             R"({"code":0,"msg":"ok","data":{"a":{"version":"v1","status":0,"data":)" + deep + "}}}"}});
    EXPECT_EQ(
        call<QueryConfigureWidthVersionResponse>([](auto cb) { entry().queryConfiguresWithVersion({"a"}, cb); }).code,
        -1);

    script({{path, 200, 0, "ok", R"({"a":{"version":"v1","status":0,"data":")" + deep + R"("}})"}});
    const auto inText =
        call<QueryConfigureWidthVersionResponse>([](auto cb) { entry().queryConfiguresWithVersion({"a"}, cb); });
    EXPECT_EQ(inText.code, 0);
    EXPECT_EQ(inText.configures.at("a").data, "");
}

TEST_F(EntryRequestTest, UpgradeReplies) {
    const std::string path = "/api/v1/release/fetch/update";
    const std::string full =
        R"("url":"u","md5":"m","version_name":"1.2","version_code":2147483647,"change_logs":["a",3,"b"])";
    struct Case {
        const char* name;
        ScriptedReply reply;
        int code;
        std::string msg;
        std::string url;
        std::string updateType;
    };
    for (const Case& c : std::vector<Case>{
             {"complete", {path, 200, 0, "ok", "{" + full + "}"}, 0, "ok", "u", "UpdateDaily"},
             {"no url", {path, 200, 0, "ok", R"({"md5":"m"})"}, 0, "ok", "", ""},
             {"no md5", {path, 200, 0, "ok", R"({"url":"u"})"}, -1, "Parse UpgradeInfoResponse error!", "", ""},
             {"negative code", {path, 200, -5, "down"}, -5, "down", "", ""},
             {"no version name", {path, 200, 0, "ok", R"({"url":"u","md5":"m","version_code":1})"}, -1,
              "Parse UpgradeInfoResponse error!", "", ""},
             {"no version code", {path, 200, 0, "ok", R"({"url":"u","md5":"m","version_name":"1"})"}, -1,
              "Parse UpgradeInfoResponse error!", "", ""},
             {"null version code",
              {path, 200, 0, "ok", R"({"url":"u","md5":"m","version_name":"1","version_code":null})"}, -1,
              "Parse UpgradeInfoResponse error!", "", ""},
             {"code beyond 32 bits",
              {path, 200, 0, "ok", R"({"url":"u","md5":"m","version_name":"1","version_code":2147483648})"}, -1,
              "Parse UpgradeInfoResponse error!", "", ""},
         }) {
        SCOPED_TRACE(c.name);
        script({c.reply});
        const auto reply = call<GetUpgradeInfoResponse>([](auto cb) { entry().getUpgradeInfo(cb); });
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.msg, c.msg);
        EXPECT_EQ(reply.url, c.url);
        EXPECT_EQ(reply.update_type, c.updateType);
        if (c.code == 0 && !c.url.empty()) {
            EXPECT_EQ(reply.version_code, 2147483647);
            EXPECT_EQ(reply.change_logs, (std::vector<std::string>{"a", "b"}));
        }
    }
    // Every member in its own field; a given update type is kept.
    script({{path, 200, 0, "ok",
             R"({"url":"u","md5":"m","version_name":"1.2","version_code":3,"release_type":"beta",)"
             R"("subtitle":"s","update_type":"UpdateForce","update_prompt_type":"p"})"}});
    const auto every = call<GetUpgradeInfoResponse>([](auto cb) { entry().getUpgradeInfo(cb); });
    EXPECT_EQ(every.md5, "m");
    EXPECT_EQ(every.version_name, "1.2");
    EXPECT_EQ(every.version_code, 3);
    EXPECT_EQ(every.release_type, "beta");
    EXPECT_EQ(every.subtitle, "s");
    EXPECT_EQ(every.update_type, "UpdateForce");
    EXPECT_EQ(every.update_prompt_type, "p");
    script({{"/api/v1/release/fetch/update/d", 200, 0, "ok", "null"}});
    const auto controlled = call<GetControlledUpdateInfoResponse>(
        [](auto cb) { entry().getControlledUpdateInfo({"d", "", ""}, cb); });
    EXPECT_EQ(controlled.update_type, "UpdateDaily");
    EXPECT_EQ(controlled.version_name, "");
}

TEST_F(EntryRequestTest, FeedbackTokenAndDownload) {
    const std::string path = "/api/v1/tool/feedback_3rd/configure";
    for (const auto& [reply, status, token, failure] :
         std::vector<std::tuple<ScriptedReply, int, std::string, std::string>>{
             {{path, 500, 0, "ok", R"({"token":"t"})"}, 500, "", "http_code=500"},
             {{path, 200, 7, "no", R"({"token":"t"})"}, 200, "", "code=7"},
             {{path, 200, 0, "ok", R"({"token":123})"}, 200, "123", ""},
         }) {
        script({reply});
        orvo_test::StderrCapture capture;
        const auto result = call<ThirdFeedbackToken>([](auto cb) { entry().getThirdFeedbackToken(cb); });
        const std::string log = capture.finish();
        EXPECT_EQ(result.httpStatus, status);
        EXPECT_EQ(result.token, token);
        if (failure.empty()) {
            EXPECT_EQ(log.find("feedback_token_query result=failed"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("feedback_token_query result=failed " + failure), std::string::npos) << log;
        }
    }
    // A reply without its token is a parse failure, not a backend refusal.
    script({{path, 200, 0, "ok", R"({"other":1})"}});
    orvo_test::StderrCapture capture;
    EXPECT_EQ(call<ThirdFeedbackToken>([](auto cb) { entry().getThirdFeedbackToken(cb); }).token, "");
    const std::string log = capture.finish();
    EXPECT_NE(log.find("business_response_parse result=failed reason=invalid_json"), std::string::npos);
    EXPECT_EQ(log.find("feedback_token_query result=failed"), std::string::npos);
    script({{"/files/x", 200, 0, "", "", std::string("raw \x01 bytes")}});
    const auto download = call<HttpResponse>(
        [this](auto cb) { entry().downloadFromUrl(backend_->directBaseUrl() + "/files/x", cb); });
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "raw \x01 bytes");
}

TEST_F(EntryRequestTest, RelayedCalls) {
    EXPECT_THROW(entry().sendTransportRpcResponse({0, "", "c", "not json"}, {}), std::runtime_error);

    script({{"/api/v1/transport/rpc/response", 200, 5, "busy"},
            {"/api/v1/transport/d/rpc/request", 200, 0, "ok", "[1]"}});
    const auto answer = call<TransportRpcResponseRsp>(
        [](auto cb) { entry().sendTransportRpcResponse({3, "m", "call-7", ""}, cb); });
    EXPECT_EQ(answer.code, 5);
    EXPECT_EQ(answer.request.call_id, "call-7");
    const auto call1 = call<TransportRpcRequestRsp>(
        [](auto cb) { entry().sendTransportRpcRequest({"d", "p", true, ""}, cb); });
    EXPECT_EQ(call1.code, 0);
    EXPECT_EQ(call1.data, "") << "an array is not a data object";
    EXPECT_EQ(call1.request.p, "p");
    // Call data that is no JSON object is left out of the request, with an error line.
    for (const char* data : {"[]", "x"}) {
        script({{"/api/v1/transport/d/rpc/request", 200, 0, "ok"}});
        orvo_test::StderrCapture capture;
        const auto sent = exchange([data](Done d) {
            entry().sendTransportRpcRequest({"d", "p", false, data}, as<TransportRpcRequestRsp>(d));
        });
        ASSERT_TRUE(sent.has_value()) << data;
        EXPECT_EQ(sent->body, R"({"need_response":false,"p":"p"})") << data;
        EXPECT_NE(capture.finish().find("business_response_parse result=failed reason=invalid_json"),
                  std::string::npos)
            << data;
    }
    script({{"/api/v1/transport/d/rpc/request", 200, 0, "ok"}});
    const auto emptyObject = exchange([](Done d) {
        entry().sendTransportRpcRequest({"d", "p", false, "{}"}, as<TransportRpcRequestRsp>(d));
    });
    ASSERT_TRUE(emptyObject.has_value());
    EXPECT_EQ(emptyObject->body, R"({"need_response":false,"p":"p"})") << "an empty object is no data";

    script({{"/api/v1/transport/rpc/response", 200, 0, "", "", std::string("oops")}});
    const auto broken = call<TransportRpcResponseRsp>(
        [](auto cb) { entry().sendTransportRpcResponse({3, "m", "call-8", ""}, cb); });
    EXPECT_EQ(broken.code, -1);
    EXPECT_EQ(broken.request.call_id, "");
}

TEST_F(EntryRequestTest, WakeAndQrReplies) {
    const std::string wake = "/api/v1/device/d/wake_on_lan/req";
    script({{wake, 200, 9, "far", R"({"router_wol":true,"router_type":"t","assist_count":2})"},
            {"/api/v1/qrcode/abstract", 200, 3, "no", R"({"qrcode_id":7})"}});
    const auto woken = call<WakeDeviceResponse>([](auto cb) { entry().sendWakingDevice("d", cb); });
    EXPECT_EQ(woken.code, 9);
    EXPECT_TRUE(woken.router_wol);
    EXPECT_EQ(woken.assist_count, 2);
    EXPECT_EQ(call<QrCodeInfo>([](auto cb) { entry().getQrCode({}, cb); }).qrcodeId, "") << "refusal: not read";

    script({{wake, 200, 0, "ok", R"({"assist_count":2147483648})"}});
    const auto overflow = call<WakeDeviceResponse>([](auto cb) { entry().sendWakingDevice("d", cb); });
    EXPECT_EQ(overflow.code, -1);
    EXPECT_EQ(overflow.msg, "JSON field 'assist_count' is outside the target integer range");
}

TEST_F(EntryRequestTest, SecurityReplies) {
    script({{"/api/v1/user/verify/realname", 200, 0, "", "", std::string("<html>")},
            {"/api/v1/security/client_lock/reset", 200, 0, "", "", std::string("<html>")},
            {"/api/v1/security/client_lock/send_code", 200, 1120, "expired"}});
    orvo_test::StderrCapture capture;
    const auto realname =
        call<CommonResponse>([](auto cb) { entry().realnameRequest("Secret Person", "ID-998877", 1, cb); });
    const std::string log = capture.finish();
    EXPECT_EQ(realname.code, -1);
    EXPECT_EQ(realname.msg, "Failed to parse JSON");
    EXPECT_EQ(log.find("Secret Person"), std::string::npos);
    EXPECT_EQ(log.find("ID-998877"), std::string::npos);

    const auto unlock = call<CommonResponse>([](auto cb) { entry().verifySafeLock("sms", "1", cb); });
    EXPECT_EQ(unlock.code, -1);
    EXPECT_EQ(unlock.msg, "");
    const auto expiries = countTokenExpiry();
    EXPECT_EQ(call<CommonResponse>([](auto cb) { entry().requestSmsCodeUnlock("sms", cb); }).code, 1120);
    EXPECT_EQ(expiries->load(), 0);
}

TEST(EntryIdentityTest, VersionBuildIsTheLastPart) {
    auto& entry = ZrbBusinessEntry::instance();
    orvo_test::TempDir cache;
    for (const auto& [version, build] : std::vector<std::pair<std::string, std::string>>{
             {"4.50.0.7156", "7156"}, {"4.50.", ""}, {"", ""}, {"12", "12"}}) {
        entry.init(true, "s", 0, version, "", cache.path());
        EXPECT_EQ(entry.getVersionBuild(), build) << version;
        entry.stop();
    }
}

TEST(EntryIdentityTest, TheLanguageGivenAtInitIsKept) {
    auto& entry = ZrbBusinessEntry::instance();
    orvo_test::TempDir cache;
    for (const std::int32_t language : {7, 0}) {
        entry.init(true, "s", language, "1.0", "", cache.path());
        EXPECT_EQ(entry.getInitNumber(), language);
        entry.stop();
    }
}

}  // namespace
}  // namespace shared::business_api
