#pragma once

// What the session submodels need of the device's connection, looked up
// afresh on every call: a connection model that is gone or revoked counts as
// absent, and nothing here keeps one alive between calls. The session's
// models take the interface so that tests can stand a recording peer in.
//
// Threading: called on the GUI thread, like the connection model itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz_pb {
class Message;
}

class ControlConnectionModel;
struct ControlConnectionStartRequest;
struct VideoConnectConfig;
struct VideoSessionOptions;

namespace shared::feature_flags {
class FeatureHelper;
}

namespace client_core::video {

class ISessionPeer {
public:
    virtual ~ISessionPeer() = default;
    // The device's connection model exists and is live.
    virtual bool available() const = 0;
    // The engine session handle; 0 without a session.
    virtual uint32_t sessionHandle() const = 0;
    virtual bool isPbConnected() const = 0;
    // shared::misc::DevicePlatform code of the peer; 0 when unknown.
    virtual int32_t platform() const = 0;
    // Text on the engine's control data path (input records).
    virtual bool sendControlData(const std::string& text) = 0;
    // A protocol message on the text channel.
    virtual bool sendDomainMessage(const qz_pb::Message& message) = 0;
    // The engine session's peer is connected.
    virtual bool isSessionConnected() const = 0;
    // Statistics are polled while a consumer holds a subscription.
    virtual void acquireQosSubscription(const std::string& consumer) = 0;
    virtual void releaseQosSubscription(const std::string& consumer) = 0;
    // The next message sequence number of the session; 0 without a session.
    virtual uint64_t nextMessageSequence() = 0;
    // The peer's feature levels; null without a connection model.
    virtual std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper() const = 0;
    // Render of a video track into a native window by the engine; 0 when
    // accepted, -1 without a session.
    virtual int startVideoRender(void* window, int32_t track, int32_t renderMode, bool skipStop) = 0;
    virtual int stopVideoRender(int32_t track) = 0;
    virtual bool releaseVideoWindow(void* window) = 0;
    // Hands files dropped on a remote screen to the connection's clipboard;
    // `positionValid` says whether (x, y) could be placed on the peer.
    virtual int startDragDropTransfer(const std::vector<std::wstring>& files, bool positionValid, int32_t screen,
                                      double x, double y) = 0;
    // Whether files may be dropped on the session: 0 not connected, 1
    // allowed, 2 the connection refuses file transfer.
    virtual int32_t dragDropState() const = 0;

    // Session control: the capture settings for the next engine session
    // start, the channels the connection serves, start and stop.
    virtual void sendVideoConnectConfig(const VideoConnectConfig& config) = 0;
    virtual void setRemoteAssist(bool remoteAssist) = 0;
    virtual bool hasConnectFlags(uint32_t flags) const = 0;
    virtual void addConnectFlags(uint32_t flags) = 0;
    virtual void startControlSession(const ControlConnectionStartRequest& request) = 0;
    // Remote assistance: the room of the join reply, and the partner's
    // access code when the session was opened with one.
    virtual void connectRemoteAssist(const ControlConnectionStartRequest& request, const VideoSessionOptions& options,
                                     const std::string& accessCode) = 0;
    // A start on a connection that is already up (another channel holds it).
    virtual void activateControlSession() = 0;
    // The connection's stored request time, or now; taken once.
    virtual std::string takeRequestTimestamp() = 0;
    virtual void setRemoteAssistSource(bool fromFavorite, const std::string& text) = 0;
    virtual bool isInternationalConnect() const = 0;
    virtual void syncClipboardState(bool blocked) = 0;
    virtual void stopControlSession() = 0;
    virtual void exitSignalRoom() = 0;
    // Leaves the room and connects the session again under a new
    // identifier (after the controlled side's upgrade).
    virtual void reconnectWithNewId(const std::string& id) = 0;
    // Relayed transport for the engine session; false when refused.
    virtual bool setRelayMode(bool relay) = 0;
    // The session counts as connected (published once per engine session).
    virtual void notifyConnectedSuccess() = 0;

    // Audio of the engine session: the track the session reported, if any,
    // and its playback (0 when accepted, -1 without a session).
    virtual std::optional<int32_t> audioTrackIndex() const = 0;
    virtual int startAudioRender(int32_t track) = 0;
    virtual int stopAudioRender(int32_t track) = 0;

    // The video tracks the engine session has reported so far, in order.
    virtual std::vector<int32_t> videoTrackIndexes() const = 0;
};

// The production peer: the connection model of the device (or of the
// remote-assistance session) that the client core's model context holds.
class ConnectionModelPeer : public ISessionPeer {
public:
    ConnectionModelPeer(std::string deviceId, bool remoteAssist);

    bool available() const override;
    uint32_t sessionHandle() const override;
    bool isPbConnected() const override;
    int32_t platform() const override;
    bool sendControlData(const std::string& text) override;
    bool sendDomainMessage(const qz_pb::Message& message) override;
    int startDragDropTransfer(const std::vector<std::wstring>& files, bool positionValid, int32_t screen, double x,
                              double y) override;
    int32_t dragDropState() const override;
    uint64_t nextMessageSequence() override;
    bool isSessionConnected() const override;
    void acquireQosSubscription(const std::string& consumer) override;
    void releaseQosSubscription(const std::string& consumer) override;
    int startVideoRender(void* window, int32_t track, int32_t renderMode, bool skipStop) override;
    int stopVideoRender(int32_t track) override;
    bool releaseVideoWindow(void* window) override;
    std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper() const override;
    void sendVideoConnectConfig(const VideoConnectConfig& config) override;
    void setRemoteAssist(bool remoteAssist) override;
    bool hasConnectFlags(uint32_t flags) const override;
    void addConnectFlags(uint32_t flags) override;
    void startControlSession(const ControlConnectionStartRequest& request) override;
    void connectRemoteAssist(const ControlConnectionStartRequest& request, const VideoSessionOptions& options,
                             const std::string& accessCode) override;
    void activateControlSession() override;
    std::string takeRequestTimestamp() override;
    void setRemoteAssistSource(bool fromFavorite, const std::string& text) override;
    bool isInternationalConnect() const override;
    void syncClipboardState(bool blocked) override;
    void stopControlSession() override;
    void exitSignalRoom() override;
    void reconnectWithNewId(const std::string& id) override;
    bool setRelayMode(bool relay) override;
    void notifyConnectedSuccess() override;
    std::optional<int32_t> audioTrackIndex() const override;
    int startAudioRender(int32_t track) override;
    int stopAudioRender(int32_t track) override;
    std::vector<int32_t> videoTrackIndexes() const override;

    // The live connection model, held by the caller for one call only.
    std::shared_ptr<ControlConnectionModel> connectionModel() const;

private:
    const std::string deviceId_;
    const bool remoteAssist_;
};

}  // namespace client_core::video
