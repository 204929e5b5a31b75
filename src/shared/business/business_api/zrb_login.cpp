#include "shared/business/business_api/zrb_login.h"

#include "utils/log/log.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

void ZrbLogin::setUserIdentity(const std::string& token, const std::string& userId) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (token == userToken_ && userId == userId_ && guestToken_.empty() && guestId_.empty()) {
            return;
        }
        userToken_ = token;
        userId_ = userId;
        guestToken_.clear();
        guestId_.clear();
        generation = ++generation_;
    }
    ORVO_LOG_INFO(kTag) << "login_identity_update result=success type=user token_present=" << !token.empty()
                        << " user_id_present=" << !userId.empty() << " generation=" << generation;
}

void ZrbLogin::setGuestIdentity(const std::string& guestToken, const std::string& guestId) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (userToken_.empty() && userId_.empty() && guestToken == guestToken_ && guestId == guestId_) {
            return;
        }
        userToken_.clear();
        userId_.clear();
        guestToken_ = guestToken;
        guestId_ = guestId;
        generation = ++generation_;
    }
    ORVO_LOG_INFO(kTag) << "login_identity_update result=success type=guest token_present=" << !guestToken.empty()
                        << " guest_id_present=" << !guestId.empty() << " generation=" << generation;
}

LoginSnapshot ZrbLogin::snapshot() const {
    std::lock_guard lock(mutex_);
    return LoginSnapshot{userToken_, userId_, guestToken_, guestId_, generation_};
}

std::string ZrbLogin::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

LoginSnapshot ZrbLogin::clearUserIdentity() {
    LoginSnapshot before;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        before = LoginSnapshot{userToken_, userId_, guestToken_, guestId_, generation_};
        if (!userToken_.empty() || !userId_.empty()) {
            userToken_.clear();
            userId_.clear();
            ++generation_;
        }
        generation = generation_;
    }
    ORVO_LOG_INFO(kTag) << "login_state_clear result=success identity_present=" << !before.userId.empty()
                        << " credential_present=" << !before.userToken.empty() << " generation=" << generation;
    return before;
}

bool ZrbLogin::clearUserIdentityIfCurrent(const std::string& token, const std::string& userId,
                                          std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (token.empty() || userId.empty() || token != userToken_ || userId != userId_ || generation != generation_) {
        return false;
    }
    userToken_.clear();
    userId_.clear();
    ++generation_;
    return true;
}

}  // namespace shared::business_api
