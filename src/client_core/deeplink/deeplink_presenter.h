#pragma once

// Carries out decoded deep-link routes inside the running client: switches
// the home window to the device or remote-assistance tab, opens web
// addresses (http and https only) in the system browser, and opens the
// feedback page once its token has arrived.
//
// Threading: GUI thread only; the feedback model emits its tokens there.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/deeplink/deeplink_command.h"

namespace client_core::homeframe {
class HomeFrameModel;
}
namespace client_core::feedback {
class FeedbackModel;
struct FeedbackTokenEvent;
}  // namespace client_core::feedback

namespace client_core::deeplink {

enum class DeeplinkDispatchResult : int32_t { Handled = 0, Deferred = 1, Rejected = 2 };

struct DeeplinkFeedbackRequest {
    std::string url;
    std::string token;
    bool isTestEnvironment = false;
    std::vector<std::string> controlledDeviceIds;
    std::string controllerVersion;
    std::string deviceId;
    std::string logCollectId;
    std::string systemVersion;
};

class IDeeplinkView {
public:
    virtual ~IDeeplinkView() = default;
    virtual bool isHomeAvailable() = 0;
    virtual bool openBrowser(const std::string& url) = 0;
    virtual void openFeedback(const DeeplinkFeedbackRequest& request) = 0;
};

// The feedback page's base addresses, without a trailing "/".
struct FeedbackAddresses {
    std::string production = "https://feedback.orvo.app";
    std::string test = "https://feedback-test.orvo.app";
};

// True for an http or https address with a host: the only links the client
// hands to a browser.
bool isWebAddress(const std::string& url);

// The feedback page address for a link's page name and id; both are
// percent-encoded into the address.
std::string feedbackPageAddress(const FeedbackAddresses& addresses, bool testEnvironment, const std::string& path,
                                const std::string& id);

struct PendingFeedbackLink {
    std::string path;
    std::string id;
};

class DeeplinkPresenter {
public:
    // Any model may be empty. Neither view nor models are owned by the view.
    DeeplinkPresenter(IDeeplinkView* view, std::shared_ptr<homeframe::HomeFrameModel> homeFrame,
                      std::shared_ptr<feedback::FeedbackModel> feedbackModel, FeedbackAddresses addresses = {});
    ~DeeplinkPresenter();
    DeeplinkPresenter(const DeeplinkPresenter&) = delete;
    DeeplinkPresenter& operator=(const DeeplinkPresenter&) = delete;

    DeeplinkDispatchResult dispatch(const DeeplinkRoute& route);
    void cancelSession();
    void onFeedbackToken(const void* sender, const feedback::FeedbackTokenEvent& event);

private:
    DeeplinkDispatchResult openBrowser(const OpenBrowserRoute& route);
    DeeplinkDispatchResult dispatchHome(const HomeRoute& route);
    DeeplinkDispatchResult dispatchFeedback(const FeedbackRoute& route);

    IDeeplinkView* view_;
    std::shared_ptr<homeframe::HomeFrameModel> homeFrame_;
    std::shared_ptr<feedback::FeedbackModel> feedbackModel_;
    FeedbackAddresses addresses_;
    std::map<uint64_t, PendingFeedbackLink> pendingFeedback_;
};

}  // namespace client_core::deeplink
