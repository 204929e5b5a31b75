// The presenter's core (pending requests, answers, shutdown), the version
// and echo answers, and the user and status answers.

#include "client_core/cli/cli_presenter.h"

#include <utility>

#include "client_core/cli/cli_json.h"
#include "utils/log/log.h"

namespace client_core::cli {

CliPresenter::CliPresenter(ICliView& view, std::unique_ptr<ICliContext> context)
    : view_(view), context_(std::move(context)), lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {
    if (ICliRemoteAssist* assist = context_->remoteAssist()) {
        auto guard = lifetime_->makeGuard();
        ICliContext* context = context_.get();
        assist->setSettingsListener([this, guard, context](const CliAssistSettings& settings) {
            context->postMainThreadTask(
                utils::thread_runtime::makeGuardedTask(guard, [this, settings] { applyAssistSettings(settings); }), 0);
        });
        assistSubscribed_ = true;
    }
}

CliPresenter::CliPresenter(ICliView& view, LoginModel* loginModel) : CliPresenter(view, makeClientCliContext(loginModel)) {}

CliPresenter::~CliPresenter() { shutdown(); }

void CliPresenter::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    userRequests_.clear();
    assistRequests_.clear();
    if (assistSubscribed_) {
        if (ICliRemoteAssist* assist = context_->remoteAssist()) assist->setSettingsListener(nullptr);
        assistSubscribed_ = false;
    }
    lifetime_->invalidate();
}

void CliPresenter::cancelRequest(uint64_t requestId) {
    userRequests_.erase(requestId);
    assistRequests_.erase(requestId);
}

bool CliPresenter::isUserLoggedIn() const { return context_->loginIdentity() == 2; }

bool CliPresenter::hasDeviceList() const { return context_->hasDeviceModel() && context_->hasDeviceList(); }

bool CliPresenter::deviceDataReady() const { return hasDeviceList() && context_->deviceListState() == 2; }

void CliPresenter::sendSuccess(uint64_t requestId, const std::string& payload) {
    if (shutDown_) return;
    view_.sendResponse(CliResponse{requestId, CliResponseKind::Success, payload});
}

void CliPresenter::sendErrorResponse(uint64_t requestId, const std::string& text) {
    if (shutDown_) return;
    view_.sendResponse(CliResponse{requestId, CliResponseKind::Error, text});
}

void CliPresenter::sendErrorObject(uint64_t requestId, int32_t code, const std::string& message) {
    sendSuccess(requestId, dumpCliJson(CliJson{{"error", CliJson{{"code", code}, {"message", message}}}}));
}

void CliPresenter::postDelayed(uint32_t delayMs, std::function<void()> task) {
    context_->postMainThreadTask(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(), std::move(task)),
                                 delayMs);
}

void CliPresenter::handleGetVersion(uint64_t requestId) {
    if (shutDown_) return;
    const std::string version = context_->appVersion();
    std::size_t third = std::string::npos;
    std::size_t dots = 0;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (version[i] == '.' && ++dots == 3) {
            third = i;
            break;
        }
    }
    if (third == std::string::npos || third + 1 == version.size()) {
        sendErrorResponse(requestId, "Invalid application version");
        return;
    }
    sendSuccess(requestId, dumpCliJson(CliJson{{"appVersion", "V" + version.substr(0, third)},
                                               {"buildNumber", version.substr(third + 1)},
                                               {"message", nullptr}}));
}

void CliPresenter::handleEcho(uint64_t requestId, const std::string& message) {
    if (shutDown_) return;
    sendSuccess(requestId, message);
}

void CliPresenter::handleUserInfo(uint64_t requestId) { requestUserData(requestId, UserRequestKind::Info); }

void CliPresenter::handleUserWallet(uint64_t requestId) { requestUserData(requestId, UserRequestKind::Wallet); }

void CliPresenter::requestUserData(uint64_t requestId, UserRequestKind kind) {
    if (shutDown_) return;
    if (!isUserLoggedIn()) {
        sendErrorObject(requestId, 101, "User not logged in");
        return;
    }
    userRequests_[requestId] = kind;
    auto guard = lifetime_->makeGuard();
    context_->queryUserInfo([this, guard, requestId](const CliUserInfoReply& reply) {
        if (utils::thread_runtime::isGuardAlive(guard)) completeUserData(requestId, reply);
    });
    postDelayed(kPendingTimeoutMs, [this, requestId] {
        if (userRequests_.erase(requestId) == 0) return;
        sendErrorObject(requestId, 105, "Timed out while getting user data");
    });
}

void CliPresenter::completeUserData(uint64_t requestId, const CliUserInfoReply& reply) {
    const auto found = userRequests_.find(requestId);
    if (found == userRequests_.end()) return;
    const UserRequestKind kind = found->second;
    userRequests_.erase(found);
    if (reply.businessCode != 0 || (reply.httpStatus != 200 && reply.httpStatus != 0)) {
        sendErrorObject(requestId, 105,
                        kind == UserRequestKind::Info ? "Failed to get user info" : "Failed to get wallet info");
        return;
    }
    if (kind == UserRequestKind::Wallet) {
        sendSuccess(requestId,
                    dumpCliJson(CliJson{{"data", CliJson{{"coinBalance", reply.coinBalance}, {"currency", "Zo币"}}}}));
        return;
    }
    std::string username = "Unknown";
    if (!reply.nickname.empty()) {
        const std::size_t blank = reply.nickname.find(' ');
        if (blank == std::string::npos) {
            username = reply.nickname;
        } else {
            const std::size_t next = reply.nickname.find(' ', blank + 1);
            username = reply.nickname.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
        }
    }
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"userId", reply.userId},
                                                                 {"username", username},
                                                                 {"nickname", reply.nickname},
                                                                 {"avatar", nullptr}}}}));
}

void CliPresenter::handleStatus(uint64_t requestId) {
    if (shutDown_) return;
    const ServiceStatusResult service = context_->queryServiceStatus();
    if (!service) {
        sendErrorObject(requestId, 105, "Failed to query orvo_service status");
        return;
    }
    const std::string os = context_->osVersion();
    if (os.empty()) {
        sendErrorObject(requestId, 105, "Failed to query operating system version");
        return;
    }
    const std::optional<CliSignalingStatus> signaling = context_->signalingStatus();
    if (!signaling) {
        sendErrorObject(requestId, 105, "Signaling status is unavailable");
        return;
    }
    const char* network = signaling->status == 1 ? "connected" : signaling->status == 2 ? "disconnected" : "unknown";
    CliJson lastError = nullptr;
    if (signaling->lastError) {
        lastError = CliJson{{"code", signaling->lastError->code},
                            {"message", signaling->lastError->message},
                            {"at", signaling->lastError->at}};
    }
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"appVersion", context_->appVersion()},
                                                                 {"osVersion", os},
                                                                 {"isLoggedIn", isUserLoggedIn()},
                                                                 {"serviceStatus", *service},
                                                                 {"networkStatus", network},
                                                                 {"lastError", lastError}}}}));
}

}  // namespace client_core::cli
