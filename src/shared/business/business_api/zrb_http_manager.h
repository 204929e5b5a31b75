#pragma once

// The one gateway to the business backend in a program. Builders hand a
// ZrbHttpRequest to sendRequest2; the manager signs it, points it at the base
// address in use, applies the machine proxy setting and submits it to an
// asynchronous HTTP client. Transport failures move on to the next base
// address (production, CDN, production with a fixed connect address);
// replies to requests with a nonce are verified.
//
// Threading:
//  - Any thread may call every member. sendRequest2 never blocks on the
//    network; sendLongPollRequest blocks its caller.
//  - Completions, retries and the reply check run on the HTTP client's
//    worker thread; reply callbacks run on the dispatcher's threads (the
//    process thread pool), never on that worker.
//  - Every accepted or refused request ends in exactly one callback: the
//    reply, or a reply with status -1 when it was refused, could not be
//    sent, was discarded by stop(), or failed the reply check. The manager
//    must outlive the transfers it started (the business entry stops it).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "shared/business/business_api/zrb_http_request.h"

namespace utils {
class HttpAsyncClient;
struct HttpResponse;
}  // namespace utils

namespace shared::business_api {

// Whole-transfer limit in ms for a request's microseconds: 30000 for 0 or
// less, capped at 30000000, otherwise rounded up.
std::int64_t transferTimeoutMs(std::int64_t timeoutUs);

// Whether a request that failed with this libcurl code goes on to the next
// base address: proxy and host not reached, timeouts, TLS faults, empty or
// broken replies; a name that did not resolve only while IPv4 is up.
bool isRetryableTransportCode(std::int32_t code);

class ZrbHttpManager {
public:
    using ResponseCallback = std::function<void(const ZrbHttpResponse&)>;
    using CallbackDispatcher = std::function<bool(std::function<void()>)>;

    struct BaseAddress {
        std::string url;        // "https://host[:port]", no trailing "/"
        std::string connectIp;  // connect here instead of resolving; empty = resolve
    };

    struct RequestContext {
        ZrbHttpRequest request;
        std::function<void(const ZrbHttpResponse&)> onComplete;
        bool logResponseBody = true;
        std::int32_t addressGeneration = 0;
        std::int32_t retryCount = 0;
        std::chrono::steady_clock::time_point startTime;
        ZrbHttpManager* manager = nullptr;
        std::atomic<bool> finished{false};  // the one delivery happened
    };

    // What an attempt's completion logs about the proxy and connect address.
    struct AttemptLogContext {
        std::string proxyType = "none";
        std::string proxyHost;
        std::uint32_t proxyPort = 0;
        std::string connectIp;
    };

    explicit ZrbHttpManager(CallbackDispatcher dispatcher);
    ~ZrbHttpManager();
    ZrbHttpManager(const ZrbHttpManager&) = delete;
    ZrbHttpManager& operator=(const ZrbHttpManager&) = delete;

    // Starts the HTTP client. `switchDisabled` turns address switching and
    // with it every retry off. The base addresses are taken from the backend
    // settings here, so settings changed before a restart apply.
    void init(bool switchDisabled);
    // Stops the client; requests still in flight get the status -1 reply.
    void stop();

    void sendRequest2(ZrbHttpRequest& request, const ResponseCallback& callback, bool logResponseBody,
                      bool pluginSigning);
    // Blocks until the reply is complete (or stop) and calls the callback on
    // the calling thread.
    void sendLongPollRequest(ZrbHttpRequest& request, const ResponseCallback& callback, bool logResponseBody);

    bool switchAddress(std::int32_t index, std::int32_t generation);
    std::int32_t currentAddress(std::string& url) const;
    void submitWithRetry(const std::shared_ptr<RequestContext>& context);

    bool isInitialized() const { return initialized_.load(); }
    std::int32_t currentIndex() const { return currentIndex_.load(); }
    std::int32_t generation() const { return generation_.load(); }
    std::vector<BaseAddress> addresses() const;

private:
    struct SyncRequestState {
        std::promise<ZrbHttpResponse> promise;
        std::atomic<bool> completed{false};
        std::atomic<bool> cancelled{false};
    };

    void rejectRequest(const ResponseCallback& callback) const;
    void dispatch(std::function<void()> task) const;
    void onAttemptComplete(const std::shared_ptr<RequestContext>& context, const AttemptLogContext& log,
                           const utils::HttpResponse& response);
    void finish(const std::shared_ptr<RequestContext>& context, const ZrbHttpResponse& reply);
    std::shared_ptr<RequestContext> makeContext(const ZrbHttpRequest& request, bool logResponseBody,
                                                std::int32_t generation);
    void rebuildAddresses();

    std::atomic<bool> initialized_{false};
    std::atomic<std::int32_t> currentIndex_{0};
    std::atomic<std::int32_t> generation_{0};
    std::atomic<std::int32_t> requestCounter_{0};
    mutable std::mutex addressMutex_;
    std::vector<BaseAddress> addresses_;
    std::int32_t maxIndex_ = 2;
    std::atomic<bool> switchDisabled_{false};
    CallbackDispatcher dispatcher_;
    std::string caBundle_;

    std::mutex clientMutex_;  // guards asyncClient_ (not held while stopping it)
    std::unique_ptr<utils::HttpAsyncClient> asyncClient_;

    std::mutex pendingMutex_;
    std::vector<std::shared_ptr<SyncRequestState>> pendingSyncStates_;
    std::unordered_set<std::shared_ptr<RequestContext>> inFlight_;
};

}  // namespace shared::business_api
