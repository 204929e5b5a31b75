/*
 * Carries one connection to a controlled device from room token to live peer session, and passes
 * engine events on as signals. A start request leads to a token request, the token to a room
 * login, and the "logged in" event to a peer connection; each step waits for the event or reply of
 * the one before. config_ holds the state of the current room and exists from the first request
 * until exitRoom drops it, while wish_ says whether a lost room is worth a retry. A failed step
 * either loops back through a bounded retry or ends in an error signal followed by exitRoom.
 * Events are matched against the current handle, and token replies against uniqueId_, so that
 * leftovers of an earlier room do not disturb the present one.
 */
#include "client_core/connection/control_connection_session.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/util/control_define.h"
#include "client_core/util/input_device_summary.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/kept_buffer_serialization.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/version.h"

namespace {

constexpr const char* kTag = "Client.Control";
// Stored in errorCode_ once a token is in hand and before the engine has reported anything. A
// report made in that gap carries 1010 with the type "streamer_error"; onStateCode replaces it
// with the first nonzero engine code.
constexpr int32_t kPendingEngineStep = 1010;
constexpr const char kControlChannel[] = "CONTROL_DATA_CHANNEL";
constexpr const char kBinaryChannel[] = "BINARY_DATA_CHANNEL";

// Codes that are not worth a refetch. The sign-in-expired code 1120 is among
// them: the reply now reaches the session, which reports it.
bool givesUpAtOnce(int32_t code) {
    // A listed code ends the attempt on its first reply, even with wish_ set and retries left.
    // Code 0 does not reach this test, because handleRoomReply returns on success before it.
    return code == -1 || code == 2002 || code == 2006 || code == 2007 || code == 4042 || code == 1120;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The first of desktop, file transfer, port mapping, terminal that is set.
int32_t primaryChannel(uint32_t flags) {
    // The order of the list is the priority: with both the desktop and the terminal bit set, the
    // result is the desktop bit, whatever order the flags were added in.
    for (uint32_t bit :
         {kConnectFlagDesktop, kConnectFlagFileTransfer, kConnectFlagPortMapping, kConnectFlagTerminal}) {
        if (flags & bit) return static_cast<int32_t>(bit);
    }
    // With none of the four bits set, the result is 4 rather than 0, so the caller gets a nonzero
    // channel in that case too.
    return 4;
}

}  // namespace

ControlConnectionSession::ControlConnectionSession(std::string deviceId, shared::misc::DeviceControlMode mode,
                                                   shared::feature_flags::FeatureHelper* features,
                                                   std::function<bool()> upgradePending)
    : deviceId_(std::move(deviceId)),
      controlMode_(mode),
      features_(features),
      upgradePending_(std::move(upgradePending)) {
    // An empty std::function throws when called, and the retry and error paths call this one
    // without a test, so a missing callback becomes one that reports no upgrade.
    if (!upgradePending_) upgradePending_ = [] { return false; };
    subscribe(true);
    ORVO_LOG_INFO(kTag) << "control_connection_session result=created device_present=" << !deviceId_.empty();
}

ControlConnectionSession::~ControlConnectionSession() {
    ORVO_LOG_INFO(kTag) << "control_connection_session stage=destroying device_present=" << !deviceId_.empty();
    // The order matters. Unsubscribing comes first, so that events caused by leaving the room do
    // not reach a half-destroyed object, and then queued GUI tasks and pending HTTP replies are
    // cut off. terminate needs config_ to disconnect the peer session, so it runs before exitRoom
    // drops it. On a session already terminated it returns at once, and exitRoom still leaves the
    // room.
    subscribe(false);
    invalidateWeakCallbacks();
    releaseControlChannel();
    terminate();
    exitRoom();
    ORVO_LOG_INFO(kTag) << "control_connection_session result=destroyed device_present=" << !deviceId_.empty()
                        << " session_available=" << (config_ != nullptr);
}

// Looked up afresh on every call instead of being kept, since the core may be absent. Callers test
// the result for null and then do nothing, or return a failure value.
ControllerWrapper* ControlConnectionSession::wrapper() const {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->streamerController() : nullptr;
}

// One list serves both directions, so a signal added here is connected by the constructor and
// disconnected by the destructor. Without a wrapper the call does nothing.
void ControlConnectionSession::subscribe(bool connect) {
    ControllerWrapper* w = wrapper();
    if (!w) return;
    using utils::makeSignalSlot;
    // The lambda is generic because the signals carry different event types. Disconnecting passes
    // a newly built slot for the same object and method, not a stored connection, so both
    // directions must name the same method.
    auto link = [connect](auto& signal, auto slot) {
        if (connect) {
            signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    using S = ControlConnectionSession;
    link(w->stateCodeSignal, makeSignalSlot<const StreamerStateCodeChangeNotify>(this, &S::onStateCode));
    link(w->roomStateSignal, makeSignalSlot<const RoomNotification>(this, &S::onRoomNotification));
    link(w->peerStateSignal, makeSignalSlot<const PeerConnectionNotification>(this, &S::onPeerNotification));
    link(w->textDataSignal, makeSignalSlot<const ConnectionData>(this, &S::onTextData));
    link(w->fileDataSignal, makeSignalSlot<const ConnectionData>(this, &S::onFileData));
    link(w->controlDataSignal, makeSignalSlot<const ConnectionData>(this, &S::onControlData));
    link(w->binaryDataSignal, makeSignalSlot<const ConnectionData>(this, &S::onBinaryData));
    link(w->dualNegotiateSignal, makeSignalSlot<const DualNegotiateCapability>(this, &S::onDualNegotiate));
    link(w->frameRectSignal, makeSignalSlot<const ConnectionFrameRectWithTrack>(this, &S::onFrameRect));
    link(w->dataChannelSignal, makeSignalSlot<const DataChannelNotification>(this, &S::onDataChannel));
    link(w->statisticsSignal, makeSignalSlot<const ConnectionStatistics>(this, &S::onStatistics));
    link(w->customCursorSignal, makeSignalSlot<const ConnectionCustomCursor>(this, &S::onCustomCursor));
    link(w->secureDesktopSignal, makeSignalSlot<const ConnectionSecureDesktopState>(this, &S::onSecureDesktopState));
    link(w->appDataSignal, makeSignalSlot<const ConnectionData>(this, &S::onAppData));
}

// The task is wrapped in a weak callback before it is queued, so one still waiting when the
// destructor invalidates those callbacks does not run on a dead session. Without a core the task
// is dropped.
void ControlConnectionSession::postToGui(std::function<void()> task, uint32_t delayMs) {
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask(weakCallback(std::move(task)), delayMs);
    }
}

bool ControlConnectionSession::isP2PConnected() const {
    return config_ && config_->status == ControlConnectionStatus::kP2PConnected;
}

// A session without config_ counts as idle, so callers cannot tell "not started" from "room left"
// by the status.
ControlConnectionStatus ControlConnectionSession::status() const {
    return config_ ? config_->status : ControlConnectionStatus::kIdle;
}

// The handle is kept twice: in config_ for the room logic, and in handle_ for the send and render
// methods, which read it without touching config_. Both are written before the signal, so a
// listener that reads the session back sees the new value.
void ControlConnectionSession::setHandle(uint32_t handle) {
    if (config_) config_->handle = handle;
    handle_.store(handle);
    handleSignal.emit(this, handle);
}

void ControlConnectionSession::addConnectFlags(uint32_t bits) {
    // Adding bits that are already set changes nothing and stays silent. With flags 1, adding 3
    // gives 3 and one signal; adding 3 again gives none.
    if ((connectFlags_ | bits) == connectFlags_) return;
    connectFlags_ |= bits;
    ORVO_LOG_INFO(kTag) << "connectFlag: " << connectFlags_;
    connectFlagsChangedSignal.emit(this);
}

// Returns true when the flags were changed and announced. The false path leaves them as they are
// and emits nothing, so a second release of the same feature goes unannounced.
bool ControlConnectionSession::removeConnectFlags(uint32_t bits) {
    if (!hasConnectFlags(bits)) return false;
    connectFlags_ &= ~bits;
    ORVO_LOG_INFO(kTag) << "connectFlag: " << connectFlags_;
    connectFlagsChangedSignal.emit(this);
    return true;
}

bool ControlConnectionSession::hasNoConnectFlags() const {
    ORVO_LOG_INFO(kTag) << "connectFlag: " << connectFlags_;
    return connectFlags_ == 0;
}

// Gives up the desktop flag alone. The room and the engine session stay, because other features
// may still hold flags on the same connection.
void ControlConnectionSession::releaseControlChannel() {
    removeConnectFlags(kConnectFlagDesktop);
    ORVO_LOG_INFO(kTag) << "has_terminate_ " << terminated_;
}

// A zero handle means that no room is joined, because exitRoom and a refused login both store 0.
// Nothing is announced then, as listeners could not address the session.
void ControlConnectionSession::notifyConnectedSuccess() {
    const uint32_t handle = handle_.load();
    if (handle == 0) {
        ORVO_LOG_ERROR(kTag) << "session_config_ handle invalid";
        return;
    }
    connectedSignal.emit(this, NotifyConnected{handle, deviceId_});
}

void ControlConnectionSession::startControlDevice(const ControlConnectionStartRequest& request) {
    ORVO_LOG_INFO(kTag) << "home_control_session_lifecycle stage=start_control_device device_present="
                        << !deviceId_.empty() << " need_real_connect=" << request.need_real_connect
                        << " source=" << request.source << " source_id_present=" << !request.source_id.empty();
    // A live peer connection ends the call before any field is changed, so the running attempt
    // keeps its source, counters and start time.
    if (isP2PConnected()) {
        ORVO_LOG_INFO(kTag) << "P2p has connected";
        return;
    }
    addConnectFlags(request.connect_flag);
    attemptFlag_ = request.connect_flag;
    forceJoin_ = request.force_join;
    wish_ = request.need_real_connect;
    terminated_ = false;
    // An empty source or source id keeps the earlier value for the reports. The comparison with
    // uniqueId_ below uses the request's id as it is, empty or not.
    if (!request.source.empty()) source_ = request.source;
    if (!request.source_id.empty()) sourceId_ = request.source_id;
    bool force = false;
    // uniqueId_ tags token requests. If a request tagged "a" is in flight and a start with id "b"
    // comes in, force makes startConnect send a new request at once, and the reply tagged "a" is
    // later dropped as stale. A repeated start with the same id waits for the running request.
    if (request.source_id != uniqueId_) {
        uniqueId_ = request.source_id;
        force = true;
    }
    retryCount_ = 0;
    attempts_ = {};
    attemptStartMs_ = nowMs();
    // A start that merely logs in to the room ahead of time is not announced as an attempt and
    // keeps the earlier error data.
    if (request.need_real_connect) {
        resetErrorReportData();
        attemptStartedSignal.emit(this);
    }
    // A room may already be logging in from an earlier start. Updating its flag lets the "logged
    // in" event go on to the peer connection without a second login.
    if (config_) config_->need_real_connect = request.need_real_connect;
    startConnect(force);
}

// Picks the step from where the session stands. With no room a token is requested, a request in
// flight is awaited unless forced, and a logged-in room goes straight to the peer connection. In
// the other states an engine event is due or the peer is connected, so the call is just logged.
void ControlConnectionSession::startConnect(bool force) {
    if (!config_ || config_->status == ControlConnectionStatus::kIdle) return fetchHttpRoomToken();
    switch (config_->status) {
        case ControlConnectionStatus::kHttpRequesting:
            if (force) {
                ORVO_LOG_INFO(kTag) << "Force start http request";
                // fetchHttpRoomToken ignores a call while the status is kHttpRequesting, so
                // without this reset the forced request would not be sent.
                config_->status = ControlConnectionStatus::kIdle;
                return fetchHttpRoomToken();
            }
            ORVO_LOG_INFO(kTag) << "Start connect, other status: 1";
            return;
        case ControlConnectionStatus::kSignalServerLogined:
            ORVO_LOG_INFO(kTag) << "Start connect, kSignalServerLogined";
            return startP2PConnection();
        default:
            ORVO_LOG_INFO(kTag) << "Start connect, other status: " << static_cast<int32_t>(config_->status);
    }
}

// Starts a fresh attempt from scratch after the upgrade, whatever state the old one was left in.
// Counters, last states and the room go first; the new source id and start time are set next, and
// the token request follows.
void ControlConnectionSession::reconnectAfterUpgrade(const std::string& sourceId) {
    ORVO_LOG_INFO(kTag) << "upgrade_reconnect stage=start source_present=" << !sourceId.empty();
    wish_ = true;
    forceJoin_ = false;
    retryCount_ = 0;
    uniqueId_.clear();
    streamerCode_ = 0;
    lastPeerState_ = 0;
    lastRoomState_ = 0;
    resetPbConnectStatus();
    roomResetSignal.emit(this);
    // The flag is up just for the exit and must be down again before the new attempt, because
    // refetch refuses to go on while it is set. exitRoom has to come before the request below, so
    // that fetchHttpRoomToken builds a new config_ from wish_ instead of reusing the old room's.
    terminated_ = true;
    exitRoom();
    terminated_ = false;
    sourceId_ = sourceId;
    uniqueId_ = sourceId;
    attempts_ = {};
    attemptStartMs_ = nowMs();
    attemptStartedSignal.emit(this);
    fetchHttpRoomToken();
    reconnectingSignal.emit(this);
}

void ControlConnectionSession::fetchHttpRoomToken() {
    ORVO_LOG_INFO(kTag) << "room_token_request stage=start device_present=" << !deviceId_.empty();
    // A new room takes its wish to connect from wish_. An existing one keeps its own flag, which
    // startControlDevice has already updated.
    if (!config_) {
        config_ = std::make_unique<SessionConfig>();
        config_->need_real_connect = wish_;
    } else if (config_->status == ControlConnectionStatus::kHttpRequesting) {
        ORVO_LOG_INFO(kTag) << "room_token_request result=ignored reason=already_in_flight device_present="
                            << !deviceId_.empty();
        return;
    }
    config_->status = ControlConnectionStatus::kHttpRequesting;
    // The reply arrives on an HTTP thread; it is copied and handled on the
    // GUI thread, only while this session lives.
    auto onReply = weakCallback([this, uniqueId = uniqueId_](const shared::business_api::RoomResponse& reply) {
        // uniqueId was copied when the request was sent, while uniqueId_ may have changed by the
        // time the reply arrives. handleRoomReply compares the two.
        postToGui([this, uniqueId, reply] { handleRoomReply(uniqueId, reply); });
    });
    shared::business_api::connectMyDevice(deviceId_, forceJoin_,
                                          [onReply](const shared::business_api::RoomResponse& r) { onReply(r); });
}

void ControlConnectionSession::handleRoomReply(const std::string& uniqueId,
                                               const shared::business_api::RoomResponse& reply) {
    // A reply to a superseded request is dropped before it can touch config_, which by now may
    // belong to the newer request.
    if (uniqueId != uniqueId_) {
        ORVO_LOG_INFO(kTag) << "connectUniqueId is not equal current id, connectUniqueId: " << uniqueId
                            << " this->connect_unique_id_: " << uniqueId_;
        return;
    }
    if (!config_) return;  // the room was left while the request was in flight
    const int32_t code = shared::business_api::resultCode(reply);
    ORVO_LOG_INFO(kTag) << "room_token_request result=complete code=" << code << " message_bytes=" << reply.msg.size()
                        << " retry_count=" << retryCount_;
    if (code == 0) {
        errorType_ = "streamer_error";
        errorCode_ = kPendingEngineStep;
        RoomLoginRequest login;
        login.token = reply.token;
        login.streamer_config = reply.streamer_config;
        login.signaling_list = reply.signaling_list;
        login.sni_required_signaling_list = reply.sni_required_signaling_list;
        login.ws_connect_timeout_ms = reply.ws_connect_timeout_ms;
        login.report_token = reply.report_token;
        login.streamer_retry_delta_ms = reply.streamer_retry_delta_ms;
        login.report_url = reply.report_url;
        login.report_server_address = reply.report_server_address;
        const bool loggedIn = loginRoom(login);
        ORVO_LOG_INFO(kTag) << "fetchHttpRoomToken handle: " << handle_.load();
        setInternationalConnect(reply.international_connect);
        // Comes last because it may drop config_ and send a new request. The international flag is
        // announced first, so listeners have it before any failure signal.
        if (!loggedIn) failRefusedLogin();
        return;
    }
    // Set before recordAttempt and the error signal: the first copies both fields into the attempt
    // record, and the result report reads them later.
    errorType_ = "http_join_room";
    errorCode_ = code;
    // A refetch needs all three: someone wants the connection, the code is worth another try, and
    // retries are left. If kMaxRetries were 3, the first request and three refetches would go out,
    // and the fourth failure would end the attempt.
    if (!wish_ || givesUpAtOnce(code) || retryCount_ >= kMaxRetries) {
        ORVO_LOG_INFO(kTag) << "Error, exit room, errorCode: " << code;
        // notifyHttpError returns early while an upgrade is pending and then leaves config_ in
        // place. The idle status lets a later start send a request instead of waiting for a reply
        // that has already come.
        config_->status = ControlConnectionStatus::kIdle;
        notifyHttpError(false, code, reply.msg);
        return;
    }
    recordAttempt();
    // The status stays kHttpRequesting during the delay, so an ordinary start in that time waits
    // for this refetch. A start with a new id changes uniqueId_, and the delayed task then finds
    // itself stale.
    postToGui([this, uniqueId] { refetch(uniqueId); }, kRefetchDelayMs);
}

void ControlConnectionSession::refetch(const std::string& uniqueId) {
    if (uniqueId != uniqueId_) {
        ORVO_LOG_INFO(kTag) << "connectUniqueId is not equal current id, connectUniqueId: " << uniqueId
                            << " this->connect_unique_id_: " << uniqueId_;
        return;
    }
    // Has to precede fetchHttpRoomToken, which would otherwise take the finished request for one
    // still in flight. It also runs before the terminated test, so a stopped session is not left
    // looking busy.
    if (config_) config_->status = ControlConnectionStatus::kIdle;
    if (terminated_) {
        ORVO_LOG_ERROR(kTag) << "Session destroy!";
        return;
    }
    ++retryCount_;
    ORVO_LOG_INFO(kTag) << "Refetch http token, retryCnt: " << retryCount_;
    fetchHttpRoomToken();
}

// Replaces a lost or refused room with a new one. It shares retryCount_ with the HTTP refetches,
// so both kinds of failure use up the same limit within an attempt.
void ControlConnectionSession::retryConnection() {
    // While an upgrade is pending the room is left without an error signal or a retry. The cleared
    // counters give the next connection its full number of retries.
    if (upgradePending_()) {
        ORVO_LOG_INFO(kTag) << "Server start upgrade, no handle";
        exitRoom();
        retryCount_ = 0;
        attempts_ = {};
        return;
    }
    if (retryCount_ >= kMaxRetries) {
        ORVO_LOG_INFO(kTag) << "control_connection result=failed reason=retry_exhausted retry_count=" << retryCount_
                            << " device_present=" << !deviceId_.empty();
        notifyConnectError(4);
        return;
    }
    ORVO_LOG_INFO(kTag) << "control_connection result=retrying retry_count=" << retryCount_
                        << " device_present=" << !deviceId_.empty();
    // Leaving the room drops config_, which lets the next login start with a clean status. The
    // error fields survive the exit, and recordAttempt below still needs them.
    exitRoom();
    ++retryCount_;
    recordAttempt();
    // A remote assistance room is renewed with the room token kept from its login, while an own
    // device is asked for by its device id.
    if (remoteAssist_) {
        retryFetchHttpRoomTokenForRemoteAssistance();
    } else {
        fetchHttpRoomToken();
    }
    reconnectingSignal.emit(this);
}

// Expects config_ to exist; both callers make sure of that. True means that the engine took the
// request and gave out a handle, not that the room is joined: that arrives later in
// onRoomNotification. A missing wrapper gives handle 0, the same as a refusal.
bool ControlConnectionSession::loginRoom(const RoomLoginRequest& login) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = w ? w->loginRoom(login) : 0;
    setHandle(handle);
    config_->status = ControlConnectionStatus::kSignalServerLogining;
    return handle != 0;
}

void ControlConnectionSession::failRefusedLogin() {
    // No room will ever report on a login the engine refused.
    ORVO_LOG_WARN(kTag) << "signal_room_login result=failed reason=engine_refused device_present="
                        << !deviceId_.empty();
    // A login made ahead of time, with no wish to connect, is not repeated; its failure is
    // reported with code 1.
    if (wish_) return retryConnection();
    notifyConnectError(1);
}

void ControlConnectionSession::setInternationalConnect(bool international) {
    internationalConnect_ = international;
    internationalConnectSignal.emit(this, international);
    ORVO_LOG_INFO(kTag) << "international_connect: " << international;
}

// The room data comes in with the options, so no token request precedes the login. The counters
// are reset here and not in loginRemoteAssistRoom, which the retry path also goes through.
void ControlConnectionSession::startRemoteAssistConnection(const ControlConnectionStartRequest& request,
                                                           const VideoSessionOptions& options) {
    applyOtherDeviceRequest(request);
    retryCount_ = 0;
    attempts_ = {};
    attemptStartMs_ = nowMs();
    // Before the login: a refused login's failure must outlive the start.
    attemptStartedSignal.emit(this);
    loginRemoteAssistRoom(options);
}

// Copies the request into the session without touching the room, the counters or uniqueId_.
// Clearing terminated_ matters for later retries, which refuse to renew the room while it is set.
void ControlConnectionSession::applyOtherDeviceRequest(const ControlConnectionStartRequest& request) {
    ORVO_LOG_INFO(kTag) << "control_connection stage=start_other_device device_present=" << !deviceId_.empty()
                        << " need_real_connect=" << request.need_real_connect << " source=" << request.source
                        << " source_id_present=" << !request.source_id.empty();
    addConnectFlags(request.connect_flag);
    attemptFlag_ = request.connect_flag;
    forceJoin_ = request.force_join;
    wish_ = request.need_real_connect;
    terminated_ = false;
    if (!request.source.empty()) source_ = request.source;
    if (!request.source_id.empty()) sourceId_ = request.source_id;
}

void ControlConnectionSession::loginRemoteAssistRoom(const VideoSessionOptions& options) {
    ORVO_LOG_INFO(kTag) << "remote_assist_connection stage=start device_present=" << !deviceId_.empty()
                        << " connect_after_login=" << wish_;
    if (!config_) {
        ORVO_LOG_INFO(kTag) << "create session";
        config_ = std::make_unique<SessionConfig>();
        config_->need_real_connect = wish_;
    }
    errorType_ = "streamer_error";
    errorCode_ = kPendingEngineStep;
    // Kept beyond the login because a later retry trades this token for a renewed room, and
    // exitRoom does not clear it.
    remoteAssistRoomToken_ = options.login.token;
    deviceBinding_ = options.device_binding;
    const bool loggedIn = loginRoom(options.login);
    remoteAssistDeviceId_ = options.publisher_device_id;
    setInternationalConnect(options.international_connect);
    // Must return before the lines below: failRefusedLogin can leave the room, and config_ is null
    // after that.
    if (!loggedIn) return failRefusedLogin();
    // The attempt record is reset by the start only: a retry's renewed room
    // continues the attempt, so that retries stay bounded.
    config_->need_real_connect = wish_;
    // The room is not logged in yet: this only logs; the engine session
    // starts when the room reports "logged in".
    startP2PConnection();
}

void ControlConnectionSession::retryFetchHttpRoomTokenForRemoteAssistance() {
    ORVO_LOG_INFO("") << "room_token_refresh stage=start room_token_present=" << !remoteAssistRoomToken_.empty();
    // Without a token there is nothing to renew, and a terminated session must not join again.
    // Both cases end as an HTTP error with the code -1.
    if (remoteAssistRoomToken_.empty() || terminated_) {
        errorType_ = "http_join_room";
        errorCode_ = -1;
        notifyHttpError(true, -1, std::string());
        return;
    }
    // The reply arrives on an HTTP thread; it is copied and handled on the
    // GUI thread, only while this session lives.
    auto onReply = weakCallback([this](const shared::business_api::ConnectOtherDeviceResponse& reply) {
        // No uniqueId travels with this request. handleRefetchedRoom relies on terminated_ to drop
        // a reply that arrives after a stop.
        postToGui([this, reply] { handleRefetchedRoom(reply); });
    });
    shared::business_api::refetchRoomToken(
        remoteAssistRoomToken_, [onReply](const shared::business_api::ConnectOtherDeviceResponse& r) { onReply(r); });
}

void ControlConnectionSession::handleRefetchedRoom(const shared::business_api::ConnectOtherDeviceResponse& reply) {
    if (terminated_) return;
    // A failed renewal ends the attempt at once, unlike handleRoomReply, which may refetch after a
    // delay.
    if (reply.code != 0) {
        errorType_ = "http_join_room";
        errorCode_ = reply.code;
        notifyHttpError(true, reply.code, reply.msg);
        return;
    }
    VideoSessionOptions options = toVideoSessionOptions(reply);
    options.code = 0;
    // config_ is normally null here, since retryConnection has left the old room. The login
    // creates a new one, and retryCount_ carries on from the earlier tries.
    loginRemoteAssistRoom(options);
}

// Appends one entry to each list, so the same index describes the same failed try in all of them.
// errorType_ and errorCode_ must already describe that failure.
void ControlConnectionSession::recordAttempt() {
    attempts_.retryCount = retryCount_;
    attempts_.stateCodes.push_back(errorCode_);
    const int64_t elapsed = nowMs() - attemptStartMs_;
    attempts_.durationsMs.push_back(attempts_.durationsMs.empty() ? elapsed : elapsed - attempts_.durationsMs.back());
    attempts_.errorTexts.push_back(errorType_);
}

// Leaves the source and the start time alone, because startControlDevice has just set them when it
// calls this.
void ControlConnectionSession::resetErrorReportData() {
    ORVO_LOG_INFO(kTag) << "resetErrorReportData";
    errorType_.clear();
    errorCode_ = 0;
    retryCount_ = 0;
    attempts_ = {};
}

// Ends the bookkeeping of an attempt, including the source and the first-frame mark. It has to run
// after the report has been built, or the report would go out with blank fields.
void ControlConnectionSession::clearAttemptData() {
    source_.clear();
    sourceId_.clear();
    errorType_.clear();
    errorCode_ = 0;
    retryCount_ = 0;
    attempts_ = {};
    firstFrameReported_ = false;
    attemptStartMs_ = 0;
}

void ControlConnectionSession::reportFirstFrame() {
    // The mark keeps a second peer connection within the same attempt from sending the event
    // again. clearAttemptData lifts it.
    if (firstFrameReported_) return;
    firstFrameReported_ = true;
    ControllerWrapper* w = wrapper();
    shared::reporting::ReportFields fields;
    fields.add("zrb_source", source_)
        .add("content_string", sourceId_)
        .add("state_string", w ? w->version() : std::string())
        .add("content3_string", deviceName_ ? deviceName_() : std::string())
        .add("device_id", controlledDeviceId());
    shared::reporting::reportFields("event_control_p2p_before_1st_frame", std::move(fields));
}

void ControlConnectionSession::reportConnectionResult(bool success, int32_t errorCode, int32_t screenCount,
                                                      const std::string& controlledVersion,
                                                      bool remoteAssistFromFavourite) {
    ORVO_LOG_INFO(kTag) << "[connect] reportConnectionResult: " << success << ", errorCode:" << errorCode
                        << ", screen_num:" << screenCount << ", versionCode: " << controlledVersion
                        << ", device_platform: " << client_core::util::platformLogName(platform_)
                        << ", bRemoteAssistFromFavrite: " << remoteAssistFromFavourite
                        << ", control_or_view: " << controlOrView(source_);
    // connectType_ is taken from the connect flags when the peer connects. For values other than 1
    // no event is sent, but the attempt data is still cleared so that it does not run into the
    // next report.
    if (connectType_ != 1) {
        ORVO_LOG_INFO(kTag) << "No reportConnection";
        clearAttemptData();
        return;
    }
    ConnectionResultReport report =
        connectionResultReport(success, errorCode, controlledVersion, remoteAssistFromFavourite);
    ORVO_LOG_INFO(kTag) << "short_version: " << utils::string::toThreePartVersion(controlledVersion);
    client_core::ClientCore* core = client_core::ClientCore::instance();
    // Without a core or a config store these two fields keep the defaults of the report structure,
    // and the event is still sent.
    if (client_core::config::ConfigStore* config = core ? core->configStore() : nullptr) {
        report.keyboardPriority = config->settingCenterPreferences().keyboardPriority();
        report.mouseMode = static_cast<int32_t>(config->userDevicePreferences().mouseMode(deviceId_));
    }
    report.inputs = client_core::util::inspectInputDevices();
    ORVO_LOG_INFO(kTag) << "[input_device] keyboard_count=" << report.inputs.keyboardCount
                        << ", mouse_count=" << report.inputs.mouseCount
                        << ", have_composite_device=" << report.inputs.haveCompositeDevice
                        << ", multi_keyboard=" << report.inputs.multiKeyboard
                        << ", multi_mouse=" << report.inputs.multiMouse;
    shared::reporting::reportFields("event_control_start", buildConnectionResultFields(report));
    clearAttemptData();
}

// Gathers the session's own fields and changes nothing. The caller adds the preferences and input
// devices, then clears the attempt data.
ConnectionResultReport ControlConnectionSession::connectionResultReport(bool success, int32_t errorCode,
                                                                        const std::string& controlledVersion,
                                                                        bool remoteAssistFromFavourite) const {
    ConnectionResultReport report;
    report.success = success;
    report.errorCode = errorCode;
    report.source = source_;
    report.sourceId = sourceId_;
    ControllerWrapper* w = wrapper();
    report.engineVersion = w ? w->version() : std::string();
    report.deviceBinding = deviceBinding_;
    report.controlledVersion = controlledVersion;
    report.platform = platform_;
    // Milliseconds to seconds with the fraction kept: a start at 1000 and a report at 3500 give
    // 2.5.
    report.durationSeconds = static_cast<double>(nowMs() - attemptStartMs_) / 1000.0;
    report.remoteAssist = remoteAssist_;
    report.remoteAssistFromFavourite = remoteAssistFromFavourite;
    report.sessionErrorCode = errorCode_;
    report.errorType = errorType_;
    report.attempts = attempts_;
    // The copied record may lag behind: after an HTTP failure recordAttempt runs before the
    // counter goes up, and after a lost room it runs afterwards. The live counter replaces the
    // stored one so that the report is right in both cases.
    report.attempts.retryCount = retryCount_;
    report.controlledDeviceId = controlledDeviceId();
    return report;
}

void ControlConnectionSession::notifyConnectError(int32_t code) {
    // While an upgrade is pending the failure is expected, so neither the signal nor the exit
    // happens and the room is kept. reconnectAfterUpgrade leaves that room itself.
    if (upgradePending_()) {
        ORVO_LOG_INFO(kTag) << "Server start upgrade, no notify";
        return;
    }
    // Emitted before the exit, so a listener can still read the handle and status of the failed
    // room. After this method returns config_ may be null, so callers must not use it further.
    connectFailedSignal.emit(this, NotifyConnectedError{deviceId_, code, 0});
    exitRoom();
}

void ControlConnectionSession::notifyHttpError(bool remoteAssist, int32_t code, const std::string& message) {
    if (upgradePending_()) {
        ORVO_LOG_INFO(kTag) << "Server start upgrade, no notify";
        return;
    }
    ORVO_LOG_INFO(kTag) << "control_connection result=http_error code=" << code
                        << " device_present=" << !deviceId_.empty() << " message_bytes=" << message.size()
                        << " remote_assist=" << remoteAssist;
    // Goes out on a different signal from notifyConnectError because it also carries the server's
    // message and tells remote assistance apart. The room is left after the listeners have run.
    connectErrorSignal.emit(this, ConnectErrorMessage{remoteAssist, deviceId_, code, message});
    exitRoom();
}

void ControlConnectionSession::startP2PConnection() {
    if (!config_) {
        ORVO_LOG_INFO(kTag) << "startP2PConnection failed, session_config_ is null";
        return;
    }
    // The method is also called before the room is ready, and this test makes such calls harmless.
    // The "logged in" event calls it again once the status is right.
    if (config_->status != ControlConnectionStatus::kSignalServerLogined) {
        ORVO_LOG_INFO(kTag) << "startP2PConnection failed, session_config_ status: "
                            << static_cast<int32_t>(config_->status);
        return;
    }
    // A room joined ahead of time stops here and stays logged in until a start sets the flag.
    if (!config_->need_real_connect) {
        ORVO_LOG_INFO(kTag) << "startP2PConnection return, need_real_connect is false";
        return;
    }
    // Both are set before the engine is called. The cleared flag keeps a repeated "logged in"
    // event from starting a second session, and the status lets onPeerNotification recognise a
    // late close of the previous one.
    config_->status = ControlConnectionStatus::kP2PConnecting;
    config_->need_real_connect = false;
    SessionStartRequest request;
    request.handle = config_->handle;
    request.sourceId = sourceId_;
    const VideoConnectConfig& video = videoConnectConfig_;
    request.refreshRate = video.refreshRate;
    request.fps = video.fps;
    request.videoQuality = video.videoQuality;
    request.autoFrameQuality = video.autoFrameQuality;
    request.cursorCapture = video.cursorCapture;
    request.resolutionWidth = video.resolutionWidth;
    request.resolutionHeight = video.resolutionHeight;
    request.localWidth = video.localWidth;
    request.localHeight = video.localHeight;
    request.trueColor = video.trueColor;
    request.enableHdr = video.enableHdr;
    request.maxCustomBitrate = video.maxCustomBitrate;
    // The engine session serves the one channel of this attempt; the whole
    // set of flags (two features sharing the connection) is no channel kind.
    request.channelKind = static_cast<int32_t>(attemptFlag_);
    request.remoteAssist = remoteAssist_;
    request.clientVersion = shared::business_state::getAppVersion();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (core && core->uiDelegate()) request.timeZone = core->uiDelegate()->systemTimeZoneId();
    ControllerWrapper* w = wrapper();
    // True means that the engine accepted the request. Whether the peer is reached shows later in
    // onPeerNotification.
    const bool started = w && w->connect(request, features_);
    ORVO_LOG_INFO(kTag) << "p2p_connection result=" << (started ? "requested" : "failed")
                        << " device_present=" << !deviceId_.empty() << " connect_flag=" << connectFlags_
                        << " remote_assist=" << remoteAssist_;
    if (!started) failRefusedStart();
}

void ControlConnectionSession::failRefusedStart() {
    // No engine event follows a start the engine refused: the attempt ends
    // here, as one whose room failed. The status goes back first, so that a
    // room kept while an upgrade holds the notice back takes the next start.
    config_->status = ControlConnectionStatus::kSignalServerLogined;
    // startP2PConnection used up the flag before the refusal. Without putting it back, a kept room
    // would ignore the next start unless that start set the flag itself.
    config_->need_real_connect = wish_;
    notifyConnectError(1);
}

void ControlConnectionSession::resetPbConnectStatus() {
    ORVO_LOG_INFO(kTag) << "resetPbConnectStatus";
    pbResetSignal.emit(this);
}

void ControlConnectionSession::exitRoom() {
    ORVO_LOG_INFO(kTag) << "signal_room_exit stage=start device_present=" << !deviceId_.empty()
                        << " session_available=" << (config_ != nullptr);
    // Uses the handle in config_, so a room that was refused, with handle 0, is dropped without a
    // call to the engine.
    if (config_ && config_->handle != 0) {
        ORVO_LOG_INFO(kTag) << "Exit room handle: " << config_->handle;
        if (ControllerWrapper* w = wrapper()) w->exitRoom(config_->handle);
    }
    resetPbConnectStatus();
    if (config_) {
        // config_ goes before the signal, so listeners told of handle 0 also find the session
        // idle. A second exit finds no config_ and does not announce the handle again. The awaited
        // close is forgotten too, because it belonged to the room just left.
        config_.reset();
        stopCloseAwaited_ = false;
        handle_.store(0);
        handleSignal.emit(this, 0u);
    }
}

// Ends the peer session but keeps the room logged in, so the next start can connect without a new
// token. To leave the room as well, exitRoom must follow.
void ControlConnectionSession::stopP2PConnection() {
    ORVO_LOG_INFO(kTag) << "signal_room_logout stage=start device_present=" << !deviceId_.empty()
                        << " session_available=" << (config_ != nullptr);
    if (config_) {
        config_->need_real_connect = wish_;
        // Values from 5 up are treated as past the room login, so they fall back to
        // kSignalServerLogined. A lower status, such as a login still under way, is left as it is.
        if (static_cast<int32_t>(config_->status) >= 5) config_->status = ControlConnectionStatus::kSignalServerLogined;
        if (config_->handle != 0) {
            if (ControllerWrapper* w = wrapper()) w->disconnect(config_->handle);
        }
    }
    // The next attempt starts afresh; its error code and type stay for the
    // report of this one.
    forceJoin_ = false;
    retryCount_ = 0;
    attempts_ = ConnectionAttemptRecord{};
    // A token reply still on its way carries the old id and no longer matches, unless that id was
    // empty too.
    uniqueId_.clear();
    streamerCode_ = 0;
    // Has to be worked out before the next line clears lastPeerState_. A nonzero state means that
    // a peer session was under way and its close is still to come. If the close already arrived
    // during the disconnect call, the state is 0 and nothing is awaited.
    stopCloseAwaited_ = config_ && config_->handle != 0 && lastPeerState_ != 0;
    lastPeerState_ = 0;
    lastRoomState_ = 0;
    resetPbConnectStatus();
    roomResetSignal.emit(this);
}

bool ControlConnectionSession::terminate() {
    ORVO_LOG_INFO(kTag) << "has_terminate_  " << terminated_;
    // Lowered before the stop, which copies it into need_real_connect. A room logout that comes
    // afterwards then leads to exitRoom and not to a retry. It is lowered even when the session
    // was terminated before.
    wish_ = false;
    if (terminated_) return false;
    stopP2PConnection();
    terminated_ = true;
    ORVO_LOG_INFO(kTag) << "end has_terminate_  " << terminated_;
    return true;
}

bool ControlConnectionSession::sendControlData(const std::string& bytes) {
    ControllerWrapper* w = wrapper();
    // Loaded once, so the value tested is the value passed on even if the room is left in between.
    // The send and render methods below do the same.
    const uint32_t handle = handle_.load();
    return w && handle != 0 && w->sendControlData(handle, bytes);
}

bool ControlConnectionSession::sendBinaryData(const std::string& bytes) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    return w && handle != 0 && w->sendBinaryData(handle, bytes);
}

