/*
 * Drives remote-assistance attempts from request to result, and also serves share links, smart
 * paste, settings and guide progress. Each attempt is an entry keyed by partner ID: a start
 * queries the control mode, which leads to a connection by code or to the partner's confirmation,
 * and ends as connected, failed or timed out. Backend replies for attempts are posted to the main
 * thread before they touch an entry. Two checks protect that hop: weak callbacks tie a reply to
 * the model's lifetime, and the entry's guard ties it to the attempt. Handlers then look the entry
 * up again by ID, since it may have been erased meanwhile.
 */
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"

#include "client_core/clipboard/model/async_clipboard_text_reader.h"
#include "client_core/config/config_store.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "platform/system_info.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::remote_assist {
namespace {

using utils::thread_runtime::CallbackGuardPtr;

constexpr const char* kTag = "";
// Used both to ask for the configuration and to find it in the reply, so the two cannot drift
// apart.
constexpr const char kSmartPasteRuleKey[] = "remote_assist_smart_paste_rule";

// The action travels as a plain integer, so the result may match no enumerator; requestControl
// then falls out of its switch and returns false.
RemoteAssistControlAction actionOf(const RemoteAssistControlRequestData& request) {
    return static_cast<RemoteAssistControlAction>(request.action);
}

}  // namespace

// The settings subscription is tried once, here: if there is no client core or IPC proxy yet, this
// model does not connect later by itself.
RemoteAssistModel::RemoteAssistModel(uint32_t verificationTimeoutMs) : verificationTimeoutMs_(verificationTimeoutMs) {
    subscribeSettings(true);
}

// Weak callbacks capture this, so they are invalidated before any member goes. The clipboard
// reader's callback is one of them and is already cut off when the reader is destroyed.
RemoteAssistModel::~RemoteAssistModel() {
    invalidateWeakCallbacks();
    clipboardReader_.reset();
    subscribeSettings(false);
}

void RemoteAssistModel::subscribeSettings(bool connect) {
    ClientCore* core = ClientCore::instance();
    IpcSvrProxy* proxy = core ? core->ipcSvrProxy() : nullptr;
    if (!proxy) return;
    // Built from the same object and method for both directions, so that disconnect names the
    // connection that the constructor made.
    auto slot = utils::makeSignalSlot<const shared::misc::remote_assist::RemoteAssistSettingInfo>(
        this, &RemoteAssistModel::onRemoteAssistSettingInfo);
    if (connect) {
        proxy->remoteAssistSettingSignal.connect(slot);
    } else {
        proxy->remoteAssistSettingSignal.disconnect(slot);
    }
}

// Requests that change something go to the proxy at once, while a query is posted as a main-thread
// task. The posted task holds only the converted request and looks up the core and proxy again
// when it runs, because either may be gone by then.
void RemoteAssistModel::requestSetting(const RemoteAssistSettingRequestData& request) {
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    if (request.kind != static_cast<int32_t>(RemoteAssistSettingRequestKind::Query)) {
        if (IpcSvrProxy* proxy = core->ipcSvrProxy()) proxy->refreshRemoteAssistCode(toSettingInfo(request));
        return;
    }
    core->postMainThreadTask([info = toSettingInfo(request)] {
        ClientCore* current = ClientCore::instance();
        if (IpcSvrProxy* proxy = current ? current->ipcSvrProxy() : nullptr) proxy->refreshRemoteAssistCode(info);
    });
}

// The new settings are stored before the signal, so a subscriber that reads the model from its
// handler sees the same values as the event carries.
void RemoteAssistModel::onRemoteAssistSettingInfo(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
    settings_ = toSettingsData(info);
    settingsChanged.emit(this, RemoteAssistSettingsChangedEvent{*settings_});
}

