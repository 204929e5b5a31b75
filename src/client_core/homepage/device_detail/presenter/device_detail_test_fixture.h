#pragma once

// For the device detail presenter's tests: a recording page view, and the
// client core's real models with the account's devices served by the local
// business backend.
//
// The account (this machine is "me", Linux):
//   pc    "Office" online, free
//   off   "Home"   offline, wakes over the network
//   cold  "Attic"  offline, cannot be woken
//   busy  "Lab"    online, used by "other" as a second screen
//   other "Laptop" online, controls "busy"
//   mine  "Desk"   online, lists this machine as its controller
//   old   "Old"    online, too old for the terminal, can be upgraded

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/device_detail/presenter/device_detail_presenter.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/business_exchange.h"

namespace client_core::device_detail::testing {

inline std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Every call but showDeviceState as one short text; the states apart.
struct RecordingView : IDeviceDetailView {
    std::vector<DeviceDetailViewState> states;
    std::vector<std::string> calls;
    std::vector<DeviceDetailMenuRequest> menus;

    void showDeviceState(const DeviceDetailViewState& s) override { states.push_back(s); }
    void resetToolOrderEditing() override { calls.push_back("reset_editing"); }
    void finishToolOrderSave(int32_t errorKind) override { calls.push_back("save_done:" + std::to_string(errorKind)); }
    void closeMoreTools() override { calls.push_back("close_more_tools"); }
    void showUpgradePrompt(const DeviceToolRequest& r) override {
        calls.push_back("upgrade:" + r.deviceId + ":" + std::to_string(static_cast<int>(r.type)));
    }
    void showDeviceToast(const DeviceDetailToast& t) override {
        calls.push_back("toast:" + std::to_string(static_cast<int>(t.kind)) + ":" + narrow(t.name) + ":" +
                        narrow(t.text));
    }
    void showActionConfirm(const DeviceActionConfirmRequest& r) override {
        calls.push_back("confirm:" + std::to_string(static_cast<int>(r.kind)) + ":" + r.source);
        lastConfirm = r;
    }
    void showDetailMenu(const DeviceDetailMenuRequest& r) override { menus.push_back(r); }
    void showDeviceDialog(const DeviceDialogRequest& r) override {
        calls.push_back("dialog:" + std::to_string(static_cast<int>(r.kind)) + ":" + narrow(r.name) + ":" +
                        std::to_string(r.maxLength));
    }
    void showDeviceOperationResult(const DeviceOperationResult& r) override {
        calls.push_back("result:" + std::to_string(static_cast<int>(r.kind)) + ":" + std::to_string(r.success) + ":" +
                        narrow(r.name) + ":" + narrow(r.message));
    }
    void onWakeStarted(const std::string& id) override { calls.push_back("wake_started:" + id); }
    void onWakeFinished(const DeviceDetailWakeDeviceFinishedEvent& e) override {
        calls.push_back("wake_finished:" + e.deviceId + ":" + std::to_string(e.success) + ":" +
                        std::to_string(e.errorCode));
    }
    void onWakeTimeout(const std::string& id) override { calls.push_back("wake_timeout:" + id); }
    void showWakeFailure(bool otherCode) override { calls.push_back("wake_failure:" + std::to_string(otherCode)); }
    void openPortMapping(const PortMappingOpenRequest& r) override {
        calls.push_back("port_mapping:" + r.source + ":" + std::to_string(r.confirmed));
    }
    void openTerminal(const TerminalOpenRequest& r) override {
        calls.push_back("terminal:" + r.deviceId + ":" + std::to_string(r.platform));
    }
    void openWakeOnLanGuide() override { calls.push_back("wol_guide"); }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

    DeviceActionConfirmRequest lastConfirm;
};

// What the presenter asks of the home frame.
struct HomeFrameRequests {
    std::vector<homeframe::HomeFrameDeviceControlRequest> controls;
    std::vector<homeframe::HomeFrameDeviceDisconnectRequest> disconnects;
    std::vector<homeframe::HomeFrameFileTransferOpenRequest> fileTransfers;

