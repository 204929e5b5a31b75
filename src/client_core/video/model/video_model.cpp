/*
 * Runs the video side of one control session by joining a session peer, a connection model and a
 * set of submodels. Connection events arrive through slots bound in connectToConnectionModel;
 * protocol messages go to the protocol model, whose answers return through slots and leave as this
 * object's own signals. Commands take the other way, through a submodel or as a message built here
 * and sent by the peer. Work that comes too early waits in pending state (screen reports, video
 * tracks, frame rects) until its counterpart arrives. The accepted statistics handle decides whose
 * statistics count and whether screen reports are ready to publish.
 */
#include "client_core/video/model/video_model.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/util/control_define.h"
#include "client_core/video/model/signal_binding.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Video";
// A peer with this platform value gets connection kind 4 in the constructor, and onConnectionVideo
// asks for its tracks even when the multi-screen check fails.
constexpr int32_t kVivirIdizaviPlatform = 51;
// Quality choice under which handleControlPbMessage takes over the level reported by the peer.
// automaticQualityWithinStream declares a constant of the same name and value that hides this one,
// so a change has to be made in both.
constexpr int32_t kAutomaticQuality = 4;
// Compared after the counter has been raised, so samples 1 to 30 keep the stream's own code and
// sample 31 is the first to be judged.
constexpr uint32_t kFirstClassifiedSample = 31;

// Maps a frame rate to the codes 1 to 4. Only exact matches count: 75 gives 1, the same as 30, and
// is not rounded to a neighbour.
uint32_t frameRateCode(int32_t frameRate) {
    if (frameRate == kHighestFrameRate) return 4;
    if (frameRate == 90) return 3;
    if (frameRate == 60) return 2;
    return 1;
}

// Wall-clock milliseconds for message timestamps. The system clock can be set back, so the result
// does not suit measuring intervals.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Turns the peer's analysis text into a code. Text that matches none of the three names, an empty
// one included, counts as kAbnormalOther and not as "none".
uint32_t abnormalCode(const std::wstring& analysis) {
    if (analysis == L"abnormal_none") return kAbnormalNone;
    if (analysis == L"abnormal_network") return kAbnormalNetwork;
    if (analysis == L"abnormal_controlled_driver") return kAbnormalControlledDriver;
    return kAbnormalOther;
}

}  // namespace

// deviceId is copied for both arguments and not moved: their evaluation order is unspecified, so a
// move into one could leave the other with an emptied string.
VideoModel::VideoModel(std::string deviceId, bool remoteAssist)
    : VideoModel(deviceId, remoteAssist, std::make_shared<ConnectionModelPeer>(deviceId, remoteAssist)) {}

// connection_lookup_ reads deviceId before device_id_ takes it by move. Members are initialised in
// the order the class declares them, so connection_lookup_ must stay declared ahead of device_id_.
VideoModel::VideoModel(std::string deviceId, bool remoteAssist, std::shared_ptr<ISessionPeer> peer)
    : peer_(std::move(peer)),
      connection_lookup_(deviceId, remoteAssist),
      device_id_(std::move(deviceId)),
      remote_assist_(remoteAssist) {
    // Without a connection model the kind keeps the value it was declared with.
    if (auto model = connection_lookup_.connectionModel()) {
        connection_kind_ = model->platform() == kVivirIdizaviPlatform ? 4 : 1;
    }
    // The submodels must exist before the bindings below, which dereference them, and before
    // connectToConnectionModel, which may run onConnectionVideo at once for tracks that are
    // already there.
    createSubmodels();
    runtime_feature_model_ = std::make_unique<VideoRuntimeFeatureModel>(device_id_);
    // Bound ahead of setInternationalConnect, so that a limit change raised by that call already
    // reaches onNegotiationUpdated.
    bindSlot(negotiation_model_->bitrateLimitChanged, memberSlot(this, &VideoModel::onNegotiationUpdated), true);
    subscribeProtocolModel(true);
    if (peer_->available()) negotiation_model_->setInternationalConnect(peer_->isInternationalConnect());
    connectToConnectionModel();
}

// Teardown goes from the outside in: the heartbeat stops, the connection and protocol slots are
// unbound, weak callbacks are invalidated, and only then do the submodels go. The unbinding steps
// dereference negotiation_model_ and protocol_model_, so the resets cannot move above them.
VideoModel::~VideoModel() {
    if (input_model_) input_model_->stopKbdHeartBeat();
    disconnectFromConnectionModel();
    accepted_statistics_handle_ = 0;
    bindSlot(negotiation_model_->bitrateLimitChanged, memberSlot(this, &VideoModel::onNegotiationUpdated), false);
    subscribeProtocolModel(false);
    // Tasks posted by onControlPbMessage may still be queued on the main thread; their weak
    // callbacks are cut off before the submodels they would use are destroyed.
    invalidateWeakCallbacks();
    runtime_feature_model_.reset();
    screen_model_.reset();
    protocol_model_.reset();
    negotiation_model_.reset();
    media_model_.reset();
    input_model_.reset();
}

void VideoModel::createSubmodels() {
    input_model_ = std::make_unique<VideoInputModel>(device_id_, peer_);
    media_model_ = std::make_unique<VideoMediaModel>(device_id_, peer_);
    negotiation_model_ = std::make_unique<VideoNegotiationModel>();
    protocol_model_ = std::make_unique<VideoProtocolModel>();
    screen_model_ = std::make_unique<VideoScreenModel>(device_id_, peer_);
}

