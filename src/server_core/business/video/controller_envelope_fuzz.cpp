// Controller envelopes of the kinds the video module takes (simple actions,
// capture configuration, system-state queries, RPC requests) against a
// module on a connected desktop controller with two screens.
#include <cstddef>
#include <cstdint>

#include "server_core/business/video/video_fuzz_harness.h"

namespace {

using host::business::video::testing::VideoFuzzHarness;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static VideoFuzzHarness harness;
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
    // Whatever the request, the session keeps at most one track per screen
    // and no more requested tracks than a session can have.
    const host::CaptureController& capture = harness.module->videoSession()->captureController();
    if (capture.requestedTracks().size() > host::kMaxRequestedTracks) __builtin_trap();
    const auto& tracks = capture.tracks();
    for (const auto& [track, screen] : tracks) {
        if (capture.trackOfScreen(screen) != track) __builtin_trap();
    }
    return 0;
}
