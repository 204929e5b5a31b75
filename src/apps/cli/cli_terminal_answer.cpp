#include "cli_terminal_answer.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace cli {

std::optional<TerminalAnswer> readTerminalAnswer(std::string_view payload) {
    nlohmann::json value;
    std::string error;
    if (!utils::json::parseObject(payload, value, error)) return std::nullopt;
    TerminalAnswer answer;
    if (const auto code = value.find("code"); code != value.end() && code->is_number_integer()) {
        // Numbers above the signed 64-bit range come as unsigned: never a
        // 32-bit code, however they would wrap.
        const bool fits = code->is_number_unsigned() ? code->get<std::uint64_t>() <= INT32_MAX
                                                     : code->get<std::int64_t>() >= INT32_MIN &&
                                                           code->get<std::int64_t>() <= INT32_MAX;
        if (fits) answer.code = static_cast<int>(code->get<std::int64_t>());
    }
    if (const auto message = value.find("message"); message != value.end()) {
        if (message->is_string()) {
            answer.message = message->get<std::string>();
        } else {
            answer.messageMalformed = true;
        }
    }
    return answer;
}

bool isLiveSession(const TerminalSessionItem& item) { return item.state == "running" || item.state == "detached"; }

ResumeCandidate chooseResumeCandidate(const std::vector<TerminalSessionItem>& items, const std::string& name) {
    std::vector<const TerminalSessionItem*> live;
    for (const auto& item : items) {
        if (isLiveSession(item)) live.push_back(&item);
    }
    if (!name.empty()) {
        for (const auto* item : live) {
            if (item->name == name) return ResumeCandidate{0, item->sessionId, item->shell};
        }
        return ResumeCandidate{106, 0, {}};
    }
    if (live.empty()) return ResumeCandidate{124, 0, {}};
    if (live.size() > 1) return ResumeCandidate{125, 0, {}};
    return ResumeCandidate{0, live.front()->sessionId, live.front()->shell};
}

std::string printableAnswerText(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    text = utils::string::trimCopy(text);
    return text.substr(0, 256);
}

}  // namespace cli
