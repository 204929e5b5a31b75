// The client core models the context creates, and how they are wired.

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/feedback/feedback_model.h"
#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/message_center/model/message_center_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_core::model {

// The login model doubles as the mark that the models exist: it is made first and releaseModels
// drops it last, so a second call returns at once and the wiring is never doubled. The order
// follows the dependencies: a model is built before another one is handed it. Whatever is
// connected or attached by pointer here needs its counterpart in releaseModels.
void ModelContext::createModels() {
    if (loginModel_) return;
    loginModel_ = std::make_shared<LoginModel>(shared::business_state::getAppVersion());
    safeLockModel_ = std::make_shared<safe_lock::SafeLockModel>();
    pushModel_ = std::make_shared<push::PushModel>();
    myDeviceModel_ = std::make_shared<my_device::MyDeviceModel>();
    myDeviceModel_->setPushModel(pushModel_);
    // Connected before any presenter's slot: the device's connection model goes first.
    myDeviceModel_->deviceRemovedSignal.connect(
        utils::makeSignalSlot<const my_device::MyDeviceRemovedEvent>(this, &ModelContext::onMyDeviceRemoved));
    homeDeviceListModel_ = std::make_shared<device_list::HomeDeviceListModel>();
    homeDeviceListModel_->bindMyDeviceModel(myDeviceModel_);
    feedbackModel_ = std::make_shared<feedback::FeedbackModel>();
    homeFrameModel_ = std::make_shared<homeframe::HomeFrameModel>();
    messageCenterModel_ = std::make_shared<message_center::MessageCenterModel>();
    // A raw pointer, so the message center does not keep the login model alive; releaseModels
    // takes it back with attachLogin(nullptr) before the login model goes.
    messageCenterModel_->attachLogin(loginModel_.get());
    // The home list learns of open sessions through this predicate. A changed answer does not
    // reach it by itself: onConnectionChannelsChanged refreshes the list for that.
    homeDeviceListModel_->setSessionPredicate([this](const std::string& deviceId) { return hasSessionTo(deviceId); });
    // releaseModels disconnects by building an equal slot from the same object and method, so a
    // handler changed here must be changed there too.
    loginModel_->loginInfoChanged.connect(
        utils::makeSignalSlot<const shared::misc::user_login::UserLoginInfo>(this, &ModelContext::onLoginInfoChanged));
    loginModel_->loginIdentityStateChanged.connect(
        utils::makeSignalSlot<const LoginIdentityState>(this, &ModelContext::onLoginIdentityStateChanged));
    loginModel_->logoutNotified.connect(utils::makeSignalSlot<>(this, &ModelContext::onLogoutNotified));
    loginModel_->deviceInitialized.connect(
        utils::makeSignalSlot<const IpcDeviceInited>(this, &ModelContext::onDeviceInitialized));
    homeFrameModel_->attachPush(pushModel_);
    homeControlledSessionModel_ = std::make_shared<controlled_session::HomeControlledSessionModel>();
    homeControlledSessionModel_->setDeviceIdProvider(
        [] { return shared::business_api::ZrbBusinessEntry::instance().getDeviceId(); });
    homeControlledSessionModel_->attachMyDevice(myDeviceModel_);
    homeControlledSessionModel_->attachPush(pushModel_);
    // Needs the login model and the home frame model, which is given the remote-assist model at
    // the end of that call.
    createRemoteAssistModels();
    messageCenterModel_->attachPush(pushModel_);
    allDeviceModel_ = std::make_shared<all_device::AllDeviceModel>();
    allDeviceModel_->attachPush(pushModel_);
    signalingStatusModel_ = std::make_shared<signaling::SignalingStatusModel>();
    signalingStatusModel_->statusChanged.connect(utils::makeSignalSlot<const signaling::SignalingStatusChangedEvent>(
        this, &ModelContext::onSignalingStatusChanged));
    // Device connections can be registered before createModels runs. They are picked up here, or
    // their errors would never reach the signalling model.
    for (auto& [id, connection] : devices_) signalingStatusModel_->watchConnection(connection.get());
    // The provider holds the login model weakly: the config store neither keeps it alive nor reads
    // a dead one, and gets an empty user id once it is gone.
    if (auto* core = ClientCore::instance(); core && core->configStore()) {
        core->configStore()->setUserIdProvider(
            [login = std::weak_ptr<LoginModel>(loginModel_)] {
                auto model = login.lock();
                return model ? model->userId() : std::string();
            });
    }
    // The engine session start names this machine's device.
    if (auto* core = ClientCore::instance(); core && core->streamerController()) {
        core->streamerController()->setLocalDeviceIdProvider([login = std::weak_ptr<LoginModel>(loginModel_)] {
            auto model = login.lock();
            return model ? model->deviceId() : std::string();
        });
    }
}

