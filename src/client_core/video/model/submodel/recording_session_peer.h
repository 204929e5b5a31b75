#pragma once

// For tests: a session peer that records what the session models send.

#include <string>
#include <utility>
#include <vector>

#include "client_core/connection/control_connection_session.h"
#include "client_core/video/model/submodel/session_peer.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace client_core::video::testing {

class RecordingSessionPeer : public ISessionPeer {
public:
    bool present = true;
    uint32_t handle = 7;
    bool pbConnected = true;
    int32_t peerPlatform = 1;
    bool sendResult = true;
    // Domain messages sent before every further one fails; -1: no limit.
    int domainSendsLeft = -1;
    int32_t dropState = 1;
    std::vector<std::string> controlData;
    std::vector<qz_pb::Message> messages;
    struct Drop {
        std::vector<std::wstring> files;
        bool valid = false;
        int32_t screen = 0;
        double x = 0;
        double y = 0;
    };
    std::vector<Drop> drops;
    uint64_t sequence = 0;
    std::shared_ptr<shared::feature_flags::FeatureHelper> features =
        std::make_shared<shared::feature_flags::FeatureHelper>();

    void setPeerFlags(const qz_pb::FeatureFlag& flags) { features->updatePeerFeatureFlags(flags); }

    bool available() const override { return present; }
    uint32_t sessionHandle() const override { return present ? handle : 0; }
    bool isPbConnected() const override { return present && pbConnected; }
    int32_t platform() const override { return present ? peerPlatform : 0; }
    bool sendControlData(const std::string& text) override {
        controlData.push_back(text);
        return sendResult;
    }
    bool sendDomainMessage(const qz_pb::Message& message) override {
        messages.push_back(message);
        if (domainSendsLeft == 0) return false;
        if (domainSendsLeft > 0) --domainSendsLeft;
        return sendResult;
    }
    int startDragDropTransfer(const std::vector<std::wstring>& files, bool valid, int32_t screen, double x,
                              double y) override {
        drops.push_back({files, valid, screen, x, y});
        return 1;
    }
    int32_t dragDropState() const override { return present ? dropState : 0; }
    struct Render {
        void* window = nullptr;
        int32_t track = 0;
        int32_t mode = 0;
        bool skipStop = false;
    };
    std::vector<Render> renderStarts;
    std::vector<int32_t> renderStops;
    std::vector<void*> releasedWindows;
    int renderResult = 0;

    int startVideoRender(void* window, int32_t track, int32_t mode, bool skipStop) override {
        renderStarts.push_back({window, track, mode, skipStop});
        return renderResult;
    }
    int stopVideoRender(int32_t track) override {
        renderStops.push_back(track);
        return renderResult;
    }
    bool releaseVideoWindow(void* window) override {
        releasedWindows.push_back(window);
        return true;
    }
    bool sessionConnected = true;
    int qosConsumers = 0;
    bool isSessionConnected() const override { return present && sessionConnected; }
    void acquireQosSubscription(const std::string&) override { ++qosConsumers; }
    void releaseQosSubscription(const std::string&) override { --qosConsumers; }
    uint64_t nextMessageSequence() override { return present && handle != 0 ? ++sequence : 0; }
    std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper() const override {
        return present ? features : nullptr;
    }

    std::vector<VideoConnectConfig> connectConfigs;
    std::vector<ControlConnectionStartRequest> starts;
    std::vector<bool> remoteAssistFlags;
    uint32_t connectFlags = 0;
    int stops = 0;
    int activations = 0;
    std::vector<VideoSessionOptions> assistOptions;
    std::vector<std::string> accessCodes;
    std::string requestTimestamp = "2026-01-02T03:04:05Z";
    int timestampTakes = 0;
    std::vector<std::pair<bool, std::string>> remoteAssistSources;
    bool international = false;
    std::vector<bool> clipboardBlocks;
    int roomExits = 0;
    std::vector<std::string> reconnectIds;
    void sendVideoConnectConfig(const VideoConnectConfig& config) override { connectConfigs.push_back(config); }
    void setRemoteAssist(bool remoteAssist) override { remoteAssistFlags.push_back(remoteAssist); }
    bool hasConnectFlags(uint32_t flags) const override { return (connectFlags & flags) == flags; }
    void addConnectFlags(uint32_t flags) override { connectFlags |= flags; }
    void startControlSession(const ControlConnectionStartRequest& request) override { starts.push_back(request); }
    void activateControlSession() override { ++activations; }
    void connectRemoteAssist(const ControlConnectionStartRequest& request, const VideoSessionOptions& options,
                             const std::string& accessCode) override {
        starts.push_back(request);
        assistOptions.push_back(options);
        accessCodes.push_back(accessCode);
    }
    std::string takeRequestTimestamp() override {
        ++timestampTakes;
        return requestTimestamp;
    }
    void setRemoteAssistSource(bool fromFavorite, const std::string& text) override {
        remoteAssistSources.emplace_back(fromFavorite, text);
    }
    bool isInternationalConnect() const override { return present && international; }
    void syncClipboardState(bool blocked) override { clipboardBlocks.push_back(blocked); }
    void reconnectWithNewId(const std::string& id) override { reconnectIds.push_back(id); }
    void stopControlSession() override { ++stops; }
    void exitSignalRoom() override { ++roomExits; }
    int connectedNotices = 0;
    void notifyConnectedSuccess() override { ++connectedNotices; }
    std::vector<bool> relayRequests;
    bool relayResult = true;
    bool setRelayMode(bool relay) override {
        relayRequests.push_back(relay);
        return relayResult;
    }

    std::optional<int32_t> audioTrack;
    std::vector<int32_t> audioStarts;
    std::vector<int32_t> audioStops;
    int audioResult = 0;
    std::optional<int32_t> audioTrackIndex() const override { return present ? audioTrack : std::nullopt; }
    std::vector<int32_t> videoTracks;
    std::vector<int32_t> videoTrackIndexes() const override {
        return present ? videoTracks : std::vector<int32_t>{};
    }
    int startAudioRender(int32_t track) override {
        audioStarts.push_back(track);
        return audioResult;
    }
    int stopAudioRender(int32_t track) override {
        audioStops.push_back(track);
        return 0;
    }
};

}  // namespace client_core::video::testing
