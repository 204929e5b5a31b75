#pragma once

// JSON of the command-line answers: members in insertion order, compact,
// UTF-8 written as it is (invalid bytes become U+FFFD).

#include <string>

#include <nlohmann/json.hpp>

namespace client_core::cli {

using CliJson = nlohmann::ordered_json;

inline std::string dumpCliJson(const CliJson& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace client_core::cli