// Takes the wiring apart before each model is dropped, since a feature may still hold a shared
// pointer that keeps the model alive past this point. loginInfoChanged is disconnected early
// because its handler uses the all-device, message center and my-device models without testing
// them. The login model goes last, which also lets createModels run again.
void ModelContext::releaseModels() {
    if (!loginModel_) return;
    releaseRemoteAssistModels();
    loginModel_->loginInfoChanged.disconnect(
        utils::makeSignalSlot<const shared::misc::user_login::UserLoginInfo>(this, &ModelContext::onLoginInfoChanged));
    signalingStatusModel_->statusChanged.disconnect(utils::makeSignalSlot<const signaling::SignalingStatusChangedEvent>(
        this, &ModelContext::onSignalingStatusChanged));
    // Both registries are covered, so no connection still registered stays watched by the model
    // dropped below.
    for (auto* registry : {&devices_, &remoteAssists_}) {
        for (auto& [id, connection] : *registry) signalingStatusModel_->unwatchConnection(connection.get());
    }
    signalingStatusModel_.reset();
    allDeviceModel_->attachPush({});
    allDeviceModel_.reset();
    homeControlledSessionModel_->attachPush({});
    homeControlledSessionModel_->detachMyDevice();
    homeControlledSessionModel_.reset();
    homeFrameModel_->attachPush({});
    homeFrameModel_.reset();
    // The session ends while the message center still has its push and login models; both are
    // taken away after that.
    messageCenterModel_->stopSession();
    messageCenterModel_->attachPush({});
    messageCenterModel_->attachLogin(nullptr);
    messageCenterModel_.reset();
    feedbackModel_.reset();
    homeDeviceListModel_.reset();
    // Disconnected before the reset, so nothing the model announces while it empties itself can
    // reach the connection registry.
    myDeviceModel_->deviceRemovedSignal.disconnect(
        utils::makeSignalSlot<const my_device::MyDeviceRemovedEvent>(this, &ModelContext::onMyDeviceRemoved));
    myDeviceModel_->reset();
    myDeviceModel_.reset();
    // Runs while the push model still exists: it reports the UI as not ready and detaches the
    // model, whether or not it was attached.
    detachPushModel();
    pushModel_.reset();
    loginModel_->loginIdentityStateChanged.disconnect(
        utils::makeSignalSlot<const LoginIdentityState>(this, &ModelContext::onLoginIdentityStateChanged));
    loginModel_->logoutNotified.disconnect(utils::makeSignalSlot<>(this, &ModelContext::onLogoutNotified));
    loginModel_->deviceInitialized.disconnect(
        utils::makeSignalSlot<const IpcDeviceInited>(this, &ModelContext::onDeviceInitialized));
    safeLockModel_.reset();
    loginModel_.reset();
}

// Only the device registry is searched, so remote assistance to the same machine does not count. A
// connection whose flags hold none of the four channels, for example just 4, gives zero after the
// mask and is no session either.
bool ModelContext::hasSessionTo(const std::string& deviceId) const {
    constexpr uint32_t kSessionChannels = kConnectFlagDesktop | kConnectFlagFileTransfer | kConnectFlagTerminal |
                                          kConnectFlagPortMapping;
    const auto model = findConnectionModel(deviceId, false);
    return model && model->isLive() && model->session() && (model->session()->connectFlags() & kSessionChannels) != 0;
}

// Before createModels this does nothing and pushAttached_ stays false. Attaching does not report
// readiness by itself: the caller has to call updateUiReady afterwards.
void ModelContext::attachPushModel() {
    if (!pushModel_) return;
    pushModel_->attach();
    pushAttached_ = true;
}

// The server hears "not ready" before the push model stops taking texts, so there is no moment in
// which the UI counts as ready but is detached.
void ModelContext::detachPushModel() {
    if (auto* core = ClientCore::instance(); core && core->ipcSvrProxy()) core->ipcSvrProxy()->setUiReady(false);
    pushAttached_ = false;
    if (pushModel_) pushModel_->detach();
}

// Both conditions must hold: updateUiReady(true) on a detached push model still reports false.
void ModelContext::updateUiReady(bool condition) {
    if (auto* core = ClientCore::instance(); core && core->ipcSvrProxy()) {
        core->ipcSvrProxy()->setUiReady(pushAttached_ && condition);
    }
}

