#include "shared/business/business_api/reply_security_check.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <vector>

#include "utils/crypto/crypto_utils.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

std::string replySignedHeaderText(const HeaderList& headers) {
    std::map<std::string, std::string> signedHeaders;
    for (const auto& [name, value] : headers) {
        std::string lower = utils::string::toLowerCopy(name);
        if (lower.compare(0, 8, "x-param-") == 0 && lower != "x-param-sign") {
            signedHeaders[std::move(lower)] = value;
        }
    }
    std::string text;
    for (const auto& [name, value] : signedHeaders) {
        if (!text.empty()) {
            text += '&';
        }
        text += name + "=" + value;
    }
    return text;
}

std::string signatureHexToBytes(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        bytes.push_back(static_cast<char>(std::strtol(pair, nullptr, 16) & 0xff));
    }
    return bytes;
}

bool verifyReplySecurity(const std::string& nonce, const HeaderList& headers, const std::string& body,
                         const std::string& publicKeyPem) {
    if (findReplyHeader(headers, "X-Param-Nonce") != nonce) {
        ORVO_LOG_ERROR(kTag) << "response_security_check result=failed reason=nonce_mismatch";
        return false;
    }
    bool hasSignature = false;
    for (const auto& header : headers) {
        hasSignature = hasSignature || utils::string::toLowerCopy(header.first) == "x-param-sign";
    }
    if (!hasSignature) {
        ORVO_LOG_ERROR(kTag) << "response_security_check result=failed reason=signature_missing";
        return false;
    }
    try {
        const std::string signatureBytes = signatureHexToBytes(findReplyHeader(headers, "X-Param-Sign"));
        const std::vector<std::uint8_t> signature(signatureBytes.begin(), signatureBytes.end());
        const std::string message = replySignedHeaderText(headers) + body;
        if (!utils::crypto::verifyRsaSha1Signature(publicKeyPem, message, signature)) {
            ORVO_LOG_ERROR(kTag) << "response_security_check result=failed reason=signature_invalid";
            return false;
        }
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "response_security_check result=failed reason=verification_exception";
        return false;
    }
    return true;
}

}  // namespace shared::business_api
