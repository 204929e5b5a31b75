// The controller side of the engine: logs in to the controlled side's room,
// starts the session and carries its data.
#include <algorithm>
#include <cstring>

#include "capability_json.h"
#include "media/render_windows.h"
#include "media/tile_codec.h"
#include "engine_core.h"
#include "wire_protocol.h"

namespace zodizazuvov {
namespace {

using wire::Channel;
using wire::FrameType;
using wire::PeerKind;

// Video tracks of one session that get a decoder; each decoder owns a
// thread and a picture, so frames on further track numbers are dropped.
// Announcements are held to as many tracks: the program keeps each track it
// is told of and the statistics list every one.
constexpr std::size_t kMaxVideoTracks = 16;
// The pictures of one session's decoders hold at most as many pixels as
// four of the largest frames together (sixteen 4K screens fit). A key frame
// past it is dropped: sixteen key frames of a few bytes each, at the tile
// codec's widest sides, would otherwise make the decoders hold 4 GiB.
constexpr std::uint64_t kMaxDecodedPixels = 4ull * media::kMaxFramePixels;
// Audio tracks of one session the program is told of.
constexpr std::size_t kMaxAudioTracks = 16;

class ControllerEngine final : public EngineCore {
public:
    ControllerEngine() : EngineCore(Side::kController) {}

    StreamerControllerInterface* exchange(const StreamerControllerCallbacks* callbacks) {
        if (!exchangeAllowed("ExchangeControllerInterface", callbacks)) return nullptr;
        std::lock_guard lock(mutex_);
        callbacks_ = *callbacks;
        return &table_;
    }

    std::uint32_t loginRoom(const StreamerRoomLoginInfo* info) {
        if (hookBefore("LoginRoom")) return 0;
        RoomPtr room;
        if (info) {
            room = makeRoom("room_login", {textOf(info->token, info->tokenLength), info->signalServers,
                                           info->signalServerLengths, info->signalServerCount,
                                           info->wsConnectTimeoutMs, info->streamerRetryDeltaMs});
        }
        if (!room) return 0;
        // "Logging in" is raised before the connect starts, so it always
        // precedes the outcome of the login.
        const std::uint32_t handle = addRoom(room, [this](std::uint32_t h) {
            StreamerControllerCallbacks cb;
            {
                std::lock_guard lock(mutex_);
                if (!findRoom(h)) return;
                cb = callbacks_;
            }
            if (cb.onRoomState) cb.onRoomState(h, kControllerRoomLogining);
        });
        if (!handle) return 0;
        log_.write("room_login result=requested handle=%u servers=%zu", handle, room->servers.size());
        hookAfter("LoginRoom", handle);
        return handle;
    }

    int exitRoom(std::uint32_t handle) {
        if (auto code = hookBefore("ExitRoom")) return *code;
        bool hadSession = false;
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
            hadSession = room->sessionUp || room->sessionStarting;
        }
        if (hadSession) sendStop(handle, kPeerReasonPeerLeft);
        removeRoom(handle);
        log_.write("room_exit result=success handle=%u", handle);
        return kZodOk;
    }

    int startSession(std::uint32_t handle, const StreamerSessionStartInfo* info) {
        if (auto code = hookBefore("StartSession")) return *code;
        if (!info || info->optionsLength < 0 || info->sourceIdLength < 0 || (!info->options && info->optionsLength > 0) ||
            info->optionsLength > ZODIZAZUVOV_MAX_PAYLOAD_BYTES) {
            return kZodErrorInvalidArgument;
        }
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
            if (!room->joined) return kZodErrorNotConnected;
            if (room->sessionUp || room->sessionStarting) return kZodErrorBusy;
            room->sessionStarting = true;
        }
        // Step 1 is raised and the start sent from the loop thread, so the
        // answer (steps 2 to 5) cannot overtake it; nor can it overtake the
        // events a rule raises after the start, scheduled by the same task.
        auto body = std::make_shared<std::string>(wire::startSessionPayload(
            textOf(info->options, info->optionsLength), textOf(info->sourceId, info->sourceIdLength)));
        loop_.post([this, handle, body, triggers = hookTriggers("StartSession")] {
            raisePeer(handle, kPeerNew, kPeerReasonNone, true);
            if (sendPeer(handle, *body, {}, false) != kZodOk) {
                std::lock_guard lock(mutex_);
                if (RoomPtr room = findRoom(handle)) room->sessionStarting = false;
            }
            scheduleTriggers(triggers, handle);
        });
        return kZodOk;
    }

