#pragma once

// For tests: the result notices that reached the local business backend for
// one user, oldest first, each as the JSON the client sent.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/business_backend.h"

namespace client_core::upgrade::testing {

inline std::vector<nlohmann::json> sentNotices(const orvo_test::BusinessBackend& backend, const std::string& userId) {
    std::vector<nlohmann::json> found;
    for (const std::string& line : backend.requestLog()) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("path", "") == "/api/v1/room/notify/user/" + userId) {
            found.push_back(nlohmann::json::parse(entry.value("body", ""), nullptr, false));
        }
    }
    return found;
}

}  // namespace client_core::upgrade::testing
