#include "client_core/homepage/message_center/presenter/message_center_presenter.h"

#include "client_core/feedback/feedback_model.h"
#include "client_core/util/internal_link.h"
#include "utils/log/log.h"

namespace client_core::message_center {
namespace {

constexpr const char* kTag = "Client.Message";

auto tokenSlot(MessageCenterPresenter* presenter) {
    return utils::makeSignalSlot<const feedback::FeedbackTokenEvent>(presenter,
                                                                     &MessageCenterPresenter::onFeedbackToken);
}

}  // namespace

MessageCenterPresenter::MessageCenterPresenter(MessageCenterModel* model, feedback::FeedbackModel* feedbackModel,
                                               deeplink::FeedbackAddresses feedbackAddresses)
    : model_(model), feedbackModel_(feedbackModel), feedbackAddresses_(std::move(feedbackAddresses)) {
    if (feedbackModel_) feedbackModel_->tokenReceived.connect(tokenSlot(this));
    ORVO_LOG_INFO(kTag) << "message_center_presenter result=created model_available=" << (model_ ? 1 : 0)
                        << " feedback_available=" << (feedbackModel_ ? 1 : 0);
}

MessageCenterPresenter::~MessageCenterPresenter() {
    ORVO_LOG_INFO(kTag) << "message_center_presenter result=destroyed view_attached=" << (view_ ? 1 : 0)
                        << " pending_feedback_count=" << pendingFeedback_.size();
    if (feedbackModel_) feedbackModel_->tokenReceived.disconnect(tokenSlot(this));
}

void MessageCenterPresenter::attachView(IMessageCenterView* view) {
    view_ = view;
    ORVO_LOG_INFO(kTag) << "message_center_view result=attached available=" << (view_ ? 1 : 0);
}

void MessageCenterPresenter::detachView() {
    ORVO_LOG_INFO(kTag) << "message_center_view result=detached was_attached=" << (view_ ? 1 : 0);
    view_ = nullptr;
}

MessageCenterWindowConfig MessageCenterPresenter::windowConfig() {
    return model_ ? model_->prepareWindow() : MessageCenterWindowConfig{};
}

void MessageCenterPresenter::saveWindowPosition(const MessageCenterWindowPosition& position) {
    if (model_) model_->saveWindowPosition(position);
}

void MessageCenterPresenter::refreshSummaryFromMessageCenter() {
    ORVO_LOG_INFO(kTag) << "message_summary stage=refresh source=message_center_open model_available="
                        << (model_ ? 1 : 0);
    if (model_) model_->refreshSummary();
}

void MessageCenterPresenter::refreshSummaryFromHomeWindow() {
    ORVO_LOG_INFO(kTag) << "message_summary stage=refresh source=home_window_restored";
    refreshSummaryFromMessageCenter();
}

void MessageCenterPresenter::endSession() {
    ORVO_LOG_INFO(kTag) << "message_center_session result=ended pending_feedback_count=" << pendingFeedback_.size();
    pendingFeedback_.clear();
}

void MessageCenterPresenter::readAll() {
    ORVO_LOG_INFO(kTag) << "message_read_all result=" << (view_ ? "dispatched" : "skipped")
                        << " view_attached=" << (view_ ? 1 : 0);
    if (view_) view_->markAllRead();
}

void MessageCenterPresenter::setNavigationBarVisible(bool visible) {
    if (view_) view_->setNavigationBarVisible(visible);
}

void MessageCenterPresenter::onHistoryChanged(int entries) {
    if (view_) view_->setBackEnabled(entries >= 2);
}

void MessageCenterPresenter::onPageUrlChanged(const std::string& url, const std::string& startUrl) {
    if (view_) view_->setBackEnabled(url != startUrl);
}

void MessageCenterPresenter::handleMessageUri(const std::string& uri) {
    if (uri.empty()) {
        ORVO_LOG_WARN(kTag) << "message_route result=ignored reason=empty_uri";
        return;
    }
    const std::optional<InternalLinkRoute> route = parseInternalLink(uri);
    const InternalLinkKind kind = route ? route->kind : InternalLinkKind::kOther;
    switch (kind) {
        case InternalLinkKind::kCustomerService:
            ORVO_LOG_INFO(kTag) << "message_route result=requested action=customer_service";
            if (view_) view_->openCustomerService();
            return;
        case InternalLinkKind::kFeedback: {
            ORVO_LOG_INFO(kTag) << "message_route result=requested action=feedback";
            if (!feedbackModel_) return;
            const uint64_t requestId = feedbackModel_->fetchThirdFeedbackToken();
            if (requestId != 0) pendingFeedback_.try_emplace(requestId, PendingFeedbackRoute{route->path, route->id});
            return;
        }
        case InternalLinkKind::kOpenBrowser:
            ORVO_LOG_INFO(kTag) << "message center requested external link, has_url=" << (route->url ? 1 : 0);
            if (!route->url || !view_) return;
            // The page is remote content: only web addresses reach the
            // browser, never a local file or another program's scheme.
            if (!deeplink::isWebAddress(*route->url)) {
                ORVO_LOG_WARN(kTag) << "message_route result=rejected action=open_browser reason=not_web_address";
                return;
            }
            view_->openExternalLink(*route->url);
            return;
        case InternalLinkKind::kClose:
            if (!view_) break;
            ORVO_LOG_INFO(kTag) << "message_route result=dispatched action=close";
            view_->closeWindow();
            return;
        default:
            break;
    }
    if (!view_) {
        ORVO_LOG_WARN(kTag) << "message_route result=ignored reason=view_unavailable";
        return;
    }
    ORVO_LOG_INFO(kTag) << "message_route result=dispatched action=deeplink";
    view_->openDeeplink(uri);
}

void MessageCenterPresenter::onFeedbackToken(const void*, const feedback::FeedbackTokenEvent& event) {
    const auto it = pendingFeedback_.find(event.requestId);
    if (it == pendingFeedback_.end()) {
        ORVO_LOG_WARN(kTag) << "feedback_token_route result=ignored reason=request_not_found";
        return;
    }
    const PendingFeedbackRoute route = std::move(it->second);
    pendingFeedback_.erase(it);
    if (event.token.empty()) {
        ORVO_LOG_ERROR(kTag) << "feedback_token_route result=failed reason=empty_token";
        return;
    }
    if (!view_) return;
    const feedback::FeedbackContext& context = event.context;
    FeedbackPageRequest request{event.token,
                                deeplink::feedbackPageAddress(feedbackAddresses_, context.isTestEnvironment,
                                                              route.path, route.id),
                                context.controllerVersion,
                                context.deviceId,
                                context.logCollectId,
                                context.systemVersion,
                                context.controlledDeviceIds};
    ORVO_LOG_INFO(kTag) << "feedback token routed to message center view, path=" << route.path
                        << ", has_id=" << (route.id.empty() ? 0 : 1);
    view_->showFeedback(request);
}

}  // namespace client_core::message_center
