#pragma once
// What the GUI client answers inside terminal frames, read the one way
// every terminal command reads it: the JSON object of a response or error
// frame, and the session a resume picks from a session list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_terminal_io.h"

namespace cli {

// A response or error payload: a JSON object whose "code" is a 32-bit
// integer and whose "message" is text, either of them possibly missing.
struct TerminalAnswer {
    std::optional<int> code;             // missing, not an integer or out of range: none
    std::optional<std::string> message;  // missing or not text: none
    bool messageMalformed = false;       // present but not text
};

// Nothing when the payload is not a JSON object.
std::optional<TerminalAnswer> readTerminalAnswer(std::string_view payload);

// A session is live while it runs or waits detached.
bool isLiveSession(const TerminalSessionItem& item);

// The session a resume attaches to: the live one named `name`, or with no
// name the only live one. `code` is 0 when found, 106 when the named one is
// not live, 124 when none is live and 125 when several are.
struct ResumeCandidate {
    int code = 0;
    std::uint32_t sessionId = 0;
    std::string shell;
};
ResumeCandidate chooseResumeCandidate(const std::vector<TerminalSessionItem>& items, const std::string& name);

// Peer text made safe for a log line: control characters become '?',
// trimmed, at most 256 bytes.
std::string printableAnswerText(std::string text);

}  // namespace cli
