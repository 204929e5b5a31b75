/*
 * Runs the favourites page of remote assistance: it keeps the rendered list, turns page actions
 * into model calls and turns model events into view calls. Edits go to the saved-device model,
 * whose success event triggers a reload that replaces the list. A connection attempt is one
 * pending id plus a flag for the password prompt: sendControlRequest() sets the id, results that
 * do not match it are dropped, and clearAttempt() ends the attempt. The login identity decides
 * whether the list is fetched or the page is shown empty.
 */
#include "client_core/homepage/remote_assist/favorite_device/favorite_device_presenter.h"

#include <algorithm>

#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/string/string_utils.h"

namespace client_core::favorite_device {
namespace {

using remote_assist::RemoteAssistControlAction;
using remote_assist::RemoteAssistControlRequestData;
using remote_assist::RemoteAssistControlResultReadyEvent;
using remote_assist::RemoteAssistControlSource;
using remote_assist::RemoteAssistControlStage;

// True for exactly nine ASCII digits: "123456789" passes, "12345678" and "12345678a" do not.
// renderFavorites() drops rows that fail this.
bool isAssistId(const std::string& text) {
    return text.size() == 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leaves the source out, because sendControlRequest() stamps it on what it sends.
RemoteAssistControlRequestData controlRequest(RemoteAssistControlAction action, const std::string& assistId,
                                              const std::string& code = {}) {
    RemoteAssistControlRequestData request;
    request.action = static_cast<int32_t>(action);
    request.remoteAssistId = assistId;
    request.verifyCode = code;
    return request;
}

}  // namespace

// Without a core or a model context the presenter stays signed out and has no models until the
// setters are called.
FavoriteDevicePresenter::FavoriteDevicePresenter() : identityState_(LoginIdentityState::kUnlogin) {
    ClientCore* core = ClientCore::instance();
    model::ModelContext* context = core ? core->modelContext() : nullptr;
    if (!context) return;
    setSavedDeviceModel(context->remoteAssistSavedDeviceModel());
    setRemoteAssistModel(context->remoteAssistModel());
    // Kept as a raw pointer, while the other two models are shared, so the login model must live
    // until it is detached.
    setLoginModel(context->loginModel().get());
}

// Null makes each setter disconnect its slots. They are bound to `this`, and a model that lives on
// would otherwise call into a destroyed presenter.
FavoriteDevicePresenter::~FavoriteDevicePresenter() {
    setLoginModel(nullptr);
    setRemoteAssistModel(nullptr);
    setSavedDeviceModel(nullptr);
}

void FavoriteDevicePresenter::setSavedDeviceModel(std::shared_ptr<remote_assist::RemoteAssistSavedDeviceModel> model) {
    using remote_assist::RemoteAssistSavedDeviceFavoriteChangedEvent;
    using remote_assist::RemoteAssistSavedDeviceListChangedEvent;
    // The slots are rebuilt from `this` and the method on each call, and disconnect finds the
    // earlier connection by an equal slot. The old model has to be disconnected before the member
    // is overwritten, or its events would keep arriving here.
    const auto listSlot = utils::makeSignalSlot<const RemoteAssistSavedDeviceListChangedEvent>(
        this, &FavoriteDevicePresenter::onSavedDeviceListChanged);
    const auto changeSlot = utils::makeSignalSlot<const RemoteAssistSavedDeviceFavoriteChangedEvent>(
        this, &FavoriteDevicePresenter::onFavoriteChanged);
    if (savedDeviceModel_) {
        savedDeviceModel_->listChanged.disconnect(listSlot);
        savedDeviceModel_->favoriteChanged.disconnect(changeSlot);
    }
    savedDeviceModel_ = std::move(model);
    if (savedDeviceModel_) {
        savedDeviceModel_->listChanged.connect(listSlot);
        savedDeviceModel_->favoriteChanged.connect(changeSlot);
    }
}

void FavoriteDevicePresenter::setRemoteAssistModel(std::shared_ptr<remote_assist::RemoteAssistModel> model) {
    const auto slot = utils::makeSignalSlot<const RemoteAssistControlResultReadyEvent>(
        this, &FavoriteDevicePresenter::onControlResultReady);
    if (remoteAssistModel_) remoteAssistModel_->controlResultReady.disconnect(slot);
    remoteAssistModel_ = std::move(model);
    if (remoteAssistModel_) remoteAssistModel_->controlResultReady.connect(slot);
}

// Null counts as signed out. The current identity is read at once, because the signal reports just
// the changes that come after connecting.
void FavoriteDevicePresenter::setLoginModel(ILoginIdentityModel* model) {
    const auto slot =
        utils::makeSignalSlot<const LoginIdentityState>(this, &FavoriteDevicePresenter::onLoginIdentityState);
    if (loginModel_) loginModel_->loginIdentityStateChanged.disconnect(slot);
    loginModel_ = model;
    identityState_ = loginModel_ ? loginModel_->loginIdentityState() : LoginIdentityState::kUnlogin;
    if (view_) followIdentity();
    if (loginModel_) loginModel_->loginIdentityStateChanged.connect(slot);
}

// A signed-in user sees the backend's favourites; anyone else an empty page.
void FavoriteDevicePresenter::followIdentity() {
    if (identityState_ != LoginIdentityState::kUser) return renderFavorites({});
    if (savedDeviceModel_) savedDeviceModel_->refreshFavoriteList();
}

void FavoriteDevicePresenter::refreshFavoriteDevices() { followIdentity(); }

void FavoriteDevicePresenter::onLoginIdentityState(const LoginIdentityState& state) {
    // A repeated state is dropped, so it causes no further fetch or redraw.
    if (state == identityState_) return;
    identityState_ = state;
    followIdentity();
}

// Replaces viewState_, which find() and the reported counts read, so both work on the list last
// rendered. The state is stored even when no view is attached.
void FavoriteDevicePresenter::renderFavorites(std::vector<FavoriteDeviceItem> items) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const FavoriteDeviceItem& item) { return !isAssistId(item.assistId); }),
                items.end());
    FavoriteDeviceViewState state;
    // Worked out after the filter and before the items are moved away. Three items of which one
    // has a bad id give 2 * kItemHeight; if none is left, the page gets kEmptyHeight.
    state.empty = items.empty();
    state.contentHeight = state.empty ? FavoriteDeviceViewState::kEmptyHeight
                                      : FavoriteDeviceViewState::kItemHeight * static_cast<int32_t>(items.size());
    state.items = std::move(items);
    viewState_ = std::move(state);
    if (view_) view_->render(viewState_);
}

