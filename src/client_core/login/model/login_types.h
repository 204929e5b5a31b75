#pragma once

// The records and small interfaces of the sign-in: the identity state that
// the rest of the client follows, the results the login model publishes for
// the login window, and the seam through which it asks for the account's
// information. Plain values.

#include <cstdint>
#include <functional>
#include <string>

#include "utils/thread_runtime/signal.h"

namespace shared::business_api {
struct GetUserInfoResponse;
}

namespace shared::misc {
// The outcome of a backend request as the login window shows it.
struct Response {
    int32_t httpCode = 0;
    int32_t code = 0;
    std::string message;
};
}  // namespace shared::misc

enum class LoginIdentityState : int32_t { kUnlogin = 0, kGuest = 1, kUser = 2 };

// "unlogin", "guest", "user"; "unknown" for other values.
const char* loginIdentityStateText(LoginIdentityState state);

// The signed-in identity as the rest of the client sees it.
// Threading: read and followed on the GUI thread.
class ILoginIdentityModel {
public:
    virtual ~ILoginIdentityModel() = default;
    virtual LoginIdentityState loginIdentityState() const = 0;

    utils::Signal<const LoginIdentityState> loginIdentityStateChanged;
};

struct LoginQrCodeRequestResult {
    uint64_t requestId = 0;
    bool success = false;
    std::string jumpUrl;
    std::string credential;
};

enum class LoginQrScanStatus : int32_t {
    kWaitingScan = 0,
    kScannedAwaitingConfirm = 1,
    kCanceled = 2,
    kConfirmed = 3,
    kExpired = 4,
    kFailed = 5,
};

struct LoginQrScanStatusResult {
    uint64_t requestId = 0;
    std::string jumpUrl;
    LoginQrScanStatus status = LoginQrScanStatus::kFailed;
};

enum class ZoAccTokenCheckContext : int32_t { ApplicationStartup = 0, RunningApplicationLaunch = 1 };

// The context's name; "Unknown(<n>)" for other values.
std::string zoAccTokenCheckContextText(ZoAccTokenCheckContext context);

struct ZoAccTokenCheckResult {
    ZoAccTokenCheckContext context = ZoAccTokenCheckContext::ApplicationStartup;
    std::string mobile;
};

// Where the login model gets the signed-in account's information.
// getUserInfo calls `done` once, on any thread.
class IUserInfoApi {
public:
    using Callback = std::function<void(const shared::business_api::GetUserInfoResponse&)>;
    virtual ~IUserInfoApi() = default;
    virtual void getUserInfo(Callback done) = 0;
};
