#include "client_core/connection/control_connection_model.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "client_core/connection/control_connection_clipboard_helper.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/system/process_utils.h"
#include "utils/string/digest.h"
#include "utils/string/string_utils.h"

#include <nlohmann/json.hpp>

namespace {
constexpr const char* kTag = "Client.Connect";

// Error codes the controlled side reserves for its own upgrade.
constexpr int32_t kUpgradeStartedCode = -6;
constexpr int32_t kUpgradeDecompressedCode = -8;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The current time as UTC "%Y-%m-%dT%H:%M:%SZ".
std::string utcTimestampText() {
    std::tm utc{};
    if (!utils::toUtcTm(nowMs() / 1000, utc)) return std::string();
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

const char* sceneText(ReleaseTriggerScene scene) {
    switch (scene) {
        case ReleaseTriggerScene::kFunction:
            return "function";
        case ReleaseTriggerScene::kForce:
            return "force";
        case ReleaseTriggerScene::kRemind:
            return "remind";
    }
    return "";
}
}  // namespace

ControlConnectionModel::ControlConnectionModel(std::string deviceId, int32_t platform, std::string name,
                                               shared::misc::DeviceControlMode mode)
    : deviceId_(std::move(deviceId)),
      platform_(platform),
      name_(std::move(name)),
      features_(std::make_shared<shared::feature_flags::FeatureHelper>()),
      qosGuards_(utils::thread_runtime::makeWeakCallbackSource()) {
    session_ = std::make_unique<ControlConnectionSession>(deviceId_, mode, features_.get(),
                                                          [this] { return upgradePending_.load(); });
    session_->setPlatform(platform_);
    session_->setDeviceNameProvider([this] { return name_; });
    clipboard_ = std::make_unique<ControlConnectionClipboardHelper>(this);
    retryRunner_ = utils::thread_runtime::createThreadRunner("ControlPbRetry");
    if (!retryRunner_->start()) retryRunner_.reset();
    subscribe(true);
    subscribeStreamer(true);
}

ControlConnectionModel::~ControlConnectionModel() {
    stopQosPolling();
    session_->clearUpgradePendingQuery();
    generation_.fetch_add(1);
    echoTimer_.cancel();
    // The runner's ticks capture this model: the runner goes first.
    retryRunner_.reset();
    subscribeStreamer(false);
    subscribe(false);
    invalidateWeakCallbacks();
    clipboard_.reset();
    session_.reset();
}

bool ControlConnectionModel::sendDomainMessage(const qz_pb::Message& message, bool custom) {
    return session_->sendPbMessage(message, custom);
}

bool ControlConnectionModel::sendSerializedMessage(std::string_view bytes, bool custom) {
    return session_->sendSerializedMessage(bytes, custom);
}

void ControlConnectionModel::subscribe(bool connect) {
    using utils::makeSignalSlot;
    using M = ControlConnectionModel;
    auto link = [connect](auto& signal, auto slot) {
        if (connect) {
            signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    ControlConnectionSession& s = *session_;
    link(s.pbResetSignal, makeSignalSlot<>(this, &M::onPbConnectReset));
    link(s.pbConnectedSignal, makeSignalSlot<>(this, &M::onPbChannelOpened));
    link(s.simpleActionSignal, makeSignalSlot<qz_pb::Message>(this, &M::onSimpleActionMessage));
    link(s.textMessageSignal, makeSignalSlot<const qz_pb::Message>(this, &M::onTextPbMessage));
    link(s.fileMessageSignal, makeSignalSlot<const qz_pb::Message>(this, &M::onFilePbMessage));
    link(s.controlMessageSignal, makeSignalSlot<const qz_pb::Message>(this, &M::onControlPbMessage));
    link(s.statisticsSignal, makeSignalSlot<const ConnectionStatistics>(this, &M::onStatistics));
    link(s.connectErrorSignal, makeSignalSlot<const ConnectErrorMessage>(this, &M::onConnectError));
    link(s.connectFailedSignal, makeSignalSlot<const NotifyConnectedError>(this, &M::onConnectFailed));
    link(s.binaryChannelOpenSignal, makeSignalSlot<>(this, &M::onBinaryChannelOpened));
    link(s.customCursorSignal, makeSignalSlot<const ConnectionCustomCursor>(this, &M::onCustomCursor));
    link(s.secureDesktopStateSignal,
         makeSignalSlot<const ConnectionSecureDesktopState>(this, &M::onSecureDesktopState));
    link(s.p2pConnectedSignal, makeSignalSlot<const uint32_t>(this, &M::onPeerConnected));
    link(s.handleSignal, makeSignalSlot<const uint32_t>(this, &M::onSessionHandleChanged));
    link(s.connectedSignal, makeSignalSlot<const NotifyConnected>(this, &M::onNotifyConnected));
    link(s.roomResetSignal, makeSignalSlot<>(this, &M::onSignalRoomLeft));
    link(s.closedSignal, makeSignalSlot<const ConnectionClosedNotification>(this, &M::onConnectionClosed));
    link(s.internationalConnectSignal, makeSignalSlot<const bool>(this, &M::onInternationalConnect));
    link(s.deviceBindSignal, makeSignalSlot<const NotifyDeviceBind>(this, &M::onDeviceBind));
    link(s.attemptStartedSignal, makeSignalSlot<>(this, &M::onAttemptStarted));
    // Passed on unchanged. The session dies before the model's members, so
    // the forwards are never removed; the closed event's forward comes after
    // onConnectionClosed, which its subscribers rely on.
    if (connect) {
        s.closedSignal += connectionClosedSignal;
        s.connectFlagsChangedSignal += connectFlagsChangedSignal;
        s.reconnectingSignal += reconnectingSignal;
        s.stepNoticeSignal += connectionStepSignal;
        s.frameRectSignal += frameRectSignal;
        s.dualNegotiateSignal += dualNegotiateSignal;
        s.controlDataSignal += controlDataSignal;
        s.binaryDataSignal += binaryDataSignal;
        s.pbMessageSignal += messageSignal;
    }
}

void ControlConnectionModel::revoke() {
    live_.store(false);
    stopQosPolling();
    invalidateWeakCallbacks();
}

void ControlConnectionModel::startControlSession(const ControlConnectionStartRequest& request) {
    // The channel joins the connection first: on an engine session that is
    // already up the session starts nothing, and a channel left out of the
    // flags would not keep the connection open.
    session_->addConnectFlags(request.connect_flag);
    if (pbConnected_) {
        state_ = ControlConnectionState::kConnected;
        ORVO_LOG_INFO(kTag) << "home_control_session_start result=reused reason=pb_connected";
        return;
    }
    markConnecting(false);
    session_->startControlDevice(request);
}

void ControlConnectionModel::connectRemoteAssist(const ControlConnectionStartRequest& request,
                                                 const VideoSessionOptions& options, const std::string& verifyCode) {
    remoteAssistCode_ = verifyCode;
    session_->addConnectFlags(kConnectFlagDesktop);
    markConnecting(false);
    session_->startRemoteAssistConnection(request, options);
}

void ControlConnectionModel::setRemoteAssist(bool remoteAssist) {
    remoteAssist_ = remoteAssist;
    session_->setRemoteAssist(remoteAssist);
    clipboard_->notifyRemoteAssistStateChanged();
}

void ControlConnectionModel::stopControlSession() {
    session_->releaseControlChannel();
    if (!session_->hasNoConnectFlags()) {
        // File transfer, the terminal or port mapping still use the
        // connection: the peer only stops capturing the desktop, and the
        // next desktop session on it counts as connected again.
        connectedHandle_ = 0;
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE);
        if (!sendDomainMessage(message, false)) {
            ORVO_LOG_ERROR(kTag) << "capture_stop result=failed reason=send_failed";
        }
        return;
    }
    clipboard_->stop();
    upgradePending_.store(false);
    session_->terminate();
    session_->exitRoom();
    state_ = ControlConnectionState::kNone;
}

void ControlConnectionModel::acquireQosSubscription(const std::string& consumer) {
    ++qosConsumers_;
    ORVO_LOG_INFO(kTag) << "connection_qos_subscription result=acquired consumer=" << consumer
                        << " count=" << qosConsumers_ << " connected=" << session_->isP2PConnected();
    if (qosConsumers_ == 1 && session_->isP2PConnected()) startQosPolling(session_->sessionHandle());
}

void ControlConnectionModel::releaseQosSubscription(const std::string& consumer) {
    if (qosConsumers_ == 0) {
        ORVO_LOG_WARN(kTag) << "connection_qos_subscription result=ignored reason=underflow consumer=" << consumer;
        return;
    }
    --qosConsumers_;
    ORVO_LOG_INFO(kTag) << "connection_qos_subscription result=released consumer=" << consumer
                        << " count=" << qosConsumers_;
    if (qosConsumers_ == 0) stopQosPolling();
}

void ControlConnectionModel::startQosPolling(uint32_t handle) {
    // A poll of the same handle that stopped while the peer was away (no
    // round scheduled) starts again; one that still runs is left alone.
    if (handle == 0 || qosConsumers_ == 0 || (handle == qosHandle_ && qosRoundScheduled_)) return;
    stopQosPolling();
    qosHandle_ = handle;
    qosGuards_->renew();
    ORVO_LOG_INFO(kTag) << "connection_qos result=started handle=" << handle << " interval_ms=" << kEchoIntervalMs;
    pollConnectionStatistics(handle, qosGuards_->makeGuard());
}

void ControlConnectionModel::stopQosPolling() {
    qosGuards_->invalidate();
    qosRoundScheduled_ = false;
    if (qosHandle_ != 0) {
        ORVO_LOG_INFO(kTag) << "connection_qos result=stopped handle=" << qosHandle_;
    }
    qosHandle_ = 0;
    candidateType_.clear();
}

void ControlConnectionModel::pollConnectionStatistics(uint32_t handle,
                                                      const utils::thread_runtime::CallbackGuardPtr& guard) {
    qosRoundScheduled_ = false;
    if (!utils::thread_runtime::isGuardAlive(guard) || qosConsumers_ == 0 || handle != qosHandle_) return;
    if (handle != session_->sessionHandle() || !session_->isP2PConnected()) return;
    session_->requestQosStats(handle);
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    qosRoundScheduled_ = true;
    core->postMainThreadTask(
        utils::thread_runtime::makeGuardedTask(guard, [this, handle, guard] { pollConnectionStatistics(handle, guard); }),
        static_cast<uint32_t>(kEchoIntervalMs));
}

void ControlConnectionModel::onPeerConnected(const uint32_t& handle) {
    clipboard_->start(deviceId_);
    if (qosConsumers_ == 0) {
        ORVO_LOG_INFO(kTag) << "connection_qos result=skipped reason=no_consumers handle=" << handle;
    } else {
        startQosPolling(handle);
    }
    peerConnectedSignal.emit(nullptr, handle);
}

void ControlConnectionModel::onSessionHandleChanged(const uint32_t& handle) {
    connectedHandle_ = 0;
    stopQosPolling();
    clearTracks();
    sessionHandleChangedSignal.emit(nullptr, handle);
}

void ControlConnectionModel::onSignalRoomLeft() {
    connectedHandle_ = 0;
    stopQosPolling();
    clearTracks();
    clipboard_->resetFileTransferPermission();
}

void ControlConnectionModel::onConnectionClosed(const ConnectionClosedNotification&) {
    stopQosPolling();
    // A failure stays visible until the next start.
    if (state_ == ControlConnectionState::kFailed) return;
    state_ = ControlConnectionState::kNone;
    startTimeText_.reset();
}

void ControlConnectionModel::onPbConnectReset() {
    pbConnected_ = false;
    attempts_ = 0;
    generation_.fetch_add(1);
    pendingTick_.store(0);
    echoTimer_.cancel();
    echoTimer_.reset();
}

void ControlConnectionModel::onPbChannelOpened() {
    onPbConnectReset();
    startPbConnectTimer();
}

void ControlConnectionModel::startPbConnectTimer() {
    ORVO_LOG_INFO(kTag) << "pb_connect result=started";
    const uint64_t generation = generation_.load();
    runPbConnectAttempt(generation);
    if (generation_.load() != generation || !retryRunner_) return;
    echoTimer_ = retryRunner_->postRepeatingTask([this, generation] { dispatchPbConnectTick(generation); },
                                                 std::chrono::milliseconds(kEchoIntervalMs), -1);
}

void ControlConnectionModel::dispatchPbConnectTick(uint64_t generation) {
    if (generation != generation_.load()) return;
    uint64_t idle = 0;
    if (!pendingTick_.compare_exchange_strong(idle, generation)) return;  // one attempt queued at a time
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (core && generation_.load() == generation) {
        core->postMainThreadTask(weakCallback([this, generation] {
            if (generation_.load() == generation) runPbConnectAttempt(generation);
            uint64_t expected = generation;
            pendingTick_.compare_exchange_strong(expected, 0);
        }));
        return;
    }
    uint64_t expected = generation;
    pendingTick_.compare_exchange_strong(expected, 0);
}

void ControlConnectionModel::runPbConnectAttempt(uint64_t generation) {
    if (generation != generation_.load()) return;
    if (!session_->isP2PConnected() || pbConnected_) return;
    if (session_->sessionHandle() == 0) {
        ORVO_LOG_WARN(kTag) << "pb_connect result=ignored reason=invalid_handle";
        return;
    }
    if (attempts_ < kMaxEchoAttempts) {
        ++attempts_;
        qz_pb::Message request;
        auto* action = request.mutable_simple_action();
        action->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
        features_->exportFeatureFlag(*action->mutable_feature_flag());
        session_->sendControlData(request.SerializeAsString());
        return;
    }
    ORVO_LOG_ERROR(kTag) << "pb_connect result=failed reason=timeout attempt=" << attempts_;
    echoTimer_.cancel();
    echoTimer_.reset();
    generation_.fetch_add(1);
    // The attempt is over: the features learn it instead of waiting on a
    // connection that never carries protocol messages.
    state_ = ControlConnectionState::kFailed;
    lastFailure_ = ConnectFailure{0, "Connection failed", utcTimestampText()};
    pbConnectFailedSignal.emit(nullptr, PbConnectFailure{deviceId_, "timeout", attempts_});
}

void ControlConnectionModel::onSimpleActionMessage(qz_pb::Message& message) {
    if (message.which_case() != qz_pb::Message::kSimpleAction) return;
    const qz_pb::SimpleAction action = message.simple_action();
    if (action.action() == qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE) {
        if (action.has_feature_flag()) {
            features_->updatePeerFeatureFlags(action.feature_flag());
            ORVO_LOG_INFO(kTag) << "pb_connect result=feature_flags_updated capture_setting="
                                << features_->peerCaptureSetting();
        }
        markPbConnected();
        return;
    }
    if (action.action() != qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST) return;
    if (action.has_feature_flag()) features_->updatePeerFeatureFlags(action.feature_flag());
    qz_pb::SimpleAction* response = message.mutable_simple_action();
    response->Clear();
    response->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    features_->exportFeatureFlag(*response->mutable_feature_flag());
    response->set_args("{ \"seq\" : " + std::to_string(message.seq()) + " }");
    session_->sendControlData(message.SerializeAsString());
}

void ControlConnectionModel::markPbConnected() {
    pbConnected_ = true;
    state_ = ControlConnectionState::kConnected;
    lastFailure_.reset();
    attempts_ = 0;
    generation_.fetch_add(1);
    pendingTick_.store(0);
    stopPbConnectTimer(true);
    pbConnectedSignal.emit(nullptr);
    clipboard_->sendRemoteDownloadPath();
}

void ControlConnectionModel::stopPbConnectTimer(bool logSuccess) {
    echoTimer_.cancel();
    echoTimer_.reset();
    if (logSuccess) {
        ORVO_LOG_INFO(kTag) << "pb_connect result=success";
    }
}

void ControlConnectionModel::onTextPbMessage(const qz_pb::Message& message) {
    textMessageSignal.emit(nullptr, message);
    switch (message.which_case()) {
        case qz_pb::Message::kSystemMetrics:
            postToMainThread([this, copy = message] { handleSystemMetricsMessage(copy); });
            break;
        case qz_pb::Message::kReportError:
            handleUpgradeTextPbMessage(message);
            break;
        default:
            clipboard_->handleRpcMessage(message);
    }
    messageSignal.emit(nullptr, message);
}

void ControlConnectionModel::postToMainThread(std::function<void()> task) {
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask(weakCallback([this, task = std::move(task)] {
            if (live_.load()) task();
        }));
    }
}

void ControlConnectionModel::requestSystemMetrics() {
    if (features_->peerSystemMetrics() <= 0) return;
    qz_pb::Message request;
    auto* metrics = request.mutable_system_metrics();
    metrics->add_metrics(qz_pb::SystemMetrics::METRIC_GENERAL);
    metrics->add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
    if (!sendDomainMessage(request, false)) {
        ORVO_LOG_ERROR(kTag) << "system_metrics_request result=failed reason=send";
    }
}

void ControlConnectionModel::handleSystemMetricsMessage(const qz_pb::Message& message) {
    SystemMetricsData data;
    if (!GuestTextMessageHandler::handleSystemMetrics(message, features_->peerSystemMetrics(), data,
                                                      features_->peerVirtualMouseDevice())) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, 100) << "system_metrics_parse result=failed reason=invalid_payload";
        return;
    }
    systemMetricsSignal.emit(nullptr, data);
}

