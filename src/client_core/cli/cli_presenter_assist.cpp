// The remote-assistance answers. Setting changes travel to orvo_server and
// come back as a settings update; each request waits for the update that
// shows it done, re-sending its change once the first update gave it a
// snapshot to build on.

#include <algorithm>
#include <cctype>
#include <vector>

#include "client_core/cli/cli_json.h"
#include "client_core/cli/cli_presenter.h"
#include "utils/string/string_utils.h"

namespace client_core::cli {
namespace {

bool isValidCustomCode(const std::string& code) {
    if (code.size() < 8 || code.size() > 16) return false;
    bool letter = false;
    bool digit = false;
    for (unsigned char c : code) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            letter = true;
        } else {
            return false;
        }
    }
    return letter && digit;
}

const char* assistStateText(int32_t state) {
    if (state == 0 || state == 1 || state == 3) return "connecting";
    if (state == 2 || state == 4) return "verifying";
    if (state == 5) return "connected";
    return "failed";
}

CliJson assistItem(const CliAssistSessionInfo& info) {
    CliJson error = nullptr;
    if (info.errorCode != 0) {
        error = CliJson{{"code", info.errorCode}, {"message", info.errorMessage}, {"at", info.errorTime}};
    }
    return CliJson{{"assistId", info.assistId},
                   {"targetName", nullptr},
                   {"state", assistStateText(info.state)},
                   {"startedAt", info.startTime.empty() ? CliJson(nullptr) : CliJson(info.startTime)},
                   {"lastError", std::move(error)}};
}

}  // namespace

bool CliPresenter::assistPreconditions(uint64_t requestId) {
    if (!context_->remoteAssist()) {
        sendErrorObject(requestId, 105, "Remote assist settings are unavailable");
        return false;
    }
    if (!context_->isServerIpcConnected()) {
        sendErrorObject(requestId, 102, "Main application is not connected to the service");
        return false;
    }
    return true;
}

PendingAssistSetting& CliPresenter::requestAssistSetting(uint64_t requestId, AssistSettingOperation operation,
                                                         std::optional<CliAssistSettings> snapshot) {
    PendingAssistSetting& entry = assistRequests_[requestId];
    entry = PendingAssistSetting{operation, std::move(snapshot), std::nullopt, std::nullopt};
    postDelayed(kPendingTimeoutMs, [this, requestId] {
        if (assistRequests_.erase(requestId) == 0) return;
        sendErrorObject(requestId, 105, "Timed out while updating remote assist settings");
    });
    return entry;
}

void CliPresenter::dispatchAssistSetting(uint64_t requestId) {
    const auto found = assistRequests_.find(requestId);
    ICliRemoteAssist* assist = context_->remoteAssist();
    if (found == assistRequests_.end() || !assist) return;
    const PendingAssistSetting& entry = found->second;
    CliAssistSettingRequest request;
    if (entry.snapshot) {
        switch (entry.requestedOperation) {
            case AssistSettingOperation::SetAllowed:
                request.kind = 2;
                request.enabled = entry.allow.value_or(false);
                break;
            case AssistSettingOperation::SetCustomCode:
                request.kind = 5;
                request.customCode = entry.customCode.value_or("");
                request.verifyType = entry.snapshot->verifyType != 0 ? entry.snapshot->verifyType : 1;
                request.connectMode = entry.snapshot->connectType == 1 ? 0 : 3;
                break;
            case AssistSettingOperation::ResetCode: {
                CliAssistSettingRequest generated;
                generated.kind = 5;  // back to a generated code first
                assist->requestSetting(generated);
                request.kind = 3;
                break;
            }
            case AssistSettingOperation::QueryAssistId:
                break;
        }
    }
    assist->requestSetting(request);
    if (request.kind != 1) assist->requestSetting(CliAssistSettingRequest{});
}

void CliPresenter::handleAssistId(uint64_t requestId) {
    if (shutDown_ || !assistPreconditions(requestId)) return;
    if (const auto settings = context_->remoteAssist()->settingsData()) {
        if (settings->assistId.empty()) return sendErrorObject(requestId, 123, "Remote assist ID is not ready");
        return sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"assistId", settings->assistId}}}}));
    }
    requestAssistSetting(requestId, AssistSettingOperation::QueryAssistId, std::nullopt);
    context_->remoteAssist()->requestSetting(CliAssistSettingRequest{});
}

void CliPresenter::handleAssistResetCode(uint64_t requestId) {
    if (shutDown_ || !assistPreconditions(requestId)) return;
    requestAssistSetting(requestId, AssistSettingOperation::ResetCode, context_->remoteAssist()->settingsData());
    dispatchAssistSetting(requestId);
}

void CliPresenter::handleAssistSetCode(uint64_t requestId, const std::string& code) {
    if (shutDown_) return;
    if (!isValidCustomCode(code)) return sendErrorObject(requestId, 121, "Invalid custom verification code format");
    if (!assistPreconditions(requestId)) return;
    requestAssistSetting(requestId, AssistSettingOperation::SetCustomCode, context_->remoteAssist()->settingsData())
        .customCode = code;
    dispatchAssistSetting(requestId);
}

