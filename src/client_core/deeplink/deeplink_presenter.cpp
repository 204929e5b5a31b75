#include "client_core/deeplink/deeplink_presenter.h"

#include <cctype>

#include "client_core/feedback/feedback_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "utils/log/log.h"

namespace client_core::deeplink {
namespace {

constexpr const char* kTag = "Client.Deeplink";

// Every byte but the unreserved ones as %XX.
std::string percentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

}  // namespace

bool isWebAddress(const std::string& url) {
    const ParsedUrl parsed = parseUrl(url);
    std::string scheme = parsed.scheme;
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && !parsed.host.empty();
}

std::string feedbackPageAddress(const FeedbackAddresses& addresses, bool testEnvironment, const std::string& path,
                                const std::string& id) {
    const std::string& base = testEnvironment ? addresses.test : addresses.production;
    const std::string encodedId = percentEncode(id);
    if (path.empty()) return id.empty() ? base : base + "/" + encodedId;
    if (path == "new") return base + "/add";
    if (path == "faq") return base + "/qa_detail/" + encodedId;
    if (path == "main") return base + "/main";
    if (path == "detail") return base + "/detail/" + encodedId;
    if (path == "history") return base + "/list";
    return base + "/" + percentEncode(path);
}

DeeplinkPresenter::DeeplinkPresenter(IDeeplinkView* view, std::shared_ptr<homeframe::HomeFrameModel> homeFrame,
                                     std::shared_ptr<feedback::FeedbackModel> feedbackModel, FeedbackAddresses addresses)
    : view_(view),
      homeFrame_(std::move(homeFrame)),
      feedbackModel_(std::move(feedbackModel)),
      addresses_(std::move(addresses)) {
    if (feedbackModel_) {
        feedbackModel_->tokenReceived.connect(
            utils::makeSignalSlot<const feedback::FeedbackTokenEvent>(this, &DeeplinkPresenter::onFeedbackToken));
    }
}

DeeplinkPresenter::~DeeplinkPresenter() {
    if (feedbackModel_) {
        feedbackModel_->tokenReceived.disconnect(
            utils::makeSignalSlot<const feedback::FeedbackTokenEvent>(this, &DeeplinkPresenter::onFeedbackToken));
    }
}

DeeplinkDispatchResult DeeplinkPresenter::dispatch(const DeeplinkRoute& route) {
    if (const auto* browser = std::get_if<OpenBrowserRoute>(&route)) return openBrowser(*browser);
    if (const auto* feedback = std::get_if<FeedbackRoute>(&route)) return dispatchFeedback(*feedback);
    if (const auto* home = std::get_if<HomeRoute>(&route)) return dispatchHome(*home);
    return DeeplinkDispatchResult::Rejected;  // "close" is the shell's own
}

DeeplinkDispatchResult DeeplinkPresenter::openBrowser(const OpenBrowserRoute& route) {
    if (!isWebAddress(route.url)) {
        ORVO_LOG_WARN(kTag) << "deeplink_browser result=rejected reason=not_a_web_address";
        return DeeplinkDispatchResult::Rejected;
    }
    return view_->openBrowser(route.url) ? DeeplinkDispatchResult::Handled : DeeplinkDispatchResult::Rejected;
}

DeeplinkDispatchResult DeeplinkPresenter::dispatchHome(const HomeRoute& route) {
    if (!view_->isHomeAvailable()) return DeeplinkDispatchResult::Deferred;
    constexpr auto kExternal = navigation::HomeNavigationTrigger::ExternalRequest;
    uint32_t result = 0;
    switch (route.tab) {
        case HomeTab::Unchanged:
            ORVO_LOG_INFO(kTag) << "deeplink_home result=handled tab=unchanged";
            return DeeplinkDispatchResult::Handled;
        case HomeTab::Unsupported:
            ORVO_LOG_WARN(kTag) << "deeplink_home result=degraded reason=unsupported_tab fallback=unchanged";
            return DeeplinkDispatchResult::Handled;
        case HomeTab::Device:
            if (!homeFrame_) return DeeplinkDispatchResult::Deferred;
            result = homeFrame_->requestDeviceTab(kExternal);
            break;
        case HomeTab::Assist:
            if (!homeFrame_) return DeeplinkDispatchResult::Deferred;
            result = route.assist ? homeFrame_->requestRemoteAssistTab(kExternal, *route.assist)
                                  : homeFrame_->requestRemoteAssistTab(kExternal);
            break;
        default:
            ORVO_LOG_ERROR(kTag) << "deeplink_home result=rejected reason=unknown_tab tab="
                                 << static_cast<int32_t>(route.tab);
            return DeeplinkDispatchResult::Rejected;
    }
    if (result == 0) return DeeplinkDispatchResult::Handled;
    if (result == 2) return DeeplinkDispatchResult::Deferred;
    if (result != 1) return DeeplinkDispatchResult::Rejected;
    if (route.tab == HomeTab::Device) return DeeplinkDispatchResult::Rejected;
    if (route.assist) return DeeplinkDispatchResult::Deferred;
    ORVO_LOG_WARN(kTag) << "deeplink_home result=degraded reason=assist_unavailable fallback=unchanged";
    return DeeplinkDispatchResult::Handled;
}

DeeplinkDispatchResult DeeplinkPresenter::dispatchFeedback(const FeedbackRoute& route) {
    if (!feedbackModel_ || !view_->isHomeAvailable()) return DeeplinkDispatchResult::Deferred;
    const uint64_t requestId = feedbackModel_->fetchThirdFeedbackToken();
    if (requestId == 0) return DeeplinkDispatchResult::Rejected;
    pendingFeedback_.emplace(requestId, PendingFeedbackLink{route.path, route.id});
    ORVO_LOG_INFO(kTag) << "deeplink_feedback result=requested request_id=" << requestId;
    return DeeplinkDispatchResult::Handled;
}

void DeeplinkPresenter::onFeedbackToken(const void*, const feedback::FeedbackTokenEvent& event) {
    auto pending = pendingFeedback_.find(event.requestId);
    if (pending == pendingFeedback_.end()) return;
    const PendingFeedbackLink link = std::move(pending->second);
    pendingFeedback_.erase(pending);
    if (event.token.empty()) {
        ORVO_LOG_WARN(kTag) << "deeplink_feedback result=failed reason=request_feedback_token request_id="
                            << event.requestId;
        return;
    }
    if (!view_->isHomeAvailable()) {
        ORVO_LOG_INFO(kTag) << "deeplink_feedback result=discarded reason=home_unavailable request_id="
                            << event.requestId;
        return;
    }
    const auto& context = event.context;
    view_->openFeedback(DeeplinkFeedbackRequest{
        feedbackPageAddress(addresses_, context.isTestEnvironment, link.path, link.id), event.token,
        context.isTestEnvironment, context.controlledDeviceIds, context.controllerVersion, context.deviceId,
        context.logCollectId, context.systemVersion});
}

void DeeplinkPresenter::cancelSession() {
    ORVO_LOG_INFO(kTag) << "deeplink_presenter_session result=cancelled pending_feedback_count="
                        << pendingFeedback_.size();
    pendingFeedback_.clear();
}

}  // namespace client_core::deeplink
