#pragma once

// Fetches the feedback page's token from the business backend on request
// and delivers it, with the facts about this client the page needs, as one
// event per request. Every request gets an id (1, 2, ...); presenters keep
// the ids they asked for and ignore other events.
//
// Threading: requests and events on the GUI thread; the reply arrives on
// the business API's thread and only posts the delivery, as a weak callback.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::feedback {

struct FeedbackTokenResult {
    bool success = false;
    std::string token;
};

struct FeedbackContext {
    bool isTestEnvironment = false;
    std::vector<std::string> controlledDeviceIds;
    std::string controllerVersion;
    std::string deviceId;
    std::string logCollectId;   // a fresh UUID per event
    std::string systemVersion;  // spaces replaced by '.'
};

struct FeedbackTokenEvent {
    uint64_t requestId = 0;
    std::string token;  // empty when the request failed
    FeedbackContext context;
};

class FeedbackModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    struct Dependencies {
        std::function<void(std::function<void(FeedbackTokenResult)>)> fetchToken;
        std::function<FeedbackContext()> buildContext;
    };

    FeedbackModel();
    explicit FeedbackModel(Dependencies dependencies);
    ~FeedbackModel();

    utils::Signal<const FeedbackTokenEvent> tokenReceived;

    // The request's id; 0 (nothing sent) without a token fetcher.
    uint64_t fetchThirdFeedbackToken();

private:
    void deliver(uint64_t requestId, const FeedbackTokenResult& result);

    Dependencies dependencies_;
    uint64_t nextRequestId_ = 1;
};

FeedbackModel::Dependencies makeDefaultDependencies();

}  // namespace client_core::feedback
