#include "shared/business/business_api/zrb_http_request.h"

#include <array>
#include <limits>

#include "shared/business/business_api/service_util.h"
#include "utils/crypto/crypto_utils.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/digest.h"
#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

ZrbHttpRequest::ZrbHttpRequest() {
    add_common_headers(*this);
    addHeader("Accept-Encoding", "gzip");
}

ZrbHttpRequest::ZrbHttpRequest(bool bare) {
    addHeader("Accept-Encoding", "gzip");
    if (!bare) {
        add_common_headers(*this);
    }
}

void ZrbHttpRequest::setUrl(const std::string& text) {
    if (text.empty()) {
        ORVO_LOG_ERROR(kTag) << "http_request_config result=rejected reason=empty_url";
        return;
    }
    if (text.front() == '/') {
        path_ = text;
        return;
    }
    setFullUrl(text);
}

void ZrbHttpRequest::setFullUrl(const std::string& text) {
    absoluteUrl_ = true;
    url_ = text;
    path_ = utils::urlPathAndQuery(text);
    isHttps_ = utils::string::startsWith(text, "https");
}

void ZrbHttpRequest::addHeader(const std::string& name, const std::string& value) {
    headers_.emplace_back(name, value);
    signedHeaderMap_[utils::string::toLowerCopy(name)] = value;
}

void ZrbHttpRequest::setCookies(const std::map<std::string, std::string>& cookies) {
    if (cookies.empty()) {
        return;
    }
    std::string value;
    for (const auto& [name, cookie] : cookies) {
        if (!value.empty()) {
            value += "; ";
        }
        value += name + "=" + cookie;
    }
    headers_.emplace_back("Cookie", value);
}

void ZrbHttpRequest::setLoginHeaders(const std::string& userToken, const std::string& userId,
                                     const std::string& guestToken, const std::string& guestId) {
    if (!userToken.empty()) {
        addHeader("Authorization", std::string(kBearerPrefix) + userToken);
    }
    if (!guestToken.empty()) {
        addHeader("Authorization", std::string(kBearerPrefix) + guestToken);
    }
    if (!userId.empty()) {
        addHeader("X-Param-user-id", userId);
    }
    if (!guestId.empty()) {
        addHeader("X-Param-Guest-ID", guestId);
    }
}

void ZrbHttpRequest::applyBaseAddress(std::int32_t index, const std::string& base) {
    if (absoluteUrl_) {
        return;
    }
    addressIndex_ = index;
    url_ = base + path_;
    path_ = utils::urlPathAndQuery(url_);
    isHttps_ = utils::string::startsWith(url_, "https");
}

bool ZrbHttpRequest::isEventReport() const { return utils::urlPathAndQuery(url_) == "/api/v1/event/report"; }

std::optional<std::int64_t> ZrbHttpResponse::timestampHeader() const {
    for (const auto& [name, value] : headers) {
        if (!utils::string::equalsIgnoreCase(name, "X-Param-TS")) {
            continue;
        }
        if (value.empty() || value.front() == '-') {
            return std::nullopt;
        }
        std::uint64_t result = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return std::nullopt;
            }
            result = result * 10 + digit;
        }
        if (result > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(result);
    }
    return std::nullopt;
}

std::string findReplyHeader(const HeaderList& headers, std::string_view name) {
    std::string found;
    for (const auto& [headerName, value] : headers) {
        if (headerName.size() == name.size() && utils::string::equalsIgnoreCase(headerName, name)) {
            found = value;
        }
    }
    return found;
}

bool appendNonceHeader(ZrbHttpRequest& request) {
    std::array<unsigned char, 16> random{};
    if (!utils::crypto::fillSecureRandom(random.data(), random.size())) {
        ORVO_LOG_ERROR(kTag) << "nonce_generate result=failed reason=random_unavailable";
        request.markUnsendable();
        return false;
    }
    const std::string nonce = utils::string::sha256Hex(random.data(), random.size());
    request.setNonce(nonce);
    request.addHeader("X-Param-Nonce", nonce);
    return true;
}

}  // namespace shared::business_api
