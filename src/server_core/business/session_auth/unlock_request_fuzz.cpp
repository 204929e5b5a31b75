// Unlock requests of any shape: the password is read or refused, never
// anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server_core/business/session_auth/auto_logon.h"
#include "server_core/business/session_auth/greeter_accessibility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto key = host::business::session_auth::passwordOfRequest(text); key && key->size() > text.size()) {
        std::abort();
    }
    (void)host::business::session_auth::isPasswordErrorText(text);
    return 0;
}