// A missing identity model counts as not logged in, and a missing name provider gives an empty
// name; the request is sent in both cases. The event repeats the device ID, code and share mode of
// the request, so a receiver can tell which request a link answers.
void RemoteAssistModel::requestShareLink(RemoteAssistShareLinkRequestData request) {
    const bool user = identityModel_ && identityModel_->loginIdentityState() == LoginIdentityState::kUser;
    const std::string userName = shareUserNameProvider_ ? shareUserNameProvider_(user) : std::string();
    const std::wstring system = utils::string::utf8ToWide(platform::getOsVersionString());
    auto onReply = weakCallback([this, request](const shared::business_api::QrCodeInfo& reply) {
        RemoteAssistShareLinkReadyEvent event{request.deviceId, request.code, reply.jumpUrl, reply.qrcodeId,
                                              request.shareMode};
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        // Wrapped a second time because the model can be destroyed between the reply and the
        // posted task; the outer weak callback covers only the reply itself.
        core->postMainThreadTask(weakCallback([this, event] { shareLinkReady.emit(this, event); }));
    });
    shared::business_api::getRemoteAssistWebShareId(
        user, request.deviceId, request.code, userName, system,
        [onReply](const shared::business_api::QrCodeInfo& reply) { onReply(reply); });
}

// Returns null for an unknown ID and never creates an entry, unlike takeEntry. Reply handlers rely
// on this: a late reply must not bring back an attempt that was cancelled or discarded.
RemoteAssistModel::ControlEntry* RemoteAssistModel::findEntry(const std::string& remoteAssistId) {
    auto found = controlRequests_.find(remoteAssistId);
    return found == controlRequests_.end() ? nullptr : &found->second;
}

// Creates a default entry when the ID is unknown, which is how a code submitted without a prior
// start gets one.
RemoteAssistModel::ControlEntry& RemoteAssistModel::takeEntry(const std::string& remoteAssistId) {
    return controlRequests_[remoteAssistId];
}

void RemoteAssistModel::eraseEntry(const std::string& remoteAssistId) {
    if (ControlEntry* entry = findEntry(remoteAssistId)) {
        // Guards made from this entry must be cut before it goes: a new attempt for the same ID
        // would otherwise be found by the old attempt's replies and timer.
        entry->callbackSource->invalidate();
        controlRequests_.erase(remoteAssistId);
    }
}

// Runs the task on the main thread only if both the model and the guard's attempt are still valid
// at that moment, not just when it was posted. Without a client core the task is dropped.
void RemoteAssistModel::postGuarded(CallbackGuardPtr guard, std::function<void()> task, uint32_t delayMs) {
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(weakCallback(utils::thread_runtime::makeGuardedTask(std::move(guard), std::move(task))),
                             delayMs);
}

// Returns true only when a new attempt begins with the control-mode query. False therefore does
// not mean that nothing happened: a submitted code or a cancel is carried out and still returns
// false.
bool RemoteAssistModel::requestControl(RemoteAssistControlRequestData request) {
    if (request.remoteAssistId.empty()) return false;
    if (actionOf(request) == RemoteAssistControlAction::Start) {
        if (ControlEntry* entry = findEntry(request.remoteAssistId)) {
            // A repeated start depends on how far the earlier one got. A failed entry is erased
            // and the attempt begins anew; one waiting for a code takes the code from this request
            // and goes on; one that is querying, connecting, awaiting confirmation or already
            // connected makes the new start a no-op.
            switch (entry->state) {
                case RemoteAssistControlState::Idle:
                case RemoteAssistControlState::Failed:
                    eraseEntry(request.remoteAssistId);
                    break;
                case RemoteAssistControlState::WaitingVerifyCode:
                    // Without a code there is nothing to continue with, so the entry keeps waiting
                    // and its timer keeps running.
                    if (request.verifyCode.empty()) return false;
                    entry->verifyCode = request.verifyCode;
                    connectByCode(std::move(request));
                    return false;
                default:
                    return false;
            }
        }
    }
    switch (actionOf(request)) {
        case RemoteAssistControlAction::Cancel:
            cancelConfirm(std::move(request));
            return false;
        case RemoteAssistControlAction::SubmitVerifyCode:
            connectByCode(std::move(request));
            return false;
        case RemoteAssistControlAction::Start:
            startControl(std::move(request));
            return true;
    }
    return false;
}