    int stopSession(std::uint32_t handle) {
        if (auto code = hookBefore("StopSession")) return *code;
        bool hadSession = false;
        std::map<int, std::shared_ptr<media::VideoReceiver>> stopped;  // joined after the lock
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
            hadSession = room->sessionUp || room->sessionStarting;
            room->sessionUp = room->sessionStarting = false;
            room->announcedVideoTracks.clear();
            room->frameSizes.clear();
            room->picturePixels.clear();
            room->announcedAudioTracks.clear();
            stopped.swap(room->videoReceivers);
        }
        if (hadSession) {
            sendStop(handle, kPeerReasonPeerLeft);
            loop_.post([this, handle] { raisePeer(handle, kPeerDisconnected, kPeerReasonLocalStop, false); });
        }
        return kZodOk;
    }

    template <typename Map, typename Value>
    int record(std::string_view op, std::uint32_t handle, Map Room::*map, int key, const Value* value) {
        if (auto code = hookBefore(op)) return *code;
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        if (value) {
            ((*room).*map)[key] = *value;
        } else {
            ((*room).*map).erase(key);
        }
        return kZodOk;
    }

    int relayMode(std::uint32_t handle, const StreamerRelayModeInfo* info) {
        if (auto code = hookBefore("SetRelayMode")) return *code;
        if (!info) return kZodErrorInvalidArgument;
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        room->relayMode = info->enabled;
        return kZodOk;
    }

    // Starts (with `info`) or stops sending this machine's default source.
    int audioCapture(std::uint32_t handle, const StreamerAudioCaptureInfo* info, std::string_view op) {
        if (auto code = hookBefore(op)) return *code;
        std::shared_ptr<media::AudioSource> replaced;  // joined once the lock is released
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        room->audioCapturing = info != nullptr;
        replaced = std::move(room->microphone);
        if (info) {
            room->audioCapture = *info;
            room->microphone = std::make_shared<media::AudioSource>(
                0, "", [this, handle](const std::string& payload) { return sendMedia(handle, payload); });
        }
        return kZodOk;
    }

    // Starts (with `info`) or stops playing an audio track on the default sink.
    int audioRender(std::uint32_t handle, int track, const StreamerAudioRenderInfo* info, std::string_view op) {
        if (auto code = hookBefore(op)) return *code;
        std::shared_ptr<media::AudioSink> replaced;  // joined once the lock is released
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        auto& sink = room->audioSinks[track];
        if (info && sink) {
            sink->setVolume(info->volume);
        } else {
            replaced = std::move(sink);
            if (info) sink = std::make_shared<media::AudioSink>("", info->volume);
        }
        if (info) {
            room->controllerAudioRenders[track] = *info;
        } else {
            room->controllerAudioRenders.erase(track);
            room->audioSinks.erase(track);
        }
        return kZodOk;
    }

    int queryStatistics(std::uint32_t handle) {
        if (auto code = hookBefore("QueryQosStats")) return *code;
        {
            std::lock_guard lock(mutex_);
            if (!findRoom(handle)) return initialized_ ? kZodErrorInvalidHandle : kZodErrorNotInitialized;
        }
        loop_.post([this, handle] {
            std::string text;
            StreamerControllerCallbacks cb;
            {
                std::lock_guard lock(mutex_);
                RoomPtr room = findRoom(handle);
                if (!room) return;
                text = json_text::controllerStatistics(*room);
                cb = callbacks_;
            }
            if (TestHook::instance().takeMalformed(MalformedKind::kStats)) text = json_text::malformed(text);
            if (cb.onQosStats) cb.onQosStats(handle, text.data(), static_cast<int>(text.size()));
        });
        return kZodOk;
    }

    void decodeCapability(StreamerText* out) {
        if (hookBefore("QueryDecodeCapability") || !out) return;
        if (!initialized()) return;
        static const std::string whole = json_text::decodeCapability();
        static const std::string cut = json_text::malformed(whole);
        const std::string& text = TestHook::instance().takeMalformed(MalformedKind::kCapability) ? cut : whole;
        out->data = text.data();
        out->length = static_cast<std::int32_t>(text.size());
    }

    static StreamerControllerInterface table_;

