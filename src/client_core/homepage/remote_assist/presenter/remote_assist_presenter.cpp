// The presenter's models, the own settings, sharing, the history and the
// page's life. Smart paste and connecting are in
// remote_assist_presenter_connect.cpp.

#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter.h"

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::remote_assist {
namespace {

constexpr const char* kTag = "Client.Assist";

template <typename Event, typename Owner>
auto slotOf(Owner* owner, void (Owner::*member)(const Event&)) {
    return utils::makeSignalSlot<const Event>(owner, member);
}

template <typename Event, typename Owner>
void follow(utils::Signal<const Event>& signal, Owner* owner, void (Owner::*member)(const Event&), bool connect) {
    if (connect) {
        signal.connect(slotOf<Event>(owner, member));
    } else {
        signal.disconnect(slotOf<Event>(owner, member));
    }
}

bool renewsPeriodically(int32_t refreshType) { return refreshType >= 2 && refreshType <= 5; }

RemoteAssistSettingsViewData toViewData(const RemoteAssistSettingsData& settings) {
    RemoteAssistSettingsViewData data;
    data.enabled = settings.enabled;
    data.hasAssistId = !settings.remoteDeviceId.empty();
    data.settingsEnabled = data.hasAssistId && settings.enabled;
    data.assistId = data.hasAssistId ? settings.remoteDeviceId : std::string("---------");
    data.verifyCode = data.hasAssistId ? settings.code : std::string("--------");
    data.refreshType = static_cast<RemoteAssistRefreshType>(settings.refreshType);
    data.verifyType = static_cast<RemoteAssistVerifyCodeType>(settings.verifyType);
    data.customCode = settings.customizeCode;
    data.twoStepConfirm = settings.connectType == 2;
    data.hostApproval = settings.connectType == 1;
    switch (settings.verifyType) {
        case 0:
            if (renewsPeriodically(settings.refreshType)) data.refreshHintMode = 1;
            break;
        case 2:
            if (renewsPeriodically(settings.refreshType)) data.refreshHintMode = 2;
            break;
        case 1:
            data.customCodeStateVisible = data.hasAssistId;
            data.codeButtonVisible = false;
            data.editButtonVisible = false;
            data.codeEditVisible = false;
            break;
        default:
            break;
    }
    if (data.hostApproval) {
        data.codeButtonVisible = true;
        data.editButtonVisible = true;
        data.codeEditVisible = false;
        data.codeTypeLabelVisible = false;
        data.verifyTypeButtonVisible = false;
        data.customCodeStateVisible = false;
        data.refreshHintMode = 0;
    }
    data.codeActionsEnabled = !data.hostApproval;
    return data;
}

RemoteAssistSettingRequestData settingRequest(RemoteAssistSettingRequestKind kind) {
    RemoteAssistSettingRequestData request;
    request.kind = static_cast<int32_t>(kind);
    return request;
}

const char* refreshTypeReportText(RemoteAssistRefreshType type) {
    switch (type) {
        case RemoteAssistRefreshType::Off:
            return "menu_refresh_auto_close";
        case RemoteAssistRefreshType::EveryHour:
            return "menu_refresh_every_hour";
        case RemoteAssistRefreshType::Every12Hours:
            return "menu_refresh_every_12_hours";
        case RemoteAssistRefreshType::Every24Hours:
            return "menu_refresh_every_24_hours";
        default:
            return "menu_refresh_after_each_remote";
    }
}

}  // namespace

RemoteAssistPresenter::RemoteAssistPresenter(RemoteAssistPresenterOptions options)
    : loginState_(LoginIdentityState::kUnlogin),
      settingsSection_(options.settingsSection),
      historySection_(options.historySection) {
    attachModels();
}

RemoteAssistPresenter::~RemoteAssistPresenter() {
    clearWindowHost();
    detachModels();
}

void RemoteAssistPresenter::detachView() {
    view_ = nullptr;
    pageActive_ = false;
}

void RemoteAssistPresenter::shutdown() {
    clearWindowHost();
    detachView();
    detachModels();
}

void RemoteAssistPresenter::attachModels() {
    ClientCore* core = ClientCore::instance();
    model::ModelContext* context = core ? core->modelContext() : nullptr;
    if (!context) return;
    model_ = context->remoteAssistModel();
    subscribeModel(true);
    if (model_ && model_->currentSettings()) onRemoteAssistSettingsChanged({*model_->currentSettings()});
    homeFrameModel_ = context->homeFrameModel();
    subscribeHomeFrame(true);
    savedDeviceModel_ = context->remoteAssistSavedDeviceModel();
    subscribeSavedDevices(true);
    loginModel_ = context->loginModel().get();
    if (loginModel_) {
        loginState_ = loginModel_->loginIdentityState();
        subscribeLogin(true);
    } else {
        loginState_ = LoginIdentityState::kUnlogin;
        if (view_) view_->showHistoryList({});
    }
}

void RemoteAssistPresenter::detachModels() {
    subscribeHomeFrame(false);
    homeFrameModel_.reset();
    subscribeSavedDevices(false);
    savedDeviceModel_.reset();
    subscribeLogin(false);
    loginModel_ = nullptr;
    subscribeModel(false);
    model_.reset();
}

void RemoteAssistPresenter::subscribeModel(bool connect) {
    if (!model_) return;
    follow(model_->settingsChanged, this, &RemoteAssistPresenter::onRemoteAssistSettingsChanged, connect);
    follow(model_->smartPasteRulesChanged, this, &RemoteAssistPresenter::onSmartPasteRulesChanged, connect);
    follow(model_->smartClipboardTextReady, this, &RemoteAssistPresenter::onSmartClipboardTextReady, connect);
    follow(model_->controlResultReady, this, &RemoteAssistPresenter::onControlResultReady, connect);
    follow(model_->shareLinkReady, this, &RemoteAssistPresenter::onShareLinkReady, connect);
}

void RemoteAssistPresenter::subscribeHomeFrame(bool connect) {
    if (auto frame = homeFrameModel_.lock()) {
        follow(frame->windowActionRequested, this, &RemoteAssistPresenter::onHomeFrameWindowAction, connect);
    }
}

void RemoteAssistPresenter::subscribeSavedDevices(bool connect) {
    if (!savedDeviceModel_) return;
    IRemoteAssistSavedDeviceModel& saved = *savedDeviceModel_;
    follow(saved.listChanged, this, &RemoteAssistPresenter::onSavedDeviceListChanged, connect);
    follow(saved.recentDeleted, this, &RemoteAssistPresenter::onSavedDeviceRecentDeleted, connect);
    follow(saved.recentCleared, this, &RemoteAssistPresenter::onSavedDeviceRecentCleared, connect);
    follow(saved.historyFavorited, this, &RemoteAssistPresenter::onSavedDeviceHistoryFavorited, connect);
    follow(saved.historyUnfavorited, this, &RemoteAssistPresenter::onSavedDeviceHistoryUnfavorited, connect);
}

void RemoteAssistPresenter::subscribeLogin(bool connect) {
    if (loginModel_) {
        follow(loginModel_->loginIdentityStateChanged, this, &RemoteAssistPresenter::onLoginIdentityState, connect);
    }
}

// --- Own settings and sharing ---

void RemoteAssistPresenter::onRemoteAssistSettingsChanged(const RemoteAssistSettingsChangedEvent& event) {
    const RemoteAssistSettingsData& settings = event.settings;
    const bool hadNoAssistId = assistId_.empty();
    assistIdReady_ = !settings.remoteDeviceId.empty();
    assistId_ = settings.remoteDeviceId;
    verifyCode_ = settings.code;
    customCode_ = settings.customizeCode;
    verifyType_ = settings.verifyType;
    hostApproval_ = settings.connectType == 1;
    if (!smartPasteOn() && dropSuggestion()) hideSmartPasteCard();
    if (!view_) return;
    view_->showRemoteAssistSettings(toViewData(settings));
    if (assistIdReady_ && hadNoAssistId && pageActive_) inspectClipboard();
}

void RemoteAssistPresenter::sendSetting(const RemoteAssistSettingRequestData& request) {
    if (model_) model_->requestSetting(request);
}

void RemoteAssistPresenter::onEnableRemoteAssistRequested(bool enable) {
    if (!view_ || !settingsSection_) return;
    if (!assistIdReady_) {
        view_->setRemoteAssistSwitch(!enable);
        view_->showServerUnreachable();
        return;
    }
    view_->setSettingsEnabled(enable);
    RemoteAssistSettingRequestData request = settingRequest(RemoteAssistSettingRequestKind::SetEnabled);
    request.enabled = enable;
    sendSetting(request);
    shared::reporting::reportFields("click_newUI_assistance_permission",
                                    shared::reporting::ReportFields().add("state_bool", enable), false);
}

void RemoteAssistPresenter::onRefreshCodeFrequencyRequested(RemoteAssistRefreshType type) {
    if (!view_ || !settingsSection_) return;
    if (type == RemoteAssistRefreshType::RefreshNow) {
        sendSetting(settingRequest(RemoteAssistSettingRequestKind::RefreshCode));
        shared::reporting::reportFields("click_newUI_assistance_refresh", false);
        return;
    }
    RemoteAssistSettingRequestData request = settingRequest(RemoteAssistSettingRequestKind::SetRefreshType);
    request.refreshType = static_cast<int32_t>(type);
    sendSetting(request);
    shared::reporting::reportFields("click_newUI_assistance_refresh_frequency",
                                    shared::reporting::ReportFields().add("type_string", refreshTypeReportText(type)),
                                    false);
}

void RemoteAssistPresenter::onVerifyCodeTypeRequested(const RemoteAssistVerifyTypeChange& change) {
    if (!view_ || !settingsSection_) return;
    const int32_t type = static_cast<int32_t>(change.verifyType);
    if (!change.modifyCustomCode && type == verifyType_) return;
    const bool usesCustomCode = type == 1 || type == 2;
    if (usesCustomCode && customCode_.empty()) {
        view_->showCustomVerifyCodeDialog({0, type, true});
        return;
    }
    if (usesCustomCode && change.modifyCustomCode) {
        view_->showCustomVerifyCodeDialog({1, type, false});
        return;
    }
    RemoteAssistSettingRequestData request = settingRequest(RemoteAssistSettingRequestKind::SetVerification);
    request.verifyType = type;
    if (usesCustomCode) request.customizeCode = customCode_;
    sendSetting(request);
    static const char* const kReports[] = {"event_validation_temporary", "event_validation_custom",
                                           "event_validation_all"};
    if (type >= 0 && type <= 2) shared::reporting::reportFields(kReports[type], false);
}

void RemoteAssistPresenter::onCustomVerifyCodeRequested(const RemoteAssistCustomCodeData& data) {
    if (!view_ || !settingsSection_) return;
    RemoteAssistSettingRequestData request = settingRequest(RemoteAssistSettingRequestKind::SetVerification);
    request.verifyType = data.verifyType;
    request.customizeCode = data.code;
    sendSetting(request);
    shared::reporting::reportFields("event_code_change", false);
}

void RemoteAssistPresenter::onShareRequested() {
    if (!view_ || !settingsSection_) return;
    RemoteAssistShareLinkRequestData request;
    request.deviceId = assistId_;
    request.shareMode = hostApproval_ ? 2 : (verifyType_ == 1 ? 1 : 0);
    if (request.shareMode == 0) request.code = verifyCode_;
    view_->showCopiedTip();
    if (model_) model_->requestShareLink(request);
}

void RemoteAssistPresenter::onShareLinkReady(const RemoteAssistShareLinkReadyEvent& event) {
    if (!view_) return;
    view_->hideCopiedTip();
    if (event.jumpUrl.empty() || event.qrcodeId.empty()) {
        view_->showOperationFailed();
        return;
    }
    view_->copyShareText({event.deviceId, event.code, event.jumpUrl, event.shareMode});
}

// --- History ---

void RemoteAssistPresenter::showHistory(const std::vector<RemoteAssistSavedDevice>& devices) {
    if (!view_) return;
    std::vector<RemoteAssistHistoryItemData> items;
    items.reserve(devices.size());
    for (const RemoteAssistSavedDevice& device : devices) {
        items.push_back({device.connectId.empty() ? device.id : device.connectId, device.publisherDeviceId, device.code,
                         device.remark, device.isFavorite});
    }
    view_->showHistoryList(items);
}

bool RemoteAssistPresenter::historyModelOrToast() {
    if (savedDeviceModel_) return true;
    if (view_) view_->showNetworkErrorToast();
    return false;
}

void RemoteAssistPresenter::refreshHistory() {
    if (!historySection_ || loginState_ != LoginIdentityState::kUser) {
        showHistory({});
        return;
    }
    if (historyModelOrToast()) savedDeviceModel_->refreshRecentList();
}

void RemoteAssistPresenter::onLoginIdentityState(const LoginIdentityState& state) {
    if (state == loginState_) return;
    loginState_ = state;
    refreshHistory();
}

// The loading cover goes up only when an answer will take it down again.
void RemoteAssistPresenter::onClearHistoryRequested() {
    if (!historySection_ || !historyModelOrToast()) return;
    if (view_) view_->setHistoryLoading(true);
    savedDeviceModel_->clearAllRecent();
}

void RemoteAssistPresenter::onDeleteHistoryItemRequested(const std::string& publisherDeviceId) {
    if (!historySection_ || !historyModelOrToast()) return;
    if (view_) view_->setHistoryLoading(true);
    savedDeviceModel_->deleteRecentByPublisherId(publisherDeviceId);
}

void RemoteAssistPresenter::onFavoriteHistoryItemRequested(const RemoteAssistHistoryItemData& item) {
    if (historySection_ && historyModelOrToast()) {
        savedDeviceModel_->favoriteHistoryDevice(item.id, item.publisherDeviceId, item.name);
    }
}

void RemoteAssistPresenter::onUnfavoriteHistoryItemRequested(const RemoteAssistHistoryItemData& item) {
    if (historySection_ && historyModelOrToast()) {
        savedDeviceModel_->unfavoriteHistoryDevice(item.id, item.publisherDeviceId);
    }
}

void RemoteAssistPresenter::onSavedDeviceListChanged(const RemoteAssistSavedDeviceListChangedEvent& event) {
    if (!historySection_ || event.listType != RemoteAssistSavedDeviceListType::Recent || !view_) return;
    if (event.success) {
        showHistory(event.devices);
    } else {
        view_->showNetworkErrorToast();
    }
}

void RemoteAssistPresenter::onSavedDeviceRecentDeleted(const RemoteAssistSavedDeviceRecentDeletedEvent& event) {
    if (!view_) return;
    if (event.success) showHistory(event.recentSnapshot);
    view_->setHistoryLoading(false);
    if (!event.success) view_->showNetworkErrorToast();
}

void RemoteAssistPresenter::onSavedDeviceRecentCleared(const RemoteAssistSavedDeviceRecentClearedEvent& event) {
    if (!view_) return;
    if (event.success) showHistory({});
    view_->setHistoryLoading(false);
    if (!event.success) view_->showNetworkErrorToast();
}

void RemoteAssistPresenter::onSavedDeviceHistoryFavorited(const RemoteAssistSavedDeviceHistoryFavoritedEvent& event) {
    if (!view_) return;
    view_->showFavoriteResult({event.success, event.invalidDevice});
    if (event.success) {
        showHistory(event.recentSnapshot);
    } else if (!event.invalidDevice) {
        view_->showNetworkErrorToast();
    }
}

void RemoteAssistPresenter::onSavedDeviceHistoryUnfavorited(
    const RemoteAssistSavedDeviceHistoryUnfavoritedEvent& event) {
    if (!view_) return;
    if (event.success) {
        view_->updateHistoryItem({event.connectId, event.publisherDeviceId, 0});
    } else if (!event.invalidDevice) {
        view_->showNetworkErrorToast();
    }
}

// --- Page life, window actions and the guide ---

void RemoteAssistPresenter::onPageShown(const RemoteAssistPageShowOptions& options) {
    if (!view_) return;
    view_->setPageAvailability({settingsSection_, historySection_});
    const RemoteAssistGuideState guide = model_ ? model_->remoteAssistGuideState() : RemoteAssistGuideState{};
    const int32_t startStep = model_ ? guide.step + 1 : 0;
    if (!options.guideSuppressed && settingsSection_ && options.guideAllowed && !guide.shown) {
        view_->showUserGuide(true, startStep);
    }
    shared::reporting::reportPageView(
        loginState_ == LoginIdentityState::kUser ? "newUI_assistance" : "new_assistance_logout", false);
    if (settingsSection_) {
        RemoteAssistSettingRequestData query = settingRequest(RemoteAssistSettingRequestKind::Query);
        query.enabled = options.queryEnabled;
        sendSetting(query);
    }
    pageActive_ = true;
    inspectClipboard();
}

void RemoteAssistPresenter::onPageClosed() {
    pageActive_ = false;
    ORVO_LOG_INFO(kTag) << "remote_assist_page state=inactive reason=page_closed";
}

void RemoteAssistPresenter::onHomeFrameWindowAction(const homeframe::HomeFrameWindowAction& action) {
    if (!pageActive_) return;
    ORVO_LOG_INFO(kTag) << "remote_assist_window_action result=handled action=" << action.action;
    if (action.action == homeframe::HomeFrameWindowAction::kMinimize) {
        pageActive_ = false;
        ORVO_LOG_INFO(kTag) << "remote_assist_window_action action=minimize state=preserved";
        return;
    }
    if (action.action != homeframe::HomeFrameWindowAction::kCloseToTray) return;
    pageActive_ = false;
    const bool autoFilledInPlace = autoFilledIdInPlace();
    dropSuggestion();
    hideSmartPasteCard();
    if (autoFilledInPlace) clearAutoFilledId();
    ORVO_LOG_INFO(kTag) << "remote_assist_window_action action=close_to_tray state=cleared auto_filled_id_cleared="
                        << (autoFilledInPlace ? 1 : 0);
}

void RemoteAssistPresenter::onRemoteAssistGuideShown() {
    if (model_) model_->setRemoteAssistGuideShown();
}

void RemoteAssistPresenter::onRemoteAssistGuideStepChanged(int32_t step) {
    if (step >= 0 && model_) model_->setRemoteAssistGuideStep(step);
}

}  // namespace client_core::remote_assist
