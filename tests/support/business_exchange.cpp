/*
 * Turns the backend's request log into structs that tests can inspect, and turns scripted replies
 * into the JSON text for its routes. recordedRequests parses the whole log on each call, and
 * waitForRequestCount repeats that until enough entries are there. In the other direction,
 * routesJson builds one route per path, with the reply body as JSON text or as hex.
 */
#include "tests/support/business_exchange.h"

#include <strings.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/business_backend.h"

namespace orvo_test {

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// With a repeated header the first value received wins. A missing header and an empty one both
// give "", so hasHeader is needed to tell them apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

std::vector<std::string> RecordedRequest::xParamHeaders() const {
    std::vector<std::string> names;
    for (const auto& [key, value] : headers) {
        // 8 is the length of "X-Param-". Names are returned as they were received, repeated ones
        // included.
        if (strncasecmp(key.c_str(), "X-Param-", 8) == 0) {
            names.push_back(key);
        }
    }
    return names;
}

std::vector<RecordedRequest> recordedRequests(const BusinessBackend& backend) {
    std::vector<RecordedRequest> requests;
    for (const std::string& line : backend.requestLog()) {
        // With exceptions turned off, broken text yields a discarded value, which is not an object
        // and so is skipped below.
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object()) {
            continue;  // a line still being written
        }
        RecordedRequest request;
        request.method = entry.value("method", "");
        request.path = entry.value("path", "");
        request.body = entry.value("body", "");
        request.signOk = entry.value("sign_ok", false);
        // Each header is logged as a [name, value] pair in an array, not as an object key, so
        // order and repeated names survive.
        for (const auto& header : entry.value("headers", nlohmann::json::array())) {
            request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

// `count` must be at least 1, because the result is taken at count - 1. If five requests are
// recorded when three are asked for, the third is returned, not the newest. The log is read before
// the clock is checked, so even a zero limit gets one look.
std::optional<RecordedRequest> waitForRequestCount(const BusinessBackend& backend, std::size_t count,
                                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<RecordedRequest> requests = recordedRequests(backend);
        if (requests.size() >= count) {
            return requests[count - 1];
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

// A body as given may be binary (a picture): JSON text carries it in hex.
std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned so that values from 0x80 up do not become negative indexes:
    // 0xAF gives 10 and 15, written "af".
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

}  // namespace

std::string routesJson(const std::vector<ScriptedReply>& replies) {
    nlohmann::json routes = nlohmann::json::object();
    for (const ScriptedReply& reply : replies) {
        nlohmann::json route{{"status", reply.status}};
        // A raw body replaces the envelope, so code, msg and the two JSON texts are then ignored.
        if (reply.raw.has_value()) {
            route["raw_hex"] = hexOf(*reply.raw);
        } else {
            nlohmann::json envelope{{"code", reply.code}, {"msg", reply.msg}};
            if (!reply.codeJson.empty()) {
                // Replaces the integer code, so a test can send another JSON type, such as a
                // string. Malformed text in codeJson or dataJson makes parse throw here, in the
                // test itself.
                envelope["code"] = nlohmann::json::parse(reply.codeJson);
            }
            if (!reply.dataJson.empty()) {
                envelope["data"] = nlohmann::json::parse(reply.dataJson);
            }
            // The envelope is stored as a string of JSON text inside the route, not as a nested
            // object.
            route["raw"] = envelope.dump();
        }
        routes[reply.path] = std::move(route);
    }
    return routes.dump();
}

}  // namespace orvo_test