// The store is kept as a raw pointer and handed on to the runtime feature model, so it has to
// outlive its use by both, or be replaced by another call.
void VideoModel::setConfigStore(config::ConfigStore* store) {
    config_store_ = store;
    if (runtime_feature_model_) runtime_feature_model_->setConfigStore(store);
}

// One list serves both binding and unbinding, so a signal added here is also released in the
// destructor. It requires protocol_model_ to exist.
void VideoModel::subscribeProtocolModel(bool connect) {
    VideoProtocolModel& p = *protocol_model_;
    bindSlot(p.screensReceived, memberSlot(this, &VideoModel::onProtocolScreenInfo), connect);
    bindSlot(p.clientUiReady, memberSlot(this, &VideoModel::onClientUiReadyState), connect);
    bindSlot(p.privateScreenResponse, memberSlot(this, &VideoModel::onPrivateScreenResponse), connect);
    bindSlot(p.captureSettingResponse, memberSlot(this, &VideoModel::onCaptureSettingResponse), connect);
    bindSlot(p.drawToggleResponse, memberSlot(this, &VideoModel::onDrawToggleResponse), connect);
    bindSlot(p.drawStrokeResponse, memberSlot(this, &VideoModel::onDrawStrokeResponse), connect);
    bindSlot(p.createVirtualDisplayResponse, memberSlot(this, &VideoModel::onCreateVirtualDisplayResponse), connect);
    bindSlot(p.removeVirtualDisplayResponse, memberSlot(this, &VideoModel::onRemoveVirtualDisplayResponse), connect);
    bindSlot(p.quitSuperScreenResponse, memberSlot(this, &VideoModel::onQuitSuperScreenResponse), connect);
    bindSlot(p.enterSuperScreenResponse, memberSlot(this, &VideoModel::onEnterSuperScreenResponse), connect);
    bindSlot(p.virtualMouseSwitchResponse, memberSlot(this, &VideoModel::onVirtualMouseSwitchResponse), connect);
}

// Does nothing once subscribed. If the peer is unavailable it returns with subscribed_ still
// false, so a later call can try again.
void VideoModel::connectToConnectionModel() {
    if (subscribed_ || !peer_->available()) return;
    if (auto model = connection_lookup_.connectionModel()) subscribeConnectionModel(*model, true);
    subscribed_ = true;
    // Remembers that this object holds a QoS subscription, so that releaseQosSubscription gives it
    // back exactly once.
    qos_consumer_held_ = true;
    // A session that is already connected may not announce itself again, so its handle is accepted
    // here. Otherwise the handle stays 0 and statistics are dropped until onPeerConnected supplies
    // one.
    if (peer_->isSessionConnected()) accepted_statistics_handle_ = peer_->sessionHandle();
    peer_->acquireQosSubscription("video");
    // A window opened after the session's video arrived asks for it now.
    for (int32_t track : peer_->videoTrackIndexes()) onConnectionVideo(track);
}

// The same list binds and unbinds, which keeps both directions matched: a slot bound elsewhere
// would not be removed by disconnectFromConnectionModel.
void VideoModel::subscribeConnectionModel(ControlConnectionModel& model, bool connect) {
    bindSlot(model.pbConnectedSignal, memberSlot(this, &VideoModel::onSessionPbConnected), connect);
    bindSlot(model.statisticsSignal, memberSlot(this, &VideoModel::onConnectionStatistics), connect);
    bindSlot(model.messageSignal, memberSlot(this, &VideoModel::onControlPbMessage), connect);
    bindSlot(model.connectErrorSignal, memberSlot(this, &VideoModel::onConnectError), connect);
    bindSlot(model.connectFailedSignal, memberSlot(this, &VideoModel::onConnectFailed), connect);
    bindSlot(model.systemMetricsSignal, memberSlot(this, &VideoModel::onSystemMetrics), connect);
    bindSlot(model.reportErrorSignal, memberSlot(this, &VideoModel::onReportError), connect);
    bindSlot(model.controlledUpgradeStartedSignal, memberSlot(this, &VideoModel::onUpgradeStarted), connect);
    bindSlot(model.upgradeDecompressedSignal, memberSlot(this, &VideoModel::onUpgradePackageReady), connect);
    bindSlot(model.upgradeStepSignal, memberSlot(this, &VideoModel::onUpgradeStep), connect);
    bindSlot(model.secureDesktopStateSignal, memberSlot(this, &VideoModel::onSecureDesktopState), connect);
    bindSlot(model.deviceBindSignal, memberSlot(this, &VideoModel::onDeviceBind), connect);
    bindSlot(model.customCursorSignal, memberSlot(this, &VideoModel::onCustomCursor), connect);
    bindSlot(model.clipboardFileTransferSignal, memberSlot(this, &VideoModel::onFileDropEnabled), connect);
    bindSlot(model.reconnectingSignal, memberSlot(this, &VideoModel::onReconnecting), connect);
    bindSlot(model.connectionStepSignal, memberSlot(this, &VideoModel::onStepNotice), connect);
    bindSlot(model.peerConnectedSignal, memberSlot(this, &VideoModel::onPeerConnected), connect);
    bindSlot(model.sessionHandleChangedSignal, memberSlot(this, &VideoModel::onConnectionHandleChanged), connect);
    bindSlot(model.dualNegotiateSignal, memberSlot(this, &VideoModel::onDualNegotiate), connect);
    bindSlot(model.controlDataSignal, memberSlot(this, &VideoModel::onControlData), connect);
    bindSlot(model.frameRectSignal, memberSlot(this, &VideoModel::onFrameRectWithTrack), connect);
    // The connection model passes on the video tracks of its own session.
    bindSlot(model.videoTrackSignal, memberSlot(this, &VideoModel::onVideoTrack), connect);
    bindSlot(model.audioTrackSignal, memberSlot(this, &VideoModel::onAudioTrack), connect);
    bindSlot(model.internationalConnectSignal, memberSlot(this, &VideoModel::onInternationalConnectChanged), connect);
}

