#pragma once

// Readers and rewriters of event texts: the JSON texts that callers give as
// parameters or properties, and the events the queues and the staging file
// hold (one JSON text each, the staging file's from the last run).
//
// Stateless; any thread.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ztally {

// A parameter or property text as JSON (no comments, nested no deeper than
// utils::json::kMaxDepth); raises std::runtime_error when it does not parse.
nlohmann::json ParseEventText(const std::string& text);

// The event without its "secret" member, as text. False, leaving `out`
// alone, when `eventText` is no JSON.
bool EventWithoutSecret(const std::string& eventText, std::string& out);

// The event with "project" and "secret" set (replacing earlier values), as
// text. Raises std::exception when `eventText` is no JSON, or JSON that is
// neither an object nor null.
std::string EventWithProject(const std::string& eventText, const std::string& project, const std::string& secret);

}  // namespace ztally
