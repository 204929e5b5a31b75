#include "client_ui/shell/features/terminal/terminal_bridge_services.h"

#include <gtest/gtest.h>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_ui::terminal::clientBridgeServices;
using client_ui::terminal::DeviceFacts;

TEST(ClientBridgeServices, WithoutAClientCoreOnlyTheHostsAreThere) {
    client_ui::terminal::TerminalHostRegistry hosts;
    const auto services = clientBridgeServices(nullptr, &hosts);
    EXPECT_EQ(services.hosts, &hosts);
    EXPECT_EQ(services.connections, nullptr);
    EXPECT_FALSE(services.deviceFacts);
    EXPECT_FALSE(services.supportsTerminal) << "an empty check lets every device through";
}

// The device list's platform and version reach the bridge, and the feature
// table decides from them: the Linux program serves terminals from 4.28.0.
TEST(ClientBridgeServices, DeviceFactsComeFromTheDeviceListAndTheFeatureTableJudgesThem) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir dir("orvo-terminal-services-");
    orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir.path() / "data").string());
    ASSERT_TRUE(backend.writeClientSettings(dir.path() / "backend.ini"));
    backend.setRoutes(
        R"({"/api/v1/device/list":{"status":200,"code":0,"msg":"ok","data":{"current_device":)"
        R"({"device_id":"me","status":"CONNECTED","platform":8},"my_binded_devices":[{"device_id":"dev-7",)"
        R"("alias":"Build box","status":"CONNECTED","platform":8,"version_name":"4.31.2"}]}}})");
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir.path() / "backend.ini"));
    shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir.path() / "cache");
    {
        orvo_test::QtUiDelegate delegate;
        client_core::ClientCore core(&delegate);
        core.modelContext()->createModels();
        core.modelContext()->myDeviceModel()->start("user-1");
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return core.modelContext()->myDeviceModel()->deviceSnapshot("dev-7").has_value(); }, 20000));
        client_ui::terminal::TerminalHostRegistry hosts;
        const auto services = clientBridgeServices(&core, &hosts);
        EXPECT_EQ(services.hosts, &hosts);
        EXPECT_EQ(services.connections, core.modelContext()->terminalConnections());
        EXPECT_NE(services.connections, nullptr);
        EXPECT_TRUE(services.x11Available);

        ASSERT_TRUE(services.deviceFacts);
        const std::optional<DeviceFacts> facts = services.deviceFacts("dev-7");
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->platform, 8);
        EXPECT_EQ(facts->version, "4.31.2");
        EXPECT_FALSE(services.deviceFacts("not-in-the-list").has_value());

        ASSERT_TRUE(services.supportsTerminal);
        EXPECT_TRUE(services.supportsTerminal(*facts));
        EXPECT_TRUE(services.supportsTerminal({8, "4.28.0"}));
        EXPECT_FALSE(services.supportsTerminal({8, "4.27.9"}));
        EXPECT_FALSE(services.supportsTerminal({51, "9.0.0"})) << "a platform without the feature";
    }
    shared::business_api::stop();
}

}  // namespace
