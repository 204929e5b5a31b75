/*
 * Builds the text of command output and delivers it by two routes. Both envelope builders stamp
 * the time and serialise through the same dump, and the JSON printers pass the result to the line
 * printers. Ordinary lines go through std::cout's buffer, while error lines and raw data go to the
 * descriptors with ::write. writeStderr therefore flushes std::cout first, which keeps earlier
 * output ahead of an error. Failures of a write are not reported: the rest of the text is dropped.
 */
#include "cli_output.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>

#include "utils/string/json_utils.h"

namespace cli {
namespace {

// Exclusive bound: this very millisecond is refused, the one before it still formats.
constexpr std::uint64_t kYear3001Ms = 32535216000000ull;

// None when the time cannot be broken down into a UTC date or the text does not fit the buffer;
// the usual result has 20 characters.
std::optional<std::string> formatSeconds(std::time_t seconds) {
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return std::nullopt;
    }
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (length == 0) {
        return std::nullopt;
    }
    return std::string(buffer, length);
}

std::string dumpEnvelope(const Json& envelope) {
    return envelope.dump(4, ' ', false, Json::error_handler_t::replace);
}

std::string withoutControlCharacters(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, so they
        // would pass as below 0x20 and become '?'.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) c = '?';
    }
    return shown;
}

}  // namespace

std::string currentUtcTimestamp() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return formatSeconds(now).value_or("1970-01-01T00:00:00Z");
}

std::optional<std::string> formatUtcTimestamp(std::uint64_t millisecondsSinceEpoch) {
    if (millisecondsSinceEpoch >= kYear3001Ms) {
        return std::nullopt;
    }
    // Whole seconds only: 1500 becomes 1. The bound above is checked before the cast narrows or
    // changes sign.
    return formatSeconds(static_cast<std::time_t>(millisecondsSinceEpoch / 1000));
}

std::string formatErrorEnvelope(int code, const std::string& message) {
    Json envelope;
    envelope["success"] = false;
    envelope["error"] = Json{{"code", code}, {"message", message}};
    envelope["timestamp"] = currentUtcTimestamp();
    return dumpEnvelope(envelope);
}

std::string formatSuccessEnvelope(const Json& data) {
    Json envelope;
    envelope["success"] = true;
    envelope["data"] = data;
    envelope["error"] = nullptr;
    envelope["timestamp"] = currentUtcTimestamp();
    return dumpEnvelope(envelope);
}

void printLine(std::string_view text) {
    std::cout << withoutControlCharacters(text) << '\n';
}

void printErrorLine(std::string_view text) {
    std::string line = withoutControlCharacters(text);
    line += '\n';
    writeStderr(line);
}

void writeStderr(std::string_view text) {
    std::cout.flush();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(2, text.data() + done, text.size() - done);
        // Interrupted before any byte went out, so `done` stands and the same range is tried
        // again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

// Bypasses std::cout and does not flush it: a caller mixing this with printLine must flush first
// to keep the order. Bytes go out unfiltered.
void writeAllToStdout(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(1, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

void printErrorJson(int code, const std::string& message) {
    printErrorLine(formatErrorEnvelope(code, message));
}

void printError(bool json, int code, const std::string& message) {
    if (json) {
        printErrorJson(code, message);
    } else {
        printErrorLine("Error: " + message);
    }
}

void printSuccessJson(const Json& data) {
    printLine(formatSuccessEnvelope(data));
}

bool parseJsonObjectQuietly(std::string_view text, Json& out) {
    // Checked on the raw text, before the parser builds anything from deep nesting.
    if (!utils::json::withinDepthLimit(text)) return false;
    // With exceptions off, malformed text gives a discarded value.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return false;
    }
    // `out` is assigned only here, so a failed parse leaves the caller's value as it was.
    out = std::move(parsed);
    return true;
}

std::string displayValue(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cli