bool ControlConnectionSession::setRelayMode(bool relay) {
    ORVO_LOG_INFO(kTag) << "relay:" << relay;
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    if (!w || handle == 0) return false;
    const bool result = w->setRelayMode(handle, relay);
    ORVO_LOG_INFO(kTag) << " result:" << result;
    return result;
}

bool ControlConnectionSession::sendPbMessage(const qz_pb::Message& message, bool custom) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    // Tested before serializing, so a message for a missing room costs no encoding work.
    if (!w || handle == 0) return false;
    // One buffer per sending thread that keeps its room, so a file block
    // costs neither fresh pages nor a zero fill.
    thread_local std::string buffer;
    // The result is a view into buffer, good until this thread serializes its next message. An
    // empty optional means that the message could not be serialized, and the send then returns
    // false.
    const std::optional<std::string_view> bytes = qz_pb::serializeIntoKeptBuffer(message, buffer);
    return bytes && sendSerializedMessage(*bytes, custom);
}

// For bytes that are already encoded. It looks up the handle again because the room may have been
// left since sendPbMessage tested it.
bool ControlConnectionSession::sendSerializedMessage(std::string_view bytes, bool custom) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    if (!w || handle == 0) return false;
    return custom ? w->sendCustomData(handle, bytes) : w->sendTextData(handle, bytes);
}

