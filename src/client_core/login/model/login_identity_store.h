#pragma once

// What the login model keeps on disk: the persisted identity values of this
// machine in the identity file "user_info.ini" of the machine data
// directory (read only; the protected form of a value wins over the plain
// one, and an empty protected entry means the value is empty), and the recently used phone numbers in "login_phone_history.ini" of
// the user data directory. Every failure is logged and swallowed.
//
// Threading: synchronous, on the caller's thread; the settings file
// serialises access to each file. Reading a protected value blocks on the
// machine storage service (at most 2000 ms).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The value of `key` ("deviceId", "userId", "uuid"); empty when absent.
std::string readLoginIdentityValue(const std::string& key);

// Empty without a user data directory.
std::filesystem::path loginPhoneHistoryPath();

// A time stamp as the history file stores it: an optional "-" then decimal
// digits only, within the signed 64-bit range.
std::optional<int64_t> parseRecentPhoneTime(const std::string& text);
