/*
 * Decides from the raw words which mode runs and turns the bridge words into checked values. Two
 * scans, one for the mode and one for unknown words, share the table of options that take a value,
 * so a value is not mistaken for an option. The bridge parser matches names itself and treats each
 * word except the attach flag as the start of a pair, so a new bridge option has to be added to
 * both.
 */
#include "termlink_options.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

namespace termlink {
namespace {

constexpr const char* kAttachExisting = "--orvo-mux-attach-existing";

// Options of either mode that take the next argument as their value.
constexpr std::string_view kValueOptions[] = {
    "--shell", "--cols", "--rows", "--stdin-handle", "--stdout-handle", "--ctl-handle",
    "--orvo-mux-session", "--orvo-mux-config", "--orvo-mux-executable", "--display-name",
    "--ipc-server", "--attempt-token", "--candidate-type", "--session-id", "--window-marker",
};

bool takesValue(std::string_view option) {
    return std::find(std::begin(kValueOptions), std::end(kValueOptions), option) != std::end(kValueOptions);
}

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

bool selectsVisibleAttachMode(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == kVisibleAttachOption) {
            return true;
        }
        // Only a known option hides the word after it: after an unknown --bogus, --visible-attach
        // still selects the mode.
        if (takesValue(arguments[i])) {
            ++i;
        }
    }
    return false;
}

std::optional<std::string> firstUnknownOption(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // A value option that ends the line is not reported: the skip runs past the end and the
        // loop stops. parseBridgeOptions refuses the missing value.
        if (takesValue(option)) {
            ++i;
        } else if (option != kAttachExisting && option != kVisibleAttachOption) {
            return option;
        }
    }
    return std::nullopt;
}

std::optional<int> parseDecimal(const std::string& text) {
    std::size_t pos = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (pos == text.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[pos] - '0');
        // The bound is the magnitude of INT_MIN, 2147483648, so that -2147483648 gets through. It
        // also keeps the 64-bit value from overflowing, however long the text is.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    if (text[0] == '-') {
        value = -value;
    }
    // Without a minus, 2147483648 passes the digit bound and is refused here.
    if (value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<BridgeOptions> parseBridgeOptions(const std::vector<std::string>& arguments) {
    BridgeOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == kAttachExisting) {
            options.attachExisting = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        // The next word is the value whatever it looks like, and a repeated option overwrites the
        // earlier one: --cols 80 --cols 65535 gives 65535.
        const std::string& value = arguments[++i];
        auto number = [&](int& field) {
            const auto parsed = parseDecimal(value);
            if (parsed) field = *parsed;
            return parsed.has_value();
        };
        bool ok = true;
        if (option == "--shell") options.shell = value;
        else if (option == "--cols") ok = number(options.cols);
        else if (option == "--rows") ok = number(options.rows);
        else if (option == "--stdin-handle") ok = number(options.stdinHandle);
        else if (option == "--stdout-handle") ok = number(options.stdoutHandle);
        else if (option == "--ctl-handle") ok = number(options.ctlHandle);
        else if (option == "--orvo-mux-session") options.muxSession = value;
        else if (option == "--orvo-mux-config") options.muxConfig = value;
        else if (option == "--orvo-mux-executable") options.muxExecutable = value;
        else if (option == "--display-name") options.displayName = value;
        else ok = false;
        if (!ok) {
            return std::nullopt;
        }
    }
    // Missing options are refused here too: the defaults of shell, cols, rows, ctlHandle,
    // muxSession and muxConfig fail these checks, while those of the other checked fields pass.
    const bool sizeOk = options.cols >= 1 && options.cols <= 65535 && options.rows >= 1 && options.rows <= 65535;
    const bool handlesOk = options.stdinHandle >= 0 && options.stdoutHandle >= 0 && options.ctlHandle >= 0;
    if ((options.shell != "bash" && options.shell != "zsh") || !sizeOk || !handlesOk || options.muxSession.empty() ||
        !isAbsolute(options.muxConfig) || !isAbsolute(options.muxExecutable)) {
        return std::nullopt;
    }
    return options;
}

}  // namespace termlink
