#pragma once

#include <functional>
#include <memory>

#include "utils/http/http_types.h"

namespace utils {

// Limits on the connections one client opens; requests beyond them wait
// (inside libcurl) for a connection to come free and then reuse it.
struct HttpAsyncClientOptions {
    long maxConnectionsPerHost = 16;
    long maxConnections = 64;  // to all hosts together
};

// Runs any number of HTTP requests at once on one worker thread (a thread
// runner named "HttpAsync") over one libcurl multi handle. Every submitted
// request joins the transfer set at once; libcurl opens at most the
// options' connections (per host and in all), keeps them open for later
// requests while the client runs, and shares TLS sessions, DNS answers and
// the parsed CA store between the requests, so that a burst of requests to
// one host costs a few handshakes rather than one each.
//
// Threading:
//  - The owner starts, stops and destroys the client (never from the
//    worker thread, i.e. never inside a completion; stop is allowed there).
//  - Any thread may submit, wait until idle and ask isRunning.
//  - Completions run on the worker thread, one at a time, so a slow one
//    holds up every transfer. A completion may submit and may stop; it must
//    not wait until idle (the worker would wait for itself). An exception
//    escaping a completion is caught and logged.
//
// A submit that returns true gets its completion called exactly once,
// unless the client is stopped or destroyed first, in which case it is
// never called. Failures are logged under "Utils.HttpAsync" with the method
// only.
class HttpAsyncClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    explicit HttpAsyncClient(HttpAsyncClientOptions options = {});
    ~HttpAsyncClient();
    HttpAsyncClient(const HttpAsyncClient&) = delete;
    HttpAsyncClient& operator=(const HttpAsyncClient&) = delete;

    // True when a loop runs afterwards (also when one already ran). A client
    // can be started again after stop.
    bool start();
    // Drops queued and running requests without calling their completions
    // and wakes idle waiters. Nothing happens when not running.
    void stop();
    bool isRunning() const;

    // Queues a copy of the request; false (and no completion ever) when the
    // client is not running or stopping.
    bool submit(const HttpRequest& request, Completion completion);

    // Returns once nothing is queued or in flight (including requests
    // submitted while waiting), or at once when the client is not running.
    void waitUntilIdle();

    class Impl;
    struct RequestState;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace utils
