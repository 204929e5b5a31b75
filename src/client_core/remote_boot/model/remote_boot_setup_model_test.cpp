#include "client_core/remote_boot/model/remote_boot_setup_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"

namespace client_core::remote_boot {
namespace {

using client_core::testing::waitFor;

struct Recorder {
    std::vector<RemoteBootWolCheckFinishedEvent> checks;
    std::vector<RemoteBootWolEnableFinishedEvent> enables;
    std::vector<RemoteBootQrCodeLinkFinishedEvent> links;
    void onCheck(const RemoteBootWolCheckFinishedEvent& e) { checks.push_back(e); }
    void onEnable(const RemoteBootWolEnableFinishedEvent& e) { enables.push_back(e); }
    void onLink(const RemoteBootQrCodeLinkFinishedEvent& e) { links.push_back(e); }
};

class RemoteBootSetupModelTest : public ::testing::Test {
protected:
    RemoteBootSetupModelTest() {
        std::filesystem::create_directories(dir_ / "dmi");
        std::ofstream(dir_ / "dmi" / "board_name") << "B-450\n";
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_.discovery());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            model_ = std::make_unique<RemoteBootSetupModel>(dir_ / "dmi");
            using utils::makeSignalSlot;
            model_->wolCheckFinished.connect(
                makeSignalSlot<const RemoteBootWolCheckFinishedEvent>(&recorder_, &Recorder::onCheck));
            model_->wolEnableFinished.connect(
                makeSignalSlot<const RemoteBootWolEnableFinishedEvent>(&recorder_, &Recorder::onEnable));
            return 0;
        });
    }
    ~RemoteBootSetupModelTest() override {
        gui_.run([&] {
            model_.reset();
            core_.reset();
            return 0;
        });
        server_.reset();
    }
    void connectServer() {
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    // The id of the last request of `cmd` the server received.
    std::string lastRequestId(int cmd) {
        std::string id;
        const std::string head = "{\"cmd\":" + std::to_string(cmd) + ",\"req_id\":\"";
        for (const auto& payload : server_->received()) {
            if (payload.rfind(head, 0) == 0) id = payload.substr(head.size(), payload.size() - head.size() - 2);
        }
        return id;
    }
    void answer(const std::string& id) {
        server_->push(R"({"cmd":21,"req_id":")" + id +
                      R"(","wol_supported":true,"cable_connected":true,"allow_S5_wake_on_lan":false,)"
                      R"("allow_wake_on_magic_packet":true,"allow_wake_up_this_device":true,"board_manufacturer":"Vendor",)"
                      R"("router_support_wol":true,"router_model":"RM-1","router_name":"home","router_type":"mesh","router_sn":"SN9"})");
    }
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<RemoteBootSetupModel> model_;
    Recorder recorder_;
};

TEST_F(RemoteBootSetupModelTest, CheckWithoutTheServerFailsAndCanBeRunAgain) {
    onGui([&] {
        model_->checkWolSetting();
        EXPECT_EQ(recorder_.checks.size(), 1u);
        EXPECT_TRUE(recorder_.checks.back().serverUnreachable);
        return 0;
    });
    connectServer();
    onGui([&] {
        model_->checkWolSetting();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return !lastRequestId(23).empty(); }));
    answer(lastRequestId(23));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.checks.size() == 2; }); }));
    onGui([&] {
        const auto& check = recorder_.checks.back();
        EXPECT_FALSE(check.serverUnreachable);
        EXPECT_TRUE(check.wolSupported && check.cableConnected);
        EXPECT_EQ(check.boardManufacturer, "Vendor");
        EXPECT_EQ(check.boardName, "B-450");
        EXPECT_FALSE(check.allowS5WakeOnLan);
        EXPECT_TRUE(check.allowWakeOnMagicPacket);
        EXPECT_TRUE(check.allowWakeUpThisDevice);
        EXPECT_TRUE(check.routerSupportWol);
        EXPECT_EQ(check.routerModel, "RM-1");
        EXPECT_EQ(check.routerName, "home");
        EXPECT_EQ(check.routerType, "mesh");
        EXPECT_EQ(check.routerSn, "SN9");
        return 0;
    });
}

TEST_F(RemoteBootSetupModelTest, OnlyAnswersToTheLatestRequestOfAKindArePublished) {
    connectServer();
    answer("");  // an answer without an id, before any request
    onGui([&] {
        model_->checkWolSetting();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return !lastRequestId(23).empty(); }));
    const std::string first = lastRequestId(23);
    onGui([&] {
        model_->enableWolSetting();
        model_->checkWolSetting();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return lastRequestId(23) != first && !lastRequestId(24).empty(); }));
    answer(first);
    answer(lastRequestId(24));
    answer(lastRequestId(23));
    ASSERT_TRUE(waitFor([&] {
        return onGui([&] { return recorder_.checks.size() == 1 && recorder_.enables.size() == 1; });
    }));
    onGui([&] {
        EXPECT_EQ(recorder_.checks[0].requestId, lastRequestId(23));
        EXPECT_EQ(recorder_.enables[0].requestId, lastRequestId(24));
        return 0;
    });
}