// The result points into viewState_.items, so it is valid until the next renderFavorites(); null
// means the id is not on the page.
const FavoriteDeviceItem* FavoriteDevicePresenter::find(const std::string& assistId) const {
    for (const FavoriteDeviceItem& item : viewState_.items) {
        if (item.assistId == assistId) return &item;
    }
    return nullptr;
}

void FavoriteDevicePresenter::onSavedDeviceListChanged(
    const remote_assist::RemoteAssistSavedDeviceListChangedEvent& event) {
    // The event names its list, and another list must not replace the favourites.
    if (event.listType != remote_assist::RemoteAssistSavedDeviceListType::Favorites) return;
    // A failed fetch leaves the rendered rows as they are.
    if (!event.success) {
        if (view_) view_->showFavoriteOperationRejected();
        return;
    }
    std::vector<FavoriteDeviceItem> items;
    items.reserve(event.devices.size());
    for (const auto& device : event.devices) {
        items.push_back({device.connectId, device.code, utils::string::utf8ToWide(device.remark)});
    }
    renderFavorites(std::move(items));
}

void FavoriteDevicePresenter::onFavoriteChanged(
    const remote_assist::RemoteAssistSavedDeviceFavoriteChangedEvent& event) {
    if (view_) {
        // The view gets both flags in every case. The general rejection is added just for a
        // failure that is not an invalid device, so success=false with invalidDevice=true gives
        // one call, not two.
        view_->showFavoriteOperationFinished({event.success, event.invalidDevice});
        if (!event.success && !event.invalidDevice) view_->showFavoriteOperationRejected();
    }
    // The rows are not edited locally: a success asks for the list again, and the answer comes
    // back through onSavedDeviceListChanged().
    if (event.success && savedDeviceModel_) savedDeviceModel_->refreshFavoriteList();
}

// --- Adding, editing and removing ---

void FavoriteDevicePresenter::onAddClicked() {
    if (!view_) return;
    if (identityState_ == LoginIdentityState::kUser) {
        view_->showAddFavoriteDevice();
    } else {
        view_->showAddFavoriteDeviceLoginRequired();
    }
}

