// The controlled side of the engine: creates the signalling room, accepts
// the controller's session and carries its data.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "capability_json.h"
#include "engine_core.h"
#include "media/pipewire_grabber.h"
#include "media/screen_grabber.h"
#include "wire_protocol.h"

namespace zodizazuvov {
namespace {

using wire::Channel;
using wire::FrameType;
using wire::PeerKind;

class ControlledEngine final : public EngineCore {
public:
    ControlledEngine() : EngineCore(Side::kControlled) {}

    StreamerControlledInterface* exchange(const StreamerControlledCallbacks* callbacks) {
        if (!exchangeAllowed("ExchangeControlledInterface", callbacks)) return nullptr;
        std::lock_guard lock(mutex_);
        callbacks_ = *callbacks;
        return &table_;
    }

    std::uint32_t createRoom(const StreamerRoomConfig* config) {
        if (hookBefore("CreateRoom")) return 0;
        RoomPtr room;
        if (config) {
            room = makeRoom("room_create", {textOf(config->token, config->tokenLength), config->signalServers,
                                            config->signalServerLengths, config->signalServerCount,
                                            config->wsConnectTimeoutMs, config->retryDeltaMs});
        }
        if (!room) return 0;
        room->punchMode = config->punchMode;
        const std::uint32_t handle = addRoom(room);
        log_.write("room_create result=%s handle=%u servers=%zu", handle ? "requested" : "failed", handle,
                   room->servers.size());
        if (handle) hookAfter("CreateRoom", handle);
        return handle;
    }

    int destroyRoom(std::uint32_t handle, std::string_view op) {
        if (auto code = hookBefore(op)) return *code;
        RoomPtr room = removeRoom(handle);
        if (!room) return initialized() ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        Fire retired;  // the tracks' threads end once the lock is released
        std::lock_guard lock(mutex_);
        closeTracks(*room, retired);
        log_.write("room_destroy result=success handle=%u", handle);
        return kZodOk;
    }

    // Ends the controller's session and clears it out of the room, which
    // stays for the next one: the relay tells the controller it was kicked
    // out (its room state 3), so it does not start the session again the way
    // it would after a lost relay.
    int clearRoom(std::uint32_t handle) {
        if (auto code = hookBefore("ClearRoom")) return *code;
        bool hadSession = false;
        std::shared_ptr<RelayLink> link;
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
            hadSession = room->sessionUp;
            room->sessionUp = false;
            if (room->linkUp && room->joined) link = room->link;
        }
        // Sent outside the lock, never waiting: media queued before it still
        // goes first, and the relay ends the session on its way.
        if (link) link->send(FrameType::kClearRoom, {}, {}, false);
        log_.write("room_clear result=%s handle=%u", link ? "sent" : "not_joined", handle);
        if (hadSession) loop_.post([this, handle] { raisePeer(handle, kPeerDisconnected); });
        return kZodOk;
    }

