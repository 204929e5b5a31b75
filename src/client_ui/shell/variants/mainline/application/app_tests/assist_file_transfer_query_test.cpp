// When orvo_server asks whether the assisting controller may exchange files,
// the application answers over the IPC channel with the user's switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client_core/config/config_store.h"
#include "client_core/config/safe_lock_preference_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

using client_core::testing::StandInServer;

// The server end and its discovery stay up, and the application's proxy
// connected to it, for the rest of the program: a dropped channel reconnects
// only on the proxy's own schedule. Its socket, and XDG_CONFIG_HOME, lie
// below the program's temporary home.
StandInServer& connectedStandInServer(IpcSvrProxy* proxy) {
    static StandInServer* server = [] {
        const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "assist-query-ipc";
        std::filesystem::create_directories(dir);
        const auto* discovery = new client_core::testing::TestIpcDiscovery(dir);
        auto* started = new StandInServer(discovery->discovery());
        started->start();
        return started;
    }();
    proxy->connect();
    return *server;
}

TEST(AssistFileTransferQuery, IsAnsweredWithTheUsersSwitch) {
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    client_core::ClientCore* core = app->clientCore();
    ASSERT_NE(core, nullptr);
    IpcSvrProxy* proxy = core->ipcSvrProxy();
    StandInServer& server = connectedStandInServer(proxy);
    ASSERT_TRUE(kit_test::waitUntil([&] { return proxy->isConnected() && server.connected(); }, 10000));

    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        core->configStore()->userPreferences().setClipboardInAssist(enabled);
        server.clear();
        server.push(R"({"cmd":39})");
        const std::string answer = std::string(R"({"cmd":22,"enabled":)") + (enabled ? "true" : "false") + "}";
        EXPECT_TRUE(kit_test::waitUntil(
            [&] {
                const auto all = server.received();
                return std::find(all.begin(), all.end(), answer) != all.end();
            },
            10000));
    }
}

}  // namespace
}  // namespace client_ui::mainline