// The QoS subscription is released ahead of the guard, so it is given back even when the slots are
// not bound or the peer is no longer available.
void VideoModel::disconnectFromConnectionModel() {
    releaseQosSubscription();
    if (!subscribed_ || !peer_->available()) return;
    if (auto model = connection_lookup_.connectionModel()) subscribeConnectionModel(*model, false);
    subscribed_ = false;
}

// Clearing the handle first makes onConnectionStatistics drop whatever still arrives. Further
// calls stop at the flag, so the peer sees one release for the one acquire.
void VideoModel::releaseQosSubscription() {
    accepted_statistics_handle_ = 0;
    if (!qos_consumer_held_) return;
    peer_->releaseQosSubscription("video");
    qos_consumer_held_ = false;
}

// The answer rests on the version last given to setControlledVersion, so it can change during the
// object's life; the track and screen mapping asks for it anew on each use.
bool VideoModel::isMultiScreenSupported() const {
    return util::multiScreenVersionCheck(peer_->platform(), controlled_version_);
}

// The version text and the flag derived from it change together. Input calls read only the flag,
// while the multi-screen check reads the text.
void VideoModel::setControlledVersion(const std::string& version) {
    controlled_version_ = version;
    controlled_version_4_plus_ = util::isVersion4OrLater(version);
}

// The peer reports one level that covers all kinds up to it: level 3 supports kinds 0 to 3 and
// refuses 4. Kinds outside 0 to 6 are refused whatever the level, and so is everything while no
// feature helper exists.
bool VideoModel::isCaptureSettingSupported(int32_t kind) const {
    const auto features = peer_->featureHelper();
    if (!features) return false;
    const int32_t level = features->peerCaptureSetting();
    ORVO_LOG_INFO(kTag) << "captureSetting:" << level;
    return kind >= 0 && kind <= 6 && level >= kind;
}

// Needs a peer level of 3 or more; a missing feature helper counts as unsupported.
bool VideoModel::isStopStreamingSupported() const {
    const auto features = peer_->featureHelper();
    return features && features->peerSimpleAction() > 2;
}

// Needs a peer level of 2 or more, so a peer at level 1 has no enhanced mode.
bool VideoModel::isEnhancedPrivacySupported() const {
    const auto features = peer_->featureHelper();
    return features && features->peerPrivateScreen() > 1;
}

// Input.

void VideoModel::sendMouseEvent(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t screen, int32_t mousetype) {
    // While input is blocked, events are dropped and not queued, so nothing is replayed when the
    // gate opens. The wheel and keyboard calls follow the same rule.
    if (input_blocked_ || !input_model_) return;
    input_model_->sendMouseEvent(kind, button, x, y, screen, mousetype, controlled_version_4_plus_);
}

void VideoModel::sendWheelEvent(int32_t screen, int32_t deltaX, int32_t deltaY) {
    if (input_blocked_ || !input_model_) return;
    input_model_->sendMouseWheel(screen, deltaX, deltaY, controlled_version_4_plus_);
}

void VideoModel::sendKeyboardEvent(bool release, int32_t key, bool heat, int32_t screen, uint32_t lockState) {
    if (input_blocked_ || !input_model_) return;
    input_model_->sendKeyboardEvent(release, key, heat, screen, controlled_version_4_plus_, lockState);
}

void VideoModel::setInputScreenSize(int32_t screen, int32_t width, int32_t height) {
    if (input_model_) input_model_->setScreenSize(screen, width, height, controlled_version_4_plus_);
}

// Repeated calls with the same value return early, so the log holds one line for each real change.
// The gate covers mouse, wheel and keyboard events; key synchronisation, screen size and the
// heartbeat pass regardless.
void VideoModel::setInputGating(bool blocked) {
    if (blocked == input_blocked_) return;
    input_blocked_ = blocked;
    ORVO_LOG_INFO(kTag) << "video_input_send result=gating_changed blocked=" << (blocked ? 1 : 0);
}

void VideoModel::syncKeyState(int32_t key) {
    if (input_model_) input_model_->syncKeyStatus(key);
}

void VideoModel::setShortcutGate(bool enabled) {
    if (input_model_) input_model_->setShortcutGate(enabled);
}

void VideoModel::startKeyboardHeartbeat() {
    if (input_model_) input_model_->startKbdHeartBeat();
}

void VideoModel::stopKeyboardHeartbeat() {
    if (input_model_) input_model_->stopKbdHeartBeat();
}

// Media.

bool VideoModel::startScreenVideoRender(int32_t screen, void* window, bool skipStop) {
    return media_model_ && media_model_->startScreenVideoRender(screen, window, skipStop);
}

// Without a media model there is nothing to stop, so this reports success, whereas
// startScreenVideoRender reports failure in the same case.
bool VideoModel::stopScreenVideoRender(int32_t screen) {
    return !media_model_ || media_model_->stopScreenVideoRender(screen);
}

