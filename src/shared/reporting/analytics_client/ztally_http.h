#pragma once

// The analytics client's HTTP transport (one synchronous libcurl transfer per
// call, a new handle each time, https only, no redirects followed, the reply
// capped) and gzip compression.
// Any thread; no lock but libcurl's one-time global initialisation.

#include <cstdint>
#include <map>
#include <string>

namespace ztally {

enum HttpMethod : std::int32_t { kHttpGet = 0, kHttpPost = 1 };

struct HttpRequest {
    std::string url;
    std::int32_t method = kHttpGet;       // 1 POST, anything else GET
    std::map<std::string, std::string> headers;  // sent as "name:value", in name order
    std::string body;                     // sent when not empty
    std::int64_t timeout_ms = 0;          // whole transfer; <= 0 means none
    // PEM file of trusted CAs instead of the system store; empty = system.
    // Lets an installation (or a test) trust a private analytics endpoint.
    std::string ca_file;
    // The reply is read into memory: one past this many bytes (as received
    // and after decoding) ends the transfer with curl_code 63.
    std::int64_t max_reply_bytes = 1024 * 1024;

    void SetHeader(const std::string& name, const std::string& value) { headers[name] = value; }
};

struct HttpResponse {
    std::string body;             // the reply, or the error description on a transfer failure
    std::int64_t status_code = -1;
    std::int32_t curl_code = 0;
};

HttpResponse HttpSend(const HttpRequest& request);

// libcurl's (and with it OpenSSL's) one-time process set-up; HttpSend runs it
// on first use. Owners of objects that send from their own threads until
// static destruction call it before they are created, so that the TLS
// library's exit-time clean-up runs after those objects are gone.
void HttpGlobalInit();

// A gzip member (RFC 1952) of the bytes; throws std::runtime_error on a zlib
// failure.
std::string GzipCompress(const std::string& bytes);

}  // namespace ztally