void ControlConnectionModel::handleUpgradeTextPbMessage(const qz_pb::Message& message) {
    if (message.which_case() != qz_pb::Message::kReportError) return;
    postToMainThread([this, copy = message] { onReportError(copy); });
}

void ControlConnectionModel::onReportError(const qz_pb::Message& message) {
    ReportErrorInfo report;
    if (!GuestTextMessageHandler::handleRemoteError(message, report)) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, 100) << "report_error_parse result=failed reason=invalid_payload";
        return;
    }
    if (report.errorCode == kUpgradeStartedCode) {
        ORVO_LOG_INFO(kTag) << "controlled_upgrade result=started";
        if (remoteAssist_) {
            ORVO_LOG_WARN(kTag) << "controlled_upgrade result=unsupported reason=remote_assist";
            return;
        }
        upgradePending_.store(true);
        controlledUpgradeStartedSignal.emit(nullptr);
    } else if (report.errorCode == kUpgradeDecompressedCode) {
        ORVO_LOG_INFO(kTag) << "controlled_upgrade_download result=decompressed";
        upgradeDecompressedSignal.emit(nullptr);
    } else {
        reportErrorSignal.emit(nullptr, report);
    }
}

void ControlConnectionModel::stopControlledUpgradeAcquire() {
    qz_pb::Message message;
    message.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_STOP_ACQUIRE_UPDATE);
    if (session_->sendControlData(message.SerializeAsString())) {
        ORVO_LOG_INFO(kTag) << "controlled_upgrade_stop_acquire result=sent";
    } else {
        ORVO_LOG_WARN(kTag) << "controlled_upgrade_stop_acquire result=failed";
    }
}

