#pragma once

#include "utils/http/http_types.h"

namespace utils {

// Performs one request on the calling thread over a fresh libcurl handle
// and returns its response. Keeps no state between calls (nothing is
// pooled), so any number of threads may send at once. Failures are logged
// under "Utils.Http" with the method only: URLs, headers, bodies and proxy
// credentials never reach the log.
class HttpClient {
public:
    HttpResponse send(const HttpRequest& request) const;
};

// True for the libcurl results that are worth repeating against another
// address: could not resolve the proxy, could not connect, timed out, TLS
// handshake failed, empty reply, send or receive error, peer verification
// failed. Host-name resolution failures (6) are not among them.
bool isRetryableCurlError(int code);

}  // namespace utils
