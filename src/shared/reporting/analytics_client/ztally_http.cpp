/*
 * Runs one blocking HTTPS transfer and packs bytes as gzip. HttpSend sets up a fresh libcurl
 * handle from the request, and CurlSession ties that handle to the request and response, so that
 * appendBody can fill the body and hold it to the cap. An HTTP error status still counts as a
 * finished transfer; a transport failure gives status -1 and a description in place of the body.
 */
#include "shared/reporting/analytics_client/ztally_http.h"

#include <curl/curl.h>
#include <zlib.h>

#include <mutex>
#include <stdexcept>

#include "utils/http/url_utils.h"

namespace ztally {
namespace {

struct CurlSession {
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;

    // libcurl keeps only a pointer to the header list, so the list has to live until the transfer
    // is over; both are freed here on each way out of HttpSend.
    ~CurlSession() {
        if (headers) curl_slist_free_all(headers);
        if (handle) curl_easy_cleanup(handle);
    }
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    const size_t bytes = size * count;
    if (bytes == 0) return 0;
    auto* session = static_cast<CurlSession*>(user);
    std::string& body = session->response->body;
    // A return other than the byte count makes libcurl abort. With a cap of 1000 and 900 bytes
    // held, a chunk of 100 is kept and one of 101 is refused.
    if (static_cast<std::int64_t>(body.size() + bytes) > session->request->max_reply_bytes) return 0;
    body.append(data, bytes);
    return bytes;
}

bool isTlsFailure(CURLcode code) {
    switch (static_cast<int>(code)) {
        case 35: case 58: case 59: case 60: case 77: case 83: return true;
        default: return false;
    }
}

}  // namespace

void HttpGlobalInit() {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

HttpResponse HttpSend(const HttpRequest& request) {
    HttpResponse response;
    HttpGlobalInit();

    CurlSession session;
    session.request = &request;
    session.response = &response;
    session.handle = curl_easy_init();
    CURL* h = session.handle;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Refuses a reply by its announced length; appendBody catches one that announces none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_reply_bytes));
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT | CURLSSLOPT_NATIVE_CA));
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    session.errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, session.errorBuffer);
    if (request.method == kHttpPost) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "POST");
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (request.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &session);
    bool headersSafe = true;
    for (const auto& [name, value] : request.headers) {
        headersSafe = headersSafe && utils::headerTextIsSafe(name) && utils::headerTextIsSafe(value);
        session.headers = curl_slist_append(session.headers, (name + ":" + value).c_str());
    }
    if (session.headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, session.headers);
    if (!request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        // libcurl does not copy these bytes, so request.body must stay unchanged until
        // curl_easy_perform returns. The size set before lets the body hold NUL bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    // A null handle is caught here, since the option calls above merely return an error for one; a
    // refused header stops the request before a connection is opened.
    CURLcode code = !h ? CURLE_FAILED_INIT : !headersSafe ? CURLE_BAD_FUNCTION_ARGUMENT : curl_easy_perform(h);
    if (code == CURLE_WRITE_ERROR) code = CURLE_FILESIZE_EXCEEDED;  // appendBody refuses bytes only past the cap
    response.curl_code = static_cast<std::int32_t>(code);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status_code = status;
        return response;
    }
    std::string description = curl_easy_strerror(code);
    description += " | curl_code=" + std::to_string(static_cast<int>(code));
    if (session.errorBuffer[0] != '\0') description += std::string(" | ") + session.errorBuffer;
    if (isTlsFailure(code)) description += std::string(" | curl=") + curl_version();
    response.body = std::move(description);
    response.status_code = -1;
    return response;
}

std::string GzipCompress(const std::string& bytes) {
    z_stream stream{};
    // 31 is the largest window, 15 bits, plus 16 to ask zlib for a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("[ztally] zlib deflateInit2 failed");
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    int rc;
    // With Z_FINISH, Z_OK means the buffer filled and output is left. A 5000-byte result takes two
    // rounds, 4096 then 904 bytes, and the second returns Z_STREAM_END.
    do {
        unsigned char buffer[4096];
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        rc = deflate(&stream, Z_FINISH);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    } while (rc == Z_OK);
    // Frees zlib's state before the check, so the throw below does not leak it.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("[ztally] zlib deflate failed, ret: " + std::to_string(rc));
    return out;
}

}  // namespace ztally
