// The GUI's receive-folder command (IPC 14, {"data": path}) through the
// file-transfer module, then its query (IPC 52). The folder the module
// answers with afterwards is the one just set, or, when that one could not
// be stored, the one before: a bad command changes nothing, and a stored
// folder reads back as it was sent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "server_core/business/file_transfer/file_transfer_module.h"
#include "server_core/business/testing/module_test_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"
#include "utils/string/json_utils.h"
#include "tests/support/fuzz_scratch_folder.h"

namespace {

using namespace host::business;

struct Harness {
    Harness() {
        utils::setLogLevel(utils::kLogOff);
        shared::business_state::setMachineDataDirectoryOverride(
            orvo_test::makeScratchFolder("orvo-receive-path-fuzz-"));
        module.initialize(test.context());
    }

    // The folder the module reports now.
    std::string reported() {
        test.ipc_.clear();
        test.onMainLoop([this] { return module.onIpcMessage({52, 0, "", false}); });
        const auto sent = test.ipc_.sent();
        if (sent.size() != 1) __builtin_trap();
        const nlohmann::json answer = nlohmann::json::parse(sent[0].payload, nullptr, false);
        if (!answer.is_object() || !answer.contains("path") || !answer["path"].is_string()) __builtin_trap();
        return answer["path"].get<std::string>();
    }

    testing::ModuleTestContext test;
    host::business::file_transfer::FileTransferModule module{nullptr,
                                                             [](std::error_code&) { return std::optional<uid_t>(); }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    const std::string before = harness.reported();
    harness.test.onMainLoop([&] { return harness.module.onIpcMessage({14, 0, payload, false}); });
    const std::string after = harness.reported();
    if (after == before) return 0;
    // A changed folder is the command's "data", as the module's JSON reader
    // takes it (a number reads as its text).
    const nlohmann::json command = nlohmann::json::parse(payload, nullptr, false);
    std::string sent;
    std::string error;
    const nlohmann::json* member = command.is_object() ? utils::json::findMember(command, "data") : nullptr;
    if (!member || !utils::json::readString(*member, sent, error, utils::json::ReadMode::Lenient) || sent != after) {
        __builtin_trap();
    }
    return 0;
}