protected:
    void onJoinStart(Room& room, Fire&) override { room.link->send(FrameType::kLogin, room.token, {}, false); }

    void onConnectGaveUp(Room& room, Fire& fire) override {
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStateRelayUnreachable);
        });
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onRoomState) cb.onRoomState(h, kControllerRoomFailed);
        });
    }

    void onRelayLost(Room& room, Fire& fire) override {
        endSession(room, kPeerDisconnected, kPeerReasonRelayLost, fire);
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStateRelayLost);
        });
        fire.push_back([cb = callbacks_, h = room.handle] {
            if (cb.onRoomState) cb.onRoomState(h, kControllerRoomLogOut);
        });
    }

    void onHookEvent(Room& room, HookEvent event, int, Fire& fire) override {
        switch (event) {
            case HookEvent::kRoomLost: onRelayLost(room, fire); break;
            case HookEvent::kKickOut:
                endSession(room, kPeerDisconnected, kPeerReasonRoomClosed, fire);
                fire.push_back([cb = callbacks_, h = room.handle] {
                    if (cb.onRoomState) cb.onRoomState(h, kControllerRoomFailed);
                });
                break;
            case HookEvent::kPeerError:
                if ((room.sessionUp || room.sessionStarting) && room.link) {
                    std::string body(1, static_cast<char>(PeerKind::kSessionStop));
                    wire::appendI32(body, kPeerReasonError);
                    room.link->send(FrameType::kPeer, body, {}, false);
                }
                room.sessionUp = room.sessionStarting = false;
                room.announcedVideoTracks.clear();
                room.frameSizes.clear();
                room.picturePixels.clear();
                room.announcedAudioTracks.clear();
                for (auto& [track, receiver] : room.videoReceivers) fire.push_back([keep = std::move(receiver)] {});
                room.videoReceivers.clear();
                fire.push_back([cb = callbacks_, h = room.handle] {
                    if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStatePeerError);
                });
                fire.push_back([cb = callbacks_, h = room.handle] {
                    if (cb.onPeerConnectionState) cb.onPeerConnectionState(h, kPeerError, kPeerReasonError);
                });
                break;
            case HookEvent::kCaptureFailed: break;  // the controller captures nothing
        }
    }

    void onHookMessage(Room& room, const HookMessage& message, Fire& fire) override {
        pushHookMessage(callbacks_, room.handle, message, fire);
    }

    void onRelayFrame(Room& room, const wire::FrameView& frame, Fire& fire) override {
        const auto h = room.handle;
        switch (frame.type) {
            case FrameType::kLoginOk:
                room.joined = true;
                log_.write("room_state handle=%u state=logged_in", h);
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onRoomState) cb.onRoomState(h, kControllerRoomLogined);
                });
                return;
            case FrameType::kLoginFailed:
                // A controller that just left may still hold the room on the
                // relay, which has not yet seen its connection end; a relay
                // that was restarted knows the room only once the controlled
                // side has joined it again. Ask again while the connect
                // budget lasts.
                if (frame.payload == "room_busy" && rejoinLater(room)) {
                    log_.write("room_state handle=%u state=busy_retrying", h);
                    return;
                }
                if (frame.payload == "no_room" && rejoinLater(room)) {
                    log_.write("room_state handle=%u state=no_room_retrying", h);
                    return;
                }
                log_.write("room_state handle=%u state=login_refused", h);
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStateLoginRefused);
                });
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onRoomState) cb.onRoomState(h, kControllerRoomFailed);
                });
                dropRoom(h);
                return;
            case FrameType::kKickedOut:
                // The controlled side cleared the room of this controller.
                log_.write("room_state handle=%u state=kicked_out", h);
                endSession(room, kPeerDisconnected, kPeerReasonRoomClosed, fire);
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onRoomState) cb.onRoomState(h, kControllerRoomFailed);
                });
                dropRoom(h);
                return;
            case FrameType::kRoomClosed:
                log_.write("room_state handle=%u state=closed_by_peer", h);
                endSession(room, kPeerDisconnected, kPeerReasonRoomClosed, fire);
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onRoomState) cb.onRoomState(h, kControllerRoomLogOut);
                });
                dropRoom(h);
                return;
            case FrameType::kPeer: onPeerFrame(room, frame.payload, fire); return;
            default: return;
        }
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
                if (target) fire.push_back([target, h, data] { target(h, data.data(), static_cast<int>(data.size())); });
                return;
            }
            case PeerKind::kSessionAccept: {
                if (!room.sessionStarting) return;
                room.sessionStarting = false;
                room.sessionUp = true;
                const std::string negotiation(reader.rest());
                log_.write("peer_session result=connected handle=%u", h);
                const auto cb = callbacks_;
                for (auto state : {kPeerSignalling, kPeerChecking, kPeerNegotiating, kPeerConnected}) {
                    if (cb.onPeerConnectionState) {
                        fire.push_back([cb, h, state] { cb.onPeerConnectionState(h, state, kPeerReasonNone); });
                    }
                }
                if (cb.onDualNegotiateCapability) {
                    fire.push_back([cb, h, negotiation] {
                        cb.onDualNegotiateCapability(h, negotiation.data(), static_cast<int>(negotiation.size()));
                    });
                }
                for (std::string_view name : {"CONTROL_DATA_CHANNEL", "BINARY_DATA_CHANNEL"}) {
                    if (cb.onReceiveDataChannel) {
                        fire.push_back([cb, h, name] { cb.onReceiveDataChannel(h, name.data(), static_cast<int>(name.size())); });
                    }
                }
                return;
            }
            case PeerKind::kSessionReject:
                if (!room.sessionStarting) return;
                room.sessionStarting = false;
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onConnectionStateCodeChange) cb.onConnectionStateCodeChange(h, kZodStatePeerError);
                });
                fire.push_back([cb = callbacks_, h] {
                    if (cb.onPeerConnectionState) cb.onPeerConnectionState(h, kPeerError, kPeerReasonError);
                });
                return;
            case PeerKind::kSessionStop: {
                const auto reason = reader.i32().value_or(kPeerReasonPeerLeft);
                endSession(room, reason == kPeerReasonError ? kPeerError : kPeerDisconnected,
                           reason == kPeerReasonError ? kPeerReasonError : kPeerReasonPeerLeft, fire);
                return;
            }
            case PeerKind::kMediaTrack: {
                const auto media = reader.u8();
                const auto track = reader.i32();
                const auto width = reader.i32();
                const auto height = reader.i32();
                if (!media || !track || !width || !height || !room.sessionUp) return;
                const bool video = *media == static_cast<std::uint8_t>(wire::Media::kVideo);
                if (video && !room.announcedVideoTracks.count(*track) &&
                    room.announcedVideoTracks.size() >= kMaxVideoTracks) {
                    if (room.trackAnnouncementsRefused++ == 0) {
                        log_.write("media_track result=dropped reason=too_many_tracks handle=%u track=%d", h, *track);
                    }
                    return;
                }
                if (video) room.announcedVideoTracks.insert(*track);
                if (!video && !tellAudioTrack(room, *track)) return;
                std::string text = json_text::mediaTrack(video, *track);
                if (TestHook::instance().takeMalformed(MalformedKind::kTrack)) text = json_text::malformed(text);
                const auto cb = callbacks_;
                if (cb.onReceiveMediaTrack) {
                    fire.push_back([cb, h, text] { cb.onReceiveMediaTrack(h, text.data(), static_cast<int>(text.size())); });
                }
                if (video && *width > 0 && *height > 0) room.frameSizes[*track] = {*width, *height};
                if (video && *width > 0 && *height > 0 && cb.onFrameSizeChange) {
                    fire.push_back([cb, h, track = *track, w = *width, hgt = *height] {
                        ViewPort viewport{0.f, 0.f, static_cast<float>(w), static_cast<float>(hgt), 0.f, 0.f, 1.f, 1.f};
                        cb.onFrameSizeChange(h, 0, kVideoFrameDesktop, 0, static_cast<unsigned>(track), &viewport);
                    });
                }
                return;
            }
            case PeerKind::kVideoFrame: onVideoFrame(room, reader, fire); return;
            case PeerKind::kAudioFrame: {
                const auto track = reader.i32();
                if (!track || !room.sessionUp) return;
                if (auto it = room.audioSinks.find(*track); it != room.audioSinks.end() && it->second) {
                    it->second->push(reader.rest());
                }
                return;
            }
            case PeerKind::kProbe:
            case PeerKind::kProbeReply: onProbeFrame(room, static_cast<PeerKind>(*kind), reader.rest()); return;
            case PeerKind::kSignalData: {
                const auto data = reader.rest();
                if (callbacks_.onSignalData) {
                    fire.push_back([target = callbacks_.onSignalData, h, data] {
                        target(h, data.data(), static_cast<int>(data.size()));
                    });
                }
                return;
            }
            default: return;
        }
    }

    // A frame of a video track: the first one announces the track, a new
    // size is told before the frame is painted, the render thread decodes.
    void onVideoFrame(Room& room, wire::Reader& reader, Fire& fire) {
        const auto track = reader.i32();
        const std::string_view body = reader.rest();
        wire::Reader header(body);
        header.bytes(12);  // seq, base, sender time
        const auto width = header.i32();
        const auto height = header.i32();
        const auto flags = header.u8();
        if (!track || !width || !height || !room.sessionUp || *width <= 0 || *height <= 0) return;
        // Negative tracks can never be rendered (VideoRenderStart refuses them).
        if (*track < 0) return;
        if (!room.videoReceivers.count(*track) && room.videoReceivers.size() >= kMaxVideoTracks) {
            if (room.videoFramesRefused++ == 0) {
                log_.write("video_frame result=dropped reason=too_many_tracks handle=%u track=%d", room.handle, *track);
            }
            return;
        }
        if (flags && (*flags & media::kTileKeyFlag) && !admitPicture(room, *track, *width, *height)) {
            if (room.picturesRefused++ == 0) {
                log_.write("video_frame result=dropped reason=picture_limit handle=%u track=%d width=%d height=%d",
                           room.handle, *track, *width, *height);
            }
            return;
        }
        const auto h = room.handle;
        const auto cb = callbacks_;
        if (room.announcedVideoTracks.insert(*track).second) {
            std::string text = json_text::mediaTrack(true, *track);
            if (TestHook::instance().takeMalformed(MalformedKind::kTrack)) text = json_text::malformed(text);
            if (cb.onReceiveMediaTrack) {
                fire.push_back([cb, h, text] { cb.onReceiveMediaTrack(h, text.data(), static_cast<int>(text.size())); });
            }
        }
        auto& size = room.frameSizes[*track];
        if (size != std::pair<int, int>{*width, *height}) {
            size = {*width, *height};
            // A peer may change a size with every frame: the first change and every 100th are logged.
            if (room.frameSizeChanges++ % 100 == 0) {
                log_.write("video_frame_size handle=%u track=%d width=%d height=%d changes=%llu", h, *track, *width,
                           *height, static_cast<unsigned long long>(room.frameSizeChanges));
            }
            if (cb.onFrameSizeChange) fire.push_back([cb, h, track = *track, w = *width, hgt = *height] {
                ViewPort viewport{0.f, 0.f, static_cast<float>(w), static_cast<float>(hgt), 0.f, 0.f, 1.f, 1.f};
                cb.onFrameSizeChange(h, 0, kVideoFrameDesktop, 0, static_cast<unsigned>(track), &viewport);
            });
        }
        const auto receiver = receiverFor(room, *track);
        receiver->setOneWayMs(room.roundTripMs / 2);
        receiver->push(body);
    }

    // An audio track is told once a session: the program starts playing the
    // track it was told of last, so each announcement of another one stops
    // a sink and starts one on the program's thread.
    bool tellAudioTrack(Room& room, int track) {
        if (room.announcedAudioTracks.count(track)) return false;
        if (room.announcedAudioTracks.size() >= kMaxAudioTracks) {
            if (room.trackAnnouncementsRefused++ == 0) {
                log_.write("media_track result=dropped reason=too_many_tracks handle=%u track=%d audio=1", room.handle,
                           track);
            }
            return false;
        }
        room.announcedAudioTracks.insert(track);
        return true;
    }

    // A key frame gives its track's decoder a picture of its size. Each track
    // is counted at the largest picture it was let hold, so that frames which
    // never decode cannot make room for more.
    static bool admitPicture(Room& room, int track, int width, int height) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        std::uint64_t others = 0;
        std::uint64_t held = 0;
        for (const auto& [other, counted] : room.picturePixels) {
            if (other == track) {
                held = counted;
            } else {
                others += counted;
            }
        }
        // A refused track is not entered: ever new track numbers must not
        // grow the table.
        if (others + std::max(held, pixels) > kMaxDecodedPixels) return false;
        room.picturePixels[track] = std::max(held, pixels);
        return true;
    }

    // Called with mutex_ held.
    std::shared_ptr<media::VideoReceiver> receiverFor(Room& room, int track) {
        auto& receiver = room.videoReceivers[track];
        if (receiver) return receiver;
        const auto h = room.handle;
        receiver = std::make_shared<media::VideoReceiver>([this, h, track] {
            std::string body(1, static_cast<char>(PeerKind::kKeyFrameRequest));
            wire::appendI32(body, track);
            sendMedia(h, body);
        });
        if (auto it = room.videoRenders.find(track); it != room.videoRenders.end()) attachWindow(*receiver, it->second);
        return receiver;
    }

    // The render record's window, when LinuxWindowInit knows it.
    static void attachWindow(media::VideoReceiver& receiver, const StreamerVideoRenderInfo& info) {
        const auto* window = static_cast<const LinuxWindow*>(info.window);
        if (!window || !media::RenderWindows::instance().known(window)) {
            receiver.setWindow(nullptr, {});
            return;
        }
        receiver.setWindow(window, media::displayNameOf(*window));
    }

    int renderStart(std::uint32_t handle, const StreamerVideoRenderInfo* info) {
        if (!info || info->track < 0) return kZodErrorInvalidArgument;
        const int result = record("VideoRenderStart", handle, &Room::videoRenders, info->track, info);
        if (result != kZodOk) return result;
        std::lock_guard lock(mutex_);
        if (RoomPtr room = findRoom(handle)) {
            if (auto it = room->videoReceivers.find(info->track); it != room->videoReceivers.end()) {
                attachWindow(*it->second, *info);
            }
        }
        return kZodOk;
    }

    int renderStop(std::uint32_t handle, int track) {
        const int result = record("VideoRenderStop", handle, &Room::videoRenders, track,
                                  static_cast<const StreamerVideoRenderInfo*>(nullptr));
        if (result != kZodOk) return result;
        std::lock_guard lock(mutex_);
        if (RoomPtr room = findRoom(handle)) {
            if (auto it = room->videoReceivers.find(track); it != room->videoReceivers.end()) {
                it->second->setWindow(nullptr, {});
            }
        }
        return kZodOk;
    }

    void endSession(Room& room, PeerConnectionState state, PeerUnavailableReason reason, Fire& fire) {
        if (!room.sessionUp && !room.sessionStarting) return;
        room.sessionUp = room.sessionStarting = false;
        room.announcedVideoTracks.clear();
        room.frameSizes.clear();
        room.picturePixels.clear();
        room.announcedAudioTracks.clear();
        for (auto& [track, receiver] : room.videoReceivers) fire.push_back([keep = std::move(receiver)] {});
        room.videoReceivers.clear();
        log_.write("peer_session result=ended handle=%u state=%d reason=%d", room.handle, static_cast<int>(state),
                   static_cast<int>(reason));
        fire.push_back([cb = callbacks_, h = room.handle, state, reason] {
            if (cb.onPeerConnectionState) cb.onPeerConnectionState(h, state, reason);
        });
    }

    // Raises a peer state from a posted task; `whileStarting` drops it once
    // the session start has been answered or abandoned.
    void raisePeer(std::uint32_t handle, PeerConnectionState state, PeerUnavailableReason reason, bool whileStarting) {
        StreamerControllerCallbacks cb;
        {
            std::lock_guard lock(mutex_);
            RoomPtr room = findRoom(handle);
            if (!room || (whileStarting && !room->sessionStarting && !room->sessionUp)) return;
            cb = callbacks_;
        }
        if (cb.onPeerConnectionState) cb.onPeerConnectionState(handle, state, reason);
    }

    StreamerControllerCallbacks callbacks_{};
};