bool FavoriteDevicePresenter::onAddDeviceConfirm(const FavoriteDeviceItem& item) {
    if (savedDeviceModel_) {
        const std::string name = utils::string::wideToUtf8(item.name);
        // An id that is already on the page is updated in place of being added a second time.
        if (find(item.assistId)) {
            savedDeviceModel_->updateFavoriteDevice(item.assistId, item.code, name);
        } else {
            savedDeviceModel_->addFavoriteDevice(item.assistId, item.code, name);
        }
    }
    reportFavoriteCount();
    shared::reporting::reportFields("event_assistance_add", shared::reporting::ReportFields().add("state_bool", true),
                                    false);
    return true;
}

// Returns whether the id is on the page. Without a view that lookup is all that happens, and no
// update is sent.
bool FavoriteDevicePresenter::onUpdateRequested(const FavoriteDeviceItem& item) {
    const bool found = find(item.assistId) != nullptr;
    if (!view_) return found;
    if (!found) {
        view_->showFavoriteOperationRejected();
    } else if (savedDeviceModel_) {
        savedDeviceModel_->updateFavoriteDevice(item.assistId, item.code, utils::string::wideToUtf8(item.name));
    }
    return found;
}

bool FavoriteDevicePresenter::onDeleteRequested(const std::string& assistId) {
    const bool found = find(assistId) != nullptr;
    // As with an update, no view means that nothing is removed and the lookup result is returned.
    if (!view_) return found;
    if (!found) {
        view_->showFavoriteOperationRejected();
        return false;
    }
    if (savedDeviceModel_) savedDeviceModel_->removeFavoriteDevice(assistId);
    reportFavoriteCount();
    return true;
}

void FavoriteDevicePresenter::reportFavoriteCount() const {
    // Counts the rows whose name differs from their own id. For id "123456789", the name
    // L"123456789" is not counted and L"Office" is. Widening char by char is enough because the
    // rendered ids are plain digits.
    const auto named =
        std::count_if(viewState_.items.begin(), viewState_.items.end(), [](const FavoriteDeviceItem& item) {
            return item.name != std::wstring(item.assistId.begin(), item.assistId.end());
        });
    shared::reporting::reportFields("event_assistance_addlist_num",
                                    shared::reporting::ReportFields()
                                        .add("count_num", static_cast<int>(viewState_.items.size()))
                                        .add("state_num", static_cast<int>(named)),
                                    false);
}

// --- Connecting ---

void FavoriteDevicePresenter::onConnectRequested(const std::string& assistId) {
    // A window already open for this device is brought up, and no second attempt is started.
    if (windowHost_ && windowHost_->activateRemoteAssistWindow(assistId)) return;
    // The view hears of the start before the request goes out, so a result delivered during the
    // call finds it already started.
    if (view_) view_->showFavoriteRemoteAssistStarted(assistId);
    sendControlRequest(controlRequest(RemoteAssistControlAction::Start, assistId));
}

void FavoriteDevicePresenter::onRecvInputedText(const FavoritePasswordInput& input) {
    sendControlRequest(controlRequest(RemoteAssistControlAction::SubmitVerifyCode, input.assistId, input.password));
}

void FavoriteDevicePresenter::sendControlRequest(RemoteAssistControlRequestData request) {
    request.source = static_cast<int32_t>(RemoteAssistControlSource::FavoriteDevice);
    // Set before the request is made, since onControlResultReady() drops results for any other id,
    // and read before `request` is moved away.
    pendingAssistId_ = request.remoteAssistId;
    if (remoteAssistModel_) remoteAssistModel_->requestControl(std::move(request));
}

void FavoriteDevicePresenter::clearAttempt() {
    pendingAssistId_.clear();
    passwordPromptOpen_ = false;
}

void FavoriteDevicePresenter::onCancelInputPassword() {
    // Copied because clearAttempt() empties the member before the view is told which attempt has
    // finished.
    const std::string assistId = pendingAssistId_;
    if (!assistId.empty() && remoteAssistModel_) remoteAssistModel_->discardControlRequest(assistId);
    clearAttempt();
    if (view_) view_->showFavoriteRemoteAssistFinished(assistId);
}

void FavoriteDevicePresenter::onCancelRemoteControl(const std::string& assistId) {
    sendControlRequest(controlRequest(RemoteAssistControlAction::Cancel, assistId));
    // Sending the Cancel has just made this id the pending one. Clearing it means that a later
    // answer to the Cancel is dropped instead of reopening the attempt.
    clearAttempt();
    if (view_) view_->showFavoriteRemoteAssistFinished(assistId);
}

