// The JSON the GUI client puts in terminal response and error frames, and
// the session list a resume picks from, as the terminal commands read them.
// A code or message read back from an answer written again from them reads
// the same; a resume only ever picks a live session of the list.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "cli_terminal_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    if (const auto answer = cli::readTerminalAnswer(payload)) {
        nlohmann::json again = nlohmann::json::object();
        if (answer->code) again["code"] = *answer->code;
        if (answer->message) again["message"] = *answer->message;
        const auto reread = cli::readTerminalAnswer(again.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (!reread || reread->code != answer->code || reread->messageMalformed) std::abort();
        if (answer->message && answer->message->find('\xff') == std::string::npos && reread->message != answer->message) {
            std::abort();
        }
        cli::printableAnswerText(answer->message.value_or(std::string()));
    }
    const nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    std::vector<cli::TerminalSessionItem> items;
    std::string error;
    if (value.is_discarded() || !cli::parseTerminalSessions(value, items, error)) return 0;
    for (const std::string& name : {std::string(), items.empty() ? std::string("x") : items.front().name}) {
        const cli::ResumeCandidate chosen = cli::chooseResumeCandidate(items, name);
        if (chosen.code != 0) continue;
        bool found = false;
        for (const auto& item : items) {
            found = found || (item.sessionId == chosen.sessionId && cli::isLiveSession(item) &&
                              (name.empty() || item.name == name));
        }
        if (!found) std::abort();
    }
    return 0;
}
