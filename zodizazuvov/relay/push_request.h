#pragma once
// The payload of a push frame, which the backend hands the relay for a
// room's controlled side: u32 little-endian token length, the room token,
// then the push text to the end.

#include <optional>
#include <string>
#include <string_view>

namespace zodizazuvov::relay {

struct PushRequest {
    std::string_view token;  // never empty
    std::string_view text;
};

// Empty when the token length runs past the payload or the token is empty.
// The views point into `payload`.
std::optional<PushRequest> readPushRequest(std::string_view payload);

std::string pushRequestPayload(std::string_view token, std::string_view text);

}  // namespace zodizazuvov::relay