TEST_F(RemoteBootSetupModelTest, CheckThatIsNeverAnsweredEndsAsFailed) {
    connectServer();
    onGui([&] {
        model_->setCheckTimeoutMs(200);
        model_->checkWolSetting();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.checks.size() == 1; }); }));
    onGui([&] {
        EXPECT_TRUE(recorder_.checks[0].serverUnreachable);
        return 0;
    });
    answer(lastRequestId(23));  // too late: already ended
    gui_.run([] { return 0; });
    EXPECT_FALSE(waitFor([&] { return onGui([&] { return recorder_.checks.size() > 1; }); },
                         std::chrono::milliseconds(300)));
}

TEST_F(RemoteBootSetupModelTest, EnablingThatCannotReachTheServerEndsAsFailed) {
    // Without a connection the enabling ends at once.
    onGui([&] {
        model_->enableWolSetting();
        EXPECT_EQ(recorder_.enables.size(), 1u);
        EXPECT_TRUE(!recorder_.enables.empty() && recorder_.enables.back().serverUnreachable);
        return 0;
    });
    // Connected, but never answered: it ends when its time is up.
    connectServer();
    onGui([&] {
        model_->setEnableTimeoutMs(200);
        model_->enableWolSetting();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.enables.size() == 2; }); }));
    onGui([&] {
        EXPECT_TRUE(recorder_.enables[1].serverUnreachable);
        EXPECT_EQ(recorder_.enables[1].requestId, lastRequestId(24));
        return 0;
    });
    const std::string timedOut = lastRequestId(24);
    answer(timedOut);  // too late: already ended
    EXPECT_FALSE(waitFor([&] { return onGui([&] { return recorder_.enables.size() > 2; }); },
                         std::chrono::milliseconds(300)));
    // An answer in time is published once, and its time ends nothing later.
    onGui([&] {
        model_->setEnableTimeoutMs(600);
        model_->enableWolSetting();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return lastRequestId(24) != timedOut; }));
    answer(lastRequestId(24));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.enables.size() == 3; }); }));
    onGui([&] {
        EXPECT_FALSE(recorder_.enables[2].serverUnreachable);
        EXPECT_TRUE(recorder_.enables[2].allowWakeOnMagicPacket);
        return 0;
    });
    EXPECT_FALSE(waitFor([&] { return onGui([&] { return recorder_.enables.size() > 3; }); },
                         std::chrono::milliseconds(900)));
}

// The setup guide's link from the business backend stand-in.
class RemoteBootQrCodeTest : public remote_assist::testing::ClientCoreBackendTest {
protected:
    static constexpr const char* kPath = "/api/v1/qrcode/abstract";

    void beforeClientCore() override { discovery_.emplace(ipcDir_.path()); }
    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        gui_.run([&] {
            model_ = std::make_unique<RemoteBootSetupModel>(ipcDir_.path());
            using utils::makeSignalSlot;
            model_->wolCheckFinished.connect(
                makeSignalSlot<const RemoteBootWolCheckFinishedEvent>(&recorder_, &Recorder::onCheck));
            model_->qrCodeLinkFinished.connect(
                makeSignalSlot<const RemoteBootQrCodeLinkFinishedEvent>(&recorder_, &Recorder::onLink));
            return 0;
        });
    }
    void releaseModels() override { model_.reset(); }
    RemoteBootQrCodeLinkFinishedEvent askForLink() {
        const size_t before = gui_.run([&] { return recorder_.links.size(); });
        gui_.run([&] {
            model_->requestQrCodeLink({"Vendor", true, "RM-1", "home", "mesh", "SN9", "Office PC"});
            return 0;
        });
        EXPECT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.links.size() > before; }); },
                            std::chrono::seconds(20)));
        return gui_.run(
            [&] { return recorder_.links.empty() ? RemoteBootQrCodeLinkFinishedEvent{} : recorder_.links.back(); });
    }

    orvo_test::TempDir ipcDir_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<RemoteBootSetupModel> model_;
    Recorder recorder_;
};

// Each request for the link has an id of its own, never the check's: the
// wizard tells the answers apart by it.
TEST_F(RemoteBootQrCodeTest, EachLinkRequestHasAnIdOfItsOwn) {
    const std::string check = gui_.run([&] {
        model_->checkWolSetting();  // no server: ends at once
        return recorder_.checks.empty() ? std::string() : recorder_.checks.back().requestId;
    });
    ASSERT_FALSE(check.empty());

    backend_->setRoutes(orvo_test::routesJson({{kPath, 200, 1, "refused", "{}"}}));
    const auto refused = askForLink();
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.requestId.empty());
    EXPECT_NE(refused.requestId, check);

    backend_->setRoutes(
        orvo_test::routesJson({{kPath, 200, 0, "ok", R"({"qrcode_id":"q-1","jump_url":"https://g/1"})"}}));
    const auto given = askForLink();
    EXPECT_TRUE(given.success);
    EXPECT_EQ(given.link, "https://g/1");
    EXPECT_FALSE(given.requestId.empty());
    EXPECT_NE(given.requestId, check);
    EXPECT_NE(given.requestId, refused.requestId);
}

}  // namespace
}  // namespace client_core::remote_boot
