// The window's presenter passes each event of the device's connection and
// of its transfer model on to the view, on the GUI thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/file_transfer/model/file_transfer_model.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "tests/support/private_home.h"
#include "tests/support/wait_for.h"

namespace file_transfer {
namespace {

using namespace std::chrono_literals;

// Records each call with the value that tells it from its siblings.
class EventView : public IFileTransferView {
public:
    void onReportErrorInfo(const ReportErrorInfo& info) override { add("report_error " + std::to_string(info.errorCode)); }
    void onPbConnected() override { add("pb_connected"); }
    void onNotifyConnectedError(const NotifyConnectedError& error) override {
        add("connect_failed " + std::to_string(error.code));
    }
    void onConnectErrorMessage(const ConnectErrorMessage& error) override {
        add("connect_error " + std::to_string(error.code));
    }
    void onDeviceDisconnected() override { add("device_disconnected"); }
    void onControlledUpgradeStarted() override { add("upgrade_started"); }
    void onControlledUpgradeDownloaded() override { add("upgrade_downloaded"); }
    void onSystemMetrics(const SystemMetricsData& metrics) override {
        add("metrics " + std::to_string(metrics.autoLock));
    }
    void onControlledUpgradeResult(std::int32_t result) override { add("upgrade_result " + std::to_string(result)); }
    void onTaskStateChanged(const TaskStateChange&) override {}
    void onTaskProgressChanged(const TaskProgressChange&) override {}
    void showFileAccessNotice(bool) override {}
    void onSpeedStateChanged(std::uint32_t state) override { add("speed " + std::to_string(state)); }

    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

TEST(FileTransferPresenterEvents, EachConnectionAndModelEventReachesItsOwnViewCall) {
    const orvo_test::PrivateHome home;
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    EventView view;
    std::shared_ptr<ControlConnectionModel> connection;
    std::unique_ptr<FileTransferPresenter> presenter;
    gui.run([&] {
        connection = core->modelContext()->ensureControlConnectionModel("ft-dev", 8, "Office PC").lock();
        presenter = std::make_unique<FileTransferPresenter>("ft-dev");
        presenter->setView(&view);
        return 0;
    });
    ASSERT_TRUE(connection);
    EXPECT_TRUE(orvo_test::waitFor([&] { return !view.take().empty(); }, 5s)) << "the speed state at setView";

    struct Case {
        std::function<void()> emit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {[&] { connection->reportErrorSignal.emit(nullptr, ReportErrorInfo{1, 41, "x", 0}); }, "report_error 41"},
        {[&] { connection->connectFailedSignal.emit(nullptr, NotifyConnectedError{"ft-dev", 42, 0}); },
         "connect_failed 42"},
        {[&] { connection->connectErrorSignal.emit(nullptr, ConnectErrorMessage{false, "ft-dev", 43, "m"}); },
         "connect_error 43"},
        {[&] { connection->controlledUpgradeStartedSignal.emit(nullptr); }, "upgrade_started"},
        {[&] { connection->upgradeDecompressedSignal.emit(nullptr); }, "upgrade_downloaded"},
        {[&] {
             SystemMetricsData metrics;
             metrics.autoLock = 44;
             connection->systemMetricsSignal.emit(nullptr, metrics);
         },
         "metrics 44"},
        {[&] { connection->upgradeStepSignal.emit(nullptr, 45); }, "upgrade_result 45"},
        {[&] { presenter->model()->speedStateChanged.emit(nullptr, 46u); }, "speed 46"},
    };
    for (const Case& c : cases) {
        gui.run([&] {
            c.emit();
            return 0;
        });
        std::vector<std::string> seen;
        EXPECT_TRUE(orvo_test::waitFor(
            [&] {
                for (auto& event : view.take()) seen.push_back(std::move(event));
                return !seen.empty();
            },
            5s))
            << c.expected;
        EXPECT_EQ(seen, std::vector<std::string>{c.expected});
    }

    gui.run([&] {
        presenter.reset();
        connection.reset();
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace file_transfer
