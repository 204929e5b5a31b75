// The GUI's drag-and-drop paste command (IPC 35) with arbitrary payloads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/business/input/input_module.h"
#include "server_core/business/input/input_test_fakes.h"
#include "utils/log/log_registry.h"

// Each run builds its own context and module, so nothing the module holds carries over to the next
// input. The payload string is built from pointer and length, so zero bytes inside the input stay
// part of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser runs once per process, so the level is set before the first module is
    // built.
    static bool quiet = [] {
        utils::setLogLevel(6);
        return true;
    }();
    (void)quiet;
    host::business::input::testing::TestContext test;
    host::business::input::InputModule module(
        [](int32_t, double, double) {}, [](const foundation::RawControlMessage&) { return true; },
        [] { return host::business::input::CursorLayout{}; },
        [](platform::LinuxCursorCallback, std::error_code&) { return false; }, [] {});
    module.initialize(test.context);
    module.onIpcMessage({35, 0, std::string(reinterpret_cast<const char*>(data), size), false});
    module.deinitialize();
    return 0;
}
