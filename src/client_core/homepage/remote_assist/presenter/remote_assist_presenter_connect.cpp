// The presenter's smart paste (suggestions from clipboard text) and the
// page's connection attempt (partner id, held code, password prompt).

#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter.h"
#include "client_core/login/model/login_types.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::remote_assist {
namespace {

constexpr const char* kTag = "Client.Assist";
constexpr size_t kAssistIdBytes = 9;
constexpr int64_t kStartRequestMaxAgeSeconds = 300;
}  // namespace

// --- Smart paste ---

bool RemoteAssistPresenter::smartPasteOn() const { return model_ ? model_->isSmartPasteEnabled() : smartPasteDefault_; }

bool RemoteAssistPresenter::dropSuggestion() {
    const bool existed = !suggestedId_.empty() || !suggestedCode_.empty();
    suggestedId_.clear();
    suggestedCode_.clear();
    autoFilled_ = false;
    return existed;
}

void RemoteAssistPresenter::hideSmartPasteCard() {
    if (view_) view_->showSmartPasteCard({0, ""});
}

bool RemoteAssistPresenter::autoFilledIdInPlace() const { return autoFilled_ && partnerIdInput_ == suggestedId_; }

void RemoteAssistPresenter::clearAutoFilledId() {
    partnerIdInput_.clear();
    if (!view_) return;
    view_->setPartnerIdText("", false);
    view_->setConnectEnabled(false);
}

void RemoteAssistPresenter::inspectClipboard() {
    if (!smartPasteOn() || !view_ || !pageActive_ || connecting_ || assistId_.empty()) return;
    if (!model_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=clipboard_read_skipped reason=model_unavailable";
        return;
    }
    model_->requestSmartClipboardText();
}

void RemoteAssistPresenter::onSmartClipboardInspectionRequested() {
    pageActive_ = true;
    inspectClipboard();
}

void RemoteAssistPresenter::onSmartPasteRulesChanged(const RemoteAssistSmartPasteRulesChangedEvent&) {
    inspectClipboard();
}

std::optional<SmartPasteMatch> RemoteAssistPresenter::matchClipboardText(const std::string& text) const {
    if (model_) return model_->matchSmartPasteText(text, assistId_);
    return matchSmartPasteText(text, defaultSmartPasteRules(), assistId_);
}

void RemoteAssistPresenter::onSmartClipboardTextReady(const RemoteAssistSmartClipboardTextReadyEvent& event) {
    if (!pageActive_ || !smartPasteOn() || connecting_ || event.text.empty() || assistId_.empty()) return;
    const std::optional<SmartPasteMatch> match = matchClipboardText(event.text);
    if (!match) return;
    if (match->deviceId == partnerIdInput_ && match->verificationCode.empty()) return;
    if (match->deviceId == suggestedId_ && match->verificationCode == suggestedCode_) return;
    const char* type = match->verificationCode.empty() ? "idonly" : "id";
    shared::reporting::reportFields("clipboard_detection_result",
                                    shared::reporting::ReportFields().add("type_string", type), false);
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste report=clipboard_detection_result type_string=" << type;
    suggestedId_ = match->deviceId;
    suggestedCode_ = match->verificationCode;
    autoFilled_ = partnerIdInput_.empty();
    if (!view_) return;
    const int codePresent = suggestedCode_.empty() ? 0 : 1;
    if (!partnerIdInput_.empty()) {
        view_->showSmartPasteCard({2, suggestedCode_});
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=suggestion_existing_input verification_present="
                            << codePresent;
        return;
    }
    partnerIdInput_ = suggestedId_;
    view_->setPartnerIdText(suggestedId_, true);
    view_->setConnectEnabled(true);
    view_->showSmartPasteCard({1, suggestedCode_});
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=autofilled verification_present=" << codePresent;
}

void RemoteAssistPresenter::onSmartPasteReplaceRequested() {
    if (!view_ || suggestedId_.empty()) return;
    const std::string id = suggestedId_;
    const std::string code = suggestedCode_;
    partnerIdInput_ = id;
    view_->setPartnerIdText(id, false);
    view_->setConnectEnabled(true);
    dropSuggestion();
    hideSmartPasteCard();
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=submit source=replace verification_present="
                        << (code.empty() ? 0 : 1);
    onInputSubmitRequested({id, code, 0});
}

