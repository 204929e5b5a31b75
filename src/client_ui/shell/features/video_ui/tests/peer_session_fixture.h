#pragma once

// A real session window against a controlled side running as a process of
// its own (orvo_private_screen_test_peer) behind the engine stand-in's
// relay, with the business backend stand-in handing out its room; the
// window is opened as the home page opens it, through the session windows'
// manager over the real client core and connection.

#include "client_core/config/config_store.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/business_backend.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace client_ui::video_ui::peer_session {

using namespace std::chrono_literals;

inline constexpr const char* kDeviceId = "ps-dev";

class PeerSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        const std::string room = "{\"token\":\"ps-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes("{\"/api/v1/room/join/by_device/" + std::string(kDeviceId) +
                           "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" + room + "}}");
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(std::vector<std::string>{
            zodizazuvov::testing::buildProgram("orvo_private_screen_test_peer"), "ps-room", relay_.address()});
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        core_->configStore()->setUserIdProvider([] { return std::string("u1"); });
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
    }

    void TearDown() override {
        manager_.reset();
        QTest::qWait(50);
        if (core_) {
            core_.reset();
            shared::business_api::stop();
        }
        peer_.reset();
    }

    // The session to the peer, opened as the home page opens it (a Windows
    // device of a version whose private screen the client offers), once the
    // peer has reported the settings the client asks for when it connects.
    VideoMainWindow* openSession(bool viewMode = false) {
        HomeControlSessionRequest request;
        request.deviceId = kDeviceId;
        request.viewMode = viewMode;
        request.source = "device_page";
        request.displayName = L"Office PC";
        request.auxName = "Office PC";
        request.remoteVersion = "4.30.0";
        request.platform = 1;
        manager_->startControlSession(request, {}, 60);
        const auto windows = manager_->deviceWindows(kDeviceId);
        if (windows.empty()) return nullptr;
        if (!peerSays("connected ", 30000) || !peerSays("system_metrics answered", 30000)) return nullptr;
        VideoMainWindow* window = windows.front();
        if (!QTest::qWaitForWindowExposed(window)) return nullptr;
        window->activateWindow();
        return window;
    }

    // The peer's next line that begins with `prefix`, waited for with the
    // event loop running (the client's answers need it).
    std::optional<std::string> peerSays(const std::string& prefix, int ms = 15000) {
        std::optional<std::string> said;
        kit_test::waitUntil(
            [&] {
                const std::vector<std::string> lines = peer_->lines();
                for (size_t i = peerSeen_; i < lines.size(); ++i) {
                    if (lines[i].rfind(prefix, 0) != 0) continue;
                    said = lines[i];
                    peerSeen_ = i + 1;
                    return true;
                }
                return false;
            },
            ms);
        return said;
    }

    ui_text::testing::EnglishUiTexts english_;
    orvo_test::TempDir dir_{"orvo-peer-session-"};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
    orvo_test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    orvo_test::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<HomeVideoWindowManager> manager_ = std::make_unique<HomeVideoWindowManager>();
    size_t peerSeen_ = 0;
};

}  // namespace client_ui::video_ui::peer_session
