#pragma once

namespace client_ui::login {

// Registers the login window's pictures, which the agreement widgets carry
// into other windows too. Every widget that shows one calls this first. Any
// thread.
void registerLoginResources();

}  // namespace client_ui::login
