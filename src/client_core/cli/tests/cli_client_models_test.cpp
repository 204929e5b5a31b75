// The real orvo-cli against the client's own models: a client core with its
// model context, orvo_server's IPC stand-in on a real socket and the
// business backend stand-in. The remote-assistance answers read and drive
// the context's remote-assist model.

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/tests/cli_test_endpoint.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "platform/system_info.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/wait_for.h"

namespace client_core::cli {
namespace {

std::string settingsPush(bool enabled, int operation) {
    return std::string(R"({"cmd":12,"enable_remote_assist":)") + (enabled ? "true" : "false") +
           R"(,"code":"k3y9","remote_device_id":"555666777","refresh_type":5,"verify_type":0,"connect_type":0,)"
           R"("modify_type":0,"operation":)" +
           std::to_string(operation) + R"(,"customize_code":""})";
}

class CliClientModelsTest : public remote_assist::testing::ClientCoreBackendTest {
protected:
    void beforeClientCore() override {
        discovery_ = client_core::testing::useTestIpcDiscovery(ipcDir_.path());
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_);
    }
    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        cli_ = client_core::testing::findCliProgram();
        ASSERT_FALSE(cli_.empty()) << "orvo-cli is not built";
        server_->start();
        gui_.run([&] {
            model::ModelContext& context = *core_->modelContext();
            context.createModels();
            presenter_ = std::make_unique<CliPresenter>(view_, context.loginModel().get());
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
        endpoint_ = client_core::testing::makeCliPresenterEndpoint(
            gui_, [this] { return presenter_.get(); }, view_);
        ASSERT_TRUE(endpoint_->ok());
    }
    void releaseModels() override {
        endpoint_.reset();
        presenter_.reset();
    }
    void afterClientCore() override { server_.reset(); }

    std::future<orvo_test::ProcessResult> start(const std::vector<std::string>& arguments) {
        return std::async(std::launch::async,
                          [this, arguments] { return client_core::testing::runCli(cli_, *endpoint_, arguments); });
    }
    static nlohmann::json data(const orvo_test::ProcessResult& result) {
        return client_core::testing::cliAnswerData(result);
    }
    // Waits for a remote-assist request (IPC command 21) carrying `field`.
    bool waitForAssistRequest(const std::string& field) {
        return orvo_test::waitFor([&] {
            for (const auto& payload : server_->received()) {
                if (payload.find(R"("cmd":21)") != std::string::npos && payload.find(field) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

    orvo_test::TempDir ipcDir_;
    shared::ipc::IpcDiscovery discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::filesystem::path cli_;
    client_core::testing::CliEndpointView view_;
    std::unique_ptr<CliPresenter> presenter_;
    std::unique_ptr<client_core::testing::CliTestEndpoint> endpoint_;
};

TEST_F(CliClientModelsTest, RemoteAssistAnswersComeFromTheClientsModels) {
    // The first ask has no settings yet: the query goes to orvo_server and
    // its push answers.
    auto id = start({"assist", "id", "--json"});
    ASSERT_TRUE(waitForAssistRequest(R"("operation":1)"));
    server_->push(settingsPush(true, 1));
    const auto idResult = id.get();
    ASSERT_EQ(idResult.exitCode, 0) << idResult.out << idResult.err;
    EXPECT_EQ(data(idResult)["assistId"], "555666777");

    // A change travels as command 21 and is done when the push shows it.
    server_->clear();
    auto allow = start({"assist", "allow", "off", "--json"});
    ASSERT_TRUE(waitForAssistRequest(R"("enable_remote_assist":false,"modify_type")"));
    server_->push(settingsPush(false, 2));
    const auto allowResult = allow.get();
    ASSERT_EQ(allowResult.exitCode, 0) << allowResult.out << allowResult.err;
    EXPECT_EQ(data(allowResult)["enabled"], false);
    EXPECT_EQ(data(allowResult)["changed"], true);

    // A start by a signed-in user is the model's attempt, listed while the
    // backend decides the partner's control mode.
    backend_->setFaults(R"({"/api/v2/room/share/control_mode":{"kind":"delay","delay_ms":1500,"count":-1}})");
    gui_.run([&] {
        shared::misc::user_login::UserLoginInfo user;
        user.loginType = 3;
        user.loginResultCategory = 1;
        user.isLoginSuccess = true;
        user.userId = "u1";
        core_->modelContext()->loginModel()->onUserLoginInfo(user);
        return 0;
    });
    const auto started = start({"assist", "start", "123456789", "c0de42", "--json"}).get();
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    EXPECT_EQ(data(started)["changed"], true);
    const auto status = start({"assist", "status", "--json"}).get();
    ASSERT_EQ(status.exitCode, 0) << status.out << status.err;
    ASSERT_EQ(data(status)["items"].size(), 1u) << status.out;
    EXPECT_EQ(data(status)["items"][0]["assistId"], "123456789");
    EXPECT_EQ(data(status)["items"][0]["state"], "connecting");
}

// The status answer reads the machine's own operating system (the text
// /etc/os-release gives) beside the client's version; the service manager
// is systemd's mock on a private system bus, without the client's unit.
TEST_F(CliClientModelsTest, StatusReportsThisMachinesOperatingSystem) {
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::System);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    const auto systemd = bus.startMock({"--template", "systemd"}, "org.freedesktop.systemd1");
    ASSERT_TRUE(systemd);
    bus.exportAddress();
    ASSERT_EQ(bus.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock.AddMethod",
                       {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o",
                        "\"raise dbus.exceptions.DBusException('none', name='org.freedesktop.systemd1.NoSuchUnit')\""})
                  .exitCode,
              0);
    const std::string os = platform::getOsVersionString();
    ASSERT_FALSE(os.empty()) << "this machine has no readable os-release";

    const auto status = start({"status", "--json"}).get();
    ASSERT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_EQ(data(status)["serviceStatus"], "notInstalled") << status.out;
    EXPECT_EQ(data(status)["osVersion"], os) << status.out;
    EXPECT_NE(data(status)["osVersion"], data(status)["appVersion"]) << status.out;
}

}  // namespace
}  // namespace client_core::cli