// Resets the entry, arms the time-out, then asks the backend how this partner may be reached. The
// timer is armed before the query is sent, so an attempt whose reply never comes still ends.
void RemoteAssistModel::startControl(RemoteAssistControlRequestData request) {
    ControlEntry& entry = takeEntry(request.remoteAssistId);
    entry.source = request.source;
    CallbackGuardPtr guard = entry.callbackSource->makeGuard();
    entry.errorCode = 0;
    entry.errorMessage.clear();
    entry.finishedAt.clear();
    entry.state = RemoteAssistControlState::QueryingControlMode;
    entry.action = request.action;
    // A code given with the start is kept here, so onControlModeReply can connect with it directly
    // instead of asking the user.
    entry.verifyCode = request.verifyCode;
    entry.controlId.clear();
    armVerificationTimeout(request.remoteAssistId, entry);
    auto onReply = weakCallback([this, guard, request](const shared::business_api::QueryControlModeResponse& reply) {
        // The reply is only borrowed for the callback, so the needed fields are copied before the
        // work moves to the main thread.
        ControlModeReply copy{reply.code, reply.control_mode, reply.msg};
        postGuarded(guard, [this, request, copy] { onControlModeReply(request, copy); });
    });
    shared::business_api::queryRemoteControlMode(
        request.remoteAssistId,
        [onReply](const shared::business_api::QueryControlModeResponse& reply) { onReply(reply); });
}

// One timer spans the whole attempt, including the time the user takes to type a code:
// connectByCode arms another only when timeoutArmed is false. The start time is captured as well,
// so the timer can recognise the attempt it was set for.
void RemoteAssistModel::armVerificationTimeout(const std::string& remoteAssistId, ControlEntry& entry) {
    entry.startedAt = currentUtcTimestamp();
    entry.timeoutArmed = true;
    postGuarded(
        entry.callbackSource->makeGuard(),
        [this, remoteAssistId, startedAt = entry.startedAt] { onVerificationTimeout(remoteAssistId, startedAt); },
        verificationTimeoutMs_);
}

void RemoteAssistModel::onVerificationTimeout(const std::string& remoteAssistId, const std::string& startedAt) {
    ControlEntry* entry = findEntry(remoteAssistId);
    // A different start time means that the entry has been armed again since, and this timer no
    // longer speaks for it.
    if (!entry || entry->startedAt != startedAt) return;
    // Cleared before the state check, so that a code submitted later finds no running timer and
    // arms a new one.
    entry->timeoutArmed = false;
    if (entry->state == RemoteAssistControlState::Connected || entry->state == RemoteAssistControlState::Failed) return;
    // Replies still on their way belong to the attempt that timed out: a late
    // success must not open a window after the user was told it failed.
    entry->callbackSource->renew();
    // The entry is marked failed before the result is published, so a subscriber that reads the
    // status in its handler already sees 6 with error 118.
    failEntry(*entry, kRemoteAssistTimedOut, kRemoteAssistTimedOutMessage);
    RemoteAssistControlRequestData request;
    request.remoteAssistId = remoteAssistId;
    request.source = entry->source;
    publishControlResult(request, RemoteAssistControlStage::TimedOut, kRemoteAssistTimedOut,
                         kRemoteAssistTimedOutMessage);
}

