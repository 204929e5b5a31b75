#pragma once

// Field removal for the input diagnostics of both ends: the lines they keep
// must never carry the identity of a key.
//
// Threading: pure functions.

#include <string>
#include <string_view>

namespace InputDiag {

// `body` without every "name=value" field that starts the text or follows a
// space (a field inside another word, such as "hotkey=", stays).
std::string stripField(std::string_view body, std::string_view name);

}  // namespace InputDiag
