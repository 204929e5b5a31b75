#pragma once

// For tests: the remote-assistance page's presenter on a client core whose
// model context made its models, the business backend stand-in, orvo_server's
// IPC stand-in (connected), a recording page and window host, and the usage
// reports the presenter sends.

#include <algorithm>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/homepage/remote_assist/presenter/recording_page_view.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/business_exchange.h"
#include "tests/support/signed_in_user.h"
#include "tests/support/wait_for.h"

namespace client_core::remote_assist::testing {

inline constexpr char kModePath[] = "/api/v2/room/share/control_mode";
inline constexpr char kByCodePath[] = "/api/v2/room/join/share/by_code";

class RecordingWindowHost : public IRemoteAssistWindowHost {
public:
    std::set<std::string> open;
    std::vector<std::string> activated;
    bool activateRemoteAssistWindow(const std::string& partnerId) override {
        if (!open.count(partnerId)) return false;
        activated.push_back(partnerId);
        return true;
    }
};

class RemoteAssistPresenterTest : public ClientCoreBackendTest {
protected:
    template <typename F>
    auto onGui(F f) {
        return gui_.run(f);
    }
    void beforeClientCore() override {
        discovery_.emplace(ipcDir_.path());
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
    }
    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(reportsMutex_);
            reports_.push_back(std::move(call));
        });
        server_->start();
        onGui([&] {
            core_->modelContext()->createModels();
            core_->ipcSvrProxy()->connect();
            presenter_ = std::make_unique<RemoteAssistPresenter>();
            presenter_->setView(&view_);
            presenter_->setWindowHost(&host_);
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
        server_->clear();
    }
    void releaseModels() override {
        if (presenter_) presenter_->shutdown();
        presenter_.reset();
    }
    void afterClientCore() override {
        shared::reporting::testing::clearReportCallHook();
        server_.reset();
    }

    // On the GUI thread: the settings as orvo_server pushes them.
    void pushSettings(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
        core_->modelContext()->remoteAssistModel()->onRemoteAssistSettingInfo(info);
    }
    // On the GUI thread.
    void signIn(const std::string& userId) {
        core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser(userId));
    }
    bool waitForCall(const std::string& call, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return orvo_test::waitFor([&] { return onGui([&] { return view_.saw(call); }); }, limit);
    }
    std::vector<std::string> reportNames() {
        std::lock_guard lock(reportsMutex_);
        std::vector<std::string> names;
        for (const auto& r : reports_) names.push_back(r.name);
        return names;
    }
    // The fields of the reports so named, one "field=value" per field.
    std::vector<std::string> reportFields(const std::string& name) {
        std::lock_guard lock(reportsMutex_);
        std::vector<std::string> found;
        for (const auto& r : reports_) {
            if (r.name != name) continue;
            for (const auto& f : r.fields.entries()) found.push_back(f.name + "=" + fieldText(f.value));
        }
        return found;
    }
    static std::string fieldText(const shared::reporting::ReportValue& value) {
        if (const auto* text = std::get_if<std::string>(&value)) return *text;
        if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
        return "?";
    }
    // The remote-assist requests (command 21) orvo_server received.
    std::vector<std::string> assistRequests() {
        std::vector<std::string> found;
        for (const auto& payload : server_->received()) {
            if (payload.find(R"("cmd":21,)") != std::string::npos) found.push_back(payload);
        }
        return found;
    }
    std::vector<std::string> byCodeBodies() {
        std::vector<std::string> bodies;
        for (const auto& r : orvo_test::recordedRequests(*backend_)) {
            if (r.path == kByCodePath) bodies.push_back(r.body);
        }
        return bodies;
    }

    orvo_test::TempDir ipcDir_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    RecordingPageView view_;
    RecordingWindowHost host_;
    std::unique_ptr<RemoteAssistPresenter> presenter_;
    std::mutex reportsMutex_;
    std::vector<shared::reporting::testing::ReportCall> reports_;
};

}  // namespace client_core::remote_assist::testing