void CliPresenter::handleAssistAllow(uint64_t requestId, bool allow) {
    if (shutDown_ || !assistPreconditions(requestId)) return;
    requestAssistSetting(requestId, AssistSettingOperation::SetAllowed, context_->remoteAssist()->settingsData())
        .allow = allow;
    dispatchAssistSetting(requestId);
}

void CliPresenter::applyAssistSettings(const CliAssistSettings& settings) {
    if (shutDown_) return;
    std::vector<uint64_t> redispatch;
    std::vector<uint64_t> complete;
    const int32_t op = settings.operationType;
    for (auto& [id, entry] : assistRequests_) {
        switch (entry.requestedOperation) {
            case AssistSettingOperation::QueryAssistId:
                if (op == 0 || op == 1) complete.push_back(id);
                continue;
            default:
                break;
        }
        if (!entry.snapshot) {
            entry.snapshot = settings;
            redispatch.push_back(id);
            continue;
        }
        bool done = false;
        switch (entry.requestedOperation) {
            case AssistSettingOperation::ResetCode:
                done = (op == 0 || op == 4) && !settings.code.empty() && settings.code != entry.snapshot->code &&
                       settings.verifyType == 0;
                break;
            case AssistSettingOperation::SetCustomCode:
                done = (op == 0 || op == 2) && entry.customCode && settings.customCode == *entry.customCode &&
                       settings.verifyType != 0 && settings.connectType != 1;
                break;
            case AssistSettingOperation::SetAllowed:
                done = (op == 0 || op == 2) && entry.allow && settings.enabled == *entry.allow;
                break;
            case AssistSettingOperation::QueryAssistId:
                break;
        }
        if (done) complete.push_back(id);
    }
    for (uint64_t id : redispatch) dispatchAssistSetting(id);
    for (uint64_t id : complete) completeAssistSetting(id, settings);
}

void CliPresenter::completeAssistSetting(uint64_t requestId, const CliAssistSettings& settings) {
    const auto found = assistRequests_.find(requestId);
    if (found == assistRequests_.end()) return;
    const PendingAssistSetting entry = found->second;
    assistRequests_.erase(found);
    switch (entry.requestedOperation) {
        case AssistSettingOperation::SetCustomCode: {
            const bool changed = !(entry.snapshot && entry.snapshot->customCode == settings.customCode);
            return sendSuccess(requestId, dumpCliJson(CliJson{
                                              {"data", CliJson{{"message", "Custom code set"}, {"changed", changed}}}}));
        }
        case AssistSettingOperation::ResetCode:
            return sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"code", settings.code}}}}));
        case AssistSettingOperation::QueryAssistId:
            if (settings.assistId.empty()) return sendErrorObject(requestId, 123, "Remote assist ID is not ready");
            return sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"assistId", settings.assistId}}}}));
        case AssistSettingOperation::SetAllowed: {
            const bool changed = !entry.snapshot || entry.snapshot->enabled != settings.enabled;
            return sendSuccess(requestId, dumpCliJson(CliJson{
                                              {"data", CliJson{{"enabled", settings.enabled}, {"changed", changed}}}}));
        }
    }
}

void CliPresenter::handleAssistStart(uint64_t requestId, const std::string& assistId, const std::string& code) {
    if (shutDown_) return;
    if (utils::string::trimCopy(code).empty()) {
        return sendErrorObject(requestId, 104, "A verification code is required to start remote assist");
    }
    if (!isUserLoggedIn()) return sendErrorObject(requestId, 101, "User is not logged in");
    if (assistId.empty()) return sendErrorObject(requestId, 104, "Assist ID cannot be empty");
    ICliRemoteAssist* assist = context_->remoteAssist();
    if (!assist) return sendErrorObject(requestId, 105, "Remote assist is unavailable");
    if (const auto settings = assist->settingsData(); settings && settings->assistId == assistId) {
        return sendErrorObject(requestId, 104, "Assist ID cannot be the local device");
    }
    const bool started = assist->requestControl(0, 2, assistId, code);
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"operation", "assist.start"},
                                                                 {"target", CliJson{{"id", assistId}, {"name", nullptr}}},
                                                                 {"changed", started}}}}));
}

void CliPresenter::handleAssistStatus(uint64_t requestId, const std::optional<std::string>& assistId) {
    if (shutDown_) return;
    ICliRemoteAssist* assist = context_->remoteAssist();
    if (!assist) return sendErrorObject(requestId, 105, "Remote assist is unavailable");
    CliJson items = CliJson::array();
    if (assistId) {
        if (const auto info = assist->findSessionInfo(*assistId)) items.push_back(assistItem(*info));
    } else {
        for (const auto& info : assist->sessionInfos()) items.push_back(assistItem(info));
    }
    const std::size_t total = items.size();
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"items", std::move(items)}, {"total", total}}}}));
}

}  // namespace client_core::cli