void ControlConnectionModel::reconnect(const std::string& source) { session_->reconnectAfterUpgrade(source); }

void ControlConnectionModel::reconnectIfUpgradePending(const std::string& source) {
    if (!upgradePending_.exchange(false)) return;
    ORVO_LOG_INFO(kTag) << "connection_reconnect result=requested reason=upgrade_complete";
    reconnect(source);
}

void ControlConnectionModel::finishControlledUpgrade(const std::string& source, int32_t step) {
    reconnectIfUpgradePending(source);
    upgradeStepSignal.emit(nullptr, step);
}

void ControlConnectionModel::sendRealseTrigger(bool immediate, ReleaseTriggerScene scene) {
    const std::string sceneName = sceneText(scene);
    const std::string extra = nlohmann::ordered_json{{"updateType", immediate ? 1 : 2}}.dump();
    const std::string body = nlohmann::ordered_json{{"extra", extra}, {"scene", sceneName}, {"type", 1}}.dump();
    const std::string requestHash = utils::string::sha256Hex(body);
    // The device id never reaches the log, only its digest.
    ORVO_LOG_INFO(kTag) << "release_trigger result=requested immediate=" << immediate << " scene=" << sceneName
                        << " target_hash=" << utils::string::sha256Hex(deviceId_) << " request_hash=" << requestHash
                        << " extra_hash=" << utils::string::sha256Hex(extra);
    auto onReply = weakCallback([this, requestHash](const shared::business_api::CommonResponse& reply) {
        postToMainThread([code = reply.code, requestHash] {
            if (code != 0) {
                ORVO_LOG_ERROR(kTag) << "release_trigger result=failed code=" << code
                                     << " request_hash=" << requestHash;
            } else {
                ORVO_LOG_INFO(kTag) << "release_trigger result=success request_hash=" << requestHash;
            }
        });
    });
    shared::business_api::sendReleaseTrigger(
        deviceId_, body, [onReply](const shared::business_api::CommonResponse& reply) { onReply(reply); });
}

