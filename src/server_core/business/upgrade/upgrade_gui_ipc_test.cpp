// The upgrade module with the server's real GUI IPC server and a GUI client
// on the other end: a release push kept while the GUI is not ready reaches
// it once it says it is, and its "release decompressed" reaches the module.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/business/testing/gui_ipc_endpoint.h"
#include "server_core/business/testing/module_test_context.h"
#include "server_core/business/upgrade/upgrade_module.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"

namespace host::business::upgrade {
namespace {

using testing::eventually;

TEST(UpgradeGuiIpcTest, KeptPushIsReplayedWhenTheGuiReportsReady) {
    testing::ModuleTestContext test;
    test.connection_.connect(8);
    foundation::BusinessModules modules;
    testing::GuiIpcEndpoint gui(test.runtime_, test.context(), modules);
    modules.add(std::make_unique<UpgradeModule>(&gui, &gui, UpgradeModule::MessageHook(), true));
    foundation::PushMessageDispatcher pushes(&modules);
    test.onMainLoop([&] {
        modules.attach(&test.context());
        return 0;
    });
    const std::unique_ptr<host::testing::TestClient> client = gui.connectClient();
    ASSERT_TRUE(client);

    const std::string push = R"({"type":"fetch_release_update","data":{"scene":"auto"}})";
    EXPECT_FALSE(test.onMainLoop([&] { return pushes.dispatch(push); })) << "kept from a GUI that is not ready";
    ASSERT_TRUE(client->api.sendToServer(R"({"cmd":49,"ready":true})"));
    const std::optional<nlohmann::json> replayed = client->notification(10);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(*replayed, nlohmann::json({{"cmd", 10}, {"data", push}}));

    ASSERT_TRUE(client->api.sendToServer(R"({"cmd":19})"));
    ASSERT_TRUE(eventually([&] {
        for (const qz_pb::Message& m : test.connection_.context_.sent()) {
            if (m.report_error().error_code() == -8) return true;
        }
        return false;
    }));

    test.onMainLoop([&] {
        modules.detach();
        return 0;
    });
}

}  // namespace
}  // namespace host::business::upgrade