// Works on the handle the caller passes, not on that of this session.
void ControlConnectionSession::requestQosStats(uint32_t handle) {
    if (ControllerWrapper* w = wrapper()) w->requestQosStats(handle);
}

int ControlConnectionSession::startVideoRender(void* window, int32_t track, int32_t renderMode, bool skipStop) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    // -1 means that nothing was forwarded, for want of a wrapper or a room. Other values are the
    // engine's own result.
    return w && handle != 0 ? w->startVideoRender(handle, window, track, renderMode, skipStop) : -1;
}

int ControlConnectionSession::stopVideoRender(int32_t track) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    return w && handle != 0 ? w->stopVideoRender(handle, track) : -1;
}

// Without an engine session nothing is forwarded: the binding would take
// handle 0 for a stop that succeeded.
int ControlConnectionSession::startAudioRender(int32_t track) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    return w && handle != 0 ? w->startAudioRender(handle, track) : -1;
}

int ControlConnectionSession::stopAudioRender(int32_t track) {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    return w && handle != 0 ? w->stopAudioRender(handle, track) : -1;
}

int ControlConnectionSession::startAudioCapture() {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    return w && handle != 0 ? w->startAudioCapture(handle, 1, 0, -1) : -1;
}

int ControlConnectionSession::stopAudioCapture() {
    ControllerWrapper* w = wrapper();
    const uint32_t handle = handle_.load();
    return w && handle != 0 ? w->stopAudioCapture(handle, 0) : -1;
}