void ControlConnectionModel::onFilePbMessage(const qz_pb::Message& message) {
    if (message.which_case() == qz_pb::Message::kPortMappingFrame) {
        portMappingFrameSignal.emit(nullptr, message);
        return;
    }
    fileMessageSignal.emit(nullptr, message);
    clipboard_->handleRpcMessage(message);
}

void ControlConnectionModel::onControlPbMessage(const qz_pb::Message& message) {
    messageSignal.emit(nullptr, message);
    clipboard_->handleControlPbMessage(message);
}

void ControlConnectionModel::onStatistics(const ConnectionStatistics& statistics) {
    if (qosConsumers_ == 0 || qosHandle_ == 0 || qosHandle_ != statistics.handle ||
        qosHandle_ != session_->sessionHandle()) {
        return;
    }
    std::string candidate;
    utils::string::wideToUtf8(statistics.candidate_type, candidate);
    if (candidate != candidateType_) {
        candidateType_ = candidate;
        ORVO_LOG_INFO(kTag) << "connection_qos result=path_changed handle=" << statistics.handle
                            << " candidate_type=" << candidate;
    }
    statisticsSignal.emit(nullptr, statistics);
}

void ControlConnectionModel::onConnectError(const ConnectErrorMessage& error) {
    ORVO_LOG_ERROR(kTag) << "home_control_session_end result=failed reason=signal_http_error code=" << error.code
                         << " source=0";
    state_ = ControlConnectionState::kFailed;
    lastFailure_ = ConnectFailure{error.code, error.message.empty() ? "Connection failed" : error.message,
                                  utcTimestampText()};
    // The model is the sender: watchers tell their connections apart by it.
    connectErrorSignal.emit(this, error);
}

