#include "shared/business/business_api/zrb_login_replies.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/zrb_http_request.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {

void readLoginData(const nlohmann::json& data, LoginResponse& record) {
    record.token = requireStringField(data, "token");
    record.userId = requireStringField(data, "user_id");
    record.nickname = requireStringField(data, "nickname");
}

void readTokenCheckData(const nlohmann::json& data, CheckTokenResponse& record) {
    record.mobile = requireStringField(data, "mobile");
}

void readGuestData(const nlohmann::json& data, CreateGuestResponse& record) {
    record.token = requireStringField(data, "token");
    record.guestId = requireStringField(data, "guest_id");
}

bool readUserInfoReply(const ZrbHttpResponse& reply, GetUserInfoResponse& record) {
    try {
        if (!reply.timestampHeader().has_value()) {
            throw std::runtime_error("missing or invalid X-Param-TS header");
        }
        nlohmann::json body;
        std::string error;
        utils::json::parseObject(reply.body, body, error);
        if (const nlohmann::json* data = utils::json::findObject(body, "data")) {
            record.nickname = requireStringField(*data, "nickname");
            record.isVerifiedRealname = requireBoolField(*data, "is_verified_realname");
            record.coinBalance = requireUint64Field(*data, "coin_balance");
            record.userId = requireStringField(*data, "user_id");
        }
        return true;
    } catch (const std::exception& error) {
        record.code = -1;
        record.msg = error.what();
        return false;
    }
}

}  // namespace shared::business_api