void VideoModel::stopTrackVideoRender(int32_t track) {
    if (media_model_) media_model_->stopTrackVideoRender(track);
}

bool VideoModel::releaseVideoWindow(void* window) { return media_model_ && media_model_->releaseVideoWindow(window); }

// Screens.

bool VideoModel::checkScreenResolution(int32_t screen, int32_t width, int32_t height) {
    return screen_model_ && screen_model_->checkScreenResolution(screen, width, height);
}

void VideoModel::selectScreenResolution(int32_t chosenWidth, int32_t chosenHeight, int32_t localWidth,
                                        int32_t localHeight) {
    if (screen_model_) screen_model_->selectScreenResolution(chosenWidth, chosenHeight, localWidth, localHeight);
}

void VideoModel::refreshScreens() {
    if (screen_model_) screen_model_->armInitialRenderConfig();
}

void VideoModel::restartScreenCapture(int32_t screen) {
    if (screen_model_) screen_model_->restartScreenCapture(screen);
}

void VideoModel::stopScreenCapture(int32_t screen) {
    if (screen_model_) screen_model_->stopScreenCapture(screen);
}

// sequence is left as the caller set it when there is no screen model, so it should be initialised
// before the call.
void VideoModel::createVirtualDisplay(int32_t width, int32_t height, int64_t& sequence) {
    if (screen_model_) screen_model_->createVirtualDisplay(width, height, sequence);
}

std::pair<int64_t, bool> VideoModel::removeVirtualDisplay(int32_t screen) {
    return screen_model_ ? screen_model_->removeVirtualDisplay(screen) : std::pair<int64_t, bool>{0, false};
}

// Frame rects waiting for a screen go together with the held screen report; kept, they would be
// published against the track map of the next report.
void VideoModel::resetScreens() {
    if (screen_model_) screen_model_->clearHeldScreenInfo();
    unmapped_frame_rects_.clear();
}

void VideoModel::quitSuperScreen() {
    if (screen_model_) screen_model_->quitSuperScreen();
}

void VideoModel::enterSuperScreen(int32_t width, int32_t height, int32_t dpi) {
    if (screen_model_) screen_model_->enterSuperScreen(width, height, dpi);
}

void VideoModel::enterSuperScreen(int32_t width, int32_t height, int32_t dpi, int32_t fpsCount) {
    if (screen_model_) screen_model_->enterSuperScreen(width, height, dpi, fpsCount);
}

// Returns the screen model's result and also announces it: success updates the cached metrics,
// anything else raises the failure signal. With no screen model the failure is only returned,
// without a signal.
int32_t VideoModel::requestPrivateScreen(bool checkVersion, int32_t type, const std::string& source) {
    if (!screen_model_) return kPrivateScreenFailed;
    const int32_t result = screen_model_->updatePrivateScreen(checkVersion, type, source);
    if (result == kPrivateScreenSent) {
        // The cache takes the new type as soon as the request is sent, ahead of the peer's answer.
        // The next onSystemMetrics replaces the whole cache with what the peer reports.
        system_metrics_.privateScreenType = type;
        system_metrics_signal_.emit(this, system_metrics_);
    } else {
        privacy_screen_request_failed_signal_.emit(this, result);
    }
    return result;
}

int32_t VideoModel::setAutoLock(bool enabled) { return screen_model_ ? screen_model_->setAutoLock(enabled) : 0; }

int32_t VideoModel::setVirtualDriver(bool enabled) {
    return screen_model_ ? screen_model_->setVirtualDriver(enabled) : 2;
}

bool VideoModel::updateScreensaver() { return screen_model_ && screen_model_->updateScreensaver(); }

// Ownership passes to the screen model. Without one the call returns early and the given state is
// destroyed with the parameter.
void VideoModel::setScreenState(std::unique_ptr<VideoScreenState> state) {
    if (!screen_model_) return;
    screen_model_->setScreenState(std::move(state));
    // state is empty after the move, so the media model has to get it back from the screen model.
    // Both then work on the same state.
    if (media_model_) media_model_->setScreenState(screen_model_->screenState());
}

// Capture and render configuration.

void VideoModel::updateVideoRenderConfig(int32_t screen, const VideoRenderConfig& config, int64_t& requestId) {
    if (!peer_->available() || peer_->sessionHandle() == 0) {
        ORVO_LOG_ERROR(kTag) << "updateVideoRenderConfig failed, connection handle invalid";
        return;
    }
    // The parameter serves only for this check. The screen named in the message comes from
    // config.screenId, so the caller has to keep the two in agreement.
    if (screen == -1) {
        ORVO_LOG_ERROR(kTag) << "video_render_config_update result=failed reason=screen_invalid";
        return;
    }
    if (isCaptureSettingSupported(1)) {
        sendCaptureSetting(config, requestId);
    } else {
        sendCaptureConfig(config);
    }
}

// Gives the automatic level to send. It is lowered only in automatic mode and when the negotiation
// finds a stream: a configured level of 3 with a stream worth 2 gives 2, while a stream worth 4
// leaves 3. In other modes, or with no stream, the configured level passes unchanged.
int32_t VideoModel::automaticQualityWithinStream(const VideoRenderConfig& config) const {
    constexpr int32_t kAutomaticQuality = 4;
    if (config.quality != kAutomaticQuality || !negotiation_model_) return config.autoQuality;
    // Automatic quality climbs no higher than the stream the negotiation
    // found for this chroma, depth and codec can carry.
    const auto stream = negotiation_model_->findStream(config.chromaFormat, config.hdr, config.codec);
    if (stream.result != 0) return config.autoQuality;
    return std::min(config.autoQuality, util::fromStreamQuality(stream.quality));
}