// Four ways on: an error fails the attempt, by_confirmation waits for the partner, a missing code
// waits for the user, and a code already held goes straight to connectByCode. Any other mode is
// treated as access by code.
void RemoteAssistModel::onControlModeReply(RemoteAssistControlRequestData request, const ControlModeReply& reply) {
    ControlEntry* entry = findEntry(request.remoteAssistId);
    if (!entry) return;
    if (reply.code != 0) {
        failEntry(*entry, reply.code, reply.msg);
        return publishControlResult(request, RemoteAssistControlStage::ControlMode, reply.code, reply.msg);
    }
    if (reply.controlMode == "by_confirmation") {
        entry->state = RemoteAssistControlState::WaitingConfirmation;
        ORVO_LOG_INFO(kTag) << "remote_assist_control state=waiting_confirmation control_mode=" << reply.controlMode
                            << " code=" << reply.code;
        // Listeners hear 1136 here just as when a connection by code reports it, so both routes to
        // confirmation look the same to them.
        publishControlResult(request, RemoteAssistControlStage::ConnectByCode, kRemoteAssistConfirmationNeeded,
                             reply.msg);
        // There is no control ID yet on this route, so the confirmation query goes out with an
        // empty one.
        return continueConfirm(request, std::string());
    }
    if (entry->verifyCode.empty()) {
        entry->state = RemoteAssistControlState::WaitingVerifyCode;
        // Code 1133 tells listeners to ask for a verification code; the entry is not failed, and
        // its timer runs on.
        return publishControlResult(request, RemoteAssistControlStage::ControlMode, kRemoteAssistCodeNeeded,
                                    reply.msg);
    }
    request.verifyCode = entry->verifyCode;
    connectByCode(std::move(request));
}

// Reached from a submitted code, from a repeated start that brings a code, and from the
// control-mode reply. The request's code replaces the stored one, so a caller that wants to use
// the stored code must copy it into the request first, as onControlModeReply does.
void RemoteAssistModel::connectByCode(RemoteAssistControlRequestData request) {
    ControlEntry& entry = takeEntry(request.remoteAssistId);
    entry.source = request.source;
    CallbackGuardPtr guard = entry.callbackSource->makeGuard();
    entry.state = RemoteAssistControlState::ConnectingByCode;
    entry.action = request.action;
    entry.verifyCode = request.verifyCode;
    // Every attempt that connects has a time-out: one that did not begin
    // with the control-mode query (a code submitted for an unknown ID, or
    // after its time-out already ran) gets its own.
    if (!entry.timeoutArmed) armVerificationTimeout(request.remoteAssistId, entry);
    auto onReply = weakCallback([this, guard, request](const shared::business_api::ConnectOtherDeviceResponse& reply) {
        VideoSessionOptions options = toVideoSessionOptions(reply);
        postGuarded(guard, [this, request, options, controlId = reply.control_id] {
            onConnectReply(request, options, controlId);
        });
    });
    shared::business_api::connectOtherDevice(
        request.remoteAssistId, entry.verifyCode,
        [onReply](const shared::business_api::ConnectOtherDeviceResponse& reply) { onReply(reply); });
}

// Only codes 0, 1136 and 1131 keep the attempt alive. For example, 1134 ends it: the status
// records 119, while the published event still carries 1134, which remoteAssistErrorKind reads as
// 2 for this stage.
void RemoteAssistModel::onConnectReply(RemoteAssistControlRequestData request, const VideoSessionOptions& options,
                                       const std::string& controlId) {
    ControlEntry* entry = findEntry(request.remoteAssistId);
    if (!entry) return;
    const std::string message = utils::string::wideToUtf8(options.msg);
    switch (options.code) {
        case 0:
            ORVO_LOG_INFO(kTag) << "remote_assist_control result=connected code=" << options.code;
            return onConnected(request, options);
        case kRemoteAssistConfirmationNeeded:
            entry->state = RemoteAssistControlState::WaitingConfirmation;
            entry->controlId = controlId;
            publishControlResult(request, RemoteAssistControlStage::ConnectByCode, options.code, message);
            return continueConfirm(request, controlId);
        case kRemoteAssistWrongCode:
            // A wrong code is not a failure: the entry returns to waiting, so the user can submit
            // another within the same time-out.
            entry->state = RemoteAssistControlState::WaitingVerifyCode;
            return publishControlResult(request, RemoteAssistControlStage::ConnectByCode, options.code, message);
        default:
            failEntry(*entry, options.code, message);
            return publishControlResult(request, RemoteAssistControlStage::ConnectByCode, options.code, message);
    }
}

