/*
 * Runs a request from start to finish on the calling thread: libcurl is brought up behind a once
 * flag, then each call makes its own handle, header list and sink, configures the handle, performs
 * the transfer and turns the outcome into a response. Configuration and transfer share one result
 * code, so both kinds of failure leave through the same branch. The retry classifier looks at
 * nothing but a code and leaves the repeating to its caller.
 */
#include "utils/http/http_client.h"

#include "utils/http/curl_request_setup.h"
#include "utils/log/log.h"

#include <memory>

namespace utils {
namespace {

constexpr const char* kTag = "Utils.Http";

std::once_flag gCurlInitialized;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& request) const {
    http_detail::initializeCurlOnce(gCurlInitialized, kTag);
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        response.curlCode = CURLE_FAILED_INIT;
        response.error = "curl_easy_init failed";
        ORVO_LOG_ERROR(kTag) << "http_request result=failed stage=initialize code=" << response.curlCode
                             << " method=" << request.method;
        return response;
    }
    // libcurl keeps the pointer to this list rather than a copy, so the list has to live until the
    // transfer has ended.
    std::unique_ptr<curl_slist, http_detail::SlistDeleter> headerList(
        http_detail::buildHeaderList(request, http_detail::ClientKind::Synchronous));
    http_detail::TransferSink sink{&request, &response};
    CURLcode result = http_detail::configureEasyHandle(easy.get(), sink, http_detail::ClientKind::Synchronous,
                                                       headerList.get(), nullptr);
    if (result == CURLE_OK) {
        result = http_detail::finishTransfer(sink, curl_easy_perform(easy.get()));
    }
    response.curlCode = static_cast<std::int32_t>(result);
    if (result != CURLE_OK) {
        response.error = curl_easy_strerror(result);
        ORVO_LOG_EVERY(kLogError, kTag, 100)
            << "http_request result=failed stage=transfer code=" << response.curlCode << " method=" << request.method;
        return response;
    }
    // Asked for only after success, so a transfer that fails midway keeps the default status of -1
    // even if a status line had already arrived.
    long status = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<std::int32_t>(status);
    return response;
}

bool isRetryableCurlError(int code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return true;
    default:
        return false;
    }
}

}  // namespace utils