void FavoriteDevicePresenter::onErrorFrameClose() { clearAttempt(); }

void FavoriteDevicePresenter::onControlResultReady(const RemoteAssistControlResultReadyEvent& event) {
    // With "123456789" pending, a result for "987654321" is dropped, and so is any result that
    // arrives after the attempt was cleared or that belongs to another source.
    if (event.source != static_cast<int32_t>(RemoteAssistControlSource::FavoriteDevice) || pendingAssistId_.empty() ||
        event.remoteAssistId != pendingAssistId_) {
        return;
    }
    handleControlResult(event);
}

void FavoriteDevicePresenter::showError(const RemoteAssistControlResultReadyEvent& event) {
    // Needs a view: handleControlResult() has checked for one before it comes here.
    view_->showFavoriteRemoteAssistError({event.remoteAssistId, utils::string::utf8ToWide(event.message),
                                          remote_assist::remoteAssistErrorKind(event.stage, event.code)});
}

void FavoriteDevicePresenter::handleControlResult(const RemoteAssistControlResultReadyEvent& event) {
    // The range is checked before the cast, so the switch sees stages from 0 to TimedOut. Stage 0
    // has no case and falls through to the end.
    if (!view_ || event.stage < 0 || event.stage > static_cast<int32_t>(RemoteAssistControlStage::TimedOut)) return;
    // Refers to the event and not to pendingAssistId_, so it stays usable after clearAttempt().
    const std::string& id = event.remoteAssistId;
    switch (static_cast<RemoteAssistControlStage>(event.stage)) {
        case RemoteAssistControlStage::ControlMode:
        case RemoteAssistControlStage::Confirmation:
            if (event.code != remote_assist::kRemoteAssistCodeNeeded) {
                clearAttempt();
                return showError(event);
            }
            // Only a saved code can go without asking: an empty one would come
            // back as a wrong code the user never typed.
            if (const FavoriteDeviceItem* item = find(id); item && !item->code.empty()) {
                // The prompt stays closed on this path, so a wrong saved code later opens it
                // through the ConnectByCode case.
                return sendControlRequest(controlRequest(RemoteAssistControlAction::SubmitVerifyCode, id, item->code));
            }
            passwordPromptOpen_ = true;
            return view_->showFavoriteRemoteAssistPasswordInput({id, false});
        case RemoteAssistControlStage::ConnectByCode:
            if (event.code == remote_assist::kRemoteAssistConfirmationNeeded) {
                // The code was accepted for now and the other side has to confirm. The prompt
                // closes but the pending id stays, because the attempt goes on.
                if (passwordPromptOpen_) {
                    view_->closeFavoriteRemoteAssistPasswordInput();
                    passwordPromptOpen_ = false;
                }
                return view_->showFavoriteRemoteAssistWaiting(id);
            }
            if (event.code == remote_assist::kRemoteAssistWrongCode) {
                // An open prompt shows the error in place and stays open for another try.
                // Otherwise the rejected code was a saved one, and the prompt is opened with the
                // flag set to true, not false as for a first request.
                if (passwordPromptOpen_) return view_->showFavoriteRemoteAssistPasswordError();
                passwordPromptOpen_ = true;
                return view_->showFavoriteRemoteAssistPasswordInput({id, true});
            }
            // Any other code ends the attempt. The flag has to be read before clearAttempt()
            // resets it.
            if (passwordPromptOpen_) view_->closeFavoriteRemoteAssistPasswordInput();
            clearAttempt();
            return showError(event);
        case RemoteAssistControlStage::Connected:
            // At this stage 0 means connected, and any other code is a failure.
            if (event.code != 0) {
                clearAttempt();
                return showError(event);
            }
            view_->closeFavoriteRemoteAssistBoxes();
            clearAttempt();
            return view_->showFavoriteRemoteAssistFinished(id);
        case RemoteAssistControlStage::TimedOut:
            clearAttempt();
            // The waiting state is finished first, so that the error is the last thing the view is
            // told.
            view_->showFavoriteRemoteAssistFinished(id);
            return showError(event);
    }
    // Stage 0: the attempt is over without a verdict to show.
    clearAttempt();
    view_->showFavoriteRemoteAssistFinished(id);
}

}  // namespace client_core::favorite_device
