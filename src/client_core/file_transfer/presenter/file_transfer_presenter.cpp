/*
 * Connects a file-transfer window to the client core for one device id. The constructor ensures a
 * connection model for the id, builds the file-transfer model with two senders that look the
 * connection up again at each send, and subscribes to the signals of the model, the connection and
 * the device list. Requests from the window pass to the model or to the connection found at that
 * moment. Incoming protocol messages go straight to the model, while the other events are copied
 * and posted to the GUI thread, where toView makes the call if a view is set. The destructor
 * unsubscribes first, then voids the posted callbacks, and drops the model last.
 */
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"

#include "client_core/file_transfer/model/file_transfer_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace file_transfer {

namespace {

// Uses the same numbering as the platform field of a device list entry, since devicePlatform
// returns one or the other.
constexpr std::int32_t kPlatformLinux = 8;

// Null covers three cases alike: no core or model context, no connection model for the id, and a
// model that is no longer live. Callers therefore need just one null check before they use the
// result.
std::shared_ptr<ControlConnectionModel> lookUpConnection(const std::string& deviceId) {
    auto* core = client_core::ClientCore::instance();
    if (core == nullptr || core->modelContext() == nullptr) return nullptr;
    auto found = core->modelContext()->findConnectionModel(deviceId, false);
    return found && found->isLive() ? found : nullptr;
}

// Online, with this machine among the device's participants.
bool connectedWith(const client_core::my_device::MyDeviceInfo& device, const std::string& localDeviceId) {
    // The status is checked first, so a device that is not CONNECTED counts as not with this
    // machine even if its participant list still names it.
    if (device.status != "CONNECTED") return false;
    for (const auto& participant : device.participants) {
        if (participant.deviceId == localDeviceId) return true;
    }
    return false;
}

}  // namespace

// Everything is set up even without a live connection: the model is still created, with null
// features, so the methods below can use model_ unchecked. Only the connection's signals are then
// left unsubscribed.
FileTransferPresenter::FileTransferPresenter(std::string deviceId) : deviceId_(std::move(deviceId)) {
    std::shared_ptr<ControlConnectionModel> connection;
    if (auto* core = client_core::ClientCore::instance(); core && core->modelContext()) {
        connection = core->modelContext()->ensureControlConnectionModel(deviceId_, 0, "").lock();
        myDevices_ = core->modelContext()->myDeviceModel();
    }
    // A model can be returned and yet not be live; its feature helper and its signals are used
    // only when it is.
    const bool live = connection && connection->isLive();
    std::shared_ptr<shared::feature_flags::FeatureHelper> features = live ? connection->featureHelper() : nullptr;
    // The senders capture a copy of the id rather than the presenter or the connection, so they
    // neither dangle nor keep a connection alive.
    const std::string id = deviceId_;
    RequestSender requestSender = [id](const qz_pb::RpcRequest& request, bool customData) {
        auto connection = lookUpConnection(id);
        if (!connection) {
            ORVO_LOG_ERROR("") << "file_transfer_request result=failed reason=connection_unavailable";
            return false;
        }
        // The request is lent to the envelope, not copied: a block goes out
        // straight from the task's buffer (the send serializes at once).
        qz_pb::Message message;
        message.unsafe_arena_set_allocated_rpc_request(const_cast<qz_pb::RpcRequest*>(&request));
        // The result is kept so that the request can be released before the envelope is destroyed.
        // A protobuf message off an arena owns what was set into it, so without the release its
        // destructor would delete the caller's request.
        const bool sent = connection->sendDomainMessage(message, customData);
        (void)message.unsafe_arena_release_rpc_request();
        return sent;
    };
    ResponseSender responseSender = [id](const qz_pb::RpcResponse& response) {
        auto connection = lookUpConnection(id);
        if (!connection) {
            ORVO_LOG_ERROR("") << "file_transfer_response result=failed reason=connection_unavailable";
            return false;
        }
        // Unlike the request above, the response is copied into the envelope, so nothing has to be
        // released after the send.
        qz_pb::Message message;
        *message.mutable_rpc_response() = response;
        return connection->sendDomainMessage(message, false);
    };
    model_ = std::make_unique<FileTransferModel>(deviceId_, features, std::move(requestSender),
                                                 std::move(responseSender));
    // Must follow the creation of model_, whose signals it dereferences.
    subscribeModel(true);
    if (live) {
        // Remembered weakly so that the destructor unsubscribes from this very model, whatever a
        // lookup by id would return by then.
        subscribed_ = connection;
        subscribe(*connection, true);
    }
    subscribeDevices(true);
}

