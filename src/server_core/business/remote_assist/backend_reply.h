#pragma once

// The one result code by which a business backend reply is judged: the
// reply's business code when non-zero, else 0 for HTTP 200, else the HTTP
// status.

#include <cstdint>

#include "shared/business/business_api/business_json_utils.h"

namespace host {

inline int32_t replyResultCode(const shared::business_api::CommonResponse& reply) {
    if (reply.code != 0) return reply.code;
    return reply.http_code == 200 ? 0 : reply.http_code;
}

}  // namespace host