    int startVideoCapture(std::uint32_t handle, const StreamerVideoCaptureParam* param) {
        if (auto code = hookBefore("StartVideoCapture")) return *code;
        if (!param) return kZodErrorInvalidArgument;
        VideoTrack track;
        track.param = *param;
        if (param->captureType == kVideoCaptureNamedSetting && param->settingName) {
            track.settingName = param->settingName;
            track.param.settingName = nullptr;
        }
        if (param->sourceKind == 2) {
            // The caller closes its descriptor right after this call.
            if (param->pipewireFd < 0) return kZodErrorInvalidArgument;
            track.ownedFd = ::fcntl(param->pipewireFd, F_DUPFD_CLOEXEC, 3);
            if (track.ownedFd < 0) return kZodErrorInvalidArgument;
            track.param.pipewireFd = track.ownedFd;
        }
        bool announce = false;
        std::shared_ptr<media::VideoSender> replaced;  // joined once the lock is released
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room || !initialized_) {
                if (track.ownedFd >= 0) ::close(track.ownedFd);
                return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
            }
            auto& slot = room->videoTracks[param->videoTrackIndex];
            if (slot.ownedFd >= 0) ::close(slot.ownedFd);
            replaced = std::move(slot.sender);
            track.sender = startSender(handle, track);
            slot = std::move(track);
            announce = room->sessionUp;
            const bool screen = param->captureType == kVideoCaptureScreen;
            log_.write(
                "video_capture_start result=success handle=%u track=%u type=%d fps=%d codec=%d chroma=%d "
                "source_kind=%d pipewire_fd=%d screen=%d width=%d height=%d",
                handle, param->videoTrackIndex, param->captureType, param->fps, param->codec, param->chromaSampling,
                param->sourceKind, slot.ownedFd >= 0 ? 1 : 0, screen ? param->screenId : -1,
                screen ? param->resolutionWidth : 0, screen ? param->resolutionHeight : 0);
        }
        if (announce) announceVideo(handle, *param);
        hookAfter("StartVideoCapture", handle);
        return kZodOk;
    }

    int stopVideoCapture(std::uint32_t handle, std::uint32_t track) {
        if (auto code = hookBefore("StopVideoCapture")) return *code;
        std::shared_ptr<media::VideoSender> stopped;  // joined once the lock is released
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        if (auto it = room->videoTracks.find(track); it != room->videoTracks.end()) {
            if (it->second.ownedFd >= 0) ::close(it->second.ownedFd);
            stopped = std::move(it->second.sender);
            room->videoTracks.erase(it);
        }
        return kZodOk;
    }

    int startAudioCapture(std::uint32_t handle, const StreamerAudioCaptureParam* param) {
        if (auto code = hookBefore("StartAudioCapture")) return *code;
        if (!param) return kZodErrorInvalidArgument;
        bool announce = false;
        std::shared_ptr<media::AudioSource> replaced;  // joined once the lock is released
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
            room->audioCaptures[param->track] = *param;
            auto& source = room->desktopAudio[param->track];
            replaced = std::move(source);
            // The desktop user's output: the monitor of its default sink.
            source = std::make_shared<media::AudioSource>(
                static_cast<std::int32_t>(param->track), "@DEFAULT_MONITOR@",
                [this, handle](const std::string& payload) { return sendMedia(handle, payload); });
            announce = room->sessionUp;
        }
        if (announce) {
            const auto body = wire::mediaTrackPayload(wire::Media::kAudio, static_cast<std::int32_t>(param->track), 0, 0);
            sendPeer(handle, body, {}, true);
        }
        return kZodOk;
    }

    int stopAudioCapture(std::uint32_t handle, std::uint32_t track) {
        if (auto code = hookBefore("StopAudioCapture")) return *code;
        std::shared_ptr<media::AudioSource> stopped;  // joined once the lock is released
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        room->audioCaptures.erase(track);
        if (auto it = room->desktopAudio.find(track); it != room->desktopAudio.end()) {
            stopped = std::move(it->second);
            room->desktopAudio.erase(it);
        }
        return kZodOk;
    }

    // Starts (with `param`) or stops playing the controller's audio on the
    // desktop's default sink.
    int audioRender(std::uint32_t handle, const StreamerAudioRenderParam* param, std::string_view op) {
        if (auto code = hookBefore(op)) return *code;
        if (op == "StartAudioRender" && !param) return kZodErrorInvalidArgument;
        std::shared_ptr<media::AudioSink> replaced;  // joined once the lock is released
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        replaced = std::move(room->controllerVoice);
        room->audioRenders.clear();
        if (param) {
            room->audioRenders[0] = *param;
            room->controllerVoice = std::make_shared<media::AudioSink>("", param->volume);
        }
        return kZodOk;
    }

    int sendSignal(std::uint32_t handle, const char* data, int len) {
        if (auto code = hookBefore("SendSignalData")) return *code;
        if (len < 0 || (!data && len > 0)) return kZodErrorInvalidArgument;
        if (len > ZODIZAZUVOV_MAX_PAYLOAD_BYTES) return kZodErrorTooLarge;
        const char prefix[1] = {static_cast<char>(PeerKind::kSignalData)};
        return sendPeer(handle, {prefix, 1}, {data, static_cast<std::size_t>(len)}, false);
    }

    int requestStatistics(std::uint32_t handle) {
        if (auto code = hookBefore("RequestStatistics")) return *code;
        {
            std::lock_guard lock(mutex_);
            if (!findRoom(handle)) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        }
        loop_.post([this, handle] {
            std::string text;
            StreamerControlledCallbacks cb;
            {
                std::lock_guard lock(mutex_);
                RoomPtr room = findRoom(handle);
                if (!room) return;
                text = json_text::controlledStatistics(*room);
                cb = callbacks_;
            }
            if (TestHook::instance().takeMalformed(MalformedKind::kStats)) text = json_text::malformed(text);
            if (cb.onQosStats) cb.onQosStats(handle, text.data(), static_cast<int>(text.size()));
        });
        return kZodOk;
    }

    int encodeCapability(StreamerEncodeCapability* out) {
        if (auto code = hookBefore("GetEncodeCapability")) return *code;
        if (!out) return kZodErrorInvalidArgument;
        if (!initialized()) return kZodErrorNotInitialized;
        // The texts never change, so a pointer handed out stays valid while
        // another thread queries again.
        static const std::string whole = json_text::encodeCapability();
        static const std::string cut = json_text::malformed(whole);
        const std::string& text = TestHook::instance().takeMalformed(MalformedKind::kCapability) ? cut : whole;
        out->data = text.data();
        out->length = static_cast<std::uint32_t>(text.size());
        return kZodOk;
    }

    int updateIce(std::uint32_t handle, const StreamerIceConfig* config) {
        if (auto code = hookBefore("UpdateIceConfig")) return *code;
        if (!config) return kZodErrorInvalidArgument;
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        room->iceLite = config->lite;
        return kZodOk;
    }

    int healthProbe() {
        if (auto code = hookBefore("HealthProbe")) return *code;
        return initialized() ? kZodOk : kZodErrorNotInitialized;
    }

    void forwardCall(std::uint32_t handle, std::uint32_t first, std::uint64_t second, std::int32_t third) {
        if (hookBefore("ForwardCall")) return;
        log_.write("forward_call handle=%u first=%u second=%llu third=%d", handle, first,
                   static_cast<unsigned long long>(second), third);
    }

    static StreamerControlledInterface table_;

