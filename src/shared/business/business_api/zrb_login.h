#pragma once

// The login part of the business entry: the signed-in user's or the guest's
// identity. Setting one clears the other; every change raises `generation`.
// Thread-safe: all state is behind one mutex, held only to compare or copy,
// never while logging or sending. The sign-in requests of the business API
// are members of this class too.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "shared/business/business_api/zrb_login_records.h"

namespace shared::business_api {

struct LoginSnapshot {
    std::string userToken;
    std::string userId;
    std::string guestToken;
    std::string guestId;
    std::uint64_t generation = 0;
};
using LoginIdentity = LoginSnapshot;

class ZrbLogin {
public:
    ZrbLogin() = default;
    ZrbLogin(const ZrbLogin&) = delete;
    ZrbLogin& operator=(const ZrbLogin&) = delete;

    void setUserIdentity(const std::string& token, const std::string& userId);
    void setGuestIdentity(const std::string& guestToken, const std::string& guestId);
    LoginSnapshot snapshot() const;
    LoginIdentity getIdentity() const { return snapshot(); }
    std::string userId() const;

    // Clears the user pair (the guest pair stays); raises the generation
    // only when something was cleared. Returns the snapshot before.
    LoginSnapshot clearUserIdentity();
    // Clears the user pair only while it is still `token`/`userId` of
    // `generation`; true when it cleared.
    bool clearUserIdentityIfCurrent(const std::string& token, const std::string& userId,
                                    std::uint64_t generation);

    // Sign-in and account requests (replies on a thread-pool worker). A
    // sign-in stores the identity only from a complete reply with code 0,
    // before the callback runs; sign-out clears it on any reply that parses.
    template <typename Record>
    using Callback = std::function<void(const Record&)>;

    void requestSmsCode(const std::string& countryCode, const std::string& mobile,
                        const Callback<CommonResponse>& callback);
    void loginByPhone(const std::string& countryCode, const std::string& mobile, const std::string& code,
                      const Callback<LoginResponse>& callback);
    void loginByQrCode(const std::string& qrcodeJumpUrl, const std::string& token,
                       const Callback<LoginResponse>& callback);
    void loginByPoboToken(const std::string& accessToken, const Callback<LoginResponse>& callback);
    void loginByZoAccToken(const std::string& accessToken, const Callback<LoginResponse>& callback);
    void checkPoboToken(const std::string& accessToken, const Callback<CheckTokenResponse>& callback);
    void checkZoAccToken(const std::string& accessToken, const Callback<CheckTokenResponse>& callback);
    void logout(const Callback<CommonResponse>& callback);
    // Always to the production base address.
    void logoutForUninstall(const Callback<CommonResponse>& callback);
    // The account of `token`/`userId`; a code 1120 reply clears the identity
    // only while it is still the one asked about.
    void getUserInfo(const Callback<GetUserInfoResponse>& callback, const std::string& token,
                     const std::string& userId);
    void createGuest(Callback<CreateGuestResponse> callback);

private:
    void sendLogin(const char* operation, const std::string& path, const std::string& body,
                   const Callback<LoginResponse>& callback, bool silentEmptyCallback);
    void sendTokenCheck(const char* operation, const std::string& path, const std::string& accessToken,
                        const Callback<CheckTokenResponse>& callback, bool silentEmptyCallback);

    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::string userToken_;
    std::string userId_;
    std::string guestToken_;
    std::string guestId_;
};

}  // namespace shared::business_api
