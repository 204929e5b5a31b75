// The analytics SDK's staging file (queued events, one JSON text a line,
// left by the last run in a folder the user can write) through Init's
// LoadQueueFromDisk. What one instance loads it saves again at its end, and
// the next instance loads the same events.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "tests/support/fuzz_scratch_folder.h"

namespace {

const std::string& stagingPath() {
    static const std::string path = [] {
        return (orvo_test::makeScratchFolder("orvo-staging-fuzz-") / "staging.txt").string();
    }();
    return path;
}

// The number of events an instance started over the staging file holds.
std::size_t loadedEvents() {
    ztally::Sdk sdk;
    ztally::SdkOptions options("", "1.0.0");
    options.log_level = ztally::kLogError + 1;
    options.log_output = 0;
    options.enable_timer = false;
    options.staging_file_path = stagingPath();
    options.data_file_path = stagingPath() + ".data";
    options.device_id = "fuzz-device";
    sdk.Init(options);
    return sdk.PendingQueueSize() + sdk.SendQueueSize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(stagingPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::size_t first = loadedEvents();
    if (loadedEvents() != first) __builtin_trap();
    return 0;
}
