// The real orvo-cli against the client's answers: a test endpoint in place
// of the client's single-instance endpoint routes each "cmd:" line through
// the command table into the presenter, on a GUI thread of the test's own.
// The device, login and remote-assistance data are the test's; the service
// status comes from systemd's manager (python3-dbusmock) on a private
// system bus.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/cli_test_fakes.h"
#include "client_core/cli/tests/cli_test_endpoint.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"

namespace client_core::cli {
namespace {

using testing::device;

// The test's client data, its main thread being the GUI thread; user data
// and settings updates arrive later, as in the client.
class EndToEndContext : public testing::FakeCliContext {
public:
    explicit EndToEndContext(client_core::testing::TestGuiThread& gui) : gui_(gui) {}
    void postMainThreadTask(std::function<void()> task, uint32_t delayMs) override {
        gui_.postUiTask(std::move(task), delayMs);
    }
    void queryUserInfo(std::function<void(const CliUserInfoReply&)> onReply) override {
        postMainThreadTask([onReply] { onReply(CliUserInfoReply{200, 0, "u-42", "Ann Lee", 7}); }, 100);
    }
    ServiceStatusResult queryServiceStatus() override { return CliModel().queryServiceStatus(); }

private:
    client_core::testing::TestGuiThread& gui_;
};

class CliEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        systemd_ = bus_.startMock({"--template", "systemd"}, "org.freedesktop.systemd1");
        ASSERT_TRUE(systemd_);
        bus_.exportAddress();
        cli_ = client_core::testing::findCliProgram();
        ASSERT_FALSE(cli_.empty()) << "orvo-cli is not built";
        gui_.run([&] {
            auto context = std::make_unique<EndToEndContext>(gui_);
            context_ = context.get();
            context_->devices = {device("win-1", 1, L"Büro PC"), device("box", 8, L"Box")};
            presenter_ = std::make_unique<CliPresenter>(view_, std::move(context));
            return 0;
        });
        endpoint_ = client_core::testing::makeCliPresenterEndpoint(gui_, [this] { return presenter_.get(); }, view_);
        ASSERT_TRUE(endpoint_->ok());
    }
    void TearDown() override {
        endpoint_.reset();
        gui_.run([&] {
            presenter_.reset();
            return 0;
        });
    }
    orvo_test::ProcessResult run(const std::vector<std::string>& arguments) {
        return client_core::testing::runCli(cli_, *endpoint_, arguments);
    }
    static nlohmann::json data(const orvo_test::ProcessResult& result) {
        return client_core::testing::cliAnswerData(result);
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> systemd_;
    std::filesystem::path cli_;
    client_core::testing::TestGuiThread gui_;
    client_core::testing::CliEndpointView view_;
    EndToEndContext* context_ = nullptr;
    std::unique_ptr<CliPresenter> presenter_;
    std::unique_ptr<client_core::testing::CliTestEndpoint> endpoint_;
};

TEST_F(CliEndToEndTest, DeviceListInfoAndConnectAnswersReachTheTool) {
    const auto list = run({"device", "ls", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
    const nlohmann::json items = data(list)["items"];
    ASSERT_EQ(items.size(), 2u) << list.out;
    EXPECT_EQ(items[0]["deviceId"], "win-1");
    EXPECT_EQ(items[0]["deviceName"], "Büro PC");

    const auto refused = run({"device", "connect", "box", "--json"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE((refused.out + refused.err).find("Device not found"), std::string::npos) << refused.out << refused.err;

    const auto connected = run({"device", "connect", "win-1", "--json"});
    ASSERT_EQ(connected.exitCode, 0) << connected.out << connected.err;
    EXPECT_EQ(data(connected)["operation"], "device.connect");
    EXPECT_EQ(gui_.run([&] { return context_->homeFrameRequests; }), std::vector<std::string>{"control win-1"});
}

TEST_F(CliEndToEndTest, VersionUserAndStatusAnswers) {
    const auto version = run({"version", "--json"});
    ASSERT_EQ(version.exitCode, 0) << version.out << version.err;
    EXPECT_NE(version.out.find("V4.50.1"), std::string::npos) << version.out;

    const auto user = run({"user", "info", "--json"});  // answered after the login model's reply
    ASSERT_EQ(user.exitCode, 0) << user.out << user.err;
    EXPECT_EQ(data(user)["username"], "Lee");

    const auto missing = run({"status", "--json"});  // the mock has no LoadUnit yet: a failure
    EXPECT_EQ(missing.exitCode, 105);
    EXPECT_NE((missing.out + missing.err).find("Failed to query orvo_service status"), std::string::npos)
        << missing.out << missing.err;

    ASSERT_EQ(bus_.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock.AddMethod",
                        {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o",
                         "\"if args[0] not in self.units: raise dbus.exceptions.DBusException('none', "
                         "name='org.freedesktop.systemd1.NoSuchUnit')\\nret = dbus.ObjectPath(self.units[args[0]])\""})
                  .exitCode,
              0);
    const auto absent = run({"status", "--json"});
    EXPECT_EQ(data(absent)["serviceStatus"], "notInstalled") << absent.out << absent.err;
    ASSERT_EQ(bus_.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                        "org.freedesktop.DBus.Mock.AddMockUnit", {"orvo.service"})
                  .exitCode,
              0);
    ASSERT_EQ(bus_.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                        "org.freedesktop.systemd1.Manager.StartUnit", {"orvo.service", "replace"})
                  .exitCode,
              0);
    const auto running = run({"status", "--json"});
    EXPECT_EQ(data(running)["serviceStatus"], "running") << running.out << running.err;
    EXPECT_EQ(data(running)["appVersion"], "4.50.1.123");
}

}  // namespace
}  // namespace client_core::cli
