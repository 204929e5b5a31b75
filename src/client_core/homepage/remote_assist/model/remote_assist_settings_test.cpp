// The own remote-assistance settings and share links: what request 21
// carries to orvo_server (through the IPC stand-in on a real socket), how a
// settings push is read, and share links from the backend stand-in.

#include "client_core/homepage/remote_assist/model/remote_assist_settings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace client_core::remote_assist {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteAssistSettingRequestKind;

RemoteAssistSettingRequestData change(Kind kind, int32_t refreshType = 5, int32_t verifyType = 0,
                                      int32_t connectType = 3) {
    RemoteAssistSettingRequestData r;
    r.kind = static_cast<int32_t>(kind);
    r.enabled = true;
    r.refreshType = refreshType;
    r.verifyType = verifyType;
    r.connectType = connectType;
    return r;
}

TEST(RemoteAssistSettingsTest, RequestsAndPushesAreClamped) {
    struct RequestCase {
        RemoteAssistSettingRequestData request;
        bool enabled;
        uint32_t refresh, verify, connect, modify, operation;
    };
    RemoteAssistSettingRequestData unknown = change(Kind::Query);
    unknown.kind = 6;
    const auto defaults = [](Kind kind) {
        RemoteAssistSettingRequestData r;
        r.kind = static_cast<int32_t>(kind);
        return r;
    };
    const RequestCase requests[] = {
        {change(Kind::Query), false, 2, 0, 0, 31, 1},
        {change(Kind::SetEnabled), true, 2, 0, 0, 1, 2},
        {change(Kind::RefreshCode), false, 2, 0, 0, 31, 4},
        {change(Kind::SetRefreshType, 0), false, 1, 0, 0, 8, 2},
        {change(Kind::SetRefreshType, 4), false, 5, 0, 0, 8, 2},
        {change(Kind::SetRefreshType, 5), false, 6, 0, 0, 8, 2},
        {change(Kind::SetRefreshType, 6), false, 6, 0, 0, 8, 2},
        {change(Kind::SetRefreshType, 7), false, 6, 0, 0, 8, 2},
        {change(Kind::SetRefreshType, -1), false, 6, 0, 0, 8, 2},
        {change(Kind::SetVerification, 5, 3, 3), false, 2, 0, 0, 16, 2},
        {change(Kind::SetVerification, 5, 1, 2), false, 2, 1, 2, 48, 2},
        {change(Kind::SetVerification, 5, 2, 5), false, 2, 2, 0, 48, 2},
        {unknown, false, 2, 0, 0, 31, 0},
        // Left at their defaults: off, the slowest refresh, a password and the current connect type.
        {RemoteAssistSettingRequestData{}, false, 2, 0, 0, 31, 1},
        {defaults(Kind::SetEnabled), false, 2, 0, 0, 1, 2},
        {defaults(Kind::SetRefreshType), false, 6, 0, 0, 8, 2},
        {defaults(Kind::SetVerification), false, 2, 0, 0, 16, 2},
    };
    for (const RequestCase& c : requests) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.request.kind << " refresh " << c.request.refreshType
                                          << " verify " << c.request.verifyType);
        const auto info = toSettingInfo(c.request);
        EXPECT_EQ(info.enable_remote_assist, c.enabled);
        EXPECT_EQ(info.refresh_type, c.refresh);
        EXPECT_EQ(info.verify_type, c.verify);
        EXPECT_EQ(info.connect_type, c.connect);
        EXPECT_EQ(info.modify_type, c.modify);
        EXPECT_EQ(info.operation, c.operation);
    }
    struct PushCase {
        uint32_t refresh, verify, connect;
        int32_t refreshType, verifyType, connectType;
    };
    for (const PushCase& c : {PushCase{0, 0, 0, 5, 0, 0}, PushCase{1, 2, 3, 0, 2, 3}, PushCase{6, 1, 2, 5, 1, 2},
                              PushCase{7, 3, 4, 5, 0, 3}, PushCase{8, 0, 0, 5, 0, 0}, PushCase{9, 0, 0, 5, 0, 0}, PushCase{3, 0, 0, 2, 0, 0}}) {
        shared::misc::remote_assist::RemoteAssistSettingInfo info;
        info.refresh_type = c.refresh;
        info.verify_type = c.verify;
        info.connect_type = c.connect;
        const auto data = toSettingsData(info);
        EXPECT_EQ(data.refreshType, c.refreshType) << c.refresh;
        EXPECT_EQ(data.verifyType, c.verifyType) << c.verify;
        EXPECT_EQ(data.connectType, c.connectType) << c.connect;
    }
}

class StaticIdentity : public ILoginIdentityModel {
public:
    LoginIdentityState loginIdentityState() const override { return state; }
    LoginIdentityState state = LoginIdentityState::kGuest;
};

