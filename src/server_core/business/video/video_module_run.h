#pragma once

// One run of the video module as orvo_server builds it, with fakes around
// it, on the session's real displays: tests connect a desktop controller and
// send it requests.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server_core/business/video/video_module.h"
#include "server_core/business/video/video_test_fakes.h"
#include "server_core/support/display/display_info_manipulate.h"

namespace host::business::video {

// A video module with fakes around it, as orvo_server builds it, on the
// session's displays; its desktop access reports the sizes RandR lists.
struct ServerRun {
    testing::FakeRuntime runtime;
    testing::FakeConnection connection;
    testing::FakeStreamingServices streaming;
    testing::FakeSystemServices system;
    testing::RecordingIpcSender ipc;
    foundation::BusinessContext context{&runtime, nullptr, nullptr, &connection, nullptr,
                                        &ipc,     &ipc,    nullptr, &streaming,  &system};
    foundation::BusinessModules modules;
    std::unique_ptr<VideoModule> module;

    using AccessFactory =
        std::function<std::unique_ptr<platform::ILinuxDesktopAccess>(utils::thread_runtime::ITaskRunner& mainRunner)>;

    // The desktop access: a recording one that reports RandR's sizes, or
    // what `makeAccess` builds on the run's main runner.
    explicit ServerRun(const AccessFactory& makeAccess = {}) {
        if (makeAccess) {
            start(makeAccess(runtime.main_));
            return;
        }
        auto access = std::make_unique<testing::RecordingDesktopAccess>();
        access->sizeOf_ = [](const std::string& name) {
            std::vector<shared::streaming::ScreenSource> screens;
            support::display::getScreenList(screens);
            for (const auto& s : screens) {
                if (s.identity.name == std::wstring(name.begin(), name.end())) {
                    return std::pair{s.current.width, s.current.height};
                }
            }
            return std::pair{0, 0};
        };
        start(std::move(access));
    }
    void start(std::unique_ptr<platform::ILinuxDesktopAccess> access) {
        module = std::make_unique<VideoModule>(context, modules, nullptr, nullptr, std::move(access));
        module->initialize(context);
    }
    ~ServerRun() { module->deinitialize(); }

    // A desktop controller with the capture setting feature.
    void connect(const std::string& deviceId) {
        connection.connect(5);
        connection.activeChanged_.emit(nullptr, true);
        qz_pb::ConnectOptions options;
        options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
        options.set_device_id(deviceId);
        options.mutable_feature_flag()->set_ff_capture_setting(1);
        streaming.newControl_.emit(nullptr, foundation::ConnectionData{5, options.SerializeAsString(), ""});
    }
    bool requestResolution(int width, int height) {
        qz_pb::Message request;
        request.set_seq(3);
        request.mutable_capture_config()->set_config_flag(16);
        request.mutable_capture_config()->set_resolution_width(width);
        request.mutable_capture_config()->set_resolution_height(height);
        const std::string bytes = request.SerializeAsString();
        return module->onControllerMessage(
            {qz_pb::Message::kCaptureConfig, 5, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())});
    }
    void disconnect() {
        connection.connect(0);
        connection.activeChanged_.emit(nullptr, false);
    }
};

}  // namespace host::business::video
