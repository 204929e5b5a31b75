// A peer's screen report (protocol bytes) through the protocol reader into
// the session's screen state: labels, modes and scales stay bounded whatever the names, and
// nothing crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client_core/video/model/submodel/video_protocol_model.h"
#include "client_core/video/model/video_screen_state.h"
#include "shared/protocols/qz_pb/main.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static client_core::video::VideoScreenState state(
        client_core::video::ScreenLabelTexts{L"Universal Screen", L"Virtual screen", L"Monitor", L"Monitor %d (%ls)"},
        L"Cloud", 4, "dev-fuzz", [](int) {}, [](int) {}, [] { return 1; });
    qz_pb::ScreenSources sources;
    if (!sources.ParseFromArray(data, static_cast<int>(size))) return 0;
    const ConnectionScreenInfo info = client_core::video::toConnectionScreenInfo(sources);
    if (info.screens.size() > static_cast<size_t>(client_core::video::kMaxReportedScreens)) std::abort();
    for (const auto& screen : info.screens) {
        if (screen.resolutions.size() > static_cast<size_t>(client_core::video::kMaxReportedModes) ||
            screen.identity.dpis.size() > static_cast<size_t>(client_core::video::kMaxReportedScales)) {
            std::abort();
        }
    }
    state.mergeScreenState(info.screens);
    for (const auto& screen : state.screenSources()) {
        if (screen.identity.displayName.size() > 1024) std::abort();
        state.requestCaptureRestart(screen.id, true);
        (void)state.renderConfig(screen.id, true);
    }
    std::vector<int> inactive;
    state.collectInactiveScreens(inactive);
    return 0;
}