void RemoteAssistPresenter::onSmartPasteDisableRequested() {
    const bool autoFilledInPlace = autoFilledIdInPlace();
    smartPasteDefault_ = false;
    shared::reporting::reportFields("clipboard_detection_switch",
                                    shared::reporting::ReportFields().add("source", "assist").add("state", false),
                                    false);
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste report=clipboard_detection_switch source=assist state=false";
    if (model_) model_->setSmartPasteEnabled(false);
    dropSuggestion();
    if (view_) {
        if (autoFilledInPlace) clearAutoFilledId();
        view_->showSmartPasteCard({3, ""});
    }
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_switch result=disabled auto_filled_id_cleared="
                        << (autoFilledInPlace ? 1 : 0) << " disabled_hint_shown=true";
}

bool RemoteAssistPresenter::onRemoteAssistIdInputChanged(const std::string& text) {
    partnerIdInput_ = text;
    const bool whole = text.size() == kAssistIdBytes;
    if (dropSuggestion()) {
        if (!view_) return whole;
        hideSmartPasteCard();
    }
    if (view_) view_->setConnectEnabled(whole);
    return whole;
}

// --- Connecting ---

bool RemoteAssistPresenter::requestControl(RemoteAssistControlRequestData request) {
    request.source = static_cast<int32_t>(RemoteAssistControlSource::RemoteAssistPage);
    pendingDeviceId_ = request.remoteAssistId;
    return !model_ || model_->requestControl(std::move(request));
}

void RemoteAssistPresenter::onInputSubmitRequested(const RemoteAssistConnectData& data) {
    if (!view_ || data.id.size() != kAssistIdBytes) return;
    RemoteAssistConnectData submit = data;
    // The connect button sends no code: the card promised to use the one
    // detected with the id still in the field.
    if (submit.verifyCode.empty() && submit.id == suggestedId_) submit.verifyCode = suggestedCode_;
    const bool verificationUsed = !suggestedCode_.empty() && suggestedCode_ == submit.verifyCode;
    if (dropSuggestion()) hideSmartPasteCard();
    if (windowHost_ && windowHost_->activateRemoteAssistWindow(submit.id)) return;
    // Enter in the partner field still submits while an attempt runs: one
    // attempt at a time, or the running one's results would go unheard.
    if (connecting_) return view_->showAlreadyConnecting(submit.id);
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=submit source=connect verification_used="
                        << (verificationUsed ? 1 : 0);
    view_->startRemoteAssist(submit);
}

void RemoteAssistPresenter::onHistoryStartRemoteAssistRequested(const RemoteAssistHistoryStartData& data) {
    if (!view_ || connecting_) return;
    const std::string& windowKey = data.publisherDeviceId.empty() ? data.id : data.publisherDeviceId;
    if (windowHost_ && windowHost_->activateRemoteAssistWindow(windowKey)) return;
    view_->startRemoteAssistFromHistory({data.id, data.verifyCode});
}

bool RemoteAssistPresenter::applyStartRequest(const RemoteAssistRouteStartData& data) {
    if (!view_ || !data.valid || data.id.empty()) return false;
    if (data.connectInProgress) {
        view_->showAlreadyConnecting(data.id);
        return true;
    }
    routeControlledLogin_ = data.controlledLogin;
    view_->showPartnerDevice({data.id, data.verifyCode});
    onInputSubmitRequested({data.id, data.verifyCode, 1});
    return true;
}

RemoteAssistStartOutcome RemoteAssistPresenter::onStartRemoteAssistRequested(const RemoteAssistStartRequest& request) {
    if (loginState_ == LoginIdentityState::kUser) return continueStartRequest(request);
    if (view_) view_->showRemoteAssistStartLoginRequired(request);
    RemoteAssistStartOutcome outcome;
    outcome.loginRequired = true;
    return outcome;
}

RemoteAssistStartOutcome RemoteAssistPresenter::continueStartRequest(const RemoteAssistStartRequest& request) {
    RemoteAssistStartOutcome outcome;
    if (request.elapsedSeconds > kStartRequestMaxAgeSeconds) {
        outcome.expired = true;
        return outcome;
    }
    if (request.id.empty()) {
        outcome.missingId = true;
        return outcome;
    }
    outcome.started = true;
    if (!view_) return outcome;
    const bool ownAttemptRuns = connecting_ && pendingDeviceId_ == request.id;
    pendingVerifyCode_ = request.verifyCode;
    connecting_ = true;
    view_->setConnectLoading({request.id, request.verifyCode, 0});
    // The code is held back until the model reports that the partner wants one.
    RemoteAssistControlRequestData control;
    control.action = static_cast<int32_t>(RemoteAssistControlAction::Start);
    control.remoteAssistId = request.id;
    if (!requestControl(std::move(control))) {
        // The model starts nothing while an attempt for the id runs or its
        // session is still up. One from the favourites or the command line
        // never reports to this page, so the page must not wait for it.
        if (!ownAttemptRuns) endAttempt();
        view_->showAlreadyConnecting(request.id);
    }
    if (request.source != 0) {
        ORVO_LOG_INFO(kTag) << "Start connect remote assist from web assist";
        shared::reporting::reportFields(
            "zoremote_support_control_start",
            shared::reporting::ReportFields().add("controlled_login", routeControlledLogin_), false);
        routeControlledLogin_ = false;
    }
    return outcome;
}