// Asks the backend for the outcome of the partner's confirmation. The entry is looked up afresh
// because the result was published just before; if it has gone by now, no query is sent.
void RemoteAssistModel::continueConfirm(RemoteAssistControlRequestData request, const std::string& controlId) {
    ControlEntry* entry = findEntry(request.remoteAssistId);
    if (!entry) return;
    CallbackGuardPtr guard = entry->callbackSource->makeGuard();
    auto onReply = weakCallback([this, guard, request](const shared::business_api::ConnectOtherDeviceResponse& reply) {
        VideoSessionOptions options = toVideoSessionOptions(reply);
        postGuarded(guard, [this, request, options] { onConfirmReply(request, options); });
    });
    shared::business_api::queryJoinRoomByConfirm(
        request.remoteAssistId, controlId,
        [onReply](const shared::business_api::ConnectOtherDeviceResponse& reply) { onReply(reply); });
}

// Zero connects, and 1133 falls back to asking for a code, even though the attempt was waiting for
// confirmation. Everything else fails it: a 1135 is published unchanged and recorded as 119.
void RemoteAssistModel::onConfirmReply(const RemoteAssistControlRequestData& request,
                                       const VideoSessionOptions& options) {
    ControlEntry* entry = findEntry(request.remoteAssistId);
    if (!entry) return;
    const std::string message = utils::string::wideToUtf8(options.msg);
    if (options.code == 0) return onConnected(request, options);
    if (options.code == kRemoteAssistCodeNeeded) {
        entry->state = RemoteAssistControlState::WaitingVerifyCode;
    } else {
        failEntry(*entry, options.code, message);
    }
    publishControlResult(request, RemoteAssistControlStage::Confirmation, options.code, message);
}

void RemoteAssistModel::onConnected(const RemoteAssistControlRequestData& request,
                                    const VideoSessionOptions& options) {
    ControlEntry* entry = findEntry(request.remoteAssistId);
    if (!entry) return;
    // Once the state is Connected, a timer that is still pending finds it and does nothing. Any
    // error left from an earlier try is cleared, so the status shows a plain success.
    entry->state = RemoteAssistControlState::Connected;
    entry->errorCode = 0;
    entry->errorMessage.clear();
    entry->finishedAt.clear();
    publishControlResult(request, RemoteAssistControlStage::Connected, options.code,
                         utils::string::wideToUtf8(options.msg));
    controlWindowRequested.emit(this, RemoteAssistControlWindowRequestData{request.remoteAssistId, request.source,
                                                                           entry->verifyCode, options});
}

// Drops the local attempt first, so replies in flight are ignored from here on, then tells the
// backend. The backend call is made even when no entry exists, its answer is ignored, and no
// result is published.
void RemoteAssistModel::cancelConfirm(RemoteAssistControlRequestData request) {
    eraseEntry(request.remoteAssistId);
    shared::business_api::cancelRemoteAssist(request.remoteAssistId, [](const shared::business_api::CommonResponse&) {});
}

// Unlike cancelConfirm, this does not contact the backend. Pending callbacks are cut in every
// case, but a failed entry stays in the map so that its error can still be read through the status
// methods; the next start for that ID erases it.
void RemoteAssistModel::discardControlRequest(const std::string& remoteAssistId) {
    ControlEntry* entry = findEntry(remoteAssistId);
    if (!entry) return;
    entry->callbackSource->invalidate();
    if (entry->state != RemoteAssistControlState::Failed) controlRequests_.erase(remoteAssistId);
}

void RemoteAssistModel::failEntry(ControlEntry& entry, int32_t code, const std::string& message) {
    entry.state = RemoteAssistControlState::Failed;
    // The stored status knows just two errors: 118 stays 118, and any other code becomes 119. The
    // message keeps the backend's own text.
    entry.errorCode = (code == kRemoteAssistTimedOut || code == kRemoteAssistFailed) ? code : kRemoteAssistFailed;
    entry.errorMessage = message;
    entry.finishedAt = currentUtcTimestamp();
}

