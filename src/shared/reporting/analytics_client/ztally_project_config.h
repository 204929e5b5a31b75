#pragma once

// The analytics project's settings as the backend's "/sdk/project_config"
// answer gives them, and the reader of that answer.
//
// Stateless; any thread.

#include <cstdint>
#include <string>

namespace ztally {

struct ProjectConfig {
    std::string name;
    std::string secret;
    std::string uploadToken;
    std::string uploadUser;
    std::string uploadUrl;
    std::string abtestUrl;
    bool operator==(const ProjectConfig&) const = default;
};

struct ProjectConfigReply {
    ProjectConfig config;
    // "session_continue_interval" in milliseconds: seconds (a boolean counts
    // as 0 or 1, a fraction is cut) times 1000, held within the int64 range.
    std::int64_t sessionContinueMs = 0;
};

// The settings in the object "data" of `body`: the five strings
// "project_name", "project_secret", "tessaly_auth_token",
// "tessaly_auth_user" and "tessaly_url", "abtest_url" when present, and the
// number "session_continue_interval". Raises std::exception when the body
// is not JSON or a member is missing or of another type.
ProjectConfigReply ReadProjectConfigReply(const std::string& body);

}  // namespace ztally