void RemoteAssistPresenter::failAttempt(const RemoteAssistControlResultReadyEvent& event) {
    pendingVerifyCode_.clear();
    pendingDeviceId_.clear();
    passwordPromptOpen_ = false;
    view_->showConnectError({event.remoteAssistId, utils::string::utf8ToWide(event.message),
                             remoteAssistErrorKind(event.stage, event.code)});
}

void RemoteAssistPresenter::endAttempt() {
    pendingVerifyCode_.clear();
    pendingDeviceId_.clear();
    connecting_ = false;
    passwordPromptOpen_ = false;
    if (view_) view_->remoteControlFinish();
}

void RemoteAssistPresenter::onControlResultReady(const RemoteAssistControlResultReadyEvent& event) {
    if (event.source != static_cast<int32_t>(RemoteAssistControlSource::RemoteAssistPage) || pendingDeviceId_.empty() ||
        event.remoteAssistId != pendingDeviceId_ || !view_) {
        return;
    }
    switch (static_cast<RemoteAssistControlStage>(event.stage)) {
        case RemoteAssistControlStage::ControlMode:
        case RemoteAssistControlStage::Confirmation:
            if (event.code != kRemoteAssistCodeNeeded) return failAttempt(event);
            if (!pendingVerifyCode_.empty()) {
                RemoteAssistControlRequestData submit;
                submit.action = static_cast<int32_t>(RemoteAssistControlAction::SubmitVerifyCode);
                submit.remoteAssistId = event.remoteAssistId;
                submit.verifyCode = pendingVerifyCode_;
                requestControl(std::move(submit));
                return;
            }
            passwordPromptOpen_ = true;
            return view_->showPasswordPrompt({event.remoteAssistId, "", false});
        case RemoteAssistControlStage::ConnectByCode:
            if (event.code == kRemoteAssistConfirmationNeeded) {
                if (passwordPromptOpen_) {
                    view_->closePasswordPrompt();
                    passwordPromptOpen_ = false;
                }
                return view_->showWaitingPrompt(event.remoteAssistId);
            }
            if (event.code != kRemoteAssistWrongCode) return failAttempt(event);
            if (passwordPromptOpen_) return view_->showPasswordError();
            passwordPromptOpen_ = true;
            return view_->showPasswordPrompt({event.remoteAssistId, "", true});
        case RemoteAssistControlStage::Connected: {
            if (event.code != 0) return failAttempt(event);
            view_->closePrompts();
            passwordPromptOpen_ = false;
            view_->setCurrentPartner({event.remoteAssistId, pendingVerifyCode_});
            return endAttempt();
        }
        case RemoteAssistControlStage::TimedOut:
            endAttempt();
            return view_->showConnectError({event.remoteAssistId, utils::string::utf8ToWide(event.message),
                                            remoteAssistErrorKind(event.stage, event.code)});
    }
    failAttempt(event);
}

void RemoteAssistPresenter::onRecvInputedText(const RemoteAssistPasswordInput& input) {
    pendingVerifyCode_ = input.code;
    if (!view_) return;
    RemoteAssistControlRequestData submit;
    submit.action = static_cast<int32_t>(RemoteAssistControlAction::SubmitVerifyCode);
    submit.remoteAssistId = input.controlledId;
    submit.verifyCode = pendingVerifyCode_;
    requestControl(std::move(submit));
}

void RemoteAssistPresenter::onCancelInputPassword() {
    if (!pendingDeviceId_.empty() && model_) model_->discardControlRequest(pendingDeviceId_);
    endAttempt();
}

void RemoteAssistPresenter::onCancelRemoteControl(const std::string& controlledId) {
    RemoteAssistControlRequestData cancel;
    cancel.action = static_cast<int32_t>(RemoteAssistControlAction::Cancel);
    cancel.remoteAssistId = controlledId;
    requestControl(std::move(cancel));
    endAttempt();
}

void RemoteAssistPresenter::onRemoteControlFinished() {
    connecting_ = false;
    passwordPromptOpen_ = false;
    pendingDeviceId_.clear();
}

}  // namespace client_core::remote_assist
