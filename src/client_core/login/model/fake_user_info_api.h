#pragma once

// For tests: the backend's user information, held back until the test
// answers each request from its own thread, as the business API would.

#include <cstddef>
#include <mutex>
#include <vector>

#include "client_core/login/model/login_types.h"

namespace client_core::testing {

class FakeUserInfoApi : public IUserInfoApi {
public:
    void getUserInfo(Callback done) override {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(done));
    }
    size_t requestCount() {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    void answer(size_t index, const shared::business_api::GetUserInfoResponse& reply) {
        Callback callback;
        {
            std::lock_guard lock(mutex_);
            callback = pending_.at(index);
        }
        callback(reply);
    }

private:
    std::mutex mutex_;
    std::vector<Callback> pending_;
};

}  // namespace client_core::testing
