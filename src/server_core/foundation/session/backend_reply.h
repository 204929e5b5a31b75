#pragma once

// The outcome code of a business backend reply as the controlled session
// reads it: the business code when it is set or the HTTP status is 200,
// else the HTTP status. 0 is success.

#include <cstdint>

#include "shared/business/business_api/business_json_utils.h"

namespace foundation {

inline int32_t effectiveCode(const shared::business_api::CommonResponse& reply) {
    if (reply.code != 0 || reply.http_code == 200) return reply.code;
    return reply.http_code;
}

}  // namespace foundation
