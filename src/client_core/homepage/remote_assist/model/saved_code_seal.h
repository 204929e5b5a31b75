#pragma once

// Protection at rest of the access codes in the saved-device code file: a
// code is sealed with AES-256-GCM under a random key per user that lives
// only in the desktop keyring (Secret Service), bound to the device id it
// belongs to. A value without the sealed prefix is a legacy plain code and
// opens as itself.
//
// Threading: any thread; every call asks the keyring on the session bus
// (synchronously, without prompts) and keeps nothing.

#include <optional>
#include <string>

namespace client_core::remote_assist {

// The stored form of `code`, or nothing when the keyring has no key for the
// user and none can be made (the code must then not be written).
std::optional<std::string> sealSavedCode(const std::string& userId, const std::string& deviceId,
                                         const std::string& code);
// The code of a stored value; nothing when a sealed value cannot be opened
// (no key, another user's key, another device's value, damaged bytes).
std::optional<std::string> openSavedCode(const std::string& userId, const std::string& deviceId,
                                         const std::string& stored);
bool isSealedSavedCode(const std::string& stored);

}  // namespace client_core::remote_assist
