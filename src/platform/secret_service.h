#pragma once

// A small client of the freedesktop Secret Service (the desktop keyring) on
// the user's session bus: load the secret of the item matching a set of
// attributes, or store a secret as a new item of the default collection.
// Locked items and collections are unlocked through the service's prompt
// only when the caller allows interaction.
//
// Secrets travel with the "plain" algorithm, unencrypted over the session
// bus, as the bus is private to the user. Every call is synchronous and
// blocks its thread (15 s per call, 15 s more while a prompt is open). No
// state survives an operation; nothing throws or logs. A label or attribute
// that is not UTF-8 free of NUL cannot travel on the bus: the operation
// gives InvalidData without a call.

#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class SecretServiceStatus : int {
    Success = 0,
    NotFound = 1,
    ServiceUnavailable = 2,
    InteractionRequired = 3,
    Cancelled = 4,
    Timeout = 5,
    InvalidData = 6,
    ServiceError = 7,
};

struct SecretServiceReadResult {
    SecretServiceStatus status = SecretServiceStatus::ServiceError;
    std::string secret;  // bytes; empty unless status is Success
};

// "success", "not_found", ... "service_error"; "unknown" for other numbers.
const char* secretServiceStatusName(int status);

class SecretServiceItem {
public:
    std::vector<std::pair<std::string, std::string>> attributes;

    SecretServiceReadResult load(bool allowInteraction) const;
    SecretServiceStatus store(const std::string& label, const std::string& secret, bool replace,
                              bool allowInteraction) const;
};

}  // namespace platform
