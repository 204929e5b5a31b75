#pragma once

// The login record the server sends the GUI client once a user signed in
// with an account (by QR code), for tests that start from a signed-in client.

#include "shared/business/business_state/user_login.h"

#include <string>

namespace orvo_test {

inline shared::misc::user_login::UserLoginInfo signedInUser(const std::string& userId) {
    shared::misc::user_login::UserLoginInfo user;
    user.loginType = 3;
    user.loginResultCategory = 1;
    user.isLoginSuccess = true;
    user.userId = userId;
    return user;
}

}  // namespace orvo_test
