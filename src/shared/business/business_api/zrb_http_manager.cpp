#include "shared/business/business_api/zrb_http_manager.h"

#include <string_view>
#include <utility>

#include "platform/network_interfaces.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/proxy_choice.h"
#include "shared/business/business_api/reply_security_check.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/environment/environment.h"
#include "utils/http/http_async_client.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";
constexpr std::int32_t kMaxRetries = 3;
// A reply body may be as large as the reply cap; the log line carries its
// start, and its whole size is in "response_bytes=".
constexpr std::size_t kMaxLoggedBodyBytes = 64 * 1024;

std::string_view loggedBody(const std::string& body) {
    return std::string_view(body).substr(0, kMaxLoggedBodyBytes);
}

ZrbHttpResponse failedReply() { return ZrbHttpResponse{}; }

std::string logPath(const std::string& url) {
    std::string path = utils::urlPathAndQuery(url);
    const size_t query = path.find('?');
    return query == std::string::npos ? path : path.substr(0, query);
}

const char* proxyTypeText(std::int32_t type) {
    switch (type) {
        case 0: return "http";
        case 1: return "https";
        case 2: return "socks5";
        default: return "none";
    }
}

}  // namespace

bool isRetryableTransportCode(std::int32_t code) {
    switch (code) {
        case 5: case 7: case 28: case 35: case 52: case 55: case 56: case 60: return true;
        case 6: return platform::hasActiveIpv4Interface();
        default: return false;
    }
}

std::int64_t transferTimeoutMs(std::int64_t timeoutUs) {
    if (timeoutUs <= 0) {
        return 30000;
    }
    if (timeoutUs > 30000000000LL) {
        return 30000000;
    }
    return (timeoutUs + 999) / 1000;
}

ZrbHttpManager::ZrbHttpManager(CallbackDispatcher dispatcher) : dispatcher_(std::move(dispatcher)) {
    rebuildAddresses();
}

ZrbHttpManager::~ZrbHttpManager() { stop(); }

void ZrbHttpManager::rebuildAddresses() {
    const BackendSettings settings = currentBackendSettings();
    const bool test = shared::environment::isTestEnvironment();
    std::lock_guard lock(addressMutex_);
    addresses_ = {
        {settings.productionBaseUrl, settings.primaryConnectIp},
        {settings.cdnBaseUrl, settings.cdnConnectIp},
        {settings.productionBaseUrl, test ? settings.testConnectIp : settings.productionConnectIp},
    };
    maxIndex_ = static_cast<std::int32_t>(addresses_.size()) - 1;
    caBundle_ = settings.caBundle;
}

std::vector<ZrbHttpManager::BaseAddress> ZrbHttpManager::addresses() const {
    std::lock_guard lock(addressMutex_);
    return addresses_;
}

void ZrbHttpManager::init(bool switchDisabled) {
    switchDisabled_ = switchDisabled;
    if (!dispatcher_) {
        ORVO_LOG_ERROR(kTag) << "http_manager_init result=failed stage=callback_dispatcher reason=empty";
        return;
    }
    if (!initialized_.load()) {
        rebuildAddresses();
    }
    bool started = false;
    {
        std::lock_guard lock(clientMutex_);
        if (!asyncClient_) {
            asyncClient_ = std::make_unique<utils::HttpAsyncClient>();
        }
        started = asyncClient_->start();
    }
    if (!started) {
        ORVO_LOG_ERROR(kTag) << "http_manager_init result=failed stage=async_client_start";
        return;
    }
    initialized_ = true;
    ORVO_LOG_INFO(kTag) << "http_manager_init result=success network_switch=" << (switchDisabled ? "0" : "1");
}

void ZrbHttpManager::stop() {
    const bool wasInitialized = initialized_.exchange(false);
    std::vector<std::shared_ptr<RequestContext>> abandoned;
    {
        std::lock_guard lock(pendingMutex_);
        for (const auto& state : pendingSyncStates_) {
            state->cancelled = true;
            if (!state->completed.exchange(true)) {
                state->promise.set_value(failedReply());
            }
        }
        pendingSyncStates_.clear();
    }
    std::unique_ptr<utils::HttpAsyncClient> client;
    {
        std::lock_guard lock(clientMutex_);
        client = std::move(asyncClient_);
    }
    if (client) {
        client->stop();
        client.reset();
    }
    {
        // Taken after the client has stopped: no completion runs any more,
        // and a request accepted meanwhile is either here or finds no client.
        std::lock_guard lock(pendingMutex_);
        abandoned.assign(inFlight_.begin(), inFlight_.end());
    }
    // Transfers the client discarded would otherwise leave their callers
    // waiting for good.
    for (const auto& context : abandoned) {
        finish(context, failedReply());
    }
    if (wasInitialized) {
        ORVO_LOG_INFO(kTag) << "http_manager_stop result=success";
    }
}

