#include "utils/http/http_async_client.h"

#include "utils/http/curl_request_setup.h"
#include "utils/http/multi_event_loop.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_runner.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

namespace utils {
namespace {

constexpr const char* kTag = "Utils.HttpAsync";
constexpr int kPollTimeoutMs = 1000;
constexpr auto kErrorPause = std::chrono::milliseconds(100);
// How long the parsed CA store is kept for new connections.
[[maybe_unused]] constexpr long kCaCacheSeconds = 3600;

std::once_flag gCurlInitialized;

}  // namespace

struct HttpAsyncClient::RequestState {
    HttpRequest request;
    Completion completion;
    HttpResponse response;
    http_detail::TransferSink sink{&request, &response};
    curl_slist* headerList = nullptr;
    curl_slist* connectToList = nullptr;
    CURL* easy = nullptr;

    RequestState() = default;
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;
    // Whoever destroys a state whose handle sits in the multi handle removes
    // it from there first.
    ~RequestState() { releaseHandle(); }

    void releaseHandle() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        curl_slist_free_all(headerList);
        headerList = nullptr;
        curl_slist_free_all(connectToList);
        connectToList = nullptr;
    }
};

class HttpAsyncClient::Impl {
public:
    explicit Impl(HttpAsyncClientOptions options)
        : options_(options), runner_(thread_runtime::createThreadRunner("HttpAsync")) {}
    ~Impl() {
        stop();
        // A stop from inside a completion leaves the loop finishing on the
        // worker; end the worker before the members it uses go away.
        runner_.reset();
    }

    bool start();
    void stop();
    bool isRunning() const { return running_.load(); }
    bool submit(const HttpRequest& request, Completion completion);
    void waitUntilIdle();

private:
    using IdleWaiter = std::promise<void>;
    using PendingEntry = std::variant<std::unique_ptr<RequestState>, IdleWaiter>;

    void runLoop();
    bool configureMulti(CURLM* multi);
    void drainSubmissions(CURLM* multi);
    void addRequest(CURLM* multi, std::unique_ptr<RequestState> state);
    CURLcode configureHandle(RequestState& state);
    void collectCompletions(CURLM* multi);
    void completeRequest(std::unique_ptr<RequestState> state, CURLcode code, CURLM* multi);
    void releaseIdleWaiters();
    void cleanup(CURLM* multi);
    void endLoop();
    // Both require mutex_ held.
    void wakeLocked();
    std::deque<PendingEntry> takePendingLocked();

    const HttpAsyncClientOptions options_;
    std::unique_ptr<thread_runtime::IThreadRunner> runner_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    // The loop's event source, published while the loop lives. Changed and
    // woken only under mutex_, so no thread wakes one that is going away.
    http_detail::MultiEventLoop* events_ = nullptr;
    std::mutex mutex_;
    std::deque<PendingEntry> pending_;
    // Worker thread only.
    CURLSH* share_ = nullptr;  // TLS sessions and DNS answers of this loop's requests
    std::unordered_map<CURL*, std::unique_ptr<RequestState>> active_;
    std::deque<IdleWaiter> idleWaiters_;
};

bool HttpAsyncClient::Impl::start() {
    if (running_) {
        return true;
    }
    http_detail::initializeCurlOnce(gCurlInitialized, kTag);
    stopping_ = false;
    if (!runner_ || !runner_->start()) {
        ORVO_LOG_ERROR(kTag) << "http_async_start result=failed stage=start_runner";
        return false;
    }
    // Set before posting: a loop that fails at once clears it again, so a
    // client whose loop is gone never reports running.
    running_ = true;
    if (!runner_->postTask([this] { runLoop(); })) {
        running_ = false;
        runner_->requestStop();
        runner_->join();
        ORVO_LOG_ERROR(kTag) << "http_async_start result=failed stage=post_run_loop";
        return false;
    }
    ORVO_LOG_INFO(kTag) << "http_async_start result=success";
    return true;
}

void HttpAsyncClient::Impl::stop() {
    if (!running_) {
        return;
    }
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        wakeLocked();
    }
    runner_->requestStop();
    runner_->join();
    std::deque<PendingEntry> discarded;
    {
        std::lock_guard lock(mutex_);
        discarded = takePendingLocked();
        running_ = false;
    }
    const std::size_t count = discarded.size();
    discarded.clear();
    if (count != 0) {
        ORVO_LOG_WARN(kTag) << "http_async_stop result=requests_discarded pending_count=" << count;
    } else {
        ORVO_LOG_INFO(kTag) << "http_async_stop result=success";
    }
}