// Passes the code on unreduced, so listeners can tell cases apart that the stored status merges.
void RemoteAssistModel::publishControlResult(const RemoteAssistControlRequestData& request,
                                             RemoteAssistControlStage stage, int32_t code,
                                             const std::string& message) {
    controlResultReady.emit(this, RemoteAssistControlResultReadyEvent{request.remoteAssistId, request.source,
                                                                      static_cast<int32_t>(stage), code, message});
}

// A snapshot of copies that stays valid when entries change later. Failed and connected attempts
// are included for as long as their entries exist.
std::vector<RemoteAssistControlStatus> RemoteAssistModel::controlStatuses() const {
    std::vector<RemoteAssistControlStatus> statuses;
    statuses.reserve(controlRequests_.size());
    for (const auto& [id, entry] : controlRequests_) {
        if (entry.state == RemoteAssistControlState::Idle) continue;
        statuses.push_back({id, publicControlStatus(entry.state), entry.startedAt, entry.errorCode, entry.errorMessage,
                            entry.finishedAt});
    }
    return statuses;
}

// An unknown ID and an idle entry both give no value, in line with controlStatuses, which leaves
// idle entries out.
std::optional<RemoteAssistControlStatus> RemoteAssistModel::controlStatus(const std::string& remoteAssistId) const {
    auto found = controlRequests_.find(remoteAssistId);
    if (found == controlRequests_.end() || found->second.state == RemoteAssistControlState::Idle) return std::nullopt;
    const ControlEntry& entry = found->second;
    return RemoteAssistControlStatus{remoteAssistId,   publicControlStatus(entry.state), entry.startedAt,
                                     entry.errorCode, entry.errorMessage,               entry.finishedAt};
}

// The reader is created on first use and then kept. A failed read and an empty clipboard end
// alike, with a log line and no signal, so callers must not wait for an answer.
void RemoteAssistModel::requestSmartClipboardText() {
    if (!clipboardReader_) clipboardReader_ = std::make_unique<clipboard::AsyncClipboardTextReader>();
    const bool accepted = clipboardReader_->readTextAsync(weakCallback([this](std::optional<std::string> text) {
        if (!text || text->empty()) {
            ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=clipboard_text_unavailable "
                                   "reason=read_failed_or_empty";
            return;
        }
        // Logs the size only, never the text, since a clipboard can hold private content.
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=clipboard_text_ready source=x11 text_bytes="
                            << text->size();
        smartClipboardTextReady.emit(this, RemoteAssistSmartClipboardTextReadyEvent{std::move(*text)});
    }));
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=clipboard_read_requested accepted=" << accepted;
}

std::optional<SmartPasteMatch> RemoteAssistModel::matchSmartPasteText(const std::string& text,
                                                                      const std::string& localId) const {
    // The qualified name is needed: inside the class, the plain name finds this member and hides
    // the free function of the same name.
    return client_core::remote_assist::matchSmartPasteText(text, smartPasteRules_, localId);
}

// With no configuration store to ask, the feature counts as enabled.
bool RemoteAssistModel::isSmartPasteEnabled() const {
    ClientCore* core = ClientCore::instance();
    config::ConfigStore* store = core ? core->configStore() : nullptr;
    return !store || store->settingCenterPreferences().remoteAssistSmartClipboard();
}

// Without a store the choice is not kept, though the log line is still written; it records the
// request, not a saved value.
void RemoteAssistModel::setSmartPasteEnabled(bool enabled) {
    ClientCore* core = ClientCore::instance();
    if (config::ConfigStore* store = core ? core->configStore() : nullptr) {
        store->settingCenterPreferences().setRemoteAssistSmartClipboard(enabled ? 1 : 0);
    }
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_switch result=requested enabled=" << enabled;
}

