// An arbitrary user-manager environment (split at NUL bytes, up to 64 KiB)
// through the filter and the composition of a launch context.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server_core/foundation/environment/session_launch_context.h"

// Returns 0 for every input; a finding is a crash or the abort below. Inputs over 64 KiB are
// passed over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::vector<std::string> strings;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            strings.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The bytes after the last NUL count as a string too: "A=1\0B" gives "A=1" and "B", and empty
    // input gives one empty string.
    strings.push_back(current);
    std::error_code error;
    const auto variables = server::filterManagerEnvironment(strings, error);
    // A refusal by the filter is a valid outcome, not a finding.
    if (!variables) return 0;
    server::SessionTarget target{"seat0", "c1", 1000, "user", "x11", 42};
    // The draft holds only a pointer to `target`, which outlives it here.
    server::SessionLaunchDraft draft{&target, "", "", {}};
    for (const auto& [name, value] : *variables) draft.environment.push_back(name + "=" + value);
    const auto context = server::composeSessionLaunchContext(std::move(draft), error);
    if (context) {
        for (const std::string& entry : context->environment) {
            // The rule under test: a composed environment has only name=value entries.
            if (entry.find('=') == std::string::npos) std::abort();
        }
    }
    (void)server::x11DisplaySocketPath(current);
    (void)server::parseProcessStartTime(current);
    (void)server::authArgumentOfCommandLine(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