bool HttpAsyncClient::Impl::submit(const HttpRequest& request, Completion completion) {
    if (!running_ || stopping_) {
        ORVO_LOG_EVERY(kLogWarn, kTag, 100)
            << "http_async_submit result=rejected reason=client_stopped method=" << request.method;
        return false;
    }
    auto state = std::make_unique<RequestState>();
    state->request = request;
    state->completion = std::move(completion);
    {
        std::unique_lock lock(mutex_);
        if (stopping_ || !running_) {
            lock.unlock();
            ORVO_LOG_EVERY(kLogWarn, kTag, 100)
                << "http_async_submit result=rejected reason=" << (stopping_ ? "client_stopping" : "client_stopped")
                << " method=" << request.method;
            return false;
        }
        pending_.emplace_back(std::move(state));
        wakeLocked();
    }
    return true;
}

void HttpAsyncClient::Impl::waitUntilIdle() {
    if (!running_ || !runner_) {
        return;
    }
    if (runner_->runsTasksOnCurrentThread()) {
        // The worker would wait for itself for ever.
        ORVO_LOG_ERROR(kTag) << "http_async_wait result=rejected reason=worker_thread";
        return;
    }
    IdleWaiter waiter;
    std::future<void> idle = waiter.get_future();
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        pending_.emplace_back(std::move(waiter));
        wakeLocked();
    }
    // Ready when the loop finds nothing to do, or broken when stop,
    // clean-up or destruction drops the waiter; either way we return.
    idle.wait();
}

bool HttpAsyncClient::Impl::configureMulti(CURLM* multi) {
    // One worker uses every handle, so the share needs no lock callbacks.
    share_ = curl_share_init();
    return share_ != nullptr &&
           curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
           curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, options_.maxConnectionsPerHost) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, options_.maxConnections) == CURLM_OK &&
           // Keep as many idle connections as may be open, for reuse.
           curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options_.maxConnections) == CURLM_OK;
}

void HttpAsyncClient::Impl::runLoop() {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr || !configureMulti(multi)) {
        ORVO_LOG_ERROR(kTag) << "http_async_loop result=failed stage=initialize_multi";
        if (multi != nullptr) curl_multi_cleanup(multi);
        curl_share_cleanup(share_);
        share_ = nullptr;
        endLoop();
        return;
    }
    {
        http_detail::MultiEventLoop events;
        if (!events.open(multi)) {
            ORVO_LOG_ERROR(kTag) << "http_async_loop result=failed stage=initialize_multi";
            curl_multi_cleanup(multi);
            curl_share_cleanup(share_);
            share_ = nullptr;
            endLoop();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            events_ = &events;
        }
        while (!stopping_) {
            drainSubmissions(multi);
            // Idle means nothing in flight and nothing queued at this point,
            // which covers every request submitted before the waiter.
            releaseIdleWaiters();
            if (stopping_) {
                break;
            }
            int code = 0;
            const auto result = events.runOnce(kPollTimeoutMs, code);
            if (result == http_detail::MultiEventLoop::Result::ActionFailed) {
                ORVO_LOG_EVERY(kLogError, kTag, 100) << "http_async_loop result=failed stage=perform code=" << code;
                std::this_thread::sleep_for(kErrorPause);
            } else if (result == http_detail::MultiEventLoop::Result::WaitFailed) {
                ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "http_async_loop result=retry stage=poll code=" << code;
                std::this_thread::sleep_for(kErrorPause);
            }
            collectCompletions(multi);
        }
        cleanup(multi);
        {
            std::lock_guard lock(mutex_);
            events_ = nullptr;
        }
        // While `events` lives: libcurl reports the sockets it closes here.
        curl_multi_cleanup(multi);
        // Last: no handle uses the share any more.
        curl_share_cleanup(share_);
        share_ = nullptr;
    }
    endLoop();
}

void HttpAsyncClient::Impl::drainSubmissions(CURLM* multi) {
    std::deque<PendingEntry> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(pending_);
    }
    for (PendingEntry& entry : taken) {
        if (auto* waiter = std::get_if<IdleWaiter>(&entry)) {
            idleWaiters_.push_back(std::move(*waiter));
        } else {
            addRequest(multi, std::move(std::get<std::unique_ptr<RequestState>>(entry)));
        }
    }
}

void HttpAsyncClient::Impl::addRequest(CURLM* multi, std::unique_ptr<RequestState> state) {
    if (stopping_) {
        ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "http_async_request result=discarded reason=client_stopping";
        return;
    }
    state->easy = curl_easy_init();
    if (state->easy == nullptr) {
        completeRequest(std::move(state), CURLE_FAILED_INIT, nullptr);
        return;
    }
    const CURLcode configured = configureHandle(*state);
    if (configured != CURLE_OK) {
        completeRequest(std::move(state), configured, nullptr);
        return;
    }
    curl_easy_setopt(state->easy, CURLOPT_PRIVATE, state.get());
    curl_easy_setopt(state->easy, CURLOPT_SHARE, share_);
#if CURL_AT_LEAST_VERSION(7, 87, 0)
    curl_easy_setopt(state->easy, CURLOPT_CA_CACHE_TIMEOUT, kCaCacheSeconds);
#endif
    const CURLMcode added = curl_multi_add_handle(multi, state->easy);
    if (added != CURLM_OK) {
        ORVO_LOG_ERROR(kTag) << "http_async_request result=failed stage=add_handle code=" << static_cast<int>(added)
                             << " method=" << state->request.method;
        completeRequest(std::move(state), CURLE_FAILED_INIT, nullptr);
        return;
    }
    CURL* key = state->easy;
    active_.emplace(key, std::move(state));
}