// Needs no handle, so a window can still be released after exitRoom has cleared it.
bool ControlConnectionSession::releaseVideoWindow(void* window) {
    ControllerWrapper* w = wrapper();
    return w && w->releaseVideoWindow(window);
}

// Keeps the latest nonzero engine code for the closing signals and the report. Code 0 does not
// erase it, so the cause of a failure survives a later zero.
void ControlConnectionSession::onStateCode(const StreamerStateCodeChangeNotify& event) {
    if (!currentHandle(event.handle)) return;
    ORVO_LOG_INFO(kTag) << "streamer_state result=changed code=" << event.code
                        << " device_present=" << !deviceId_.empty();
    if (event.code != 0) {
        streamerCode_ = event.code;
        errorType_ = "streamer_error";
        errorCode_ = event.code;
    }
}

// Moves the room part of the session forward: state 0 is a logout, 1 a progress step, 2 a
// successful login and 3 a failed one.
void ControlConnectionSession::onRoomNotification(const RoomNotification& event) {
    if (!config_ || !currentHandle(event.handle)) return;
    lastRoomState_ = event.state;
    ORVO_LOG_INFO(kTag) << "signal_room_state result=changed state=" << event.state
                        << " device_present=" << !deviceId_.empty();
    switch (event.state) {
        case 0:
            // Sent before the retry or the exit, while the handle is still valid, and with the
            // last peer state so that listeners can tell how far the connection had come.
            closedSignal.emit(this, ConnectionClosedNotification{event.handle, lastPeerState_, 0, streamerCode_});
            if (wish_) return retryConnection();
            ORVO_LOG_INFO(kTag) << "kControllerRoomLogOut, No need connect, only exitRoom.";
            return exitRoom();
        case 1:
            stepNoticeSignal.emit(this, 0);
            return;
        case 2:
            ORVO_LOG_INFO(kTag) << "signal_room_login result=success device_present=" << !deviceId_.empty();
            // A login reported again while the peer session is connecting or connected must not
            // set the status back, or startConnect would take the room for one without a session.
            if (static_cast<int32_t>(config_->status) < 5) {
                ORVO_LOG_INFO(kTag) << "Current status is ok. Accept: " << static_cast<int32_t>(config_->status);
                config_->status = ControlConnectionStatus::kSignalServerLogined;
            } else {
                ORVO_LOG_INFO(kTag) << "Current status is greater than kSignalServerLogined, ignore. Status: "
                                    << static_cast<int32_t>(config_->status);
            }
            if (config_->need_real_connect) {
                ORVO_LOG_INFO(kTag) << "Start startP2PConnection";
                return startP2PConnection();
            }
            ORVO_LOG_INFO(kTag) << "No need connect, need_real_connect: 0";
            return;
        case 3:
            closedSignal.emit(this, ConnectionClosedNotification{event.handle, lastPeerState_, 3, streamerCode_});
            // Unlike a logout, a failed login is not retried here, even with wish_ set.
            return notifyConnectError(1);
        default:
            return;
    }
}

