#include "client_core/video/model/submodel/session_peer.h"

#include "client_core/connection/control_connection_clipboard_helper.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"

namespace client_core::video {

ConnectionModelPeer::ConnectionModelPeer(std::string deviceId, bool remoteAssist)
    : deviceId_(std::move(deviceId)), remoteAssist_(remoteAssist) {}

std::shared_ptr<ControlConnectionModel> ConnectionModelPeer::connectionModel() const {
    ClientCore* core = ClientCore::instance();
    if (!core || !core->modelContext()) return nullptr;
    auto model = core->modelContext()->findConnectionModel(deviceId_, remoteAssist_);
    return model && model->isLive() ? model : nullptr;
}

bool ConnectionModelPeer::available() const { return connectionModel() != nullptr; }

uint32_t ConnectionModelPeer::sessionHandle() const {
    auto model = connectionModel();
    return model && model->session() ? model->session()->sessionHandle() : 0;
}

bool ConnectionModelPeer::isPbConnected() const {
    auto model = connectionModel();
    return model && model->isPbConnected();
}

int32_t ConnectionModelPeer::platform() const {
    auto model = connectionModel();
    return model ? model->platform() : 0;
}

bool ConnectionModelPeer::sendControlData(const std::string& text) {
    auto model = connectionModel();
    return model && model->session() && model->session()->sendControlData(text);
}

bool ConnectionModelPeer::sendDomainMessage(const qz_pb::Message& message) {
    auto model = connectionModel();
    return model && model->sendDomainMessage(message, false);
}

int ConnectionModelPeer::startDragDropTransfer(const std::vector<std::wstring>& files, bool positionValid,
                                               int32_t screen, double x, double y) {
    auto model = connectionModel();
    if (!model || !model->clipboardHelper()) return 0;
    return model->clipboardHelper()->startDragDropTransfer(files, positionValid, x, y, screen) ? 1 : 0;
}

int32_t ConnectionModelPeer::dragDropState() const {
    auto model = connectionModel();
    if (!model || !model->clipboardHelper() || !model->session() || model->session()->sessionHandle() == 0) return 0;
    return model->clipboardHelper()->isFileTransferAllowed() ? 1 : 2;
}

uint64_t ConnectionModelPeer::nextMessageSequence() {
    auto model = connectionModel();
    if (!model || !model->session() || model->session()->sessionHandle() == 0) return 0;
    return model->session()->nextMessageSequence();
}

bool ConnectionModelPeer::isSessionConnected() const {
    auto model = connectionModel();
    return model && model->session() && model->session()->isP2PConnected();
}

void ConnectionModelPeer::acquireQosSubscription(const std::string& consumer) {
    if (auto model = connectionModel()) model->acquireQosSubscription(consumer);
}

void ConnectionModelPeer::releaseQosSubscription(const std::string& consumer) {
    if (auto model = connectionModel()) model->releaseQosSubscription(consumer);
}

int ConnectionModelPeer::startVideoRender(void* window, int32_t track, int32_t renderMode, bool skipStop) {
    auto model = connectionModel();
    return model && model->session() ? model->session()->startVideoRender(window, track, renderMode, skipStop) : -1;
}

int ConnectionModelPeer::stopVideoRender(int32_t track) {
    auto model = connectionModel();
    return model && model->session() ? model->session()->stopVideoRender(track) : -1;
}

bool ConnectionModelPeer::releaseVideoWindow(void* window) {
    if (auto model = connectionModel(); model && model->session()) return model->session()->releaseVideoWindow(window);
    // The connection is gone: the window is still given up to the engine.
    ClientCore* core = ClientCore::instance();
    return core && core->streamerController() && core->streamerController()->releaseVideoWindow(window);
}

std::shared_ptr<shared::feature_flags::FeatureHelper> ConnectionModelPeer::featureHelper() const {
    auto model = connectionModel();
    return model ? model->featureHelper() : nullptr;
}

void ConnectionModelPeer::sendVideoConnectConfig(const VideoConnectConfig& config) {
    if (auto model = connectionModel()) model->sendVideoConnectConfig(config);
}

void ConnectionModelPeer::setRemoteAssist(bool remoteAssist) {
    if (auto model = connectionModel()) model->setRemoteAssist(remoteAssist);
}

bool ConnectionModelPeer::hasConnectFlags(uint32_t flags) const {
    auto model = connectionModel();
    return model && model->hasConnectFlags(flags);
}

void ConnectionModelPeer::addConnectFlags(uint32_t flags) {
    if (auto model = connectionModel()) model->addConnectFlags(flags);
}

void ConnectionModelPeer::startControlSession(const ControlConnectionStartRequest& request) {
    if (auto model = connectionModel()) model->startControlSession(request);
}

void ConnectionModelPeer::connectRemoteAssist(const ControlConnectionStartRequest& request,
                                              const VideoSessionOptions& options, const std::string& accessCode) {
    if (auto model = connectionModel()) model->connectRemoteAssist(request, options, accessCode);
}

void ConnectionModelPeer::activateControlSession() {
    if (auto model = connectionModel()) model->activateHomeControlSession();
}

std::string ConnectionModelPeer::takeRequestTimestamp() {
    auto model = connectionModel();
    return model ? model->takeRequestTimestamp() : std::string();
}

void ConnectionModelPeer::setRemoteAssistSource(bool fromFavorite, const std::string& text) {
    if (auto model = connectionModel()) model->setRemoteAssistSource(fromFavorite, text);
}

bool ConnectionModelPeer::isInternationalConnect() const {
    auto model = connectionModel();
    return model && model->isInternationalConnect();
}

void ConnectionModelPeer::syncClipboardState(bool blocked) {
    if (auto model = connectionModel()) model->syncClipboardState(blocked);
}

void ConnectionModelPeer::stopControlSession() {
    if (auto model = connectionModel()) model->stopControlSession();
}

void ConnectionModelPeer::reconnectWithNewId(const std::string& id) {
    if (auto model = connectionModel()) model->reconnect(id);
}

void ConnectionModelPeer::exitSignalRoom() {
    if (auto model = connectionModel(); model && model->session()) model->session()->exitRoom();
}

void ConnectionModelPeer::notifyConnectedSuccess() {
    if (auto model = connectionModel()) model->notifyConnectedSuccess();
}

bool ConnectionModelPeer::setRelayMode(bool relay) {
    auto model = connectionModel();
    return model && model->setRelayMode(relay);
}

std::optional<int32_t> ConnectionModelPeer::audioTrackIndex() const {
    auto model = connectionModel();
    return model ? model->audioTrackIndex() : std::nullopt;
}

int ConnectionModelPeer::startAudioRender(int32_t track) {
    auto model = connectionModel();
    return model ? model->startAudioRender(track) : -1;
}

int ConnectionModelPeer::stopAudioRender(int32_t track) {
    auto model = connectionModel();
    return model ? model->stopAudioRender(track) : -1;
}

std::vector<int32_t> ConnectionModelPeer::videoTrackIndexes() const {
    auto model = connectionModel();
    return model ? model->videoTrackIndexes() : std::vector<int32_t>{};
}

}  // namespace client_core::video
