// The controller's control-input JSON through the desktop binding's
// translation, against a desktop that records what it is asked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/video_test_fakes.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"

namespace {

using namespace host::business::video;

struct Harness {
    platform::testing::TestMainRunner main;
    testing::FakeConnection connection;
    testing::FakeStreamingServices streaming;
    testing::RecordingDesktopAccess* desktop = nullptr;
    std::unique_ptr<LinuxDesktopBinding> binding;

    Harness() {
        auto access = std::make_unique<testing::RecordingDesktopAccess>();
        desktop = access.get();
        binding = std::make_unique<LinuxDesktopBinding>(connection, streaming, main, std::move(access));
        binding->start();
        connection.connect(5);
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.identity.name = L"DP-1";
        screen.current = {0, 0, 1920, 1080, 1920, 1080};
        int sourceId = -1;
        binding->prepareCapture({screen}, 1, sourceId);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    harness.desktop->inputs_.clear();
    harness.desktop->texts_.clear();
    harness.binding->handleControlInput(5, std::string(reinterpret_cast<const char*>(data), size));
    // A combination presses at most its bound of keys, and releases them again when one fails.
    if (harness.desktop->inputs_.size() > 2 * support::protocol::kMaxCombinationKeys) __builtin_trap();
    for (const auto& input : harness.desktop->inputs_) {
        // Whatever the message, only the documented ranges reach the desktop.
        const bool inRange = (input.type == 0 && input.code >= 1 && input.code <= 255) ||
                             (input.type == 2 && input.code >= 1 && input.code <= 9) ||
                             (input.type == 3 && input.x >= 0 && input.x < 1920 && input.y >= 0 && input.y < 1080) ||
                             input.type == 4 ||
                             (input.type == 5 && input.x >= -1200 && input.x <= 1200 && input.y >= -1200 &&
                              input.y <= 1200);
        if (!inRange) __builtin_trap();
    }
    return 0;
}
