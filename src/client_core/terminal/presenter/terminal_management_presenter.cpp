#include "client_core/terminal/presenter/terminal_management_presenter.h"

#include <algorithm>
#include <utility>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/terminal/terminal_names.h"
#include "utils/log/log.h"

namespace terminal_management {
namespace {

constexpr const char* kTag = "Client.Terminal";
constexpr std::string_view kForbiddenNameCharacters = "<>:\"/\\|?*";
using Page = TerminalManagementPage;

bool isLive(const TerminalSessionInfo& session) { return session.state != TerminalSessionState::Exited; }

std::wstring clientDeviceName(const std::string& deviceId) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    const auto devices = core && core->modelContext() ? core->modelContext()->myDeviceModel() : nullptr;
    const auto snapshot = devices ? devices->deviceSnapshot(deviceId) : std::nullopt;
    return snapshot ? snapshot->alias : std::wstring();
}

void postToClientMainThread(std::function<void()> task, uint32_t delayMs) {
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask(std::move(task), delayMs);
    }
}

}  // namespace

TerminalManagementPresenter::TerminalManagementPresenter(const std::string& deviceId)
    : TerminalManagementPresenter(std::make_unique<TerminalManagementModel>(deviceId), postToClientMainThread,
                                  clientDeviceName) {}

TerminalManagementPresenter::TerminalManagementPresenter(std::unique_ptr<TerminalManagementModel> model, PostTask post,
                                                         DeviceNameLookup deviceName)
    : model_(std::move(model)),
      post_(std::move(post)),
      deviceName_(std::move(deviceName)),
      lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {}

TerminalManagementPresenter::~TerminalManagementPresenter() {
    stop();
    model_.reset();
}

void TerminalManagementPresenter::subscribe() {
    if (subscribed_) return;
    using P = TerminalManagementPresenter;
    using utils::makeSignalSlot;
    TerminalManagementModel& m = *model_;
    m.connectionReady.connect(makeSignalSlot<>(this, &P::onConnectionReady));
    m.environmentChecked.connect(makeSignalSlot<const TerminalEnvironmentResult>(this, &P::onEnvironmentResult));
    m.sessionsChanged.connect(makeSignalSlot<>(this, &P::onSessionsChanged));
    m.sessionListUpdated.connect(makeSignalSlot<const TerminalSessionListEvent>(this, &P::onSessionList));
    m.unlockFinished.connect(makeSignalSlot<const TerminalUnlockResult>(this, &P::onUnlockResult));
    m.renameFinished.connect(makeSignalSlot<const TerminalRenameEvent>(this, &P::onRenameResult));
    m.killFinished.connect(makeSignalSlot<const TerminalKillEvent>(this, &P::onKillResult));
    m.connectionClosed.connect(makeSignalSlot<const TerminalClosedEvent>(this, &P::onConnectionClosed));
    subscribed_ = true;
}

void TerminalManagementPresenter::unsubscribe() {
    if (!subscribed_) return;
    using P = TerminalManagementPresenter;
    using utils::makeSignalSlot;
    TerminalManagementModel& m = *model_;
    m.connectionReady.disconnect(makeSignalSlot<>(this, &P::onConnectionReady));
    m.environmentChecked.disconnect(makeSignalSlot<const TerminalEnvironmentResult>(this, &P::onEnvironmentResult));
    m.sessionsChanged.disconnect(makeSignalSlot<>(this, &P::onSessionsChanged));
    m.sessionListUpdated.disconnect(makeSignalSlot<const TerminalSessionListEvent>(this, &P::onSessionList));
    m.unlockFinished.disconnect(makeSignalSlot<const TerminalUnlockResult>(this, &P::onUnlockResult));
    m.renameFinished.disconnect(makeSignalSlot<const TerminalRenameEvent>(this, &P::onRenameResult));
    m.killFinished.disconnect(makeSignalSlot<const TerminalKillEvent>(this, &P::onKillResult));
    m.connectionClosed.disconnect(makeSignalSlot<const TerminalClosedEvent>(this, &P::onConnectionClosed));
    subscribed_ = false;
}