    void onControl(const homeframe::HomeFrameDeviceControlRequest& r) { controls.push_back(r); }
    void onDisconnect(const homeframe::HomeFrameDeviceDisconnectRequest& r) { disconnects.push_back(r); }
    void onFileTransfer(const homeframe::HomeFrameFileTransferOpenRequest& r) { fileTransfers.push_back(r); }
};

// Platforms 1 and 8 list every tool's feature but `without`, arriving in
// `toolsSince`; the terminal's second version needs `cliV2Since`, a remote
// upgrade 4.0.
inline void installDeviceFeatures(const std::string& toolsSince = "1.0.0", const std::string& cliV2Since = "4.39.0",
                                  const std::string& without = "") {
    const std::pair<const char*, std::string> all[] = {
        {"file_trans_v4", toolsSince},  {"port_mapping", toolsSince},   {"remote_connection_cli", "1.0.0"},
        {"remote_connection_cli_v2", cliV2Since}, {"device_reboot", toolsSince}, {"device_shutdown", toolsSince},
        {"controlled_update", "4.0.0"}};
    std::string features;
    for (const auto& [name, since] : all) {
        if (name == without) continue;
        features += std::string(features.empty() ? "[" : ",") + R"({"feature":")" + name +
                    R"(","original_version":")" + since + R"(","final_version":""})";
    }
    features += "]";
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        R"([{"platform":1,"abilitys":)" + features + R"(},{"platform":8,"abilitys":)" + features + "}]"));
}

// The account's device list, as the backend answers it.
inline std::string accountDevicesJson() {
    auto device = [](const std::string& id, const std::string& alias, bool online, const std::string& extra) {
        return R"({"device_id":")" + id + R"(","alias":")" + alias + R"(","status":")" +
               (online ? "CONNECTED" : "OFFLINE") +
               R"(","platform":8,"controllable":true,"controlled_support":true,"version_name":)" +
               (id == "old" ? R"("4.30.0")" : R"("4.50.0")") + extra + "}";
    };
    return R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
           R"("my_binded_devices":[)" +
           device("pc", "Office", true, "") + "," + device("off", "Home", false, R"(,"support_wol":true)") + "," +
           device("cold", "Attic", false, "") + "," +
           device("busy", "Lab", true,
                  R"(,"participants_info":[{"device_id":"other","client_id":"other","alias":"Laptop",)"
                  R"("app_flag":{"control_mode":"second_screen"}}])") +
           "," + device("other", "Laptop", true, "") + "," +
           device("mine", "Desk", true,
                  R"(,"participants_info":[{"device_id":"me","client_id":"me","alias":"This"}])") +
           "," + device("old", "Old", true, "") + "]}";
}

