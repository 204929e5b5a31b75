#pragma once

// Connects the home window's message-center window to the message center
// model: hands the window its configuration, asks for unread-count
// refreshes, mirrors the message page's navigation state, and routes the
// links the message page sends (deep links, customer service, web
// addresses, closing the window, and the feedback page, which opens once
// its token has arrived).
//
// Threading: GUI thread only; the feedback model emits its tokens there.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "client_core/deeplink/deeplink_presenter.h"
#include "client_core/homepage/message_center/model/message_center_model.h"

namespace client_core::feedback {
class FeedbackModel;
struct FeedbackTokenEvent;
}  // namespace client_core::feedback

namespace client_core::message_center {

struct FeedbackPageRequest {
    std::string token;
    std::string url;
    std::string controllerVersion;
    std::string deviceId;
    std::string logCollectId;
    std::string systemVersion;
    std::vector<std::string> controlledDeviceIds;
};

class IMessageCenterView {
public:
    virtual ~IMessageCenterView() = default;
    virtual void setNavigationBarVisible(bool visible) = 0;
    virtual void setBackEnabled(bool enabled) = 0;
    virtual void markAllRead() = 0;
    virtual void openExternalLink(const std::string& url) = 0;
    virtual void openDeeplink(const std::string& link) = 0;
    virtual void showFeedback(const FeedbackPageRequest& request) = 0;
    virtual void openCustomerService() = 0;
    virtual void closeWindow() = 0;
};

struct PendingFeedbackRoute {
    std::string path;
    std::string id;
};

class MessageCenterPresenter {
public:
    // Neither model is owned; both outlive the presenter and may be null.
    MessageCenterPresenter(MessageCenterModel* model, feedback::FeedbackModel* feedbackModel,
                           deeplink::FeedbackAddresses feedbackAddresses = {});
    ~MessageCenterPresenter();
    MessageCenterPresenter(const MessageCenterPresenter&) = delete;
    MessageCenterPresenter& operator=(const MessageCenterPresenter&) = delete;

    void attachView(IMessageCenterView* view);
    void detachView();

    MessageCenterWindowConfig windowConfig();
    void saveWindowPosition(const MessageCenterWindowPosition& position);
    void refreshSummaryFromMessageCenter();
    void refreshSummaryFromHomeWindow();
    // Forgets the feedback pages still waiting for a token.
    void endSession();
    void readAll();
    void setNavigationBarVisible(bool visible);
    void onHistoryChanged(int entries);
    void onPageUrlChanged(const std::string& url, const std::string& startUrl);
    void handleMessageUri(const std::string& uri);
    void onFeedbackToken(const void* sender, const feedback::FeedbackTokenEvent& event);

    size_t pendingFeedbackCount() const { return pendingFeedback_.size(); }

private:
    IMessageCenterView* view_ = nullptr;
    MessageCenterModel* model_;
    feedback::FeedbackModel* feedbackModel_;
    deeplink::FeedbackAddresses feedbackAddresses_;
    std::unordered_map<uint64_t, PendingFeedbackRoute> pendingFeedback_;
};

}  // namespace client_core::message_center
