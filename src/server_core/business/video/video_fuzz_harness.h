#pragma once

// Test-only: a video module on a connected desktop controller with two
// screens, for the fuzz targets that feed it what a controller sends. Its
// main loop runs only when the target calls runtime.main_.runAll().

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "server_core/business/video/video_module.h"
#include "server_core/business/video/video_test_fakes.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/fuzz_scratch_folder.h"

namespace host::business::video::testing {

inline shared::streaming::ScreenSource fuzzScreen(const wchar_t* name, int left, int width, int height, bool primary) {
    shared::streaming::ScreenSource screen;
    screen.identity.name = name;
    screen.isPrimary = primary;
    screen.current = {left, 0, width, height, width, height};
    screen.resolutions = {screen.current};
    screen.fps = 60;
    return screen;
}

struct VideoFuzzHarness {
    FakeRuntime runtime;
    FakeConnection connection;
    FakeStreamingServices streaming;
    FakeSystemServices system;
    RecordingIpcSender ipc;
    foundation::BusinessContext context;
    foundation::BusinessModules modules;
    std::unique_ptr<VideoModule> module;

    VideoFuzzHarness() {
        const auto home = orvo_test::makeScratchFolder("orvo-video-fuzz-");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        shared::business_state::setMachineDataDirectoryOverride(home);
        context.runtime = &runtime;
        context.connection = &connection;
        context.streaming = &streaming;
        context.system = &system;
        context.ipcSender = &ipc;
        context.ipcClientState = &ipc;
        host::DisplayLayout::Environment env;
        env.scan = [](std::vector<shared::streaming::ScreenSource>& list) {
            list = {fuzzScreen(L"DP-1", 0, 1920, 1080, true), fuzzScreen(L"DP-2", 1920, 1280, 1024, false)};
        };
        env.saveSettings = [] { return std::vector<support::display::DisplaySetting>{}; };
        module = std::make_unique<VideoModule>(context, modules, nullptr, nullptr,
                                               std::make_unique<RecordingDesktopAccess>(), std::move(env));
        module->initialize(context);
        module->videoSession()->setSessionLocker([] { return std::error_code(); });
        connection.connect(5);
        connection.activeChanged_.emit(nullptr, true);
        qz_pb::ConnectOptions options;
        options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
        foundation::ConnectionData data{5, options.SerializeAsString(), ""};
        streaming.newControl_.emit(nullptr, data);
    }
};

}  // namespace host::business::video::testing
