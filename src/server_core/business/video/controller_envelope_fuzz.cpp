// Controller envelopes of the kinds the video module takes (simple actions,
// capture configuration, system-state queries, RPC requests) against a
// module on a connected desktop controller with two screens.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server_core/business/video/video_module.h"
#include "server_core/business/video/video_test_fakes.h"
#include "shared/business/business_state/business_data_paths.h"

namespace {

using namespace host::business::video;

shared::streaming::ScreenSource output(const wchar_t* name, int left, int width, int height, bool primary) {
    shared::streaming::ScreenSource screen;
    screen.identity.name = name;
    screen.isPrimary = primary;
    screen.current = {left, 0, width, height, width, height};
    screen.resolutions = {screen.current};
    screen.fps = 60;
    return screen;
}

struct Harness {
    testing::FakeRuntime runtime;
    testing::FakeConnection connection;
    testing::FakeStreamingServices streaming;
    testing::FakeSystemServices system;
    testing::RecordingIpcSender ipc;
    foundation::BusinessContext context;
    foundation::BusinessModules modules;
    std::unique_ptr<VideoModule> module;

    Harness() {
        char home[] = "/tmp/orvo-video-fuzz-XXXXXX";
        if (mkdtemp(home)) {
            setenv("XDG_DATA_HOME", home, 1);
            shared::business_state::setMachineDataDirectoryOverride(home);
        }
        context.runtime = &runtime;
        context.connection = &connection;
        context.streaming = &streaming;
        context.system = &system;
        context.ipcSender = &ipc;
        context.ipcClientState = &ipc;
        host::DisplayLayout::Environment env;
        env.scan = [](std::vector<shared::streaming::ScreenSource>& list) {
            list = {output(L"DP-1", 0, 1920, 1080, true), output(L"DP-2", 1920, 1280, 1024, false)};
        };
        env.saveSettings = [] { return std::vector<support::display::DisplaySetting>{}; };
        module = std::make_unique<VideoModule>(context, modules, nullptr, nullptr,
                                               std::make_unique<testing::RecordingDesktopAccess>(), std::move(env));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    static constexpr std::int32_t kKinds[] = {3, 9, 16, 21};
    qz_pb::Message parsed;
    std::int32_t kind = kKinds[size == 0 ? 0 : data[0] % 4];
    if (parsed.ParseFromArray(data, static_cast<int>(size)) && parsed.which_case() != 0) kind = parsed.which_case();
    harness.module->onControllerMessage({kind, 5, size, data});
    harness.runtime.main_.runAll();
    harness.streaming.control_.clear();
    harness.streaming.text_.clear();
    harness.streaming.starts_.clear();
    harness.connection.context_.control_.clear();
    // Whatever the request, the session keeps at most one track per screen.
    const auto& tracks = harness.module->videoSession()->captureController().tracks();
    for (const auto& [track, screen] : tracks) {
        if (harness.module->videoSession()->captureController().trackOfScreen(screen) != track) __builtin_trap();
    }
    return 0;
}
