#pragma once

// The request and reply records of every business request. A builder fills
// a ZrbHttpRequest and hands it to ZrbHttpManager::sendRequest2; the reply
// callback gets a ZrbHttpResponse. Plain values: copy freely, one thread at
// a time per object.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/http/http_types.h"

namespace shared::business_api {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class ZrbHttpRequest {
public:
    // Common "X-Param-" headers, then "Accept-Encoding: gzip".
    ZrbHttpRequest();
    // "Accept-Encoding: gzip" first, then the common headers unless `bare`
    // (requests that leave the business backend).
    explicit ZrbHttpRequest(bool bare);

    void setMethod(std::string method) { method_ = std::move(method); }
    void setBody(std::string body) { body_ = std::move(body); }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }
    void setTimeout(std::int64_t microseconds) { timeoutUs_ = microseconds; }
    // A text beginning with "/" is a path below the base address; any other
    // non-empty text is a whole URL (no base address, no retry).
    void setUrl(const std::string& text);
    // Always a whole address, for requests that must never reach the
    // business backend (the router check): a text without a scheme fails in
    // the transfer instead of being sent to a base address.
    void setFullUrl(const std::string& text);
    void addHeader(const std::string& name, const std::string& value);
    // One "Cookie" header (not signed); nothing for an empty map.
    void setCookies(const std::map<std::string, std::string>& cookies);
    // Login headers from the given identity; empty values add nothing.
    void setLoginHeaders(const std::string& userToken, const std::string& userId, const std::string& guestToken,
                         const std::string& guestId);
    // Points a relative request at a base address; whole URLs are left alone.
    void applyBaseAddress(std::int32_t index, const std::string& base);
    void setNonce(std::string nonce) { nonce_ = std::move(nonce); }
    // The schemes the transfer and its redirects may use (libcurl's list
    // form; "https" unless a use names a plain-http address) and the cap on
    // the reply body, as received and as decoded.
    void setAllowedProtocols(std::string protocols) { allowedProtocols_ = std::move(protocols); }
    void setMaxReplyBytes(std::int64_t bytes) { maxReplyBytes_ = bytes; }
    // A request that could not be completed safely (no nonce): the manager
    // answers it with the failed reply instead of sending it.
    void markUnsendable() { unsendable_ = true; }
    bool isUnsendable() const { return unsendable_; }

    bool isEventReport() const;

    const std::string& method() const { return method_; }
    const std::string& contentType() const { return contentType_; }
    const HeaderList& headers() const { return headers_; }
    const std::string& path() const { return path_; }
    const std::string& url() const { return url_; }
    const std::string& body() const { return body_; }
    const std::string& nonce() const { return nonce_; }
    std::int64_t timeoutUs() const { return timeoutUs_; }
    const std::string& allowedProtocols() const { return allowedProtocols_; }
    std::int64_t maxReplyBytes() const { return maxReplyBytes_; }
    bool isHttps() const { return isHttps_; }
    bool absoluteUrl() const { return absoluteUrl_; }
    std::int32_t addressIndex() const { return addressIndex_; }
    // Lower-case header name to the value last added under it.
    const std::map<std::string, std::string>& signedHeaderMap() const { return signedHeaderMap_; }
    std::map<std::string, std::string> signedHeaders() const { return signedHeaderMap_; }

private:
    std::string method_;
    std::string contentType_;
    HeaderList headers_;
    std::string path_;
    std::string url_;
    std::string body_;
    std::string nonce_;
    std::int64_t timeoutUs_ = 0;
    std::string allowedProtocols_ = "https";
    std::int64_t maxReplyBytes_ = utils::kDefaultMaxResponseBytes;
    bool isHttps_ = false;
    bool absoluteUrl_ = false;
    std::int32_t addressIndex_ = 0;
    bool unsendable_ = false;
    std::map<std::string, std::string> signedHeaderMap_;
};

struct ZrbHttpResponse {
    std::int32_t status = -1;  // HTTP status; -1 without a (verified) reply
    std::string body;
    HeaderList headers;

    // "X-Param-TS" as a non-negative decimal that fits int64; absent otherwise.
    std::optional<std::int64_t> timestampHeader() const;
};

// Value of the last header whose name equals `name` ignoring ASCII case.
std::string findReplyHeader(const HeaderList& headers, std::string_view name);

// Gives the request a nonce from the secure random source and adds it as
// "X-Param-Nonce"; the reply must then echo it and carry a valid signature.
// Without secure random bytes there is no nonce (a predictable one would
// defeat the reply check): the request is marked unsendable, the manager
// answers it with the failed reply, and the result is false.
bool appendNonceHeader(ZrbHttpRequest& request);

}  // namespace shared::business_api