ControllerEngine& engine() {
    static ControllerEngine instance;
    return instance;
}

StreamerControllerInterface ControllerEngine::table_ = {
    [](const char* logDirectory, const char* configPath, const char* sessionId) {
        return engine().initialize(logDirectory, configPath, sessionId);
    },
    [] {
        if (!engine().hookBefore("Release")) engine().finalize();
    },
    [](const StreamerRoomLoginInfo* info) { return engine().loginRoom(info); },
    [](SessionHandle_t h) { return engine().exitRoom(h); },
    [](SessionHandle_t h, const StreamerSessionStartInfo* info) { return engine().startSession(h, info); },
    [](SessionHandle_t h) { return engine().stopSession(h); },
    [](SessionHandle_t h, const StreamerVideoRenderInfo* info) { return engine().renderStart(h, info); },
    [](SessionHandle_t h, const StreamerAudioRenderInfo* info) {
        if (!info) return static_cast<int>(kZodErrorInvalidArgument);
        return engine().audioRender(h, info->track, info, "AudioRenderStart");
    },
    [](SessionHandle_t h, int track) { return engine().renderStop(h, track); },
    [](SessionHandle_t h, int track) { return engine().audioRender(h, track, nullptr, "AudioRenderStop"); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendControlData", h, Channel::kControl, d, n); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendTextData", h, Channel::kText, d, n); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendBinaryData", h, Channel::kBinary, d, n); },
    [](SessionHandle_t h, const char* d, int n) { return engine().sendData("SendCustomData", h, Channel::kFile, d, n); },
    [](SessionHandle_t h) { return engine().queryStatistics(h); },
    [](StreamerText* out) { engine().decodeCapability(out); },
    [] { return static_cast<int>(kZodOk); },
    [](const char** text, int* length) { return engine().version(text, length); },
    [](SessionHandle_t h, const StreamerRelayModeInfo* info) { return engine().relayMode(h, info); },
    [](SessionHandle_t h, const StreamerAudioCaptureInfo* info) {
        if (!info) return static_cast<int>(kZodErrorInvalidArgument);
        return engine().audioCapture(h, info, "AudioCaptureStart");
    },
    [](SessionHandle_t h, int) { return engine().audioCapture(h, nullptr, "AudioCaptureStop"); },
};

}  // namespace
}  // namespace zodizazuvov

extern "C" StreamerControllerInterface* ExchangeControllerInterface(const StreamerControllerCallbacks* callbacks) {
    return zodizazuvov::engine().exchange(callbacks);
}