void RemoteAssistModel::requestSmartPasteRules() {
    if (smartPasteRulesRequested_) return;
    // Set before the query goes out, so calls made while it is in flight send no second one. It
    // stays set after the reply too; only retrySmartPasteRules clears it.
    smartPasteRulesRequested_ = true;
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=requested";
    auto onReply = weakCallback([this](const shared::business_api::QueryMultiConfigureResponse& reply) {
        const auto found = reply.configures.find(kSmartPasteRuleKey);
        // A missing key becomes an empty document and takes the same path as a present one; the
        // log's config_present field keeps the two apart.
        const std::string document = found == reply.configures.end() ? std::string() : found->second;
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=config_received http_code=" << reply.http_code
                            << " code=" << reply.code << " config_present=" << (found != reply.configures.end())
                            << " config_bytes=" << document.size();
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask(weakCallback([this, document, http = reply.http_code, code = reply.code] {
            onSmartPasteRules(document, http, code);
        }));
    });
    shared::business_api::queryConfigures(
        {kSmartPasteRuleKey}, [onReply](const shared::business_api::QueryMultiConfigureResponse& r) { onReply(r); });
}

// Rules are replaced only by a good reply that parses to at least one rule. Otherwise the active
// ones stay and a retry is allowed: a 500 reply, or a 200 whose document yields no rules, changes
// nothing and emits no signal.
void RemoteAssistModel::onSmartPasteRules(const std::string& document, int32_t httpCode, int32_t code) {
    const bool good = httpCode == 200 && code == 0;
    bool replaced = false;
    if (good) {
        std::vector<SmartPasteRule> rules = parseSmartPasteRules(document);
        replaced = !rules.empty();
        if (replaced) smartPasteRules_ = std::move(rules);
        smartPasteRulesRetryAvailable_ = !replaced;
    } else {
        smartPasteRulesRetryAvailable_ = true;
    }
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=received http_code=" << httpCode << " code=" << code
                        << " response_ok=" << good << " configured=" << replaced
                        << " active_count=" << smartPasteRules_.size()
                        << " retry_available=" << smartPasteRulesRetryAvailable_;
    if (replaced) smartPasteRulesChanged.emit(this, RemoteAssistSmartPasteRulesChangedEvent{});
}

void RemoteAssistModel::retrySmartPasteRules() {
    // Requested with no retry available means that a query is still running or has already brought
    // rules; neither needs another.
    if (smartPasteRulesRequested_ && !smartPasteRulesRetryAvailable_) return;
    if (smartPasteRulesRequested_) {
        // The flag must be cleared first, or requestSmartPasteRules would return at once.
        smartPasteRulesRequested_ = false;
        smartPasteRulesRetryAvailable_ = false;
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=retry_requested";
    } else {
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=retry_requested reason=not_requested";
    }
    requestSmartPasteRules();
}

RemoteAssistGuideState RemoteAssistModel::remoteAssistGuideState() const {
    ClientCore* core = ClientCore::instance();
    config::ConfigStore* store = core ? core->configStore() : nullptr;
    // Without a store the caller gets a default-constructed state rather than an error.
    if (!store) return {};
    return {store->globalPreferences().remoteAssistGuide(), store->globalPreferences().remoteAssistGuideStep(-1)};
}

void RemoteAssistModel::setRemoteAssistGuideShown() {
    ClientCore* core = ClientCore::instance();
    if (config::ConfigStore* store = core ? core->configStore() : nullptr) {
        store->globalPreferences().setRemoteAssistGuide(true);
    }
}

void RemoteAssistModel::setRemoteAssistGuideStep(int step) {
    // Negative steps are ignored, so a caller cannot overwrite saved progress with one; 0 is
    // accepted.
    if (step < 0) return;
    ClientCore* core = ClientCore::instance();
    if (config::ConfigStore* store = core ? core->configStore() : nullptr) {
        store->globalPreferences().setRemoteAssistGuideStep(step);
    }
}

}  // namespace client_core::remote_assist