// The order matters. Unsubscribing first stops new events, invalidating the weak callbacks then
// voids those already queued with a captured this, and the model goes last because
// subscribeModel(false) still reaches its signals.
FileTransferPresenter::~FileTransferPresenter() {
    subscribeDevices(false);
    if (auto connection = subscribed_.lock()) subscribe(*connection, false);
    subscribeModel(false);
    invalidateWeakCallbacks();
    model_.reset();
}

// Connects or disconnects one fixed list of signals, so the two directions cannot drift apart when
// a signal is added.
void FileTransferPresenter::subscribe(ControlConnectionModel& c, bool connect) {
    using utils::makeSignalSlot;
    using P = FileTransferPresenter;
    const auto link = [connect](auto& signal, const auto& slot) {
        if (connect) {
            // The check makes a repeated subscribe harmless: a slot already connected is not added
            // again, which would deliver each event twice.
            if (!signal.isConnected(slot)) signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    link(c.reportErrorSignal, makeSignalSlot<const ReportErrorInfo>(this, &P::onReportError));
    link(c.pbConnectedSignal, makeSignalSlot<>(this, &P::onPbConnectedEvent));
    link(c.connectFailedSignal, makeSignalSlot<const NotifyConnectedError>(this, &P::onConnectFailed));
    link(c.connectErrorSignal, makeSignalSlot<const ConnectErrorMessage>(this, &P::onConnectError));
    link(c.controlledUpgradeStartedSignal, makeSignalSlot<>(this, &P::onUpgradeStarted));
    link(c.upgradeDecompressedSignal, makeSignalSlot<>(this, &P::onUpgradeDecompressed));
    link(c.systemMetricsSignal, makeSignalSlot<const SystemMetricsData>(this, &P::onSystemMetricsEvent));
    link(c.upgradeStepSignal, makeSignalSlot<const int>(this, &P::onUpgradeStep));
    link(c.connectionStepSignal, makeSignalSlot<const int32_t>(this, &P::onConnectionStep));
    // Text and file messages share one handler, so the model sees both kinds and sorts them
    // itself.
    link(c.textMessageSignal, makeSignalSlot<const qz_pb::Message>(this, &P::onMessage));
    link(c.fileMessageSignal, makeSignalSlot<const qz_pb::Message>(this, &P::onMessage));
}

void FileTransferPresenter::subscribeModel(bool connect) {
    using utils::makeSignalSlot;
    using P = FileTransferPresenter;
    // The slots are built once, before the branch, because disconnect must be given the same
    // object and method pair that connect was.
    const auto state = makeSignalSlot<const TaskStateChange>(this, &P::onTaskState);
    const auto progress = makeSignalSlot<const TaskProgressChange>(this, &P::onTaskProgress);
    const auto speed = makeSignalSlot<const std::uint32_t>(this, &P::onSpeedState);
    if (connect) {
        if (!model_->taskStateChanged.isConnected(state)) model_->taskStateChanged.connect(state);
        if (!model_->taskProgressChanged.isConnected(progress)) model_->taskProgressChanged.connect(progress);
        if (!model_->speedStateChanged.isConnected(speed)) model_->speedStateChanged.connect(speed);
    } else {
        model_->taskStateChanged.disconnect(state);
        model_->taskProgressChanged.disconnect(progress);
        model_->speedStateChanged.disconnect(speed);
    }
}

void FileTransferPresenter::subscribeDevices(bool connect) {
    // The lock fails when the core had no device model at construction or the model is gone since;
    // there is then nothing to follow or to leave.
    auto devices = myDevices_.lock();
    if (!devices) return;
    const auto slot = utils::makeSignalSlot<const client_core::my_device::MyDeviceChangedEvent>(
        this, &FileTransferPresenter::onDeviceChanged);
    if (!connect) {
        devices->deviceChangedSignal.disconnect(slot);
    } else if (!devices->deviceChangedSignal.isConnected(slot)) {
        devices->deviceChangedSignal.connect(slot);
    }
}

// A pushed change that ends the peer's session with this machine while a
// desktop session shares the connection: the window offers to close. Judged
// on the GUI thread, where the view is set.
void FileTransferPresenter::onDeviceChanged(const client_core::my_device::MyDeviceChangedEvent& event) {
    // These checks need only the event and drop most of the traffic before anything is posted:
    // list refreshes (pushed is 0), other devices, and changes without an earlier state to compare
    // with.
    if (event.pushed == 0 || event.device.deviceId != deviceId_ || !event.previous) return;
    toView([this, event](IFileTransferView& view) {
        auto connection = this->connection();
        if (!connection || !connection->hasConnectFlags(kConnectFlagDesktop)) return;
        const auto devices = myDevices_.lock();
        const std::string self = devices ? devices->localDeviceId() : std::string();
        // Only the step from connected with this machine to not connected with it counts.
        // Participants going from me-dev to other-me while CONNECTED passes both checks; a mere
        // rename with me-dev still listed stops at the second, and a device that was with another
        // machine before stops at the first.
        if (!connectedWith(*event.previous, self) || connectedWith(event.device, self)) return;
        ORVO_LOG_INFO("") << "file_transfer_session result=closed reason=device_disconnected";
        view.onDeviceDisconnected();
    });
}

// Looked up anew on each call and null when not live, so each caller tests the result and holds
// the pointer only for its own work.
std::shared_ptr<ControlConnectionModel> FileTransferPresenter::connection() const { return lookUpConnection(deviceId_); }

std::optional<client_core::my_device::MyDeviceInfo> FileTransferPresenter::peerRecord() const {
    const auto devices = myDevices_.lock();
    return devices ? devices->findDevice(deviceId_) : std::nullopt;
}

// Null detaches the window. A new view is given the present speed state at once, since the signal
// would tell it only of later changes.
void FileTransferPresenter::setView(IFileTransferView* view) {
    view_ = view;
    if (view_ != nullptr) view_->onSpeedStateChanged(model_->speedState());
}

// view_ is read when the posted task runs, not when the event arrives. An event queued before
// setView(nullptr) is thus dropped, and one queued before a change of view goes to the new view.
// Without a core the event is lost.
void FileTransferPresenter::toView(std::function<void(IFileTransferView&)> call) {
    auto* core = client_core::ClientCore::instance();
    if (core == nullptr) return;
    core->postMainThreadTask(weakCallback([this, call = std::move(call)] {
        if (view_ != nullptr) call(*view_);
    }));
}

// The frame rate is accepted but has no use here. Without a live connection the start ends with a
// log line, and the view is not told.
void FileTransferPresenter::startSession(bool forceCleanRoom, std::int32_t, const std::string& source) {
    auto connection = this->connection();
    if (!connection) {
        ORVO_LOG_WARN("") << "file_transfer_session result=failed reason=device_data_unavailable";
        return;
    }
    // The connection may have been made, or named since, by another feature.
    if (const auto record = peerRecord()) {
        const std::string name = utils::string::wideToUtf8(record->alias);
        if (!name.empty()) connection->setDeviceName(name);
        // Platform 0 means unknown, so it does not overwrite what the connection already has; an
        // empty alias is held back in the same way.
        if (record->platform != 0) connection->setPlatform(record->platform);
    }
    // A connection already up for another feature is shared: it only gains the file-transfer flag,
    // and forceCleanRoom and source have no effect on it.
    if (connection->isPbConnected()) {
        connection->addConnectFlags(kConnectFlagFileTransfer);
        return;
    }
    ControlConnectionStartRequest request;
    request.force_join = forceCleanRoom;
    request.need_real_connect = true;
    request.source = source;
    request.connect_flag = kConnectFlagFileTransfer;
    connection->startControlSession(request);
}

void FileTransferPresenter::closeSession() {
    // Tasks are stopped while the channel is still open, and also when there is no connection left
    // to close.
    model_->stopAllTasks();
    // Closing the channel ends the connection when no other channel uses it.
    if (auto connection = this->connection(); connection && connection->session()) {
        connection->closeChannel(kConnectFlagFileTransfer);
    }
}

void FileTransferPresenter::stopAllTasks() { model_->stopAllTasks(); }

FileAccessCallback FileTransferPresenter::accessFilter(const FileAccessCallback& callback) {
    // Runs on the GUI thread, bound to the presenter's lifetime.
    return weakCallback([this, callback](const FileAccessResult& result) {
        // The two permission codes end here as a notice, true for denied and false for pending,
        // and the caller's callback is not run. Every other code, failures included, goes on to
        // the callback.
        if (result.code == kCallbackPermissionDenied || result.code == kCallbackPermissionPending) {
            if (view_ != nullptr) view_->showFileAccessNotice(result.code == kCallbackPermissionDenied);
            return;
        }
        callback(result);
    });
}

// Both listing requests pass through accessFilter, so a pane gets no answer at all when access is
// denied or pending.
void FileTransferPresenter::getQuickAccessItems(std::int32_t side, const FileAccessCallback& callback) {
    model_->getQuickAccessItems(side, accessFilter(callback));
}

void FileTransferPresenter::getFolders(std::int32_t side, const std::wstring& path, const FileAccessCallback& callback) {
    model_->getFolders(side, path, accessFilter(callback));
}

// This request, the deletion and the rename hand the callback over unfiltered: permission codes
// reach the caller itself, and the callback is not tied to the presenter's lifetime.
void FileTransferPresenter::onCreateFolderBtnClicked(std::int32_t side, const std::wstring& parentPath,
                                                     const std::wstring& name, const FileAccessCallback& callback) {
    model_->createDirectory(side, parentPath, name, callback);
}

void FileTransferPresenter::deleteFile(std::int32_t side, const std::wstring& path, bool isDirectory,
                                       const FileAccessCallback& callback) {
    model_->deleteFile(side, path, isDirectory, callback);
}

// Despite its name this starts the rename: it asks the model to turn path into newPath and reports
// through the callback.
void FileTransferPresenter::onRenameFolderSuccess(std::int32_t side, const std::wstring& path,
                                                  const std::wstring& newPath, const FileAccessCallback& callback) {
    model_->renameFile(side, path, newPath, callback);
}

// A resumeKey of 0 asks for a new task; the key of an earlier task continues that one. The caller
// reads the task's key from the reference argument.
bool FileTransferPresenter::createReceiveTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                                              const std::wstring& targetDirectory, const std::wstring& name,
                                              std::int32_t overwriteAction, std::uint64_t resumeKey) {
    return model_->createReceiveTask(key, sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
}

bool FileTransferPresenter::createSendTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                                           const std::wstring& targetDirectory, const std::wstring& name,
                                           std::int32_t overwriteAction, std::uint64_t resumeKey) {
    return model_->createSendTask(key, sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
}

bool FileTransferPresenter::onTerminateTask(std::uint64_t key) { return model_->cancelTask(key); }
bool FileTransferPresenter::onPauseTask(std::uint64_t key) { return model_->pauseTask(key); }
bool FileTransferPresenter::resumeTask(std::uint64_t key) { return model_->resumeTask(key); }
bool FileTransferPresenter::resumeTasks(const std::vector<std::uint64_t>& keys) { return model_->resumeTasks(keys); }

// False means either no live connection or one that is not connected yet.
bool FileTransferPresenter::isPbConnected() const {
    auto connection = this->connection();
    return connection && connection->isPbConnected();
}

bool FileTransferPresenter::supportResumableTransfer() const { return model_->supportResumableTransfer(); }

std::int32_t FileTransferPresenter::devicePlatform(bool remote) const {
    if (!remote) return kPlatformLinux;
    // A list entry with platform 0 falls through to the connection. With 2 in the list and 1 on
    // the connection the answer is 2; with 0 in the list it is 1.
    if (const auto record = peerRecord(); record && record->platform != 0) return record->platform;
    auto connection = this->connection();
    return connection ? connection->platform() : 0;
}

std::string FileTransferPresenter::deviceName() const {
    if (const auto record = peerRecord()) {
        std::string name = utils::string::wideToUtf8(record->alias);
        // A device without an alias is treated like one missing from the list, and the
        // connection's name is used.
        if (!name.empty()) return name;
    }
    auto connection = this->connection();
    return connection ? connection->deviceName() : std::string();
}

// Like the two methods after it, this does nothing when there is no live connection, and the
// caller gets no sign of that.
void FileTransferPresenter::requestSystemMetrics() {
    if (auto connection = this->connection()) connection->requestSystemMetrics();
}

void FileTransferPresenter::onToastBtnClicked() {
    if (auto connection = this->connection()) connection->stopControlledUpgradeAcquire();
}

void FileTransferPresenter::requestPeerUpgrade(bool force, ReleaseTriggerScene scene) {
    if (auto connection = this->connection()) connection->sendRealseTrigger(force, scene);
}

// Goes through the home frame rather than this connection, so it does not need a live one.
void FileTransferPresenter::requestDesktopControl() {
    auto* core = client_core::ClientCore::instance();
    if (core == nullptr || core->modelContext() == nullptr) return;
    if (auto homeFrame = core->modelContext()->homeFrameModel()) {
        client_core::homeframe::HomeFrameDeviceControlRequest request;
        request.deviceId = deviceId_;
        request.source = "desktop";
        homeFrame->requestDeviceControl(request);
    }
}

void FileTransferPresenter::onConnectionStep(const int32_t& step) {
    // The value is captured by copy, here and in the relays below, because the signal's reference
    // need not outlive the emission while the task runs later.
    toView([step](IFileTransferView& view) { view.onConnectionStepNotice(step); });
}

// Handled on the thread that delivered it, with no detour over the GUI thread. The model must
// therefore cope with messages arriving while the window calls it.
void FileTransferPresenter::onMessage(const qz_pb::Message& message) { model_->handleMessage(message); }

void FileTransferPresenter::onReportError(const ReportErrorInfo& info) {
    toView([info](IFileTransferView& view) { view.onReportErrorInfo(info); });
}
void FileTransferPresenter::onPbConnectedEvent() {
    toView([](IFileTransferView& view) { view.onPbConnected(); });
}
void FileTransferPresenter::onConnectFailed(const NotifyConnectedError& error) {
    toView([error](IFileTransferView& view) { view.onNotifyConnectedError(error); });
}
void FileTransferPresenter::onConnectError(const ConnectErrorMessage& error) {
    toView([error](IFileTransferView& view) { view.onConnectErrorMessage(error); });
}
void FileTransferPresenter::onUpgradeStarted() {
    toView([](IFileTransferView& view) { view.onControlledUpgradeStarted(); });
}
void FileTransferPresenter::onUpgradeDecompressed() {
    toView([](IFileTransferView& view) { view.onControlledUpgradeDownloaded(); });
}
void FileTransferPresenter::onSystemMetricsEvent(const SystemMetricsData& metrics) {
    toView([metrics](IFileTransferView& view) { view.onSystemMetrics(metrics); });
}
// The connection's step number arrives at the view as the upgrade's result, unchanged.
void FileTransferPresenter::onUpgradeStep(const int& step) {
    toView([step](IFileTransferView& view) { view.onControlledUpgradeResult(step); });
}
void FileTransferPresenter::onTaskState(const TaskStateChange& event) {
    toView([event](IFileTransferView& view) { view.onTaskStateChanged(event); });
}
void FileTransferPresenter::onTaskProgress(const TaskProgressChange& event) {
    toView([event](IFileTransferView& view) { view.onTaskProgressChanged(event); });
}
void FileTransferPresenter::onSpeedState(const std::uint32_t& state) {
    toView([state](IFileTransferView& view) { view.onSpeedStateChanged(state); });
}

}  // namespace file_transfer
