#pragma once

// Sends a real-name authentication (name and identity number) to the
// business backend and publishes its answer on the GUI thread. Replies that
// arrive after the model is gone are dropped.
//
// Threading: requests start on the GUI thread; authFinished is emitted there.

#include <cstdint>
#include <string>

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::auth {

struct RealnameAuthRequest {
    std::string realname;
    std::string idNumber;
    int32_t category = 1;
};

struct RealnameAuthFinishedEvent {
    bool success = false;
    int32_t code = 0;
    std::string message;
};

class RealnameAuthModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    RealnameAuthModel() = default;
    ~RealnameAuthModel() { invalidateWeakCallbacks(); }
    RealnameAuthModel(const RealnameAuthModel&) = delete;
    RealnameAuthModel& operator=(const RealnameAuthModel&) = delete;

    utils::Signal<const RealnameAuthFinishedEvent> authFinished;

    void requestAuth(const RealnameAuthRequest& request);
};

}  // namespace client_core::auth
