// The client's terminal host against a client core whose device list came
// from the business backend stand-in: devices are found by their id, and a
// control connection the host makes carries the listed name and platform.

#include <gtest/gtest.h>

#include <memory>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/testing/listed_devices_core.h"
#include "client_core/model/model_context.h"
#include "client_core/terminal/terminal_connection_host.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace terminal_connection {
namespace {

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
        ASSERT_TRUE(core_.start(gui_, *backend_, data_.path(), kDeviceList, "pc"));
        context_ = core_.context();
    }
    void TearDown() override {
        core_.stop();
        dataHome_.reset();
        BackendTest::TearDown();
    }

    orvo_test::TempDir data_{"orvo-terminal-host-"};
    std::unique_ptr<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    client_core::testing::ListedDevicesCore core_;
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
        EXPECT_EQ(client_core::testing::ListedDevicesCore::connectionNameAndPlatform(*context_, "pc"),
                  std::make_pair(std::string("Office"), 8));
        return 0;
    });
}

}  // namespace
}  // namespace terminal_connection
