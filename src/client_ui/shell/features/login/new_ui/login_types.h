#pragma once

// The login window's page kinds, shared with its pages and the shell.

namespace client_ui::login {

enum UserLoginType : int {
    kSmsQrLogin = 0,
    kPoBoOneClickLogin = 1,
    kZoOneClickLogin = 2,
};

}  // namespace client_ui::login