protected:
    void onJoinStart(Room& room, Fire&) override { room.link->send(FrameType::kCreateRoom, room.token, {}, false); }

    void onConnectGaveUp(Room& room, Fire& fire) override {
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStateRelayUnreachable);
        });
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onRoomState) cb.onRoomState(h, kControlledRoomLost);
        });
        closeTracks(room, fire);
    }

    void onRelayLost(Room& room, Fire& fire) override {
        endSession(room, kPeerDisconnected, fire);
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStateRelayLost);
        });
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onRoomState) cb.onRoomState(h, kControlledRoomLost);
        });
        closeTracks(room, fire);
    }

    void onHookEvent(Room& room, HookEvent event, int code, Fire& fire) override {
        switch (event) {
            case HookEvent::kRoomLost: onRelayLost(room, fire); break;
            case HookEvent::kKickOut:
                endSession(room, kPeerDisconnected, fire);
                fire.push_back([cb = callbacks_, h = room.handle] {
                    if (cb.onRoomState) cb.onRoomState(h, kControlledRoomKickOut);
                });
                closeTracks(room, fire);
                break;
            case HookEvent::kPeerError:
                if (room.sessionUp && room.link) {
                    std::string body(1, static_cast<char>(PeerKind::kSessionStop));
                    wire::appendI32(body, kPeerReasonError);
                    room.link->send(FrameType::kPeer, body, {}, false);
                }
                room.sessionUp = false;
                fire.push_back([cb = callbacks_, h = room.handle] {
                    if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStatePeerError);
                });
                fire.push_back([cb = callbacks_, h = room.handle] {
                    if (cb.onPeerConnectionState) cb.onPeerConnectionState(h, kPeerError);
                });
                break;
            case HookEvent::kCaptureFailed: failCaptures(room, code, fire); break;
        }
    }

    void onHookMessage(Room& room, const HookMessage& message, Fire& fire) override {
        pushHookMessage(callbacks_, room.handle, message, fire);
    }

    void onRelayFrame(Room& room, const wire::FrameView& frame, Fire& fire) override {
        const auto h = room.handle;
        switch (frame.type) {
            case FrameType::kRoomCreated:
                room.joined = true;
                log_.write("room_state handle=%u state=created", h);
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onRoomState) cb.onRoomState(h, kControlledRoomCreated);
                });
                return;
            case FrameType::kRoomError:
                log_.write("room_state handle=%u state=refused", h);
                onRelayLost(room, fire);
                dropRoom(h);
                return;
            case FrameType::kKickedOut:
                onHookEvent(room, HookEvent::kKickOut, 0, fire);
                dropRoom(h);
                return;
            case FrameType::kPeerLeft: endSession(room, kPeerDisconnected, fire); return;
            case FrameType::kPeer: onPeerFrame(room, frame.payload, fire); return;
            case FrameType::kSignalPush:
                log_.write("signal_push handle=%u bytes=%zu", h, frame.payload.size());
                pushHookMessage(callbacks_, h, HookMessage{{}, std::string(frame.payload)}, fire);
                return;
            default: return;  // kPeerJoined, kPong: nothing to tell the program
        }
    }

    void onFinalize() override {
        Fire retired;
        for (auto& [handle, room] : rooms_) closeTracks(*room, retired);
    }

