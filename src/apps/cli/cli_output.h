#pragma once

// What every orvo-cli command shares for its output: the success and error
// envelopes of JSON mode (members in insertion order, indented by four,
// UTF-8 unescaped), their UTC timestamp, the writers for standard output and
// standard error, and the filler of "%1"-style placeholders.
//
// Single-threaded use, except writeAllToStdout and printErrorLine, which
// make one system call sequence each and may be called from any thread.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

// "%Y-%m-%dT%H:%M:%SZ" of now (UTC).
std::string currentUtcTimestamp();
// The same for milliseconds since the epoch; none from the year 3001 on.
std::optional<std::string> formatUtcTimestamp(std::uint64_t millisecondsSinceEpoch);

// Envelopes as text, without the final line feed. Text that is not
// well-formed UTF-8 is replaced (U+FFFD) rather than refused, so a usage
// error quoting a broken argument still yields an envelope.
std::string formatErrorEnvelope(int code, const std::string& message);
std::string formatSuccessEnvelope(const Json& data);

// Writers: printLine buffers on standard output; printErrorLine and
// writeStderr write standard error at once. printLine and printErrorLine
// show control characters other than line feed and tab as '?': their text
// often comes from a peer (names, shells, messages), and an escape sequence
// of a peer's must not reach the user's terminal.
void printLine(std::string_view text);
void printErrorLine(std::string_view text);
void writeStderr(std::string_view text);
void writeAllToStdout(const void* data, std::size_t size);

// An error in the caller's mode: "Error: " and the message on standard
// error, or the error envelope with `code`.
void printError(bool json, int code, const std::string& message);
void printErrorJson(int code, const std::string& message);
void printSuccessJson(const Json& data);

// True when `text` is a JSON object nested no deeper than
// utils::json::kMaxDepth; fills `out` keeping member order.
bool parseJsonObjectQuietly(std::string_view text, Json& out);

// A JSON value as a text line shows it: strings raw, the rest compact.
std::string displayValue(const Json& value);

template <typename T>
std::string toText(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string toText(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Replaces every "%n" (n = counter, then counted up) with the argument, in
// one pass, so an argument that holds the placeholder is not filled again.
template <typename T>
void fillPlaceholders(std::string& text, int& counter, const T& argument) {
    const std::string placeholder = "%" + std::to_string(counter++);
    const std::string replacement = toText(argument);
    for (std::size_t pos = text.find(placeholder); pos != std::string::npos;
         pos = text.find(placeholder, pos + replacement.size())) {
        text.replace(pos, placeholder.size(), replacement);
    }
}

template <typename... Args>
std::string fillTemplate(std::string text, const Args&... arguments) {
    int counter = 1;
    (fillPlaceholders(text, counter, arguments), ...);
    return text;
}

}  // namespace cli