void ControlConnectionModel::onConnectFailed(const NotifyConnectedError& error) {
    state_ = ControlConnectionState::kFailed;
    lastFailure_ = ConnectFailure{error.code, "Connection failed", utcTimestampText()};
    reportVideoConnectResult(false, error.code);
    connectFailedSignal.emit(nullptr, error);
}

void ControlConnectionModel::onBinaryChannelOpened() { binaryChannelOpenedSignal.emit(nullptr); }

void ControlConnectionModel::subscribeStreamer(bool connect) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    ControllerWrapper* wrapper = core ? core->streamerController() : nullptr;
    if (!wrapper) return;
    using utils::makeSignalSlot;
    const auto video = makeSignalSlot<const ConnectionVideo>(this, &ControlConnectionModel::onConnectionVideo);
    const auto audio = makeSignalSlot<const ConnectionAudio>(this, &ControlConnectionModel::onConnectionAudio);
    if (connect) {
        wrapper->videoTrackSignal.connect(video);
        wrapper->audioTrackSignal.connect(audio);
    } else {
        wrapper->videoTrackSignal.disconnect(video);
        wrapper->audioTrackSignal.disconnect(audio);
    }
}

bool ControlConnectionModel::acceptsTrack(uint32_t handle, const char* kind) const {
    const uint32_t current = session_->sessionHandle();
    if (current == 0) {
        ORVO_LOG_WARN(kTag) << kind << "_track_receive result=ignored reason=invalid_session";
        return false;
    }
    return handle == current;
}