private:
    void onPeerFrame(Room& room, std::string_view payload, Fire& fire) {
        wire::Reader reader(payload);
        const auto kind = reader.u8();
        if (!kind) return;
        const auto h = room.handle;
        room.bytesReceived += payload.size();
        switch (static_cast<PeerKind>(*kind)) {
            case PeerKind::kData: {
                const auto channel = reader.u8();
                const auto data = reader.rest();
                if (!channel || *channel > static_cast<std::uint8_t>(Channel::kBinary) || !room.sessionUp) return;
                auto target = *channel == 0   ? callbacks_.onReceiveControlData
                              : *channel == 1 ? callbacks_.onReceiveTextData
                              : *channel == 2 ? callbacks_.onReceiveFileData
                                              : callbacks_.onReceiveBinaryData;
                // The bytes stay in the loop's buffer until the callback returned.
                if (target) fire.push_back([target, h, data] { target(h, data.data(), static_cast<int>(data.size())); });
                return;
            }
            case PeerKind::kStartSession: acceptSession(room, reader, fire); return;
            case PeerKind::kAudioFrame:
                reader.i32();
                if (room.controllerVoice && room.sessionUp) room.controllerVoice->push(reader.rest());
                return;
            case PeerKind::kKeyFrameRequest: {
                const auto track = reader.i32();
                if (!track) return;
                auto it = room.videoTracks.find(static_cast<std::uint32_t>(*track));
                if (it != room.videoTracks.end() && it->second.sender) it->second.sender->requestKeyFrame();
                return;
            }
            case PeerKind::kProbe:
            case PeerKind::kProbeReply: onProbeFrame(room, static_cast<PeerKind>(*kind), reader.rest()); return;
            case PeerKind::kSessionStop: {
                const auto reason = reader.i32().value_or(kPeerReasonPeerLeft);
                endSession(room, reason == kPeerReasonError ? kPeerError : kPeerDisconnected, fire);
                return;
            }
            default: return;
        }
    }

    void acceptSession(Room& room, wire::Reader& reader, Fire& fire) {
        const auto optionsLength = reader.u32();
        const auto options = optionsLength ? reader.bytes(*optionsLength) : std::nullopt;
        if (!options) return;
        const std::string appData(*options);
        if (room.sessionUp) {
            std::string body(1, static_cast<char>(PeerKind::kSessionReject));
            body += "busy";
            room.link->send(FrameType::kPeer, body, {}, false);
            return;
        }
        room.sessionUp = true;
        std::string negotiation = json_text::negotiation();
        if (TestHook::instance().takeMalformed(MalformedKind::kNegotiation)) negotiation = json_text::malformed(negotiation);
        std::string accept(1, static_cast<char>(PeerKind::kSessionAccept));
        accept += negotiation;
        room.link->send(FrameType::kPeer, accept, {}, false);
        // Tracks that were started before the controller arrived.
        for (const auto& [index, track] : room.videoTracks) {
            const auto& p = track.param;
            const bool screen = p.captureType == kVideoCaptureScreen;
            room.link->send(FrameType::kPeer,
                            wire::mediaTrackPayload(wire::Media::kVideo, static_cast<std::int32_t>(index),
                                                    screen ? p.resolutionWidth : 0,
                                                    screen ? p.resolutionHeight : 0),
                            {}, false);
        }
        for (const auto& [index, audio] : room.audioCaptures) {
            room.link->send(FrameType::kPeer, wire::mediaTrackPayload(wire::Media::kAudio, static_cast<std::int32_t>(index), 0, 0),
                            {}, false);
        }
        log_.write("peer_session result=accepted handle=%u options_bytes=%zu", room.handle, appData.size());
        // The program takes the controller as connected (state 5) before it
        // reads the options, and answers them once the control channel is up.
        const auto cb = callbacks_;
        const auto h = room.handle;
        for (auto state : {kPeerNew, kPeerSignalling, kPeerChecking, kPeerNegotiating, kPeerConnected}) {
            if (cb.onPeerConnectionState) fire.push_back([cb, h, state] { cb.onPeerConnectionState(h, state); });
        }
        if (cb.onNewControl) {
            fire.push_back([cb, h, appData, negotiation] {
                NewControlInfo info{};
                info.appData = appData.data();
                info.dataLength = static_cast<std::int32_t>(appData.size());
                info.negotiation = negotiation.data();
                info.negotiateResultLength = static_cast<std::int32_t>(negotiation.size());
                cb.onNewControl(h, &info);
            });
        }
        for (std::string_view name : {"CONTROL_DATA_CHANNEL", "BINARY_DATA_CHANNEL"}) {
            if (cb.onReceiveDataChannel) {
                fire.push_back([cb, h, name] { cb.onReceiveDataChannel(h, name.data(), static_cast<int>(name.size())); });
            }
        }
    }

    // Every started video capture of the room ends; the program hears why.
    void failCaptures(Room& room, int code, Fire& fire) {
        for (auto& [index, track] : room.videoTracks) {
            const auto& p = track.param;
            const int sourceId = sourceIdOf(p);
            log_.write("video_capture result=failed handle=%u track=%u code=%d", room.handle, index, code);
            fire.push_back([cb = callbacks_, h = room.handle, target = static_cast<VideoCaptureTarget>(p.captureType),
                            sourceId, index = index, code] {
                if (cb.onCaptureFailed) cb.onCaptureFailed(h, target, sourceId, index, code);
            });
        }
        closeTracks(room, fire);
    }

    void endSession(Room& room, PeerConnectionState state, Fire& fire) {
        if (!room.sessionUp) return;
        room.sessionUp = false;
        log_.write("peer_session result=ended handle=%u state=%d", room.handle, static_cast<int>(state));
        fire.push_back([cb = callbacks_, h = room.handle, state] {
            if (cb.onPeerConnectionState) cb.onPeerConnectionState(h, state);
        });
    }

    void raisePeer(std::uint32_t handle, PeerConnectionState state) {
        StreamerControlledCallbacks cb;
        {
            std::lock_guard lock(mutex_);
            if (!findRoom(handle)) return;
            cb = callbacks_;
        }
        if (cb.onPeerConnectionState) cb.onPeerConnectionState(handle, state);
    }

    void announceVideo(std::uint32_t handle, const StreamerVideoCaptureParam& p) {
        const bool screen = p.captureType == kVideoCaptureScreen;
        sendPeer(handle,
                 wire::mediaTrackPayload(wire::Media::kVideo, static_cast<std::int32_t>(p.videoTrackIndex),
                                         screen ? p.resolutionWidth : 0,
                                         screen ? p.resolutionHeight : 0),
                 {}, true);
    }

    // The tracks' capture threads are handed to `retired`, whose owner
    // releases them (and so joins them) after mutex_.
    static void closeTracks(Room& room, Fire& retired) {
        for (auto& [index, track] : room.videoTracks) {
            if (track.ownedFd >= 0) ::close(track.ownedFd);
            track.ownedFd = -1;
            if (track.sender) retired.push_back([keep = std::move(track.sender)] {});
        }
        room.videoTracks.clear();
        for (auto& [index, source] : room.desktopAudio) retired.push_back([keep = std::move(source)] {});
        room.desktopAudio.clear();
        if (room.controllerVoice) retired.push_back([keep = std::move(room.controllerVoice)] {});
    }

    // A capture thread for the track: a monitor, a named monitor or a window
    // of this process's X display, or the PipeWire node of a screen cast.
    std::shared_ptr<media::VideoSender> startSender(std::uint32_t handle, const VideoTrack& video) {
        const auto& p = video.param;
        auto makeSource = sourceFactory(video);
        if (!makeSource) return nullptr;
        const auto track = static_cast<std::int32_t>(p.videoTrackIndex);
        media::VideoSender::Hooks hooks;
        hooks.queued = [this, handle] { return mediaQueue(handle); };
        hooks.send = [this, handle](const std::string& payload) { return sendMedia(handle, payload); };
        hooks.failed = [this, handle, index = p.videoTrackIndex](int code) {
            loop_.post([this, handle, index, code] { failTrack(handle, index, code); });
        };
        return std::make_shared<media::VideoSender>(track, std::move(makeSource), senderSettings(p), std::move(hooks));
    }

    static media::VideoSender::SourceFactory sourceFactory(const VideoTrack& video) {
        const auto& p = video.param;
        const int maxWidth = static_cast<int>(p.maxScaleWidth);
        const int maxHeight = static_cast<int>(p.maxScaleHeight);
        if (p.sourceKind == 2) {
            // The node id travels in screenId. The sender gets a descriptor of
            // its own: the track's is closed on stop while the sender's
            // thread may still be opening the stream.
            const int fd = ::fcntl(video.ownedFd, F_DUPFD_CLOEXEC, 3);
            if (fd < 0) return nullptr;
            auto owned = std::shared_ptr<int>(new int(fd), [](int* d) {
                ::close(*d);
                delete d;
            });
            const media::PipeWireGrabber::Options source{fd, static_cast<std::uint32_t>(p.screenId), maxWidth,
                                                         maxHeight, p.cursorCapture};
            return [owned, source] { return std::make_unique<media::PipeWireGrabber>(source); };
        }
        media::ScreenGrabber::Options source;
        source.maxWidth = maxWidth;
        source.maxHeight = maxHeight;
        source.drawCursor = p.cursorCapture;
        switch (p.captureType) {
            case kVideoCaptureScreen: source.monitor = p.screenId; break;
            case kVideoCaptureWindow:
                source.target = media::ScreenGrabber::Target::kWindow;
                source.window = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p.window));
                break;
            case kVideoCaptureNamedSetting:
                // A named setting names a RandR monitor; without a name its
                // index picks one.
                if (video.settingName.empty()) {
                    source.monitor = p.index;
                } else {
                    source.target = media::ScreenGrabber::Target::kNamedMonitor;
                    source.monitorName = video.settingName;
                }
                break;
            default: return nullptr;
        }
        return [source] { return std::make_unique<media::ScreenGrabber>(source); };
    }

    static int sourceIdOf(const StreamerVideoCaptureParam& p) {
        return p.captureType == kVideoCaptureScreen          ? p.screenId
               : p.captureType == kVideoCaptureNamedSetting ? p.index
                                                            : 0;
    }

    // Loop thread: one track's capture ended on its own.
    void failTrack(std::uint32_t handle, std::uint32_t index, int code) {
        Fire fire;
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room) return;
            auto it = room->videoTracks.find(index);
            if (it == room->videoTracks.end() || !it->second.sender) return;
            const auto p = it->second.param;
            log_.write("video_capture result=failed handle=%u track=%u code=%d", handle, index, code);
            fire.push_back([cb = callbacks_, handle, target = static_cast<VideoCaptureTarget>(p.captureType),
                            sourceId = sourceIdOf(p), index, code] {
                if (cb.onCaptureFailed) cb.onCaptureFailed(handle, target, sourceId, index, code);
            });
            if (it->second.ownedFd >= 0) ::close(it->second.ownedFd);
            fire.push_back([keep = std::move(it->second.sender)] {});
            room->videoTracks.erase(it);
        }
        runAll(fire);
    }

    StreamerControlledCallbacks callbacks_{};
};