// Any state but kUser, a guest included, reaches the lock as "not signed in".
void ModelContext::onLoginIdentityStateChanged(const LoginIdentityState& state) {
    if (safeLockModel_) safeLockModel_->onLoginIdentityChanged(loginModel_->userId(), state == LoginIdentityState::kUser);
}

// Brings the context in line with the login model; the record passed in is not read. When u1 is
// replaced by u2, the lock moves to u2, the remote-assistance and device connections of u1 are
// cleared, and only then do the device and message sessions start for u2. A repeated record of u1
// clears nothing.
void ModelContext::onLoginInfoChanged(const shared::misc::user_login::UserLoginInfo&) {
    const bool user = loginModel_->loginIdentityState() == LoginIdentityState::kUser;
    // One account replacing another keeps the identity state, so the
    // state's signal does not tell the client lock.
    if (user && safeLockModel_ && safeLockModel_->loggedIn() && safeLockModel_->userId() != loginModel_->userId()) {
        safeLockModel_->onLoginIdentityChanged(loginModel_->userId(), true);
    }
    onRemoteAssistUserChanged(user ? loginModel_->userId() : std::string());
    // On the first sign-in sessionUserId_ is still empty, so connections made before it survive.
    // Without a user this branch runs for each record, but after the first one just the list
    // clearing repeats.
    if (!user || loginModel_->userId() != sessionUserId_) {
        // The last user's device sessions never carry over to the next one.
        if (!sessionUserId_.empty()) clearControlConnectionModels();
        allDeviceModel_->clearDeviceList();
        sessionUserId_ = user ? loginModel_->userId() : std::string();
    }
    if (user) {
        // Comes after the clearing above, so that what is fetched for the new user is not thrown
        // away.
        myDeviceModel_->start();
        messageCenterModel_->switchSession(loginModel_->userId());
    } else {
        if (myDeviceModel_->isStarted()) myDeviceModel_->reset();
        messageCenterModel_->stopSession();
    }
    refreshReportingContext();
}

void ModelContext::onDeviceInitialized(const IpcDeviceInited&) { refreshReportingContext(); }

// The context is built in full each time, so a field not filled in here is passed on with its
// default. Both callers are slots of the login model that are disconnected before it is dropped,
// so it needs no test.
void ModelContext::refreshReportingContext() {
    shared::reporting::ReportContext context;
    context.appVersion = shared::business_state::getShortAppVersion();
    context.channel = shared::environment::getInstallChannel();
    context.finalChannel = shared::environment::getLastInstallChannel();
    context.deviceId = loginModel_->deviceId();
    context.userId = loginModel_->userId();
    context.guestId = loginModel_->guestId();
    shared::reporting::refreshContext(std::move(context));
}

// The second argument names the cause and shows up in the removal's log line as source=my_device.
void ModelContext::onMyDeviceRemoved(const my_device::MyDeviceRemovedEvent& event) {
    removeControlConnectionModel(event.deviceId, "my_device");
}

void ModelContext::onLogoutNotified() {
    if (safeLockModel_) safeLockModel_->clearRemoteAssistLockOnLogout();
}

}  // namespace client_core::model

namespace client_core::model {

// Only a connection that came up counts, and only once the device list has been loaded.
// allDeviceModel_ needs no test: it is made before this slot is connected and dropped after the
// slot is disconnected.
void ModelContext::onSignalingStatusChanged(const signaling::SignalingStatusChangedEvent& event) {
    if (!event.connected || !myDeviceModel_ || !myDeviceModel_->hasDeviceList()) return;
    myDeviceModel_->refreshDeviceList();
    allDeviceModel_->queryAllDeviceList();
}

// Takes back the context's subscriptions on a connection that leaves. The signalling model is
// tested because connections can exist before createModels.
void ModelContext::unwatchConnection(ControlConnectionModel& model) {
    if (signalingStatusModel_) signalingStatusModel_->unwatchConnection(&model);
    model.connectFlagsChangedSignal.disconnect(utils::makeSignalSlot<>(this, &ModelContext::onConnectionChannelsChanged));
}

void ModelContext::onConnectionChannelsChanged() {
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    // The flags may change on a runner thread; the list is rebuilt on the GUI thread.
    core->postMainThreadTask(
        [list = std::weak_ptr<device_list::HomeDeviceListModel>(homeDeviceListModel_)] {
            // The task holds the list weakly and not the context, so it may run after either has
            // gone and then does nothing.
            if (auto live = list.lock()) live->refresh();
        },
        0);
}

}  // namespace client_core::model
