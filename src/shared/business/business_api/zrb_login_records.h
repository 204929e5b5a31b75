#pragma once

// Reply records of the sign-in and account requests. Plain values.

#include <cstdint>
#include <string>

#include "shared/business/business_api/business_json_utils.h"

namespace shared::business_api {

// A QR code's id and the address it encodes (sign-in, remote-assistance
// share link and remote-boot guide codes).
struct QrCodeInfo : CommonResponse {
    std::string qrcodeId;
    std::string jumpUrl;
};

struct LoginQrCodeStatus : CommonResponse {
    std::int32_t status = 0;
    // The jump address the poll was made with, once the reply parsed.
    std::string qrcodeJumpUrl;
};

struct LoginResponse : CommonResponse {
    std::string token;
    std::string userId;
    std::string nickname;
};

struct CheckTokenResponse : CommonResponse {
    std::string mobile;
};

struct GetUserInfoResponse : CommonResponse {
    std::string userId;
    std::string nickname;
    bool isVerifiedRealname = false;
    std::uint64_t coinBalance = 0;
};

struct CreateGuestResponse : CommonResponse {
    std::string guestId;
    std::string token;
};

}  // namespace shared::business_api