// Builds the newer request and brings each enumerated field into range before the cast, since the
// protobuf setters take the values as they come.
void VideoModel::sendCaptureSetting(const VideoRenderConfig& config, int64_t& requestId) {
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << "capture_setting_send result=failed reason=connection_unavailable";
        return;
    }
    last_frame_rate_code_ = frameRateCode(config.frameRate);
    const int frameQuality = util::toProtocolVideoQuality(config.quality);
    const int autoQuality = util::toProtocolVideoQuality(automaticQualityWithinStream(config));
    // One number serves as message sequence and request id, and goes back to the caller through
    // requestId so that a reply can be matched to it. A sequence of 0 means none is available, and
    // nothing is sent.
    const uint64_t seq = peer_->nextMessageSequence();
    if (seq == 0) return;
    qz_pb::Message message;
    message.set_seq(static_cast<int64_t>(seq));
    message.set_timestamp(nowMs());
    auto* rpc = message.mutable_rpc_request();
    rpc->mutable_request_header()->set_request_id(static_cast<int64_t>(seq));
    auto* setting = rpc->mutable_capture_setting();
    setting->set_fps(static_cast<qz_pb::FPS>(last_frame_rate_code_));
    setting->set_frame_quality(static_cast<qz_pb::VideoQuality>(frameQuality));
    setting->set_cursor_capture(config.cursorCapture);
    setting->set_screen_id(config.screenId);
    setting->set_resolution_width(config.width);
    setting->set_resolution_height(config.height);
    // Values outside 2 to 4 fall back to 1, so both 0 and 5 are sent as 1. The resolution type
    // below follows the same rule.
    const int chroma = config.chromaFormat >= 2 && config.chromaFormat <= 4 ? config.chromaFormat : 1;
    setting->set_chorma_format(static_cast<qz_pb::ChromaFormat>(chroma));
    setting->set_max_custom_bitrate(config.maxCustomBitrate);
    setting->set_dpi_scale(config.dpiScale);
    const int type = config.resolutionType >= 2 && config.resolutionType <= 4 ? config.resolutionType : 1;
    setting->set_resolution_type(static_cast<qz_pb::ChooseResolutionType>(type));
    setting->set_enable_hdr(config.hdr);
    setting->set_auto_frame_quality(static_cast<qz_pb::VideoQuality>(autoQuality));
    // Only codec 1 is sent as 1; every other value, 0 included, becomes 2.
    setting->set_codec_type(static_cast<qz_pb::CodecType>(config.codec == 1 ? 1 : 2));
    setting->set_max_scale_width(config.maxScaleWidth);
    setting->set_max_scale_height(config.maxScaleHeight);
    setting->set_resolution_pixel_width(config.pixelWidth);
    setting->set_resolution_pixel_height(config.pixelHeight);
    setting->set_fpscount(config.frameRateCount);
    requestId = static_cast<int64_t>(seq);
    peer_->sendDomainMessage(message);
    ORVO_LOG_INFO(kTag) << "capture_setting_send result=success seq=" << seq << " width=" << config.width
                        << " height=" << config.height << " fps=" << config.frameRate;
}

// Builds the older message, which carries fewer settings and has no request id, so no reply can be
// matched to it by number.
void VideoModel::sendCaptureConfig(const VideoRenderConfig& config) {
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << "capture_config_send result=failed reason=connection_unavailable";
        return;
    }
    // The wire value is one below the remembered code: 60 is sent as 1 and remembered as 2. An
    // unlisted rate such as 75 is sent like 30 but remembered as 0, which keeps it distinct from a
    // real 30, remembered as 1.
    int fpsValue = 0;
    switch (config.frameRate) {
        case 30:
            fpsValue = 0;
            last_frame_rate_code_ = 1;
            break;
        case 60:
            fpsValue = 1;
            last_frame_rate_code_ = 2;
            break;
        case 90:
            fpsValue = 2;
            last_frame_rate_code_ = 3;
            break;
        case kHighestFrameRate:
            fpsValue = 3;
            last_frame_rate_code_ = 4;
            break;
        default:
            fpsValue = 0;
            last_frame_rate_code_ = 0;
            break;
    }
    qz_pb::Message message;
    message.set_seq(static_cast<int64_t>(peer_->nextMessageSequence()));
    message.set_timestamp(nowMs());
    auto* capture = message.mutable_capture_config();
    capture->set_client(qz_pb::CaptureConfig::Client_LINUX);
    capture->set_fps(static_cast<qz_pb::CaptureConfig::FPSValue>(fpsValue));
    // The older message has no custom quality: it goes as general.
    const int quality = config.quality >= 1 && config.quality <= 4 ? util::toProtocolVideoQuality(config.quality) : 2;
    capture->set_frame_quality(static_cast<qz_pb::CaptureConfig::FrameQuality>(quality));
    capture->set_cursor_capture(config.cursorCapture);
    capture->set_screen_id(config.screenId);
    capture->set_resolution_width(config.width);
    capture->set_resolution_height(config.height);
    peer_->sendDomainMessage(message);
    ORVO_LOG_INFO(kTag) << "capture_config_send result=success width=" << config.width << " height=" << config.height
                        << " fps=" << config.frameRate;
}