void ControlConnectionSession::onPeerNotification(const PeerConnectionNotification& event) {
    if (!config_ || event.handle == 0 || handle_.load() == 0) {
        ORVO_LOG_INFO(kTag) << "peer_state result=ignored reason=session_unavailable device_present="
                            << !deviceId_.empty();
        return;
    }
    if (!currentHandle(event.handle)) return;
    // The stop's close comes before any step of a session started after it.
    const bool closeOfStop = std::exchange(stopCloseAwaited_, false) && event.state == 0;
    // Stopping and starting again quickly can bring the old session's close after the new one has
    // begun. Taken at face value, it would put the new session back to "logged in" and announce it
    // as closed. The first event after a stop uses up the mark, whatever its state, so a later
    // close counts as real.
    if (closeOfStop && config_->status == ControlConnectionStatus::kP2PConnecting) {
        ORVO_LOG_INFO(kTag) << "peer_state result=ignored reason=close_of_stopped_session";
        return;
    }
    lastPeerState_ = event.state;
    switch (event.state) {
        // The peer session has ended but the room has not. The status goes back to
        // kSignalServerLogined and the flag is set again from wish_, so that the next start or
        // login event can connect. No retry happens here; that is left to state 6 and the room
        // logout.
        case 0:
            closedSignal.emit(this, ConnectionClosedNotification{event.handle, 0, lastRoomState_, streamerCode_});
            resetPbConnectStatus();
            config_->need_real_connect = wish_;
            if (static_cast<int32_t>(config_->status) >= 5)
                config_->status = ControlConnectionStatus::kSignalServerLogined;
            return;
        case 1:
        case 2:
        case 3:
        case 4:
            stepNoticeSignal.emit(this, event.state);
            return;
        case 5:
            stepNoticeSignal.emit(this, 5);
            // Status, channel and counters are settled before p2pConnectedSignal goes out at the
            // end, so a listener that queries the session sees it connected. The error code and
            // type are not cleared here.
            config_->status = ControlConnectionStatus::kP2PConnected;
            connectType_ = primaryChannel(connectFlags_);
            reportFirstFrame();
            // The retries that led here are over: a later failure of this
            // engine session reports only what follows.
            retryCount_ = 0;
            attempts_ = {};
            streamerCode_ = 0;
            ORVO_LOG_INFO(kTag) << "peer_state result=p2p_connected device_present=" << !deviceId_.empty()
                                << " session_id=" << event.handle;
            p2pConnectedSignal.emit(this, event.handle);
            return;
        case 6:
            // Sent before the retry, because exitRoom inside it drops the room that this handle
            // names.
            closedSignal.emit(this, ConnectionClosedNotification{event.handle, 6, lastRoomState_, streamerCode_});
            if (wish_) return retryConnection();
            ORVO_LOG_INFO(kTag) << "kPeerError, No need connect, only exitRoom.";
            return exitRoom();
        default:
            return;
    }
}