ControlledEngine& engine() {
    static ControlledEngine instance;
    return instance;
}

// The C table: each entry forwards to the one engine of this side.
StreamerControlledInterface ControlledEngine::table_ = {
    [](const char* logPath, const char* configPath, const char* suffix) {
        return engine().initialize(logPath, configPath, suffix);
    },
    [] {
        if (!engine().hookBefore("Finalize")) engine().finalize();
    },
    [](const StreamerRoomConfig* config) { return engine().createRoom(config); },
    [](SessionHandle_t h) { return engine().destroyRoom(h, "DestroyRoom"); },
    [](SessionHandle_t h, const StreamerVideoCaptureParam* p) { return engine().startVideoCapture(h, p); },
    [](SessionHandle_t h, const StreamerAudioCaptureParam* p) { return engine().startAudioCapture(h, p); },
    [](SessionHandle_t h, std::uint32_t track) { return engine().stopVideoCapture(h, track); },
    [](SessionHandle_t h, std::uint32_t track) { return engine().stopAudioCapture(h, track); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendControlData", h, Channel::kControl, d, n); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendTextData", h, Channel::kText, d, n); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendBinaryData", h, Channel::kBinary, d, n); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendFileData", h, Channel::kFile, d, n); },
    [](SessionHandle_t h, std::uint32_t a, std::uint64_t b, std::int32_t c) { engine().forwardCall(h, a, b, c); },
    [](SessionHandle_t h) { return engine().clearRoom(h); },
    [](SessionHandle_t h) { return engine().requestStatistics(h); },
    [](StreamerEncodeCapability* out) { return engine().encodeCapability(out); },
    [](const char** text, int* length) { return engine().version(text, length); },
    [] { return engine().healthProbe(); },
    [] { return static_cast<int>(kZodOk); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendSignal(h, d, n); },
    [](SessionHandle_t h, const StreamerIceConfig* c) { return engine().updateIce(h, c); },
    [](SessionHandle_t h, const StreamerAudioRenderParam* p) { return engine().audioRender(h, p, "StartAudioRender"); },
    [](SessionHandle_t h, std::uint32_t) { return engine().audioRender(h, nullptr, "StopAudioRender"); },
};

}  // namespace
}  // namespace zodizazuvov

extern "C" StreamerControlledInterface* ExchangeControlledInterface(const StreamerControlledCallbacks* callbacks) {
    return zodizazuvov::engine().exchange(callbacks);
}