class DeviceDetailTest : public remote_assist::testing::ClientCoreBackendTest {
protected:
    void SetUp() override {
        installDeviceFeatures();
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        gui_.run([&] {
            context()->createModels();
            auto& model = *context()->homeFrameModel();
            model.deviceControlRequested.connect(utils::makeSignalSlot<const homeframe::HomeFrameDeviceControlRequest>(
                &homeFrame_, &HomeFrameRequests::onControl));
            model.deviceDisconnectRequested.connect(
                utils::makeSignalSlot<const homeframe::HomeFrameDeviceDisconnectRequest>(
                    &homeFrame_, &HomeFrameRequests::onDisconnect));
            model.fileTransferOpenRequested.connect(
                utils::makeSignalSlot<const homeframe::HomeFrameFileTransferOpenRequest>(
                    &homeFrame_, &HomeFrameRequests::onFileTransfer));
            return 0;
        });
        if (loadsDevicesAtStart()) loadDevices();
    }
    void beforeClientCore() override { setRoutes({}); }
    void releaseModels() override {
        if (presenter_) {
            presenter_->unbindMyDeviceModel();
            presenter_->detachView();
        }
        presenter_.reset();
        if (auto frame = context()->homeFrameModel()) {
            frame->deviceControlRequested.disconnect(
                utils::makeSignalSlot<const homeframe::HomeFrameDeviceControlRequest>(&homeFrame_,
                                                                                      &HomeFrameRequests::onControl));
            frame->deviceDisconnectRequested.disconnect(
                utils::makeSignalSlot<const homeframe::HomeFrameDeviceDisconnectRequest>(
                    &homeFrame_, &HomeFrameRequests::onDisconnect));
            frame->fileTransferOpenRequested.disconnect(
                utils::makeSignalSlot<const homeframe::HomeFrameFileTransferOpenRequest>(
                    &homeFrame_, &HomeFrameRequests::onFileTransfer));
        }
    }
    virtual bool loadsDevicesAtStart() const { return true; }

    // The device list and the test's own routes (later paths win).
    void setRoutes(std::vector<orvo_test::ScriptedReply> replies) {
        replies.insert(replies.begin(), {"/api/v1/device/list", 200, 0, "ok", accountDevicesJson()});
        // The quick-launch list fails unless a test serves it: a list that
        // cannot be read shows no panel and adds no render.
        replies.insert(replies.begin() + 1, {"/api/v1/app/list/of/device", 500, 0, "unavailable", "{}"});
        backend_->setRoutes(orvo_test::routesJson(replies));
    }

    template <typename F>
    auto gui(F f) {
        return gui_.run(std::move(f));
    }
    model::ModelContext* context() const { return core_->modelContext(); }
    std::shared_ptr<my_device::MyDeviceModel> myDevice() const { return context()->myDeviceModel(); }

    void loadDevices() {
        gui([&] {
            myDevice()->start("user-1");
            return 0;
        });
        ASSERT_TRUE(client_core::testing::waitFor([&] { return gui([&] { return myDevice()->hasDeviceList(); }); }));
    }
    // A presenter on `id` with the view attached and shown; the result of openDevice.
    int32_t open(const std::string& id) {
        return gui([&] {
            if (presenter_) {
                presenter_->unbindMyDeviceModel();
                presenter_->detachView();
            }
            presenter_ = std::make_unique<DeviceDetailPresenter>();
            const int32_t result = presenter_->openDevice(id, 60);
            presenter_->attachView(&view_);
            presenter_->onViewShown();
            return result;
        });
    }
    template <typename F>
    void onGui(F f) {
        gui([&] {
            f(*presenter_);
            return 0;
        });
    }
    // Waits until the view received `count` calls besides showDeviceState.
    bool waitForCalls(size_t count) {
        return client_core::testing::waitFor([&] { return gui([&] { return view_.calls.size() >= count; }); });
    }
    std::vector<std::string> takeCalls() {
        return gui([&] { return view_.take(); });
    }
    void push(const std::string& text) {
        gui([&] {
            context()->pushModel()->onPushPayload(text);
            return 0;
        });
    }
    // Requests to exactly `path` (any query).
    size_t requestsTo(const std::string& method, const std::string& path) const {
        const auto all = orvo_test::recordedRequests(*backend_);
        return std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == method && r.path.substr(0, r.path.find('?')) == path;
        });
    }

    RecordingView view_;
    HomeFrameRequests homeFrame_;
    std::unique_ptr<DeviceDetailPresenter> presenter_;
};

// Records the names of the page's usage events (the clicks) while it lives.
class ReportedEvents : public shared::reporting::testing::RecordedReportNames {
public:
    ReportedEvents()
        : RecordedReportNames([](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
              if (call.name.rfind("click_", 0) == 0) out.push_back(call.name);
          }) {}
};

}  // namespace client_core::device_detail::testing