CURLcode HttpAsyncClient::Impl::configureHandle(RequestState& state) {
    try {
        state.headerList = http_detail::buildHeaderList(state.request, http_detail::ClientKind::Asynchronous);
    } catch (const std::bad_alloc&) {
        return CURLE_OUT_OF_MEMORY;
    }
    return http_detail::configureEasyHandle(state.easy, state.sink, http_detail::ClientKind::Asynchronous,
                                            state.headerList, &state.connectToList);
}

void HttpAsyncClient::Impl::collectCompletions(CURLM* multi) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // The message dies with its handle's removal: copy what we need.
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto it = active_.find(easy);
        if (it == active_.end()) {
            continue;
        }
        std::unique_ptr<RequestState> state = std::move(it->second);
        active_.erase(it);
        completeRequest(std::move(state), result, multi);
    }
}

void HttpAsyncClient::Impl::completeRequest(std::unique_ptr<RequestState> state, CURLcode code, CURLM* multi) {
    HttpResponse& response = state->response;
    code = http_detail::finishTransfer(state->sink, code);
    response.curlCode = static_cast<std::int32_t>(code);
    if (code == CURLE_OK && state->easy != nullptr) {
        long status = -1;
        curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
        response.statusCode = static_cast<std::int32_t>(status);
    }
    if (code != CURLE_OK) {
        response.error = curl_easy_strerror(code);
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "http_async_request result=failed stage=transfer code="
                                             << response.curlCode << " method=" << state->request.method;
    }
    if (multi != nullptr && state->easy != nullptr) {
        curl_multi_remove_handle(multi, state->easy);
    }
    state->releaseHandle();
    if (!state->completion) {
        return;
    }
    // An exception escaping here would end the loop task and strand every
    // other transfer and waiter, so it stops at this border.
    try {
        state->completion(response);
    } catch (const std::exception&) {
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "http_async_completion result=failed reason=exception";
    } catch (...) {
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "http_async_completion result=failed reason=unknown_exception";
    }
}

void HttpAsyncClient::Impl::releaseIdleWaiters() {
    if (!active_.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) {
        return;
    }
    for (IdleWaiter& waiter : idleWaiters_) {
        waiter.set_value();
    }
    idleWaiters_.clear();
}

void HttpAsyncClient::Impl::cleanup(CURLM* multi) {
    std::deque<PendingEntry> discarded;
    {
        std::lock_guard lock(mutex_);
        discarded = takePendingLocked();
    }
    const std::size_t pendingCount = discarded.size();
    discarded.clear();
    const std::size_t activeCount = active_.size();
    for (auto& [easy, state] : active_) {
        curl_multi_remove_handle(multi, easy);
    }
    active_.clear();
    if (pendingCount != 0 || activeCount != 0) {
        ORVO_LOG_WARN(kTag) << "http_async_cleanup result=requests_discarded pending_count=" << pendingCount
                            << " active_count=" << activeCount;
    }
    releaseIdleWaiters();
}

void HttpAsyncClient::Impl::endLoop() {
    // After a failed start of the loop nothing would ever take these
    // entries; dropping them wakes idle waiters instead of blocking them.
    std::deque<PendingEntry> discarded;
    {
        std::lock_guard lock(mutex_);
        discarded = takePendingLocked();
        running_ = false;
    }
    idleWaiters_.clear();
}

void HttpAsyncClient::Impl::wakeLocked() {
    if (events_ != nullptr) {
        events_->wake();
    }
}

std::deque<HttpAsyncClient::Impl::PendingEntry> HttpAsyncClient::Impl::takePendingLocked() {
    std::deque<PendingEntry> taken;
    taken.swap(pending_);
    return taken;
}

HttpAsyncClient::HttpAsyncClient(HttpAsyncClientOptions options) : impl_(std::make_unique<Impl>(options)) {}
HttpAsyncClient::~HttpAsyncClient() = default;
bool HttpAsyncClient::start() { return impl_->start(); }
void HttpAsyncClient::stop() { impl_->stop(); }
bool HttpAsyncClient::isRunning() const { return impl_->isRunning(); }
bool HttpAsyncClient::submit(const HttpRequest& request, Completion completion) {
    return impl_->submit(request, std::move(completion));
}
void HttpAsyncClient::waitUntilIdle() { impl_->waitUntilIdle(); }

}  // namespace utils
