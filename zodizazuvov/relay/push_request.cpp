/*
 * Encodes and decodes the push payload; for a non-empty token the two functions undo each other.
 */
#include "push_request.h"

#include "wire_protocol.h"

namespace zodizazuvov::relay {

std::optional<PushRequest> readPushRequest(std::string_view payload) {
    wire::Reader reader(payload);
    const auto tokenLength = reader.u32();
    const auto token = tokenLength ? reader.bytes(*tokenLength) : std::nullopt;
    if (!token || token->empty()) return std::nullopt;
    return PushRequest{*token, reader.rest()};
}

// Token "ab" with text "hi" gives 02 00 00 00, then "abhi": eight bytes.
std::string pushRequestPayload(std::string_view token, std::string_view text) {
    std::string out;
    wire::appendU32(out, static_cast<std::uint32_t>(token.size()));
    out.append(token);
    out.append(text);
    return out;
}

}  // namespace zodizazuvov::relay