void TerminalManagementPresenter::setView(ITerminalManagementView* view) {
    if (view == view_) return;
    stop();
    view_ = view;
    subscribe();
}

void TerminalManagementPresenter::resetCreations() {
    pendingCreations_ = 0;
    creationInFlight_ = false;
    creationSnapshot_.clear();
}

void TerminalManagementPresenter::start() {
    lifetime_->renew();
    resetCreations();
    environmentReady_ = false;
    failureNoticeShown_ = false;
    page_ = Page::PageConnecting;
    linkStatus_ = TerminalLinkStatus::LinkConnecting;
    render();
    if (!model_->attach()) failConnection();
}

void TerminalManagementPresenter::stop() {
    model_->detach();
    unsubscribe();
    lifetime_->invalidate();
    resetCreations();
    view_ = nullptr;
}

void TerminalManagementPresenter::shutdown() {
    model_->detach();
    lifetime_->invalidate();
    resetCreations();
}

std::vector<uint32_t> TerminalManagementPresenter::liveSessionIds() const {
    std::vector<uint32_t> ids;
    for (const TerminalSessionInfo& session : model_->sessions()) {
        if (isLive(session)) ids.push_back(session.session_id);
    }
    return ids;
}

const TerminalSessionInfo* TerminalManagementPresenter::findSession(uint32_t sessionId, bool liveOnly) const {
    for (const TerminalSessionInfo& session : model_->sessions()) {
        if (session.session_id == sessionId && (!liveOnly || isLive(session))) return &session;
    }
    return nullptr;
}

void TerminalManagementPresenter::render() {
    if (!view_) return;
    TerminalManagementViewState state;
    state.device_name = deviceName_ ? deviceName_(model_->deviceId()) : std::wstring();
    state.page = page_;
    state.link_status = linkStatus_;
    for (const TerminalSessionInfo& session : model_->sessions()) {
        if (!isLive(session)) continue;
        state.sessions.push_back(
            {session.session_id, session.name, session.shell, session.last_active_ms, session.created_at_ms});
    }
    std::sort(state.sessions.begin(), state.sessions.end(), [](const auto& a, const auto& b) {
        return a.created_at_ms != b.created_at_ms ? a.created_at_ms > b.created_at_ms : a.session_id > b.session_id;
    });
    view_->showState(state);
}

void TerminalManagementPresenter::setPage(Page page) {
    page_ = page;
    render();
}

void TerminalManagementPresenter::showConnectionFailedOnce() {
    if (failureNoticeShown_ || !view_) return;
    failureNoticeShown_ = true;
    view_->showConnectionFailed();
}

void TerminalManagementPresenter::failConnection() {
    ++creationGeneration_;
    resetCreations();
    environmentReady_ = false;
    linkStatus_ = TerminalLinkStatus::LinkFailed;
    setPage(sessionsLoaded_ ? Page::PageSessions : Page::PageConnectionFailed);
    showConnectionFailedOnce();
}

void TerminalManagementPresenter::failFirstList() {
    ++creationGeneration_;
    resetCreations();
    environmentReady_ = false;
    page_ = Page::PageConnectionFailed;
    linkStatus_ = TerminalLinkStatus::LinkFailed;
    render();
    showConnectionFailedOnce();
}

void TerminalManagementPresenter::reloadSessions(bool forced) {
    if (forced || !sessionsLoaded_) setPage(Page::PageLoading);
    if (model_->requestSessionList()) return;
    if (sessionsLoaded_) {
        setPage(Page::PageSessions);
    } else {
        failFirstList();
    }
}