void VideoModel::sendCacheRenderConfig(bool connected) {
    if (!screen_model_) return;
    config::ConfigStore* store = configStore();
    // Without a store the preferences are built on a null pointer, so the screen model gets a
    // valid object to point to in either case. That object is local and its address holds only
    // until this function returns.
    config::UserDevicePreferences preferences =
        store ? store->userDevicePreferences() : config::UserDevicePreferences(nullptr);
    // The screen model decides what to send and calls back here to send it, so cached
    // configurations pass the same checks and message choice as direct calls to
    // updateVideoRenderConfig.
    screen_model_->sendRenderConfig(
        connected, [this] { return internationalBitrateLimit(); },
        [this](int32_t screen, const VideoRenderConfig& config, int64_t& requestId) {
            updateVideoRenderConfig(screen, config, requestId);
        },
        &preferences);
}

// Asks the peer to start sending the given tracks. True means the message was handed over;
// onConnectionVideo relies on false to queue the track for later.
bool VideoModel::sendStartMediaCapture(const std::vector<int32_t>& tracks) {
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << "media_capture_start result=failed reason=connection_unavailable";
        return false;
    }
    if (!peer_->isPbConnected()) return false;
    const uint64_t seq = peer_->nextMessageSequence();
    if (seq == 0) return false;
    qz_pb::Message message;
    message.set_seq(static_cast<int64_t>(seq));
    auto* rpc = message.mutable_rpc_request();
    rpc->mutable_request_header()->set_request_id(static_cast<int64_t>(seq));
    auto* request = rpc->mutable_send_video_track_req();
    for (int32_t track : tracks) {
        ORVO_LOG_INFO(kTag) << "video_track:" << track;
        // Negative indexes are skipped and the rest still go: {-1, 2} asks for track 2, while {-1}
        // leaves the request empty and fails below.
        if (track >= 0) request->add_video_track_index(track);
    }
    if (request->video_track_index_size() == 0) {
        ORVO_LOG_ERROR(kTag) << "sendStartMediaCapture failed, video_track invalid";
        return false;
    }
    if (!peer_->sendDomainMessage(message)) {
        ORVO_LOG_ERROR(kTag) << "sendStartMediaCapture failed";
        return false;
    }
    return true;
}

// Sends the desktop capture and system information actions once for each pending start. While the
// channel is not up it returns with the flag still set, so the call from onPbConnected can finish
// the work.
void VideoModel::startPendingVideoCapture() {
    if (!capture_start_pending_) {
        ORVO_LOG_INFO(kTag) << "pending_video_capture_start result=ignored reason=not_requested";
        return;
    }
    if (!peer_->available() || !peer_->isPbConnected()) return;
    for (auto action :
         {qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP, qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO}) {
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(action);
        peer_->sendDomainMessage(message);
    }
    // The peer is told only after both actions were handed over, and the flag falls last, so a
    // second call is ignored until a new start is requested.
    peer_->notifyConnectedSuccess();
    capture_start_pending_ = false;
}

// Session start and stop: video_model_session.cpp.

// Events.

void VideoModel::onPbConnected() {
    sendCacheRenderConfig(true);
    // Lock and key state is synchronised once per session; onConnectionHandleChanged clears the
    // flag so that a new session does it again.
    if (!keys_synced_) {
        ORVO_LOG_INFO(kTag) << "syncKeysStatus";
        keys_synced_ = true;
        if (input_model_) input_model_->syncKeysStatus();
    }
    if (peer_->available()) {
        startPendingVideoCapture();
        // The controlled side's settings (mute, auto lock, private screen)
        // are known only once asked for.
        if (auto model = connection_lookup_.connectionModel()) model->requestSystemMetrics();
    }
    if (!pending_video_tracks_.empty()) {
        sendStartMediaCapture(pending_video_tracks_);
        pending_video_tracks_.clear();
    }
    connected_signal_.emit(this);
}

// Handles a track that has become available. Track 0 first releases a screen report held back by
// onProtocolScreenInfo; after that the track is requested at once, or queued for onPbConnected if
// the request cannot go out yet.
void VideoModel::onConnectionVideo(int32_t track) {
    if (track == 0 && screen_model_) {
        if (const auto info = screen_model_->takeHeldScreenInfo()) {
            if (media_model_)
                media_model_->updateTrackScreenMap(isMultiScreenSupported(), info->screens, info->currentScreenId);
            screen_info_signal_.emit(this, *info);
            publishMappedFrameRects();
        }
    }
    // Placed after the release of the held report and ahead of the request, so an invalid track is
    // neither sent nor queued.
    if (track == -1) return;
    if (!isMultiScreenSupported() && peer_->platform() != kVivirIdizaviPlatform) return;
    if (peer_->available() && peer_->isPbConnected() && sendStartMediaCapture({track})) return;
    // The controlled side may announce a track any number of times before
    // the channel is up; each is asked for once.
    if (std::find(pending_video_tracks_.begin(), pending_video_tracks_.end(), track) == pending_video_tracks_.end()) {
        pending_video_tracks_.push_back(track);
    }
}

void VideoModel::onVideoTrack(const ConnectionVideo& event) {
    // The zero test matters on its own: with no session the peer's handle is 0 too, and an event
    // carrying 0 would otherwise match it.
    if (event.handle == 0 || event.handle != peer_->sessionHandle()) return;
    onConnectionVideo(event.trackIndex);
}