void ZrbHttpManager::dispatch(std::function<void()> task) const {
    if (!dispatcher_) {
        // Only before a successful init: the caller's own thread answers.
        task();
        return;
    }
    if (dispatcher_(task)) {
        return;
    }
    // A refused delivery must not leave the caller waiting for good.
    ORVO_LOG_WARN(kTag) << "http_callback_dispatch result=rejected fallback=inline";
    task();
}

void ZrbHttpManager::rejectRequest(const ResponseCallback& callback) const {
    if (!callback) {
        return;
    }
    dispatch([callback] { callback(failedReply()); });
}

std::shared_ptr<ZrbHttpManager::RequestContext> ZrbHttpManager::makeContext(const ZrbHttpRequest& request,
                                                                            bool logResponseBody,
                                                                            std::int32_t generation) {
    auto context = std::make_shared<RequestContext>();
    context->request = request;
    context->logResponseBody = logResponseBody;
    context->addressGeneration = generation;
    context->startTime = std::chrono::steady_clock::now();
    context->manager = this;
    return context;
}

void ZrbHttpManager::sendRequest2(ZrbHttpRequest& request, const ResponseCallback& callback, bool logResponseBody,
                                  bool pluginSigning) {
    if (!initialized_.load()) {
        ORVO_LOG_WARN(kTag) << "http_request result=rejected reason=not_initialized";
        rejectRequest(callback);
        return;
    }
    if (request.path().empty() && request.url().empty()) {
        ORVO_LOG_ERROR(kTag) << "http_request result=rejected reason=empty_url";
        rejectRequest(callback);
        return;
    }
    if (request.isUnsendable()) {
        ORVO_LOG_ERROR(kTag) << "http_request result=rejected reason=nonce_unavailable";
        rejectRequest(callback);
        return;
    }
    const std::int32_t accepted = ++requestCounter_;
    if (accepted % 100 == 0) {
        const std::int32_t previous = currentIndex_.load();
        if (previous > 0) {
            ORVO_LOG_INFO(kTag) << "http_address_reset result=success previous_index=" << previous;
            ++generation_;
            currentIndex_ = 0;
        }
    }
    const std::int32_t generation = generation_.load();
    const bool signedOk = pluginSigning ? sign_plugin_request(request) : sign_request(request);
    if (!signedOk) {
        ORVO_LOG_ERROR(kTag) << "http_request result=rejected reason=sign_failed";
        rejectRequest(callback);
        return;
    }
    {
        std::lock_guard lock(clientMutex_);
        if (!asyncClient_ || !asyncClient_->isRunning()) {
            ORVO_LOG_WARN(kTag) << "http_request result=rejected reason=client_not_running";
            rejectRequest(callback);
            return;
        }
    }
    auto context = makeContext(request, logResponseBody, generation);
    if (callback) {
        context->onComplete = [this, callback](const ZrbHttpResponse& reply) {
            dispatch([callback, reply] { callback(reply); });
        };
    }
    {
        std::lock_guard lock(pendingMutex_);
        inFlight_.insert(context);
    }
    submitWithRetry(context);
}

