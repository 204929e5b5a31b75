// Smart paste under arbitrary input: the first byte chooses the rule
// document parser (the rest is the document, whose rules then match a fixed
// text) or the matcher with the default rules (the rest is the text).

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/homepage/remote_assist/model/remote_assist_smart_paste.h"
#include "utils/log/log_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A log line per rule would take most of each run.
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(6), true);
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    using namespace client_core::remote_assist;
    if (data[0] % 2 == 0) {
        const auto rules = parseSmartPasteRules(rest);
        if (rules.size() > kSmartPasteMaxRules) __builtin_trap();
        matchSmartPasteText("设备ID：123456789 设备验证码：ab12cd", rules, "");
    } else {
        const auto match = matchSmartPasteText(rest, defaultSmartPasteRules(), "987654321");
        if (match && (match->deviceId.size() != 9 || match->deviceId == "987654321")) __builtin_trap();
    }
    return 0;
}
