/*
 * Turns one HttpRequest into the options of a libcurl easy handle and collects the answer through
 * callbacks. The expected order is global initialisation, header list, handle set-up, the transfer
 * itself, then finishTransfer on its result. The TransferSink ties these together: the callbacks
 * read the caps from its request, write to its response and set its overLimit mark, which
 * finishTransfer turns into one error code. The client kind decides the differences in encoding,
 * body, progress and HTTP version.
 */
#include "utils/http/curl_request_setup.h"

#include "utils/http/url_utils.h"
#include "utils/log/log.h"

#include <new>

namespace utils::http_detail {
namespace {

// Receives the body after libcurl's decoding, so the cap here also holds
// for a small compressed body that inflates without end.
size_t collectBody(char* data, size_t size, size_t count, void* userData) {
    const size_t bytes = size * count;
    auto* sink = static_cast<TransferSink*>(userData);
    std::string& body = sink->response->body;
    // Checked before the append, so the stored body stays within the cap. With a cap of 1000 and
    // 900 bytes stored, a chunk of 100 is kept, while one of 101 would make 1001 and ends the
    // transfer.
    if (static_cast<std::int64_t>(body.size() + bytes) > sink->request->maxBodyBytes) {
        sink->overLimit = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    body.append(data, bytes);
    return bytes;
}

// One header line of any response of the transfer (redirects, interim 100
// answers and a proxy's CONNECT answer included). Status lines and the
// blank end-of-headers line hold no ':' and give no entry.
size_t collectHeader(char* data, size_t size, size_t count, void* userData) {
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // The first colon splits the line, so a value with colons of its own, such as a URL in
    // Location, stays whole.
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) {
        // The full length must be returned for skipped lines too; any other count makes libcurl
        // abort the transfer.
        return bytes;
    }
    std::string_view value = line.substr(colon + 1);
    // For "X-A: 1\r\n" the value starts as " 1\r\n", loses the leading blank here and the line end
    // in the loop, and becomes "1". Blanks before the line end are kept.
    const size_t start = value.find_first_not_of(" \t");
    value = start == std::string_view::npos ? std::string_view() : value.substr(start);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
        value.remove_suffix(1);
    }
    static_cast<HttpHeaders*>(userData)->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return bytes;
}

// libcurl counts the bytes here as they arrive, before any decoding.
int reportProgress(void* userData, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
    auto* sink = static_cast<TransferSink*>(userData);
    // A nonzero return aborts the transfer with the same libcurl code whether a cap or the
    // caller's onProgress asked for it. The overLimit mark is what lets finishTransfer tell the
    // two apart.
    if (static_cast<std::int64_t>(downloadNow) > sink->request->maxReceivedBytes) {
        sink->overLimit = true;
        return 1;
    }
    const auto& onProgress = sink->request->onProgress;
    // Comes after the cap check, so the cap also holds for transfers that report no progress.
    if (!sink->reportProgress || !onProgress) {
        return 0;
    }
    // onProgress returns true to go on and false to cancel. The total is 0 while libcurl does not
    // know the length.
    return onProgress(static_cast<std::int64_t>(downloadNow), static_cast<std::int64_t>(downloadTotal)) ? 0 : 1;
}

// Takes over `list`: a failed append leaves the old list allocated, so it is freed here before the
// throw, and callers must replace their pointer with the result. A null list starts a new one.
// libcurl copies the text, so `line` may be a temporary.
curl_slist* appendOrThrow(curl_slist* list, const std::string& line) {
    curl_slist* extended = curl_slist_append(list, line.c_str());
    if (extended == nullptr) {
        curl_slist_free_all(list);
        throw std::bad_alloc();
    }
    return extended;
}

}  // namespace

void initializeCurlOnce(std::once_flag& once, const char* tag) {
    // Callers sharing the flag wait until the first one has finished. A failed initialisation
    // still returns normally from the lambda, so it counts as done and is not tried again.
    std::call_once(once, [tag] {
        const CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
        if (result != CURLE_OK && tag != nullptr) {
            ORVO_LOG_ERROR(tag) << "curl_initialize result=failed code=" << static_cast<int>(result);
        }
    });
}