void ControlConnectionModel::onConnectionVideo(const ConnectionVideo& video) {
    if (!acceptsTrack(video.handle, "video")) return;
    if (video.trackIndex == 0) videoHandle_ = video.handle;
    // A track without an index (-1) is no screen's track.
    const bool known = std::find(videoTracks_.begin(), videoTracks_.end(), video.trackIndex) != videoTracks_.end();
    if (video.trackIndex >= 0 && !known) videoTracks_.push_back(video.trackIndex);
    videoTrackSignal.emit(nullptr, video);
    notifyConnectedSuccess();
}

void ControlConnectionModel::onConnectionAudio(const ConnectionAudio& audio) {
    if (!acceptsTrack(audio.handle, "audio")) return;
    audioTrack_ = audio.trackIndex;
    audioTrackSignal.emit(nullptr, audio);
}

void ControlConnectionModel::clearTracks() {
    videoHandle_ = 0;
    audioTrack_ = -1;
    videoTracks_.clear();
}

bool ControlConnectionModel::hasVideoTrackForSession() const {
    const uint32_t handle = session_->sessionHandle();
    return handle != 0 && handle == videoHandle_;
}

std::optional<int32_t> ControlConnectionModel::audioTrackIndex() const {
    if (audioTrack_ == -1) return std::nullopt;
    return audioTrack_;
}

