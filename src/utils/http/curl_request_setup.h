#pragma once

// What both HTTP clients share below their interfaces: the once-per-client
// libcurl global initialisation, the request header list, and the options
// and collection callbacks of one easy handle. Internal to src/utils/http.

#include <curl/curl.h>

#include <mutex>

#include "utils/http/http_types.h"

namespace utils::http_detail {

enum class ClientKind { Synchronous, Asynchronous };

// Runs curl_global_init once per `once` flag; a failure is logged under
// `tag` (not at all for a null tag) and work goes on.
void initializeCurlOnce(std::once_flag& once, const char* tag);

// Frees a libcurl list on destruction.
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The request header list: the extra headers, then Content-Type, then (for
// the asynchronous client's body methods) "Expect:" and an empty
// "Content-Type:" so that libcurl adds neither. Null when empty; throws
// std::bad_alloc when libcurl cannot allocate.
curl_slist* buildHeaderList(const HttpRequest& request, ClientKind kind);

// True for the methods whose body the asynchronous client always sends.
bool isBodyMethod(const std::string& method);

// Where the collection callbacks of one transfer write, and what they
// check against the request's body caps. Lives as long as the transfer.
struct TransferSink {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    bool reportProgress = false;  // call the request's onProgress
    bool overLimit = false;       // a body cap ended the transfer
};

// Sets every option of the request on `easy` in the fixed order, pointing
// the collection callbacks at `sink` (whose request and response must be
// set). `headerList` must stay alive for the transfer. For the asynchronous
// client `connectToList` receives the connect-to list (owned by the
// caller). Returns CURLE_OK, or the error of a step that ends the set-up
// (the connect-to list, a protocol list libcurl does not accept, a header
// or content type that is not safe to send: CURLE_BAD_FUNCTION_ARGUMENT).
CURLcode configureEasyHandle(CURL* easy, TransferSink& sink, ClientKind kind, curl_slist* headerList,
                             curl_slist** connectToList);

// The result to report for a finished transfer: CURLE_FILESIZE_EXCEEDED,
// with the partial body dropped, when a cap ended it (libcurl reports the
// abort as a write or callback error, or the announced length as too
// large); `result` otherwise.
CURLcode finishTransfer(TransferSink& sink, CURLcode result);

}  // namespace utils::http_detail
