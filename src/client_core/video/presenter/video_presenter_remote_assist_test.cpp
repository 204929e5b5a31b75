// A remote-assistance session's presenter with the real saved-partner and
// signalling-status models, a real keyring and the backend stand-in: the
// session's connection is watched from the start, keeps the access code the
// window opened it with until it connects, reports its connect errors, and
// is let go of at shutdown.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/homepage/remote_assist/model/keyring_for_tests.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/homepage/remote_assist/model/saved_device_code_file.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/model/model_context.h"
#include "client_core/video/presenter/video_presenter.h"
#include "tests/support/business_exchange.h"
#include "tests/support/wait_for.h"

namespace {

using client_core::remote_assist::RemoteAssistSavedDeviceModel;
using client_core::signaling::SignalingStatusModel;

constexpr const char kAssistId[] = "500000001";

class PresenterRemoteAssistTest : public client_core::remote_assist::testing::ClientCoreBackendTest {
protected:
    void SetUp() override {
        if (const std::string why = keyring_.start(); !why.empty()) GTEST_SKIP() << why;
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        gui_.run([&] {
            savedDevices_ = std::make_shared<RemoteAssistSavedDeviceModel>([] { return "u1"; }, data_.path());
            signaling_ = std::make_shared<SignalingStatusModel>();
            connection_ = core_->modelContext()->ensureRemoteAssistConnectionModel(kAssistId, 8, "partner").lock();
            return 0;
        });
    }
    void releaseModels() override {
        presenter_.reset();
        connection_.reset();
        savedDevices_.reset();
        signaling_.reset();
    }
    std::string savedCode() {
        const auto codes = client_core::remote_assist::readSavedCodes(data_.path(), "u1", {kAssistId});
        return codes.count(kAssistId) ? codes.at(kAssistId) : std::string();
    }

    client_core::remote_assist::testing::KeyringForTests keyring_;
    std::shared_ptr<RemoteAssistSavedDeviceModel> savedDevices_;
    std::shared_ptr<SignalingStatusModel> signaling_;
    std::shared_ptr<ControlConnectionModel> connection_;
    std::shared_ptr<VideoPresenter> presenter_;
};

TEST_F(PresenterRemoteAssistTest, SessionConnectionIsWatchedUntilShutdownAndKeepsItsAccessCode) {
    // The backend lists the partner among the recent ones: the list's
    // refresh after the connection keeps the code rather than dropping it.
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/share/saved/recent", 200, 0, "ok",
                                                std::string(R"({"saved":[{"connect_id":")") + kAssistId +
                                                    R"(","publisher_device_id":"pub-1"}]})"}}));
    gui_.run([&] {
        presenter_ = VideoPresenter::create(kAssistId, "partner", true);
        if (!presenter_) return ADD_FAILURE() << "the session's connection model is live", 0;
        EXPECT_FALSE(presenter_->isWatchingRemoteAssist()) << "the context made no models yet";
        presenter_->attachRemoteAssistModels(savedDevices_, signaling_);
        EXPECT_TRUE(presenter_->isWatchingRemoteAssist());

        client_core::video::VideoSessionRequest request;
        request.remoteAssist = true;
        request.accessCode = "pin-731";
        request.remoteAssistOptions.login.token = "room";
        presenter_->startVideoSession(request);
        EXPECT_EQ(connection_->remoteAssistCode(), "pin-731");
        connection_->session()->connectedSignal.emit(
            nullptr, NotifyConnected{connection_->sessionHandle(), connection_->deviceId()});
        return 0;
    });
    EXPECT_TRUE(orvo_test::waitFor([&] { return savedCode() == "pin-731"; }, std::chrono::seconds(20)))
        << "saved once connected";

    gui_.run([&] {
        connection_->session()->connectErrorSignal.emit(nullptr, ConnectErrorMessage{true, kAssistId, -1, "no token"});
        EXPECT_EQ(signaling_->errorCode(), -1) << "the signalling status sees the session's connect errors";

        presenter_->shutdown();
        EXPECT_FALSE(presenter_->isWatchingRemoteAssist());
        EXPECT_EQ(core_->modelContext()->findConnectionModel(kAssistId, true), nullptr) << "released with the session";
        EXPECT_FALSE(connection_->isLive());
        return 0;
    });
}

TEST_F(PresenterRemoteAssistTest, AControlSessionOrAMissingConnectionIsNotWatched) {
    gui_.run([&] {
        VideoPresenter control(nullptr, "dev-1", "Desk");
        control.bindRemoteAssistModels(false);
        EXPECT_FALSE(control.isWatchingRemoteAssist());

        core_->modelContext()->releaseRemoteAssistConnectionModel(kAssistId);
        VideoPresenter gone(nullptr, kAssistId, "partner");
        gone.attachRemoteAssistModels(savedDevices_, signaling_);
        EXPECT_FALSE(gone.isWatchingRemoteAssist()) << "no live connection to register";
        return 0;
    });
}

}  // namespace
