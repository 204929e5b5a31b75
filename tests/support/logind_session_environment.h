#pragma once

// The environment of a process inside the logind session "c1" on display
// ":7", the session the tests' fake logind announces: the session id and
// display are set; seat, class, type and creation time are left for logind
// to answer. The earlier values come back when it goes.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scoped_environment.h"

namespace orvo_test {

class LogindSessionEnvironment {
public:
    LogindSessionEnvironment() {
        const std::pair<const char*, std::optional<std::string>> session[] = {
            {"XDG_SEAT", std::nullopt},         {"XDG_SESSION_CLASS", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt}, {"ORVO_LOGIND_CREATED_MONOTONIC", std::nullopt},
            {"XDG_SESSION_ID", "c1"},           {"DISPLAY", ":7"}};
        for (const auto& [name, value] : session) variables_.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> variables_;
};

}  // namespace orvo_test
