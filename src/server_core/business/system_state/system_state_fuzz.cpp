// A controller's system metrics requests through the system state module:
// a request that parses is answered exactly once, whatever metrics (known,
// unknown, repeated) it lists, unless it lists more than a request may.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server_core/business/system_state/system_state_module.h"
#include "server_core/business/testing/module_test_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"
#include "tests/support/fuzz_scratch_folder.h"

namespace {

using namespace host::business;

struct Harness {
    Harness() {
        utils::setLogLevel(utils::kLogOff);
        shared::business_state::setMachineDataDirectoryOverride(
            orvo_test::makeScratchFolder("orvo-system-state-fuzz-"));
        test.connection_.connect(2);
        module.initialize(test.context());
    }

    testing::ModuleTestContext test;
    system_state::SystemStateModule module{std::make_shared<host::AutoLockSettingManager>(), [] { return true; },
                                           [] { return 1; }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    harness.test.connection_.context_.clear();
    const bool taken = harness.module.onControllerMessage({qz_pb::Message::kSystemMetrics, 2, size, data});
    qz_pb::Message request;
    const bool valid = request.ParseFromArray(data, static_cast<int>(size)) && request.has_system_metrics();
    const bool answered = valid && request.system_metrics().metrics_size() <= system_state::kMaxRequestedMetrics;
    if (taken != valid || harness.test.connection_.context_.sent().size() != (answered ? 1u : 0u)) __builtin_trap();
    return 0;
}
