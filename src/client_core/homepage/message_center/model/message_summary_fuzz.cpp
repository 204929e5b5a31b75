// The backend's unread-summary reply body through parseMessageSummary. A
// count is only ever given for a successful reply, never negative, and
// what is given reads back the same from the reply the backend would send.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/homepage/message_center/model/message_center_model.h"

using client_core::message_center::MessageSummaryParse;
using client_core::message_center::parseMessageSummary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const MessageSummaryParse parse = parseMessageSummary(body);
    if (!parse.unread) return 0;
    if (!parse.parsed || parse.code != 0 || *parse.unread < 0 || !parse.error.empty()) __builtin_trap();
    const std::string again = R"({"code":0,"data":{"no_read_num":)" + std::to_string(*parse.unread) + "}}";
    if (parseMessageSummary(again).unread != parse.unread) __builtin_trap();
    return 0;
}
