/*
 * Turns the arguments of a visible attach into a complete VisibleAttachOptions, or nullopt on the
 * first thing that does not fit. One pass gathers option and value pairs in a map; the values are
 * checked only afterwards, so options may come in any order. The attempt token comes in as its own
 * parameter, not as an option.
 */
#include "visible_attach_mode.h"

#include <map>

#include "shared/terminal/visible_attach_message.h"

namespace termlink {
namespace {

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::optional<std::uint32_t> parseSessionId(const std::string& text) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; leading zeros count
    // towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 4294967296 also has ten digits, so the range is checked here, before the narrowing cast.
    if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<VisibleAttachOptions> parseVisibleAttachOptions(const std::vector<std::string>& arguments,
                                                              const std::string& attemptToken) {
    static const char* const kValueOptions[] = {"--ipc-server",         "--window-marker",    "--candidate-type",
                                                "--session-id",         "--orvo-mux-session", "--orvo-mux-config",
                                                "--orvo-mux-executable"};
    std::map<std::string, std::string> values;
    bool modeSeen = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--visible-attach") {
            if (modeSeen) return std::nullopt;
            modeSeen = true;
            continue;
        }
        bool known = false;
        for (const char* name : kValueOptions) known = known || option == name;
        // A repeated option is refused, not overwritten, and the bounds test keeps the ++i below
        // inside the list.
        if (!known || values.count(option) != 0 || i + 1 >= arguments.size()) return std::nullopt;
        const std::string& value = arguments[++i];
        // In "--session-id --window-marker" the second word is refused as a value; a lone "-"
        // passes.
        if (value.empty() || (value.size() > 1 && value.compare(0, 2, "--") == 0)) return std::nullopt;
        values[option] = value;
    }
    // Keys are known and unique, so a full count means no option is missing and the lookups below
    // find real entries.
    if (!modeSeen || values.size() != std::size(kValueOptions) || values["--candidate-type"] != "linux-terminal") {
        return std::nullopt;
    }
    VisibleAttachOptions options;
    options.ipcServer = values["--ipc-server"];
    options.attemptToken = attemptToken;
    options.windowMarker = values["--window-marker"];
    options.muxSession = values["--orvo-mux-session"];
    options.muxConfig = values["--orvo-mux-config"];
    options.muxExecutable = values["--orvo-mux-executable"];
    const std::optional<std::uint32_t> sessionId = parseSessionId(values["--session-id"]);
    if (!sessionId || !host::business::terminal::isAttemptTokenText(options.attemptToken) ||
        !host::business::terminal::isAttemptTokenText(options.windowMarker) || !isAbsolute(options.muxConfig) ||
        !isAbsolute(options.muxExecutable)) {
        return std::nullopt;
    }
    options.sessionId = *sessionId;
    return options;
}

}  // namespace termlink