bool isBodyMethod(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

curl_slist* buildHeaderList(const HttpRequest& request, ClientKind kind) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's notation for a header sent with an empty value; "Name:" would
        // instead tell it to leave that header out.
        list = appendOrThrow(list, value.empty() ? name + ";" : name + ": " + value);
    }
    if (!request.contentType.empty()) {
        list = appendOrThrow(list, "Content-Type: " + request.contentType);
    }
    if (kind == ClientKind::Asynchronous && isBodyMethod(request.method)) {
        // Without these libcurl would wait for a 100 answer before large
        // bodies and label a bare body as a form.
        list = appendOrThrow(list, "Expect:");
        if (request.contentType.empty()) {
            list = appendOrThrow(list, "Content-Type:");
        }
    }
    return list;
}

// An early return leaves the handle partly set up, without the callbacks, so it must not be used
// for a transfer after an error.
CURLcode configureEasyHandle(CURL* easy, TransferSink& sink, ClientKind kind, curl_slist* headerList,
                             curl_slist** connectToList) {
    const HttpRequest& request = *sink.request;
    const bool async = kind == ClientKind::Asynchronous;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Both lists before anything else: a list libcurl does not take would
    // otherwise leave every scheme allowed.
    if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.allowedProtocols.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.allowedProtocols.c_str()) != CURLE_OK) {
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    // `headerList` was already built from these same texts but is attached further down, so
    // returning here keeps a line break in a value from becoming an extra header line.
    for (const auto& [name, value] : request.headers) {
        if (!headerTextIsSafe(name) || !headerTextIsSafe(value)) return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    if (!headerTextIsSafe(request.contentType)) return CURLE_BAD_FUNCTION_ARGUMENT;
    // Refuses an announced length past the cap before the body comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxReceivedBytes));
    if (async && !request.connectIp.empty()) {
        *connectToList = curl_slist_append(nullptr, ("::" + request.connectIp + ":").c_str());
        if (*connectToList == nullptr) {
            return CURLE_OUT_OF_MEMORY;
        }
        const CURLcode result = curl_easy_setopt(easy, CURLOPT_CONNECT_TO, *connectToList);
        if (result != CURLE_OK) {
            return result;
        }
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Without this libcurl may use signals for name lookup timeouts, which does not suit a process
    // with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // CURLOPT_CUSTOMREQUEST changes just the method word, so libcurl would still wait for a body
    // after HEAD.
    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    }
    // With 0 or less the option stays unset, and libcurl then puts no limit on the total time.
    if (request.timeoutMs > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    }
    if (request.followRedirects) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    } else {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!request.verifyTls) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        if (async) {
            curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
        }
        if (!request.caBundle.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, request.caBundle.c_str());
        }
    }
    if (!request.userAgent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    if (!request.proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
        // The proxy choice is made before the request: an empty exclusion
        // list keeps libcurl from applying NO_PROXY of the environment.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        if (request.proxyTunnel) {
            curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        }
        if (!request.proxyUser.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        }
    } else {
        // An empty proxy also overrides the proxy environment variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    // Makes libcurl ask for gzip and also decode it. The synchronous client does neither, so its
    // body holds the bytes as they were received.
    if (async) {
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    }
    if (headerList != nullptr) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    }
    // The asynchronous client sends even an empty body for these methods, with length 0; the
    // synchronous one goes by the body alone, whatever the method.
    const bool sendBody = async ? isBodyMethod(request.method) : !request.body.empty();
    if (sendBody) {
        // libcurl keeps this pointer and does not copy the data, so the request's body must stay
        // unchanged until the transfer ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink.response->headers);
    sink.reportProgress = !async && request.onProgress;
    // Switched on even without an onProgress, because reportProgress is where maxReceivedBytes is
    // enforced for bodies of unknown length.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress);
    if (async) {
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    }
    return CURLE_OK;
}

CURLcode finishTransfer(TransferSink& sink, CURLcode result) {
    // The second test catches an announced length past the cap, which libcurl refuses by itself
    // without any callback setting the mark.
    if (!sink.overLimit && result != CURLE_FILESIZE_EXCEEDED) {
        return result;
    }
    sink.response->body.clear();
    return CURLE_FILESIZE_EXCEEDED;
}

}  // namespace utils::http_detail