class RemoteAssistSettingsIpcTest : public testing::ClientCoreBackendTest {
protected:
    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        model_ = gui_.run([&] {
            auto model = std::make_unique<RemoteAssistModel>();
            model->settingsChanged.connect(utils::makeSignalSlot<const RemoteAssistSettingsChangedEvent>(
                this, &RemoteAssistSettingsIpcTest::onSettings));
            model->shareLinkReady.connect(utils::makeSignalSlot<const RemoteAssistShareLinkReadyEvent>(
                this, &RemoteAssistSettingsIpcTest::onLink));
            return model;
        });
    }
    // The server end of the IPC channel exists before the client core.
    void beforeClientCore() override {
        discovery_.emplace(ipcDir_.path());
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
    }
    void releaseModels() override { model_.reset(); }
    void afterClientCore() override { server_.reset(); }
    void onSettings(const RemoteAssistSettingsChangedEvent& e) { settings_.push_back(e.settings); }
    void onLink(const RemoteAssistShareLinkReadyEvent& e) { links_.push_back(e); }

    orvo_test::TempDir ipcDir_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<RemoteAssistModel> model_;
    std::vector<RemoteAssistSettingsData> settings_;
    std::vector<RemoteAssistShareLinkReadyEvent> links_;
};

TEST_F(RemoteAssistSettingsIpcTest, ChangesReachTheServerAndItsPushesAreKept) {
    server_->start();
    gui_.run([&] { return core_->ipcSvrProxy()->connect(), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    gui_.run([&] {
        model_->requestSetting(change(Kind::Query));
        model_->requestSetting(change(Kind::SetRefreshType, 0));
        return 0;
    });
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"","enable_remote_assist":false,)"
        R"("modify_type":8,"operation":2,"refresh_type":1,"remote_device_id":"","verify_type":0})"));
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"","enable_remote_assist":false,)"
        R"("modify_type":31,"operation":1,"refresh_type":2,"remote_device_id":"","verify_type":0})"));

    const std::string push = R"({"cmd":12,"enable_remote_assist":true,"code":"8k2m","remote_device_id":"987654321",)"
                             R"("refresh_type":3,"verify_type":2,"connect_type":9,"modify_type":16,"operation":2,)"
                             R"("customize_code":"mine"})";
    server_->push(push);
    server_->push(push);
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return settings_.size() == 2; }); }))
        << "every push is announced";
    gui_.run([&] {
        const auto& kept = model_->currentSettings();
        if (!kept) return ADD_FAILURE() << "no settings kept", 0;
        EXPECT_TRUE(kept->enabled);
        EXPECT_EQ(kept->remoteDeviceId, "987654321");
        EXPECT_EQ(kept->code, "8k2m");
        EXPECT_EQ(kept->customizeCode, "mine");
        EXPECT_EQ(kept->refreshType, 2);
        EXPECT_EQ(kept->verifyType, 2);
        EXPECT_EQ(kept->connectType, 3);
        EXPECT_EQ(kept->modifyType, 16);
        return 0;
    });
}

TEST_F(RemoteAssistSettingsIpcTest, ShareLinksFollowTheSignInAndReportFailures) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/guest/qrcode/abstract", 200, 0, "ok", R"({"qrcode_id":"q-1","jump_url":"https://x/j"})"},
         {"/api/v1/qrcode/abstract", 200, 3, "no"}}));
    StaticIdentity identity;
    std::vector<bool> askedFor;
    gui_.run([&] {
        model_->requestShareLink({"987654321", "", 4});
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return links_.size() == 1; }); }, 10s));
    gui_.run([&] {
        EXPECT_EQ(links_[0].jumpUrl, "https://x/j");
        EXPECT_EQ(links_[0].qrcodeId, "q-1");
        EXPECT_EQ(links_[0].shareMode, 4);
        identity.state = LoginIdentityState::kUser;
        model_->setLoginModel(&identity);
        model_->setShareUserNameProvider([&](bool user) {
            askedFor.push_back(user);
            return std::string("Ann");
        });
        model_->requestShareLink({"987654321", "c0de", 2});
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return links_.size() == 2; }); }, 10s));
    gui_.run([&] {
        EXPECT_TRUE(links_[1].jumpUrl.empty()) << "refused by the backend";
        EXPECT_TRUE(links_[1].qrcodeId.empty());
        EXPECT_EQ(links_[1].code, "c0de");
        EXPECT_EQ(links_[1].deviceId, "987654321");
        EXPECT_EQ(askedFor, std::vector<bool>{true});
        model_->setLoginModel(nullptr);
        return 0;
    });
    const auto sent = orvo_test::recordedRequests(*backend_);
    std::string guestBody, userBody;
    for (const auto& r : sent) {
        if (r.path == "/api/v1/guest/qrcode/abstract") guestBody = r.body;
        if (r.path == "/api/v1/qrcode/abstract") userBody = r.body;
    }
    EXPECT_EQ(guestBody.find(R"("code":)"), std::string::npos) << guestBody;
    EXPECT_NE(guestBody.find(R"("user_name":"")"), std::string::npos) << guestBody;
    EXPECT_NE(userBody.find(R"("code":"c0de")"), std::string::npos) << userBody;
    EXPECT_NE(userBody.find(R"("user_name":"Ann")"), std::string::npos) << userBody;
}

}  // namespace
}  // namespace client_core::remote_assist
