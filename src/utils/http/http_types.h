#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace utils {

// The body cap a request gets unless its caller sets one for its use.
inline constexpr std::int64_t kDefaultMaxResponseBytes = 16 * 1024 * 1024;

// Header lines as (name, value) pairs, in order; duplicates allowed.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP request, taken by both HTTP clients. A plain value: copying it
// copies every field, the progress callable included.
struct HttpRequest {
    std::string url;                  // handed to libcurl unchanged
    std::string method = "GET";       // always sent as the request method
    std::string body;                 // request body bytes
    HttpHeaders headers;              // extra headers; an empty value sends "Name;"
    std::string contentType;          // "Content-Type: " after the extra headers
    std::int64_t timeoutMs = 0;       // whole-transfer limit when > 0
    bool followRedirects = false;
    std::int64_t maxRedirects = 5;    // used only with followRedirects
    bool verifyTls = true;            // false switches peer and host checks off
    std::string caBundle;             // PEM file of trusted CAs instead of the system bundle; empty = system
    std::string connectIp;            // connect here instead of the URL's host (async client only)
    std::string userAgent;
    std::string proxy;                // libcurl proxy URL; empty means no proxy, not even from the environment
    std::string proxyUser;
    std::string proxyPassword;
    bool proxyTunnel = false;         // CONNECT through the proxy
    // Schemes the transfer and every redirect may use, in libcurl's
    // comma-separated form. Outside addresses (a backend, a picture URL from
    // a peer) must never reach file://, so plain http is for callers that
    // name a plain-http address themselves (a router page on the LAN).
    std::string allowedProtocols = "https";
    // Caps on the response body as received from the network and as
    // decoded (the gzip the asynchronous client asks for). A transfer past
    // either ends with curlCode 63 (CURLE_FILESIZE_EXCEEDED) and no body.
    std::int64_t maxReceivedBytes = kDefaultMaxResponseBytes;
    std::int64_t maxBodyBytes = kDefaultMaxResponseBytes;
    // Download progress (received bytes, expected total) while a synchronous
    // transfer runs, on the transferring thread; false aborts the transfer.
    std::function<bool(std::int64_t downloaded, std::int64_t total)> onProgress;
};

// The result of one request. An HTTP error status is no failure here:
// read curlCode first (0 is success), then statusCode.
struct HttpResponse {
    std::int32_t statusCode = -1;     // last response's status; -1 unless the transfer succeeded
    std::string body;                 // as received (decoded when gzip was asked for); empty past a cap
    HttpHeaders headers;              // every header line of the transfer, redirects and CONNECT answers included
    std::string error;                // libcurl's text for curlCode; empty on success
    std::int32_t curlCode = 0;        // libcurl result; 2 also means no handle could be made
};

}  // namespace utils
