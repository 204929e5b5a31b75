#pragma once

// The login part of the business entry: the signed-in user's or the guest's
// identity. Setting one clears the other; every change raises `generation`.
// Thread-safe: all state is behind one mutex, held only to compare or copy,
// never while logging or sending. The sign-in requests of the business API
// are members of this class too.

#include <cstdint>
#include <mutex>
#include <string>

namespace shared::business_api {

struct LoginSnapshot {
    std::string userToken;
    std::string userId;
    std::string guestToken;
    std::string guestId;
    std::uint64_t generation = 0;
};

class ZrbLogin {
public:
    ZrbLogin() = default;
    ZrbLogin(const ZrbLogin&) = delete;
    ZrbLogin& operator=(const ZrbLogin&) = delete;

    void setUserIdentity(const std::string& token, const std::string& userId);
    void setGuestIdentity(const std::string& guestToken, const std::string& guestId);
    LoginSnapshot snapshot() const;
    std::string userId() const;

    // Clears the user pair (the guest pair stays); raises the generation
    // only when something was cleared. Returns the snapshot before.
    LoginSnapshot clearUserIdentity();
    // Clears the user pair only while it is still `token`/`userId` of
    // `generation`; true when it cleared.
    bool clearUserIdentityIfCurrent(const std::string& token, const std::string& userId,
                                    std::uint64_t generation);

private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::string userToken_;
    std::string userId_;
    std::string guestToken_;
    std::string guestId_;
};

}  // namespace shared::business_api
