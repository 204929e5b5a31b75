#pragma once

// Reading and scripting the business backend stand-in (business_backend.h)
// from request tests: what a request looked like on the wire, and replies
// for given paths. Header-only use of nlohmann::json from the system.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo_test {

class BusinessBackend;

// One request as the backend received it.
struct RecordedRequest {
    std::string method;
    std::string path;  // with the query, escapes kept
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool signOk = false;

    bool hasHeader(const std::string& name) const;  // name without case
    std::string header(const std::string& name) const;
    // Names of the headers that begin with "X-Param-" (any case).
    std::vector<std::string> xParamHeaders() const;
};

std::vector<RecordedRequest> recordedRequests(const BusinessBackend& backend);

// Waits until the backend has recorded `count` requests in total and returns
// the last one; empty on time-out.
std::optional<RecordedRequest> waitForRequestCount(const BusinessBackend& backend, std::size_t count,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// One scripted reply for the routes file: {"code", "msg", "data"} with the
// HTTP status, or a raw body. `dataJson` is JSON text ("" leaves "data" out).
struct ScriptedReply {
    std::string path;  // without the query
    int status = 200;
    int code = 0;
    std::string msg = "ok";
    std::string dataJson;
    std::optional<std::string> raw;  // body exactly as given
    std::string codeJson;            // when set, "code" as this JSON text
};

// The routes file text for `replies` (later paths replace earlier ones).
std::string routesJson(const std::vector<ScriptedReply>& replies);

}  // namespace orvo_test
