// The client's terminal host against a client core whose device list came
// from the business backend stand-in: devices are found by their id, and a
// control connection the host makes carries the listed name and platform.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/terminal/terminal_connection_host.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace terminal_connection {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDeviceList =
    R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
    R"("my_binded_devices":[)"
    R"({"device_id":"pc","alias":"Office","status":"CONNECTED","platform":8},)"
    R"({"device_id":"Office","alias":"Decoy","status":"OFFLINE","platform":2}]})";

class ClientTerminalHostTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        dataHome_ = std::make_unique<orvo_test::ScopedEnvironment>("XDG_DATA_HOME", (data_ / "data").string());
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                (data_ / "cache").string());
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", kDeviceList}}));
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        gui_.run([&] {
            context_ = core_->modelContext();
            context_->createModels();
            context_->myDeviceModel()->start("user-1");
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor(
            [&] { return gui_.run([&] { return context_->myDeviceModel()->deviceSnapshot("pc").has_value(); }); },
            20s));
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                core_.reset();
                return 0;
            });
        }
        shared::business_api::ZrbBusinessEntry::instance().stop();
        dataHome_.reset();
        BackendTest::TearDown();
    }

    orvo_test::TempDir data_{"orvo-terminal-host-"};
    std::unique_ptr<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    client_core::model::ModelContext* context_ = nullptr;
};

// "Office" is one device's name and another's id: each lookup takes the id.
TEST_F(ClientTerminalHostTest, DevicesAreFoundByIdAndANewLinkCarriesTheListedNameAndPlatform) {
    const auto host = makeClientTerminalConnectionHost();
    gui_.run([&] {
        const TerminalDeviceLookup listed = host->lookupDevice("pc");
        EXPECT_TRUE(listed.deviceModelAvailable);
        EXPECT_TRUE(listed.deviceListReceived);
        EXPECT_EQ(listed.status, "CONNECTED");
        EXPECT_EQ(host->lookupDevice("Office").status, "OFFLINE");
        EXPECT_FALSE(host->lookupDevice("nowhere").status.has_value());

        EXPECT_EQ(host->controlLink("pc", false), nullptr) << "a link made without being asked to";
        EXPECT_NE(host->controlLink("pc", true), nullptr);
        const auto connection = context_->findConnectionModel("pc", false);
        EXPECT_NE(connection, nullptr);
        if (connection) {
            EXPECT_EQ(connection->deviceName(), "Office");
            EXPECT_EQ(connection->platform(), 8);
        }
        return 0;
    });
}

}  // namespace
}  // namespace terminal_connection
