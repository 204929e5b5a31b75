// The port-mapping window's presenter end to end: the device from the
// my-device model, the connection through the relay to the controlled test
// peer, a rule saved from the editor's fields, curl through its local port,
// and the close that asks first and then stops the listener.

#include <gtest/gtest.h>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/model/model_context.h"
#include "client_core/port_mapping/presenter/port_mapping_presenter.h"
#include "client_core/port_mapping/presenter/recording_port_mapping_view.h"
#include "port_mapping_road.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"

namespace port_mapping {
namespace {

using namespace e2e;

class PortMappingPresenterEndToEnd : public PortMappingRoad {
protected:
    void SetUp() override {
        startRoad(R"(,"/api/v1/device/list":{"status":200,"code":0,"msg":"ok","data":{"current_device":)"
                  R"({"device_id":"me","status":"CONNECTED","platform":8},"my_binded_devices":[{"device_id":")" +
                  std::string(kDeviceId) +
                  R"(","alias":"Bench","status":"CONNECTED","platform":8,"controllable":true}]}})");
        if (IsSkipped() || HasFatalFailure()) return;
        gui_.run([&] {
            auto* context = core_->modelContext();
            context->createModels();
            context->myDeviceModel()->start("user-1");
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                return gui_.run(
                    [&] { return core_->modelContext()->myDeviceModel()->deviceSnapshot(kDeviceId).has_value(); });
            },
            20s));
    }
    void TearDown() override {
        stopRoad([&] { presenter_.reset(); });
    }
    bool waitForView(const std::function<bool(const testing::RecordingPortMappingView&)>& condition) {
        return orvo_test::waitFor([&] { return gui_.run([&] { return condition(view_); }); }, 30s);
    }

    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    testing::RecordingPortMappingView view_;
    std::unique_ptr<PortMappingPresenter> presenter_;
};

TEST_F(PortMappingPresenterEndToEnd, ASavedRuleCarriesCurlAndTheConfirmedCloseStopsIt) {
    const std::string page(1024 * 1024, 'p');
    std::ofstream(dir_ / "page.bin", std::ios::binary) << page;
    const std::uint16_t httpPort = freePort();
    orvo_test::ProcessOptions serverOptions;
    serverOptions.workingDirectory = dir_.path().native();
    orvo_test::BackgroundProcess http({"python3", "-m", "http.server", std::to_string(httpPort), "--bind", "127.0.0.1"},
                                      serverOptions);
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            return orvo_test::runProcess(
                       {"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(httpPort) + "/"})
                       .exitCode == 0;
        },
        10s, 50ms));
    gui_.run([&] {
        presenter_ = std::make_unique<PortMappingPresenter>(kDeviceId, 60);
        presenter_->attachView(&view_);
        presenter_->open(false, "test");
        return 0;
    });
    ASSERT_TRUE(waitForView([](const auto& view) { return view.lastStatus() == PortMappingViewStatus::Connected; }));

    const std::uint16_t localPort = freePort();
    gui_.run([&] {
        presenter_->addRule();
        presenter_->saveRule({" web ", localPort, " 127.0.0.1 ", httpPort});
        EXPECT_EQ(view_.boxes(), (std::vector<std::string>{"openRuleEditor", "closeRuleEditor"}));
        return 0;
    });
    ASSERT_TRUE(waitForView([](const auto& view) {
        const auto& rules = view.states.back().rules;
        return rules.size() == 1 && rules[0].active && rules[0].statusKnown && rules[0].status == 0;
    }));
    const std::string url = "http://127.0.0.1:" + std::to_string(localPort) + "/page.bin";
    orvo_test::ProcessOptions curlOptions;
    curlOptions.timeout = 30s;
    const auto fetched = orvo_test::runProcess({"curl", "-s", "-S", "-o", (dir_ / "got").native(), url}, curlOptions);
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    EXPECT_TRUE(readAll(dir_ / "got") == page);

    gui_.run([&] {
        presenter_->closeRequested();
        EXPECT_EQ(view_.boxes().back(), "confirmDisablePortForwarding");
        EXPECT_EQ(view_.count("closeWindow"), 0u) << "a cancelled box keeps the window";
        EXPECT_TRUE(presenter_->model()->isConnected());
        presenter_->disableConfirmed();
        EXPECT_EQ(view_.boxes().back(), "closeWindow");
        return 0;
    });
    EXPECT_NE(orvo_test::runProcess({"curl", "-s", "-o", "/dev/null", url}, curlOptions).exitCode, 0)
        << "the listener stopped with the window";
    gui_.run([&] {
        auto connection = core_->modelContext()->findConnectionModel(kDeviceId, false);
        EXPECT_TRUE(connection && !connection->hasOpenChannel());
        EXPECT_TRUE(connection && !connection->session()->isP2PConnected()) << "no other channel used the connection";
        return 0;
    });
}

}  // namespace
}  // namespace port_mapping