void ZrbHttpManager::sendLongPollRequest(ZrbHttpRequest& request, const ResponseCallback& callback,
                                         bool logResponseBody) {
    if (!initialized_.load()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "http_long_poll result=rejected reason=not_initialized";
        if (callback) {
            callback(failedReply());
        }
        return;
    }
    if (!sign_request(request) || request.isUnsendable()) {
        ORVO_LOG_ERROR(kTag) << "http_long_poll result=rejected reason=sign_failed";
        if (callback) {
            callback(failedReply());
        }
        return;
    }
    const std::int32_t generation = generation_.load();
    auto state = std::make_shared<SyncRequestState>();
    std::future<ZrbHttpResponse> future = state->promise.get_future();
    auto context = makeContext(request, logResponseBody, generation);
    context->onComplete = [state](const ZrbHttpResponse& reply) {
        if (!state->completed.exchange(true)) {
            state->promise.set_value(reply);
        }
    };
    {
        std::lock_guard lock(pendingMutex_);
        pendingSyncStates_.push_back(state);
        inFlight_.insert(context);
    }
    submitWithRetry(context);
    const ZrbHttpResponse reply = future.get();
    {
        std::lock_guard lock(pendingMutex_);
        std::erase(pendingSyncStates_, state);
    }
    // A request cancelled by stop() still ends in its callback, with the
    // failed reply, so that no caller is left without an answer.
    if (callback) {
        callback(reply);
    }
}

bool ZrbHttpManager::switchAddress(std::int32_t index, std::int32_t generation) {
    if (index < 0 || index > maxIndex_) {
        ORVO_LOG_ERROR(kTag) << "http_address_switch result=failed reason=invalid_index index=" << index;
        return false;
    }
    std::int32_t current = currentIndex_.load();
    while (generation == generation_.load() && current < index) {
        if (currentIndex_.compare_exchange_weak(current, index)) {
            return true;
        }
    }
    return false;
}

std::int32_t ZrbHttpManager::currentAddress(std::string& url) const {
    const std::int32_t index = currentIndex_.load();
    std::lock_guard lock(addressMutex_);
    url = addresses_.at(static_cast<size_t>(index)).url;
    return index;
}

void ZrbHttpManager::submitWithRetry(const std::shared_ptr<RequestContext>& context) {
    std::string base;
    const std::int32_t index = currentAddress(base);
    context->request.applyBaseAddress(index, base);
    const ZrbHttpRequest& request = context->request;

    utils::HttpRequest transfer;
    transfer.url = request.url();
    transfer.method = request.method();
    transfer.body = request.body();
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers()) {
        const std::string lower = utils::string::toLowerCopy(name);
        if (lower == "content-length" || lower == "accept-encoding") {
            continue;
        }
        hasContentType = hasContentType || lower == "content-type";
        transfer.headers.emplace_back(name, value);
    }
    transfer.contentType = hasContentType ? std::string() : request.contentType();
    transfer.timeoutMs = transferTimeoutMs(request.timeoutUs());
    transfer.followRedirects = false;
    transfer.verifyTls = true;
    transfer.allowedProtocols = request.allowedProtocols();
    transfer.maxReceivedBytes = request.maxReplyBytes();
    transfer.maxBodyBytes = request.maxReplyBytes();
    {
        std::lock_guard lock(addressMutex_);
        transfer.caBundle = caBundle_;
        if (!request.absoluteUrl()) {
            transfer.connectIp = addresses_.at(static_cast<size_t>(index)).connectIp;
        }
    }

    const ProxyConfig proxy = NetworkProxyManager::instance().getConfig(false);
    if (proxy.isConfigured() && proxyAppliesToHost(utils::urlHost(transfer.url), proxy.bypass)) {
        transfer.proxy = buildProxyUrl(proxy);
        transfer.proxyUser = proxy.username;
        transfer.proxyPassword = proxy.password;
        transfer.proxyTunnel = proxy.type == static_cast<std::int32_t>(ProxyType::Http) ||
                               proxy.type == static_cast<std::int32_t>(ProxyType::Https);
    }
    AttemptLogContext log;
    if (proxy.isConfigured()) {
        log.proxyType = proxyTypeText(proxy.type);
        log.proxyHost = proxy.host;
        log.proxyPort = proxy.port;
    }
    log.connectIp = transfer.connectIp;

    bool submitted = false;
    {
        std::lock_guard lock(clientMutex_);
        if (asyncClient_) {
            submitted = asyncClient_->submit(transfer, [context, log](const utils::HttpResponse& response) {
                context->manager->onAttemptComplete(context, log, response);
            });
        }
    }
    if (!submitted) {
        ORVO_LOG_WARN(kTag) << "http_request result=failed stage=submit reason=client_not_running";
        finish(context, failedReply());
    }
}

