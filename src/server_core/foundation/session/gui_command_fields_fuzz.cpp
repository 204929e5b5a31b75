// The commands the GUI sends the server over local IPC, read with the key
// sets the server reads (the logins, the auto-run and controllable
// settings). After the first failed text read every read fails; a text
// member read back is the member's own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server_core/foundation/session/gui_command_fields.h"
#include "utils/log/log_registry.h"

namespace {

void readTexts(std::string_view payload, std::initializer_list<const char*> keys) {
    const nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    foundation::GuiCommandFields fields(payload);
    if (fields.valid() != value.is_object()) std::abort();
    bool failed = !fields.valid();
    for (const char* key : keys) {
        std::string text;
        const bool read = fields.readText(key, text);
        if (failed && read) std::abort();
        if (!read) {
            failed = true;
            if (fields.valid()) std::abort();
            continue;
        }
        const auto member = value.find(key);
        if (member == value.end() || member->is_null()) std::abort();
        if (member->is_string() && text != member->get<std::string>()) std::abort();
    }
}

void readFlag(std::string_view payload, const char* key) {
    foundation::GuiCommandFields fields(payload);
    bool flag = false;
    std::string error;
    if (!fields.readBool(key, flag, error) && fields.valid() && error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An error line per unreadable command would take most of each run.
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(6), true);
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    readTexts(payload, {"token"});
    readTexts(payload, {"country_code", "phone_number", "code"});
    readTexts(payload, {"token", "jump_url"});
    readFlag(payload, "data");
    readFlag(payload, "controllable");
    return 0;
}