void ControlConnectionSession::onTextData(const ConnectionData& event) {
    if (!currentHandle(event.handle)) return;
    qz_pb::Message message;
    // Data that does not parse is dropped with a rate-limited warning, and the connection goes on.
    if (!message.ParseFromString(event.data)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "peer_message result=dropped reason=undecodable stream=text bytes=" << event.data.size();
        return;
    }
    textMessageSignal.emit(this, message);
}

void ControlConnectionSession::onFileData(const ConnectionData& event) {
    if (!currentHandle(event.handle)) {
        // Blocks of a file transfer can still arrive for an earlier room; they are logged when
        // both handles are nonzero and dropped in any case.
        if (event.handle != 0 && handle_.load() != 0) {
            ORVO_LOG_INFO(kTag) << "ingnore, not current handle. in handle:" << event.handle
                                << ", current handle:" << handle_.load();
        }
        return;
    }
    qz_pb::Message message;
    if (!message.ParseFromString(event.data)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "peer_message result=dropped reason=undecodable stream=file bytes=" << event.data.size();
        return;
    }
    fileMessageSignal.emit(this, message);
}

void ControlConnectionSession::onControlData(const ConnectionData& event) {
    if (!currentHandle(event.handle)) return;
    qz_pb::Message message;
    // The raw event goes out below even when parsing fails, so listeners of controlDataSignal also
    // get data that is no message. A parsed simple action is emitted three times: as a message, as
    // a simple action and as raw data.
    if (message.ParseFromString(event.data)) {
        controlMessageSignal.emit(this, message);
        if (message.which_case() == qz_pb::Message::kSimpleAction) simpleActionSignal.emit(this, message);
    }
    controlDataSignal.emit(this, event);
}

