#pragma once

// The login record that the server sends to the GUI client as its login
// response, and the end of one login attempt as the server's login manager
// announces it. Plain values.

#include <cstdint>
#include <string>

namespace shared::misc::user_login {

// Login types: 1 automatic, 2 SMS code, 3 QR code, 5 emulator account
// token, 6 brand account token, 7 guest.
struct UserLoginInfo {
    int32_t loginType = 0;
    int32_t loginResultCategory = 0;  // 2 for a guest, else 1
    bool isLoginSuccess = false;
    bool isDeviceInited = false;
    std::string token;
    std::string userId;
    std::string guestToken;
    std::string guestId;
    std::string nickName;
    std::string clientId;
    std::string deviceId;
    std::string errorMsg;
    std::string serverVersion;
    int32_t errorCode = -1;
};

struct UserLoginResult {
    int32_t type = 0;
    bool success = false;  // an account is logged in after the attempt
    bool fatal = true;     // false only when automatic login gave up on transient failures
};

}  // namespace shared::misc::user_login
