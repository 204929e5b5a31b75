// Outside input of remote assistance: backend pushes of every registered
// type with data of any shape, GUI commands, the entropy configuration
// texts and the stored integers of the settings file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "server_core/business/remote_assist/decimal_prefix.h"
#include "server_core/business/remote_assist/entropy_config.h"
#include "server_core/business/remote_assist/remote_assist_module.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "utils/string/json_utils.h"

namespace {

// Repeats the module's own push list, which is private to its source file. A type added there is
// fuzzed with well-formed envelopes only once it is added here too.
const char* const kTypes[] = {"device_unbind",
                              "device_info_changed",
                              "device_binded",
                              "get_control_mode",
                              "remote_control_by_confirmation",
                              "remote_control",
                              "remote_control_by_confirmation_cancel"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // With no code holder and no initialize call, handlers parse their input in full and then skip
    // the action, so no settings carry over from one input to the next.
    static host::business::remote_assist::RemoteAssistModule module(nullptr);

    (void)host::parseVersionConfig(text);
    host::EntropyCandidates candidates;
    (void)host::parseEntropies(text, candidates);
    // No value is an accepted result for text without a usable number; a value outside the
    // requested bounds is not.
    if (const auto value = host::readDecimalPrefix(text, INT32_MIN, INT32_MAX);
        value && (*value < INT32_MIN || *value > INT32_MAX)) {
        std::abort();
    }

    foundation::PushMessage raw{0, text, true};
    if (!module.onPushMessage(raw) && raw.text.find("device_unbind") == std::string::npos) std::abort();
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    // Text that is not JSON is wrapped as a JSON string, so every input still reaches the handlers
    // as some data value.
    const nlohmann::json body = parsed.is_discarded() ? nlohmann::json(text) : parsed;
    for (const char* type : kTypes) {
        foundation::PushMessage push{foundation::pushTypeCode(type),
                                     utils::json::dump(nlohmann::json{{"type", type}, {"data", body}}), true};
        (void)module.onPushMessage(push);
    }
    // These commands must be consumed whatever the payload: bad JSON returns early and a bad field
    // is caught, and both end in true.
    for (int32_t cmd : {21, 22, 32}) {
        if (!module.onIpcMessage({cmd, 0, text, false})) std::abort();
    }
    return 0;
}
