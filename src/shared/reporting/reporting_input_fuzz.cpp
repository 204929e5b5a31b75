// Fuzz target for the texts reporting takes from outside: limit JSON (from
// an IPC request), terminal session names (typed by users) and app keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/reporting/analytics_client/ztally_data_file.h"
#include "shared/reporting/analytics_client/ztally_util.h"
#include "shared/reporting/reporting_config.h"
#include "shared/reporting/terminal_session_name.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        utils::setLogLevel(utils::kLogOff);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto limits = shared::reporting::parseLimitJson(text)) {
        for (const auto& [name, value] : *limits) (void)value;
    }
    auto name = shared::reporting::normalizeTerminalSessionName(text);
    if (auto* normalised = std::get_if<std::string>(&name)) {
        if (normalised->empty()) __builtin_trap();
    }
    (void)ztally::Base64Decode(text);
    std::string line(text);
    ztally::Trim(line);
    std::string section;
    if (ztally::ParseSectionHeader(line, section) && section.size() + 2 > line.size()) __builtin_trap();
    (void)ztally::StripQuotes(line);
    return 0;
}
