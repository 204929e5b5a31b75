// What a controller sends when it connects: the ConnectOptions (capture
// kind, peer feature flags, display options) and the stream negotiation
// text, through the video session's connection handler and the display
// layout. The first byte says where the options end and the negotiation
// begins. Whatever arrives, the session keeps at most one track per screen.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/business/video/video_fuzz_harness.h"

using host::business::video::testing::VideoFuzzHarness;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static VideoFuzzHarness harness;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = std::min<std::size_t>(data[0] * 4u, rest.size());
    harness.streaming.newControl_.emit(nullptr, {5, rest.substr(0, split), rest.substr(split)});
    harness.runtime.main_.runAll();
    harness.streaming.control_.clear();
    harness.streaming.text_.clear();
    harness.streaming.starts_.clear();
    harness.connection.context_.control_.clear();
    const auto& capture = harness.module->videoSession()->captureController();
    for (const auto& [track, screen] : capture.tracks()) {
        if (capture.trackOfScreen(screen) != track) __builtin_trap();
    }
    return 0;
}