bool ControlConnectionModel::localDecoderSupports444() const {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    ControllerWrapper* wrapper = core ? core->streamerController() : nullptr;
    return wrapper && wrapper->isTrueColorSupported();
}

void ControlConnectionModel::markConnecting(bool fromCommandLine) {
    state_ = ControlConnectionState::kConnecting;
    if (fromCommandLine) cliInitiated_ = true;
    startTimeMs_ = nowMs();
    startTimeText_ = utcTimestampText();
    requestTimestamp_ = startTimeText_;
    lastFailure_.reset();
}

void ControlConnectionModel::activateHomeControlSession() {
    ORVO_LOG_INFO(kTag) << "home_control_session_activate result=started connected=" << pbConnected_;
    session_->activate();
}

std::string ControlConnectionModel::takeRequestTimestamp() {
    std::string text = requestTimestamp_.value_or(utcTimestampText());
    requestTimestamp_.reset();
    return text;
}

void ControlConnectionModel::setRemoteAssistSource(bool fromFavorite, const std::string& text) {
    remoteAssistFromFavorite_ = fromFavorite;
    remoteAssistText_ = text;
}

void ControlConnectionModel::syncClipboardState(bool blocked) {
    if (clipboard_->isClipboardSyncBlocked() == blocked) return;
    ORVO_LOG_INFO(kTag) << "clipboard_sync result=sync device_id=" << deviceId_ << " blocked=" << blocked;
    clipboard_->setClipboardSyncBlocked(blocked);
}

void ControlConnectionModel::onInternationalConnect(const bool& international) {
    ORVO_LOG_INFO(kTag) << "international_connect result=set value=" << international;
    internationalConnectSignal.emit(nullptr, international);
}

void ControlConnectionModel::notifyConnectedSuccess() {
    // Every video track and the capture start ask; the connection counts
    // (and is reported) as connected once per engine session.
    const uint32_t handle = session_->sessionHandle();
    if (handle != 0 && handle == connectedHandle_) return;
    connectedHandle_ = handle;
    session_->notifyConnectedSuccess();
}

void ControlConnectionModel::onNotifyConnected(const NotifyConnected& connected) {
    state_ = ControlConnectionState::kConnected;
    lastFailure_.reset();
    ORVO_LOG_INFO(kTag) << "connection_notification result=success";
    connectedSignal.emit(this, connected);
    reportVideoConnectResult(true, 0);
}

void ControlConnectionModel::reportVideoConnectResult(bool success, int32_t code) {
    shared::reporting::ReportFields fields;
    fields.add("result", success);
    fields.add("errcode", success ? 0 : static_cast<int>(code));
    fields.add("start_time", static_cast<std::int64_t>(startTimeMs_));
    fields.add("end_time", static_cast<std::int64_t>(nowMs()));
    shared::reporting::reportFields("video_connect_result", std::move(fields));
}

bool ControlConnectionModel::hasOpenChannel() const {
    for (uint32_t bit : {kConnectFlagDesktop, kConnectFlagFileTransfer, kConnectFlagPortMapping, kConnectFlagTerminal}) {
        if (session_->hasConnectFlags(bit)) return true;
    }
    return false;
}

bool ControlConnectionModel::closeChannel(uint32_t bits) {
    if (!session_->removeConnectFlags(bits)) return false;
    if (session_->connectFlags() != 0) return true;
    upgradePending_.store(false);
    if (session_->terminate()) clipboard_->stop();
    return true;
}

std::string ControlConnectionModel::connectRequestId() {
    if (connectRequestId_.empty()) {
        std::string id;
        utils::string::wideToUtf8(utils::generateUuid(), id);
        connectRequestId_ = id;
    }
    return connectRequestId_;
}

std::string ControlConnectionModel::takeConnectRequestId() {
    std::string id = connectRequestId();
    connectRequestId_.clear();
    return id;
}