void ZrbHttpManager::finish(const std::shared_ptr<RequestContext>& context, const ZrbHttpResponse& reply) {
    if (context->finished.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(pendingMutex_);
        inFlight_.erase(context);
    }
    if (context->onComplete) {
        context->onComplete(reply);
    }
}

void ZrbHttpManager::onAttemptComplete(const std::shared_ptr<RequestContext>& context, const AttemptLogContext& log,
                                       const utils::HttpResponse& response) {
    if (!initialized_.load()) {
        return;  // stop() has answered every request still in flight
    }
    const ZrbHttpRequest& request = context->request;
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - context->startTime)
                              .count();
    const std::string host = utils::urlHost(request.url());
    const std::string path = logPath(request.url());
    const std::int32_t code = response.curlCode;
    const std::int32_t status = code == 0 ? response.statusCode : -1;
    const std::string traceId = findReplyHeader(response.headers, "kvot-trace-id");

    if (code == 60 || code == 35) {
        ORVO_LOG_WARN(kTag) << "http_request result=failed stage=tls reason="
                            << (code == 60 ? "certificate_verification_failed" : "tls_handshake_failed")
                            << " code=" << code << " address_index=" << request.addressIndex()
                            << " connect_ip=" << log.connectIp << " host=" << host << " path=" << path;
    }
    if (code != 0 && !switchDisabled_.load() && !request.absoluteUrl() && isRetryableTransportCode(code) &&
        context->retryCount <= kMaxRetries && request.addressIndex() <= 1) {
        ++context->retryCount;
        switchAddress(request.addressIndex() + 1, context->addressGeneration);
        ORVO_LOG_WARN(kTag) << "http_request result=retrying attempt=" << context->retryCount
                            << " address_index=" << (request.addressIndex() + 1) << " transport_error_code=" << code
                            << " http_code=" << status << " connect_ip=" << log.connectIp << " host=" << host
                            << " path=" << path << " duration_ms=" << duration << " kvot-trace-id=" << traceId;
        submitWithRetry(context);
        return;
    }

    ZrbHttpResponse reply;
    reply.status = status;
    reply.body = response.body;
    reply.headers = response.headers;
    const size_t receivedBytes = response.body.size();
    if (code != 0) {
        auto line = utils::LogLine(utils::kLogError, kTag, __FILE__, __LINE__, false);
        line << "http_request result=failed stage=transport code=" << code << " attempts=" << (context->retryCount + 1)
             << " connect_ip=" << log.connectIp << " host=" << host << " path=" << path << " duration_ms=" << duration
             << " response_bytes=" << receivedBytes;
        if (context->logResponseBody) {
            line << " response_body=" << loggedBody(reply.body);
        }
        line << " kvot-trace-id=" << traceId << " proxy_type=" << log.proxyType << " proxy_host=" << log.proxyHost
             << " proxy_port=" << log.proxyPort;
    } else if (!request.nonce().empty() &&
               !verifyReplySecurity(request.nonce(), reply.headers, reply.body,
                                    currentBackendSettings().replyPublicKeyPem)) {
        ORVO_LOG_ERROR(kTag) << "http_request result=failed stage=security_check proxy_type=" << log.proxyType
                             << " proxy_host=" << log.proxyHost << " proxy_port=" << log.proxyPort;
        reply.status = -1;
        reply.body = "Security Verification Failed";
    }
    if (code == 0 && !request.isEventReport()) {
        const bool ok = reply.status >= 200 && reply.status <= 399;
        auto line = utils::LogLine(ok ? utils::kLogInfo : utils::kLogWarn, kTag, __FILE__, __LINE__, false);
        if (ok) {
            line << "http_request result=success method=" << request.method() << " connect_ip=" << log.connectIp;
        } else {
            line << "http_request result=failed stage=response_summary method=" << request.method();
        }
        line << " host=" << host << " path=" << path << " http_code=" << reply.status
             << " attempts=" << (context->retryCount + 1) << " duration_ms=" << duration
             << " response_bytes=" << receivedBytes << " kvot-trace-id=" << traceId
             << " proxy_type=" << log.proxyType << " proxy_host=" << log.proxyHost
             << " proxy_port=" << log.proxyPort;
        if (context->logResponseBody) {
            line << " response_body=" << loggedBody(reply.body);
        }
    }
    finish(context, reply);
}

}  // namespace shared::business_api
