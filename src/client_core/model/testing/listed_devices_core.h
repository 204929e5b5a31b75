#pragma once

// For tests: a client core on a test GUI thread whose models run for
// "user-1" and whose device list came from the business backend stand-in.
// Threading: start and stop run on the test's thread; they hop to the GUI
// thread for the core and its models.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_backend.h"
#include "tests/support/business_exchange.h"
#include "tests/support/wait_for.h"

namespace client_core::testing {

class ListedDevicesCore {
public:
    // Serves `deviceList` as the device list, keeps the business cache below
    // `data` and waits until `awaitedDevice` is listed; false if it never is.
    bool start(TestGuiThread& gui, orvo_test::BusinessBackend& backend, const std::filesystem::path& data,
               const std::string& deviceList, const std::string& awaitedDevice) {
        gui_ = &gui;
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                (data / "cache").string());
        backend.setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", deviceList}}));
        core_ = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
        gui.run([&] {
            context_ = core_->modelContext();
            context_->createModels();
            context_->myDeviceModel()->start("user-1");
            return 0;
        });
        return orvo_test::waitFor(
            [&] { return gui.run([&] { return context_->myDeviceModel()->deviceSnapshot(awaitedDevice).has_value(); }); },
            std::chrono::seconds(20));
    }

    // Ends the core on the GUI thread, after `beforeCore` there, and stops
    // the business entry.
    template <typename BeforeCore>
    void stop(BeforeCore beforeCore) {
        if (core_) {
            gui_->run([&] {
                beforeCore();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::ZrbBusinessEntry::instance().stop();
    }
    void stop() {
        stop([] {});
    }

    model::ModelContext* context() const { return context_; }

    // The name and platform the connection to `deviceId` carries ("", -1
    // when there is none). GUI thread.
    static std::pair<std::string, int32_t> connectionNameAndPlatform(model::ModelContext& context,
                                                                     const std::string& deviceId) {
        const auto connection = context.findConnectionModel(deviceId, false);
        if (!connection) return {"", -1};
        return {connection->deviceName(), connection->platform()};
    }

private:
    TestGuiThread* gui_ = nullptr;
    std::unique_ptr<ClientCore> core_;
    model::ModelContext* context_ = nullptr;
};

}  // namespace client_core::testing