void TerminalManagementPresenter::createSession() {
    if (!view_) return;
    const std::size_t busy = liveSessionIds().size() + pendingCreations_ + (creationInFlight_ ? 1 : 0);
    if (busy >= kMaxSessions) {
        view_->showSessionLimitReached();
        return;
    }
    ++pendingCreations_;
    startNextCreateSession();
}

void TerminalManagementPresenter::startNextCreateSession() {
    if (!view_ || creationInFlight_ || pendingCreations_ == 0) return;
    --pendingCreations_;
    creationInFlight_ = true;
    creationSnapshot_ = liveSessionIds();
    const uint64_t generation = ++creationGeneration_;
    ORVO_LOG_INFO(kTag) << "terminal_create result=started pending=" << pendingCreations_;
    view_->openTerminal(0);
    if (post_) {
        post_(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(),
                                                     [this, generation] { onCreateTimeout(generation); }),
              kCreateTimeoutMs);
    }
}

void TerminalManagementPresenter::onCreateTimeout(uint64_t generation) {
    if (!creationInFlight_ || generation != creationGeneration_) return;
    ORVO_LOG_WARN(kTag) << "terminal_create result=timeout pending=" << pendingCreations_;
    creationInFlight_ = false;
    creationSnapshot_.clear();
    startNextCreateSession();
}

void TerminalManagementPresenter::openSession(uint32_t sessionId) {
    if (view_ && findSession(sessionId, true)) view_->openTerminal(sessionId);
}

void TerminalManagementPresenter::requestRename(uint32_t sessionId) {
    const TerminalSessionInfo* session = findSession(sessionId, true);
    if (!view_ || !session) return;
    renameDialogSession_ = sessionId;
    view_->showRenameDialog(sessionId, session->name);
}

void TerminalManagementPresenter::renameSession(uint32_t sessionId, const std::string& name) {
    if (!view_ || !findSession(sessionId, false)) return;
    const auto normalized = host::business::terminal::normalizeSessionDisplayName(name);
    if (const auto* error = std::get_if<host::business::terminal::DisplayNameError>(&normalized)) {
        using host::business::terminal::DisplayNameError;
        view_->showRenameError(*error == DisplayNameError::Empty ? 0 : *error == DisplayNameError::TooLong ? 1 : 2);
        return;
    }
    const std::string& clean = std::get<std::string>(normalized);
    if (clean.find_first_of(kForbiddenNameCharacters) != std::string::npos) {
        view_->showRenameError(2);
        return;
    }
    for (const TerminalSessionInfo& other : model_->sessions()) {
        if (other.session_id != sessionId && other.name == clean) {
            view_->showRenameError(3);
            return;
        }
    }
    if (!model_->renameSession(sessionId, clean)) view_->showRenameError(4);
}

void TerminalManagementPresenter::requestKill(uint32_t sessionId) {
    const TerminalSessionInfo* session = findSession(sessionId, true);
    if (view_ && session) view_->showKillConfirmation(sessionId, session->name);
}

void TerminalManagementPresenter::killSession(uint32_t sessionId) { model_->killSession(sessionId); }

void TerminalManagementPresenter::unlock(const std::string& password) {
    if (!model_->unlock(password) && view_) view_->showUnlockError(false);
}

void TerminalManagementPresenter::retry() {
    if (page_ == Page::PageCheckFailed) {
        setPage(Page::PagePreparing);
        if (!model_->checkEnvironment()) setPage(Page::PageCheckFailed);
    } else if (page_ == Page::PageConnectionFailed) {
        start();
    } else {
        reloadSessions(true);
    }
}

void TerminalManagementPresenter::openRemoteControl() {
    if (view_) view_->openRemoteControl();
}

void TerminalManagementPresenter::openHelp() {
    if (view_) view_->openHelp();
}

void TerminalManagementPresenter::onConnectionReady() {
    page_ = Page::PagePreparing;
    linkStatus_ = TerminalLinkStatus::LinkConnected;
    render();
    if (!model_->checkEnvironment()) setPage(Page::PageCheckFailed);
}

