#pragma once

// Who is signed in and how the client was launched: the auto-run flag of
// the command line, the login identity last applied (0 signed out, 1 guest,
// 2 user), whether a later auto-login must still restore the client lock,
// and the user id whose deep links may stay pending.
//
// Threading: GUI thread only.

#include <string>

class LoginModel;

namespace client_ui::mainline {

class SessionContext {
public:
    // Reads the model's identity state into loginIdentity; null does nothing.
    void updateLoginIdentity(const LoginModel* model);

    bool isAutoRun = false;
    bool autoLoginRestorePending = false;
    int loginIdentity = 0;
    std::string deeplinkUserId;
};

}  // namespace client_ui::mainline