void ControlConnectionSession::onBinaryData(const ConnectionData& event) {
    if (currentHandle(event.handle)) binaryDataSignal.emit(this, event);
}

void ControlConnectionSession::onDualNegotiate(const DualNegotiateCapability& event) {
    if (currentHandle(event.handle)) dualNegotiateSignal.emit(this, event);
}

void ControlConnectionSession::onFrameRect(const ConnectionFrameRectWithTrack& event) {
    if (currentHandle(event.handle)) frameRectSignal.emit(this, event);
}

void ControlConnectionSession::onStatistics(const ConnectionStatistics& event) {
    if (currentHandle(event.handle)) statisticsSignal.emit(this, event);
}

void ControlConnectionSession::onCustomCursor(const ConnectionCustomCursor& event) {
    if (currentHandle(event.handle)) customCursorSignal.emit(this, event);
}

void ControlConnectionSession::onSecureDesktopState(const ConnectionSecureDesktopState& event) {
    if (currentHandle(event.handle)) secureDesktopStateSignal.emit(this, event);
}

void ControlConnectionSession::onAppData(const ConnectionData& event) {
    // Checks config_ itself, which lets it tell "no room", dropped silently, from "another
    // session's handle", which is logged.
    if (!config_ || config_->handle == 0) return;
    if (event.handle != config_->handle) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "peer_message result=dropped reason=other_session stream=signal handle=" << event.handle
            << " session_handle=" << config_->handle;
        return;
    }
    qz_pb::Message message;
    if (!message.ParseFromString(event.data)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "peer_message result=dropped reason=undecodable stream=signal bytes=" << event.data.size();
        return;
    }
    appMessageSignal.emit(this, message);
    pbMessageSignal.emit(this, message);
}

void ControlConnectionSession::onDataChannel(const DataChannelNotification& event) {
    if (!currentHandle(event.handle)) return;
    ORVO_LOG_INFO(kTag) << "handle:" << event.handle << " channel name:" << event.name;
    // The size minus one leaves out the closing zero byte: the array has 21 bytes for a name of 20
    // characters. With the zero included, no channel name would match.
    if (event.name == std::string_view(kControlChannel, sizeof(kControlChannel) - 1)) {
        ORVO_LOG_INFO(kTag) << "set pb connected";
        // Messages count as ready from the opening of this channel, not from peer state 5.
        // resetPbConnectStatus takes that back on a stop, a close or an exit.
        pbConnectedSignal.emit(this);
    } else if (event.name == std::string_view(kBinaryChannel, sizeof(kBinaryChannel) - 1)) {
        binaryChannelOpenSignal.emit(this);
    }
}
