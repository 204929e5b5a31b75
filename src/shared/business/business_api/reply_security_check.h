#pragma once

// Checks the reply to a request that carried a nonce: the reply must echo
// the nonce in "X-Param-Nonce" and carry "X-Param-Sign", an RSA (PKCS #1
// v1.5, SHA-1) signature in hex over its sorted "X-Param-" headers and the
// body, made with the backend's key. Stateless; any thread. Writes its own
// failure line.

#include <string>
#include <string_view>

#include "shared/business/business_api/zrb_http_request.h"

namespace shared::business_api {

// "x-param-a=1&x-param-b=2": every x-param- reply header but the signature,
// by lower-case name in byte order, the last value of a repeated name.
std::string replySignedHeaderText(const HeaderList& headers);
// Hex text to bytes, two characters at a time as strtol reads them; a final
// odd character is ignored.
std::string signatureHexToBytes(std::string_view text);

bool verifyReplySecurity(const std::string& nonce, const HeaderList& headers, const std::string& body,
                         const std::string& publicKeyPem);

}  // namespace shared::business_api