void VideoModel::onAudioTrack(const ConnectionAudio& event) {
    if (event.handle == 0 || event.handle != peer_->sessionHandle()) return;
    onConnectionAudio(event.handle, event.trackIndex);
}

void VideoModel::onConnectionAudio(uint32_t handle, int32_t track) {
    if (media_model_) media_model_->onConnectionAudio(handle, track);
}

// Accepts statistics from the new session only while the QoS subscription is held, so a late event
// after the release cannot switch them on again.
void VideoModel::onPeerConnected(const uint32_t& handle) {
    if (qos_consumer_held_) accepted_statistics_handle_ = handle;
}

// Resets what belongs to the previous session. With handle 7 accepted, a change to 9 clears it and
// statistics stop until onPeerConnected names a handle; a repeated 7 leaves it in place. A change
// to 0 also cancels a pending capture start.
void VideoModel::onConnectionHandleChanged(const uint32_t& handle) {
    keys_synced_ = false;
    if (handle == 0) capture_start_pending_ = false;
    if (screen_model_) screen_model_->clearHeldScreenInfo();
    if (handle == 0 || (accepted_statistics_handle_ != 0 && accepted_statistics_handle_ != handle)) {
        accepted_statistics_handle_ = 0;
    }
}

void VideoModel::onProtocolScreenInfo(const ConnectionScreenInfo& info) {
    // Filled in advance so that the report passes straight through when there is no screen model
    // to hold it.
    std::optional<ConnectionScreenInfo> published = info;
    if (screen_model_) {
        // Reports that arrive before the session's video flows wait for it.
        const bool ready = peer_->sessionHandle() != 0 && accepted_statistics_handle_ != 0;
        published = screen_model_->holdScreenInfo(info, ready);
        if (!published) return;
    }
    if (media_model_) {
        // The track map is updated before the signal and before publishMappedFrameRects, which
        // looks its tracks up in this map.
        media_model_->updateTrackScreenMap(isMultiScreenSupported(), published->screens, published->currentScreenId);
    }
    screen_info_signal_.emit(this, *published);
    publishMappedFrameRects();
}

// Sends out the stored frame rects whose track now has a screen. Entries still without one stay
// for the next screen report.
void VideoModel::publishMappedFrameRects() {
    if (!media_model_) return;
    for (auto it = unmapped_frame_rects_.begin(); it != unmapped_frame_rects_.end();) {
        const auto screen = media_model_->screenOfTrack(it->first);
        if (!screen) {
            ++it;
            continue;
        }
        ConnectionFrameRectWithScreen event;
        event.rect = it->second;
        event.screenIndex = *screen;
        // The entry was copied into the event above, so it can be erased before the signal goes
        // out; erase returns the next element, which keeps the loop valid.
        it = unmapped_frame_rects_.erase(it);
        frame_rect_signal_.emit(this, event);
    }
}

// Moves handling to the main thread. Without a client core there is nowhere to post, so the
// message is handled at once on the calling thread.
void VideoModel::onControlPbMessage(const qz_pb::Message& message) {
    ClientCore* core = ClientCore::instance();
    if (!core) {
        handleControlPbMessage(message);
        return;
    }
    // The task owns a copy, because the reference is only good for the duration of this call.
    core->postMainThreadTask(weakCallback([this, copy = message] { handleControlPbMessage(copy); }));
}

// QoS reports are parsed here for a quality level; all other messages go to the protocol model,
// which answers through the slots bound in subscribeProtocolModel.
void VideoModel::handleControlPbMessage(const qz_pb::Message& message) {
    if (!protocol_model_) return;
    if (!message.has_report_qos_stats()) {
        protocol_model_->handleMessage(message);
        return;
    }
    const int quality = protocol_model_->parseQosStatus(message, isMultiScreenSupported());
    VideoScreenState* state = screenState();
    // The reported level is used only while the current choice is automatic, so it cannot override
    // a fixed quality. A result of -1 carries no level and is ignored as well.
    if (quality == -1 || !state || state->currentVideoQuality(nullptr) != kAutomaticQuality) return;
    state->setCurrentVideoQuality(kAutomaticQuality, quality);
    writeDevicePreference("auto_quality", quality);
}

void VideoModel::onSystemMetrics(const SystemMetricsData& metrics) {
    system_metrics_ = metrics;
    system_metrics_signal_.emit(this, system_metrics_);
}

// Emits the rect in every case. When the track has no screen yet, the event keeps its default
// screen index and the rect is stored, to be emitted again by publishMappedFrameRects. Only the
// newest rect per track is kept.
void VideoModel::onFrameRect(int32_t track, const std::array<float, 8>& rect) {
    ConnectionFrameRectWithScreen event;
    event.rect = rect;
    if (!media_model_) {
        ORVO_LOG_WARN(kTag) << "media model is null";
    } else if (const auto screen = media_model_->screenOfTrack(track)) {
        event.screenIndex = *screen;
        // A stored older rect is dropped here, or it would be published after this newer one.
        unmapped_frame_rects_.erase(track);
    } else {
        ORVO_LOG_WARN(kTag) << "can not find screen for track. video_track_index:" << track;
        unmapped_frame_rects_[track] = rect;
    }
    frame_rect_signal_.emit(this, event);
}