void TerminalManagementPresenter::onEnvironmentResult(const TerminalEnvironmentResult& result) {
    switch (result.status) {
        case TerminalEnvironmentStatus::Ready:
            environmentReady_ = true;
            reloadSessions(true);
            return;
        case TerminalEnvironmentStatus::DeviceLocked:
            return setPage(Page::PageLocked);
        case TerminalEnvironmentStatus::NotLoggedIn:
            return setPage(Page::PageUnlock);
        case TerminalEnvironmentStatus::NotLoggedInLocalOnly:
            return setPage(Page::PageLocalLogin);
        case TerminalEnvironmentStatus::ComponentUnavailable:
            return setPage(Page::PageComponentUnavailable);
        case TerminalEnvironmentStatus::CheckFailed:
            return setPage(Page::PageCheckFailed);
    }
}

void TerminalManagementPresenter::onSessionsChanged() {
    if (environmentReady_) reloadSessions(false);
}

void TerminalManagementPresenter::onSessionList(const TerminalSessionListEvent& event) {
    if (!event.ok) {
        if (sessionsLoaded_) {
            setPage(Page::PageSessions);
        } else {
            failFirstList();
        }
        return;
    }
    const bool loadedBefore = sessionsLoaded_;
    sessionsLoaded_ = true;
    setPage(Page::PageSessions);
    const std::vector<uint32_t> live = liveSessionIds();
    if (creationInFlight_) {
        const bool grown = std::any_of(live.begin(), live.end(), [this](uint32_t id) {
            return std::find(creationSnapshot_.begin(), creationSnapshot_.end(), id) == creationSnapshot_.end();
        });
        if (grown) {
            creationInFlight_ = false;
            creationSnapshot_.clear();
            ++creationGeneration_;
            ORVO_LOG_INFO(kTag) << "terminal_create result=completed pending=" << pendingCreations_;
            startNextCreateSession();
        }
    }
    if (!loadedBefore && live.empty() && view_) createSession();
}

void TerminalManagementPresenter::onUnlockResult(const TerminalUnlockResult& result) {
    switch (result.status) {
        case TerminalUnlockStatus::Unlocked:
            environmentReady_ = true;
            reloadSessions(true);
            return;
        case TerminalUnlockStatus::WrongPassword:
            if (view_) view_->showUnlockError(true);
            return;
        case TerminalUnlockStatus::AttemptsExhausted:
            if (view_) view_->showUnlockLockedOut();
            return;
        case TerminalUnlockStatus::Failed:
            if (view_) view_->showUnlockError(false);
            return;
    }
}

void TerminalManagementPresenter::onRenameResult(const TerminalRenameEvent& event) {
    if (!view_) return;
    // An answer for a rename the user gave up touches no dialog shown since.
    const bool dialogsSession = event.session_id == renameDialogSession_;
    switch (event.status) {
        case TerminalRenameStatus::Applied:
        case TerminalRenameStatus::SessionGone:
            if (dialogsSession) view_->closeRenameDialog();
            reloadSessions(true);
            return;
        case TerminalRenameStatus::NameConflict:
            if (dialogsSession) view_->showRenameError(3);
            return;
        case TerminalRenameStatus::Failed:
            if (dialogsSession) view_->showRenameError(4);
            return;
    }
}

void TerminalManagementPresenter::onKillResult(const TerminalKillEvent& event) {
    if (event.code == 0) {
        if (view_) view_->sessionKilled(event.session_id);
    } else if (event.code == 404) {
        reloadSessions(true);
    } else {
        ORVO_LOG_WARN(kTag) << "terminal_management_kill result=failed code=" << event.code;
    }
}

void TerminalManagementPresenter::onConnectionClosed(const TerminalClosedEvent&) { failConnection(); }

}  // namespace terminal_management
