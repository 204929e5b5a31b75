#pragma once

// Checks a desktop user's password through the machine's PAM stack
// (service "other"), with libpam loaded by name at run time, before a
// controller may unlock a terminal. Blocks its caller for as long as PAM
// takes; logs nothing (the two error words are its whole report).

#include <string>
#include <sys/types.h>

namespace host::business::terminal {

inline constexpr const char* kCredentialNativeUnavailable = "native_unavailable";
inline constexpr const char* kCredentialPasswordError = "password_error";

// True when PAM authenticates `password` for the account of `uid` and its
// account check passes, with the user unchanged by the stack. On false,
// `error` is "native_unavailable" (no account, no PAM) or "password_error".
// `userName` receives the account name once it is known.
bool verifyUserCredential(uid_t uid, const std::string& password, std::string& userName, std::string& error);

}  // namespace host::business::terminal