void VideoModel::onFrameRectWithTrack(const ConnectionFrameRectWithTrack& rect) {
    // The position in the array is the only label these eight values have, so this order has to
    // match what the receivers of frame_rect_signal_ read.
    onFrameRect(static_cast<int32_t>(rect.trackIndex),
                {static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.width),
                 static_cast<float>(rect.height), static_cast<float>(rect.width_offset),
                 static_cast<float>(rect.height_offset), rect.x_scale, rect.y_scale});
}

void VideoModel::onConnectError(const ConnectErrorMessage& error) {
    // Both parts must match, because an ordinary and a remote-assist connection to the same device
    // share the device id and differ only in the flag.
    if (error.deviceId != device_id_ || error.remoteAssist != remote_assist_ || !peer_->available()) return;
    const VideoSignalServerErrorEvent event{error.code, error.message};
    signal_server_error_signal_.emit(this, event);
}

// This and the short handlers below pass events on unchanged, with this object as sender, so
// listeners need not know the connection or protocol model.
void VideoModel::onConnectFailed(const NotifyConnectedError& error) { connect_error_signal_.emit(this, error); }
void VideoModel::onReconnecting() { start_reconnect_signal_.emit(this); }
void VideoModel::onDualNegotiate(const DualNegotiateCapability& event) { dual_negotiate_signal_.emit(this, event); }
void VideoModel::onControlData(const ConnectionData& event) { control_data_signal_.emit(this, event); }

void VideoModel::onPrivateScreenResponse(const PrivateScreenResponse& r) {
    private_screen_response_signal_.emit(this, r);
}
void VideoModel::onCaptureSettingResponse(const RpcErrorCode& r) { capture_setting_response_signal_.emit(this, r); }
void VideoModel::onCreateVirtualDisplayResponse(const int32_t& c) {
    virtual_display_create_result_signal_.emit(this, c);
}
void VideoModel::onRemoveVirtualDisplayResponse(const RpcErrorCode& r) {
    virtual_display_delete_result_signal_.emit(this, r);
}
void VideoModel::onQuitSuperScreenResponse(const int32_t& c) { super_screen_quit_result_signal_.emit(this, c); }
void VideoModel::onEnterSuperScreenResponse(const int32_t& c) { super_screen_enter_result_signal_.emit(this, c); }
void VideoModel::onVirtualMouseSwitchResponse(const int32_t& c) { virtual_mouse_update_result_signal_.emit(this, c); }

// Quality statistics.

uint32_t VideoModel::classifyQuality(const MediaStreamStatistics& stream) {
    // The samples form a ring in which the newest overwrites the oldest. It is shared by the
    // streams of a report: with two locally judged streams per report, sample 31 is reached in the
    // sixteenth report.
    quality_samples_[quality_sample_count_ % quality_samples_.size()] = {
        stream.current_delay, stream.current_packet_loss_rate, stream.frame_network_latency, stream.jank,
        stream.frame_total_delay};
    ++quality_sample_count_;
    if (quality_sample_count_ < kFirstClassifiedSample) return stream.abnormal_code;
    int delay = 0, loss = 0, latency = 0, jank = 0, totalDelay = 0;
    for (const auto& sample : quality_samples_) {
        // Each comparison adds 0 or 1, so the sums count samples over a limit. The limits are
        // strict: a delay of exactly 100 does not count.
        delay += sample.currentDelay > 100.0;
        loss += sample.packetLossRate > 0.07;
        latency += sample.frameNetworkLatency > 120;
        jank += sample.jank > 0;
        totalDelay += sample.frameTotalDelay > 150;
    }
    // Network signs take precedence: a single late, lossy or slow sample keeps jank from being
    // judged at all. One lossy sample among ten with jank gives kAbnormalNone, eight lossy ones
    // give kAbnormalNetwork. The three counts are not added up, so 5 late and 5 lossy samples stay
    // below the limit.
    if (delay || loss || latency) return (delay >= 8 || loss >= 8 || latency >= 8) ? kAbnormalNetwork : kAbnormalNone;
    // Reached only when no sample showed a network sign. Eight samples with jank, or five with a
    // total delay above 150, are enough for kAbnormalOther.
    return (jank >= 8 || totalDelay >= 5) ? kAbnormalOther : kAbnormalNone;
}

void VideoModel::onConnectionStatistics(const ConnectionStatistics& statistics) {
    // Statistics of another session, or any that arrive while no handle is accepted, are dropped
    // before they can enter the quality samples.
    if (accepted_statistics_handle_ == 0 || accepted_statistics_handle_ != statistics.handle) return;
    // The input is const, so the screen, encoder and code are filled in on a copy.
    ConnectionStatistics report = statistics;
    const auto features = peer_->featureHelper();
    const int32_t level = features ? features->peerQosStat() : 0;
    // Peers before version 4 name their encoder only in their QoS reports.
    const bool olderPeer = !isControlledVersion4Plus();
    for (auto& stream : report.media_streams) {
        // A track with no known screen is reported with index -1, so listeners must expect that
        // value.
        if (media_model_) stream.screen_index = media_model_->screenOfTrack(stream.video_track_index).value_or(-1);
        if (olderPeer && protocol_model_) stream.encoder = utils::string::utf8ToWide(protocol_model_->encoderType());
        // A peer with QoS support sends its own analysis, which is only translated. At level 0,
        // also used when there is no feature helper, the code is worked out here from the recent
        // samples.
        stream.abnormal_code = level > 0 ? abnormalCode(stream.abnormal_analyze) : classifyQuality(stream);
    }
    statistics_signal_.emit(this, report);
}

}  // namespace client_core::video
