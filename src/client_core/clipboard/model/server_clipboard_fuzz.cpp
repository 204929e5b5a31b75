// Clipboard messages relayed from orvo_server (base64 text of a protobuf
// message) through ServerClipboard::parseMessage. A message that parses
// re-encodes, in the single-line form the server sends, to one that
// parses to an equal message.

#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/util/message_differencer.h>

#include "client_core/clipboard/model/server_clipboard.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"
#include "utils/string/encoding.h"

using client_core::clipboard::ServerClipboard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(utils::kLogOff), true);
    const std::string text(reinterpret_cast<const char*>(data), size);
    qz_pb::Message message;
    if (!ServerClipboard::parseMessage(text, message)) return 0;
    const std::string bytes = message.SerializeAsString();
    qz_pb::Message again;
    if (!ServerClipboard::parseMessage(utils::string::base64Encode(bytes, true), again) && !bytes.empty()) {
        __builtin_trap();
    }
    if (!google::protobuf::util::MessageDifferencer::Equals(message, again)) __builtin_trap();
    return 0;
}
