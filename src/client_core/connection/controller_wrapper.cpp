/*
 * Connects a streaming engine, reached through a table of function pointers, to the signals of the
 * client. Events enter through the free callbacks, which turn the engine's pointers into owned
 * records and post them to the main-thread or control runner; there the client core and its
 * wrapper are looked up again before a signal is emitted. Calls leave through the wrapper's
 * methods, which fill the engine's structs with pointers to strings that live until the call
 * returns. loginRoom needs a successful init first. Session stops, room exits and video render
 * starts and stops pass through the render runner, and the code leans on that runner's task order.
 * Maps keyed by window and by session handle hold the renders and stops in progress.
 */
#include "client_core/connection/controller_wrapper.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "client_core/connection/engine_texts.h"
#include "client_core/connection/peer_message_limits.h"
#include "client_core/connection/statistics_parser.h"
#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "client_core/video/input_diag/input_diag.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "platform/xrandr_monitors.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/kept_buffers.h"
#include "utils/string/string_utils.h"

namespace {

constexpr const char* kTag = "Client.Stream";
// How long the GUI thread waits on the render runner for an engine call.
constexpr std::chrono::milliseconds kRenderWait(5000);

// Emits `record` on the wrapper's signal on the GUI thread (or the control
// runner); dropped when no client core or no wrapper exists by then.
template <typename Record>
void deliver(utils::Signal<const Record> ControllerWrapper::*signal, Record record, bool onControlRunner = false) {
    // Tested before the record is wrapped, since without a core there is no runner to post to.
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    // Held by a shared pointer: the runners copy the task on its way, and
    // a data record can be a file block.
    auto task = [signal, shared = std::make_shared<const Record>(std::move(record))] {
        // Looked up again when the task runs: the core or the wrapper may have gone since the task
        // was posted, so no pointer to either is captured.
        client_core::ClientCore* live = client_core::ClientCore::instance();
        ControllerWrapper* wrapper = live ? live->streamerController() : nullptr;
        if (wrapper) (wrapper->*signal).emit(nullptr, *shared);
    };
    if (onControlRunner) {
        core->postControlTask(task);
    } else {
        core->postMainThreadTask(task);
    }
}

// Refusals are logged on the first and every 100th occurrence of each stream
// and envelope case, so that a flood of one kind hides no other.
uint32_t refusalOccurrence(PeerStream stream, int envelope) {
    // One column for each envelope field number up to the last one counted here; column 0 collects
    // the rest.
    constexpr int kCases = qz_pb::Message::kTerminalSessionChangedFieldNumber + 1;
    // Relies on Signal having the highest value in the enum. A stream added after it would index
    // past the array unless this line changes too.
    constexpr int kStreams = static_cast<int>(PeerStream::Signal) + 1;
    // Thread-local, so counting needs no lock; the price is that the first and every 100th
    // occurrence are counted per thread.
    static thread_local uint32_t counters[kStreams][kCases] = {};
    // Leaves before counting, so refusals met while warnings are off do not move the counters.
    if (!utils::isLogEnabled(utils::kLogWarn)) return 0;
    // Anything outside 1 to kCases - 1, such as 0, a negative number or an unknown larger field,
    // shares column 0 instead of indexing out of the table.
    const int row = envelope > 0 && envelope < kCases ? envelope : 0;
    return utils::detail::nextCountedOccurrence(counters[static_cast<int>(stream)][row], 100);
}

// A message from the controlled side larger than its kind may be is refused
// here, on the engine's thread, before it is copied: queued for a busy
// runner, such copies would pile up.
bool acceptPeerMessage(PeerStream stream, const char* d, int n) {
    // A null pointer or a length of 0 or less becomes an empty view, so the check below runs on it
    // without touching the pointer. The view does not own the bytes, which is enough because
    // nothing here outlives the callback.
    const std::string_view bytes = d && n > 0 ? std::string_view(d, static_cast<std::size_t>(n)) : std::string_view();
    const PeerMessageCheck check = checkPeerMessage(stream, bytes);
    if (check.fits) return true;
    // An occurrence of 0 means that this refusal is not logged; the message is refused all the
    // same.
    if (const uint32_t occurrence = refusalOccurrence(stream, check.envelope); occurrence != 0) {
        utils::LogLine(utils::kLogWarn, kTag, __FILE__, __LINE__, occurrence)
            << "peer_message result=refused reason=" << check.reason << " stream=" << peerStreamName(stream)
            << " kind=" << check.kind << " bytes=" << bytes.size() << " limit=" << check.limit;
    }
    return false;
}

// Large data-channel payloads (file blocks) are copied into warm buffers.
utils::string::KeptBuffers& payloadBuffers() {
    // Allocated once and not destroyed, so a task that still runs while the process is shutting
    // down finds valid buffers. Initialisation of the local static is thread-safe, which matters
    // because the copy and the return can happen on different threads.
    static auto* buffers = new utils::string::KeptBuffers();
    return *buffers;
}

// A text or file channel message for the control runner; its payload
// buffer goes back for the next one once the signal has run.
void deliverData(utils::Signal<const ConnectionData> ControllerWrapper::*signal, SessionHandle_t h, const char* d,
                 int n) {
    // Tested before the copy, so that no buffer is taken that no task would give back.
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    // The record is shared but not const: copies of the task refer to one payload, and the task
    // can move that payload out at the end.
    auto record = std::make_shared<ConnectionData>(ConnectionData{h, payloadBuffers().copy(d && n > 0 ? std::string_view(d, static_cast<std::size_t>(n)) : std::string_view())});
    core->postControlTask([signal, record] {
        client_core::ClientCore* live = client_core::ClientCore::instance();
        ControllerWrapper* wrapper = live ? live->streamerController() : nullptr;
        if (wrapper) (wrapper->*signal).emit(nullptr, *record);
        // Has to follow the emit, since the move empties the record that the slots receive by
        // reference. It also runs when no wrapper was found, so a dropped message still returns
        // its buffer.
        payloadBuffers().giveBack(std::move(record->data));
    });
}

// Parses the JSON on the engine's thread and posts a finished video or audio record. Text that
// yields no event is dropped here without a log line.
void onMediaTrack(SessionHandle_t h, const char* json, int len) {
    const std::optional<MediaTrackEvent> event = parseMediaTrack(h, engineText(json, len));
    if (!event) return;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    // The event is captured by value, because the engine's text is not relied on after this
    // callback returns. One task serves both kinds, so tracks are announced in the order in which
    // they were posted.
    core->postMainThreadTask([event = *event] {
        client_core::ClientCore* live = client_core::ClientCore::instance();
        ControllerWrapper* wrapper = live ? live->streamerController() : nullptr;
        if (!wrapper) return;
        // The event holds one of the alternatives, and get_if gives null for the other, so at most
        // one of the two signals is emitted.
        if (const auto* video = std::get_if<ConnectionVideo>(&event)) {
            ORVO_LOG_INFO(kTag) << "video_track_receive result=success track=" << video->trackIndex;
            wrapper->videoTrackSignal.emit(nullptr, *video);
        } else if (const auto* audio = std::get_if<ConnectionAudio>(&event)) {
            ORVO_LOG_INFO(kTag) << "audio_track_receive result=success track=" << audio->trackIndex;
            wrapper->audioTrackSignal.emit(nullptr, *audio);
        }
    });
}
// Fills the reserved entries of the callback table with something callable.
void ignoreCallback() {}
// Turns the engine's view port into a frame rectangle for the GUI thread. The content value goes
// no further than the log, and the unnamed int is ignored.
void onFrameSize(SessionHandle_t h, int rotation, VideoFrameContent content, int, unsigned track, ViewPort* view) {
    if (!view) return;
    ORVO_LOG_INFO(kTag) << "streamer_frame_rect result=received handle=" << h << " rotation=" << rotation
                        << " content=" << static_cast<int>(content) << " track_index=" << track
                        << " left=" << view->left << " top=" << view->top << " width=" << view->width
                        << " height=" << view->height << " width_offset=" << view->widthOffset
                        << " height_offset=" << view->heightOffset << " x_scale=" << view->xScale
                        << " y_scale=" << view->yScale;
    // The conversion happens here and not in the posted task, so the view pointer is read just
    // during the callback.
    deliver(&ControllerWrapper::frameRectSignal, frameRectFromViewPort(h, track, *view));
}
// Control messages go to the main-thread runner, where dispatchControlData picks the signal,
// unlike text and file messages, which go to the control runner.
void onControlData(SessionHandle_t h, const char* d, int n) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    // The size check comes before the copy in the capture below. With no core the check is skipped
    // as well, so nothing is counted or logged as refused.
    if (!core || !acceptPeerMessage(PeerStream::Control, d, n)) return;
    core->postMainThreadTask([data = ConnectionData{h, engineText(d, n)}] {
        client_core::ClientCore* live = client_core::ClientCore::instance();
        if (ControllerWrapper* wrapper = live ? live->streamerController() : nullptr) wrapper->dispatchControlData(data);
    });
}
// Emitted on the control runner through a reusable buffer, as file blocks are, which keeps this
// traffic off the GUI thread.
void onTextData(SessionHandle_t h, const char* d, int n) {
    if (acceptPeerMessage(PeerStream::Text, d, n)) deliverData(&ControllerWrapper::textDataSignal, h, d, n);
}
void onFileData(SessionHandle_t h, const char* d, int n) {
    if (acceptPeerMessage(PeerStream::File, d, n)) deliverData(&ControllerWrapper::fileDataSignal, h, d, n);
}
// Takes the plain route: an ordinary string copy and the GUI thread, not the reusable buffers and
// the control runner of text and file messages.
void onBinaryData(SessionHandle_t h, const char* d, int n) {
    if (!acceptPeerMessage(PeerStream::Binary, d, n)) return;
    deliver(&ControllerWrapper::binaryDataSignal, ConnectionData{h, engineText(d, n)});
}
// Emits `record` on the GUI thread after the task's log line; dropped like
// deliver's.
template <typename Record, typename LogLine>
void deliverLogged(utils::Signal<const Record> ControllerWrapper::*signal, Record record, LogLine logLine) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    // The log line is part of the posted task, so it is written where and when the signal is
    // emitted and not when the engine reported the change. The captured record is const inside the
    // lambda, which fits the signal's const type.
    core->postMainThreadTask([signal, record = std::move(record), logLine] {
        client_core::ClientCore* live = client_core::ClientCore::instance();
        ControllerWrapper* wrapper = live ? live->streamerController() : nullptr;
        if (!wrapper) return;
        // Logged ahead of the emit, so the change stands in the log before anything that the slots
        // write about it.
        logLine(record);
        (wrapper->*signal).emit(nullptr, record);
    });
}

// The enum is flattened to its number, so the record and its listeners do not depend on the
// engine's type.
void onRoomState(SessionHandle_t h, ControllerRoomState s) {
    deliverLogged(&ControllerWrapper::roomStateSignal, RoomNotification{h, static_cast<int32_t>(s)},
                  [](const RoomNotification& room) {
                      ORVO_LOG_INFO(kTag) << "signal_room_state result=changed state=" << room.state;
                  });
}
void onSignalPush(SessionHandle_t h, const char* d, int n) {
    deliver(&ControllerWrapper::signalPushSignal, ConnectionPush{h, engineText(d, n)});
}
// Parsing is done on the engine's thread and the GUI thread gets a filled struct. Text that does
// not parse is dropped, so listeners see no half-filled statistics.
void onQosStats(SessionHandle_t h, const char* json, int len) {
    ConnectionStatistics statistics;
    if (parseConnectionStatistics(h, engineText(json, len), statistics)) {
        deliver(&ControllerWrapper::statisticsSignal, std::move(statistics));
    }
}
// State and reason travel in one record, so a listener cannot pair a new state with the reason of
// an earlier one.
void onPeerState(SessionHandle_t h, PeerConnectionState s, PeerUnavailableReason r) {
    deliverLogged(&ControllerWrapper::peerStateSignal,
                  PeerConnectionNotification{h, static_cast<int32_t>(s), static_cast<int32_t>(r)},
                  [](const PeerConnectionNotification& peer) {
                      ORVO_LOG_INFO(kTag)
                          << "peer_state result=changed state=" << peer.state << " unavailable_reason=" << peer.reason;
                  });
}
void onStateCode(SessionHandle_t h, int code) {
    deliverLogged(&ControllerWrapper::stateCodeSignal, StreamerStateCodeChangeNotify{h, code},
                  [](const StreamerStateCodeChangeNotify& state) {
                      ORVO_LOG_INFO(kTag) << "connection_state result=changed code=" << state.code;
                  });
}
// Forwards an engine event to reporting. It needs the core for its runner but no wrapper, because
// no signal is involved, and the session handle is unused.
void onReportEvent(SessionHandle_t, const char* name, int nameLength, const char* json, int jsonLength) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    // Both texts are copied into the task, each by its own length, before the callback returns.
    core->postMainThreadTask([name = engineText(name, nameLength), json = engineText(json, jsonLength)] {
        ORVO_LOG_INFO(kTag) << "streamer_report_event result=received";
        shared::reporting::reportRawJson(name, json, false);
    });
}
void onDualNegotiate(SessionHandle_t h, const char* d, int n) {
    // Testing n > 0 first keeps a negative length away from the cast: -1 would turn into the
    // largest size_t and be refused as too large. As it is, such a length passes on and engineText
    // makes it an empty text.
    if (n > 0 && static_cast<std::size_t>(n) > kMaxPeerNegotiationBytes) {
        ORVO_LOG_WARN(kTag) << "dual_negotiate result=refused reason=too_large bytes=" << n
                            << " limit=" << kMaxPeerNegotiationBytes;
        return;
    }
    deliverLogged(&ControllerWrapper::dualNegotiateSignal, DualNegotiateCapability{h, engineText(d, n)},
                  [](const DualNegotiateCapability&) { ORVO_LOG_INFO(kTag) << "dual_negotiate result=received"; });
}
void onDataChannel(SessionHandle_t h, const char* name, int len) {
    ORVO_LOG_INFO(kTag) << "data_channel result=opened";
    deliver(&ControllerWrapper::dataChannelSignal, DataChannelNotification{h, engineText(name, len)});
}
// Signal data has its own size limits under PeerStream::Signal and leaves on appDataSignal, apart
// from the pushes of onSignalPush.
void onSignalData(SessionHandle_t h, const char* d, int n) {
    if (!acceptPeerMessage(PeerStream::Signal, d, n)) return;
    deliver(&ControllerWrapper::appDataSignal, ConnectionData{h, engineText(d, n)});
}

// Follows the link that Linux keeps to the running program: /opt/app/bin/client gives
// /opt/app/bin, without a trailing slash, which is why init adds one before the file name.
std::string executableDirectory() {
    // With an error code passed in, a failed read is reported through it instead of being thrown;
    // the result is then an empty string.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

// Maps the request's channel kind to the protocol's capture type. The match is exact, so a sum
// such as 1 + 2 = 3 ends in the default. CT_UNKNOWN is the refusal that connect and
// buildConnectOptions both test for.
qz_pb::ConnectOptions::Type captureTypeFor(int32_t channelKind) {
    switch (channelKind) {
        case 1:
            return qz_pb::ConnectOptions::CT_DESKTOP;
        case 2:
            return qz_pb::ConnectOptions::CT_FILETRANSFER;
        case 8:
            return qz_pb::ConnectOptions::CT_TERMINAL;
        case 16:
            return qz_pb::ConnectOptions::CT_PORTMAPPING;
        default:
            return qz_pb::ConnectOptions::CT_UNKNOWN;
    }
}

// Turns the request's frame rate code into frames per second: 1 gives 30, 3 gives 90, 4 gives 144,
// and other values, 0 included, give 60. The display's limit is applied later, in
// buildConnectOptions.
int32_t framesPerSecond(int32_t fps) {
    switch (fps) {
        case 1:
            return 30;
        case 3:
            return 90;
        case 4:
            return 144;
        default:
            return 60;
    }
}

}  // namespace

// Converts position, size and offsets to whole numbers and keeps both scales as floats, since a
// scale such as 0.75 would truncate to 0.
ConnectionFrameRectWithTrack frameRectFromViewPort(uint32_t handle, uint32_t track, const ViewPort& view) {
    // Truncation toward zero; a value beyond int32 (or NaN) becomes 0 rather
    // than undefined behaviour.
    const auto truncate = [](float value) -> int32_t {
        // The upper bound is exclusive because 2147483647 has no exact float; the next float up is
        // 2147483648, which int32 cannot hold. The negated form also catches NaN, for which both
        // comparisons are false. So -3.7 becomes -3, while 2147483648.0 becomes 0.
        if (!(value >= -2147483648.0f && value < 2147483648.0f)) return 0;
        return static_cast<int32_t>(value);
    };
    ConnectionFrameRectWithTrack rect;
    rect.handle = handle;
    rect.left = truncate(view.left);
    rect.top = truncate(view.top);
    rect.width = truncate(view.width);
    rect.height = truncate(view.height);
    rect.width_offset = truncate(view.widthOffset);
    rect.height_offset = truncate(view.heightOffset);
    rect.x_scale = view.xScale;
    rect.y_scale = view.yScale;
    rect.trackIndex = track;
    return rect;
}

// Makes an owned copy from a pointer and a length. The length decides and not a terminator, so
// zero bytes inside binary payloads survive. Null, zero or negative input gives an empty string.
std::string engineText(const char* data, int length) {
    if (!data || length <= 0) return {};
    return std::string(data, static_cast<size_t>(length));
}

// The refresh rate source is kept as a callable that connect asks at each session start, so the
// rate is that of the moment and not of construction.
ControllerWrapper::ControllerWrapper() : refreshRateQuery_(platform::getMaxDisplayRefreshRate) {}
ControllerWrapper::~ControllerWrapper() = default;

// Returns 0 on success or when already initialised, -1 when the engine is missing or a text cannot
// be converted, and otherwise the engine's own code. A failed call can be repeated: an engine
// already obtained is kept, and the steps after it run again.
int ControllerWrapper::init(const std::wstring& logDirectory, const std::wstring& logSessionId) {
    if (initialized_.load()) return 0;
    // The table is filled before its address is handed over, so the engine finds the callbacks in
    // place. It is a member and not a local, which keeps that address valid after init returns.
    if (!engine_.load()) {
        callbacks_.onReceiveMediaTrack = onMediaTrack;
        callbacks_.reserved1 = ignoreCallback;
        callbacks_.onFrameSizeChange = onFrameSize;
        callbacks_.onReceiveControlData = onControlData;
        callbacks_.onReceiveTextData = onTextData;
        callbacks_.onReceiveFileData = onFileData;
        callbacks_.onReceiveBinaryData = onBinaryData;
        callbacks_.onRoomState = onRoomState;
        callbacks_.onSignalPush = onSignalPush;
        callbacks_.onQosStats = onQosStats;
        callbacks_.reserved10 = ignoreCallback;
        callbacks_.onPeerConnectionState = onPeerState;
        callbacks_.onConnectionStateCodeChange = onStateCode;
        callbacks_.onReportEvent = onReportEvent;
        callbacks_.onDualNegotiateCapability = onDualNegotiate;
        callbacks_.onReceiveDataChannel = onDataChannel;
        callbacks_.onSignalData = onSignalData;
        engine_.store(ExchangeControllerInterface(&callbacks_));
    }
    StreamerControllerInterface* engine = engine_.load();
    // A null interface stays stored as null, so the next init fills the table and asks again.
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "streamer_init result=failed reason=interface_unavailable";
        return -1;
    }
    const std::string configPath = executableDirectory() + "/streamer-config.json";
    std::string logDir;
    std::string sessionId;
    // Both texts are converted before the engine is touched; if either fails, the engine's Init is
    // not called.
    if (!utils::string::wideToUtf8(logDirectory, logDir) || !utils::string::wideToUtf8(logSessionId, sessionId)) {
        ORVO_LOG_ERROR(kTag) << "streamer_init result=failed reason=invalid_wide_string";
        return -1;
    }
    const int result = engine->Init(logDir.c_str(), configPath.c_str(), sessionId.c_str());
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "streamer_init result=failed code=" << result;
        return result;
    }
    // Set after the engine has accepted Init, because loginRoom and release take this flag as
    // proof that it did.
    initialized_.store(true);
    ORVO_LOG_INFO(kTag) << "streamer_init result=success";
    return 0;
}

void ControllerWrapper::release() {
    // The exchange clears the flag and reads it in one step, so each successful init is matched by
    // at most one Release, even with two callers at once. The interface pointer stays, and a later
    // init can start the same engine again.
    if (StreamerControllerInterface* engine = engine_.load(); engine && initialized_.exchange(false)) {
        engine->Release();
    }
}

// Turns the stored proxy settings into the engine's form. A default EngineProxy is returned when
// none is to be used, and loginRoom recognises that by type 0.
EngineProxy engineProxyFromSettings(const shared::business_api::ProxyConfig& config) {
    EngineProxy proxy;
    // A switched-off proxy, an empty host and port 0 count as not configured and pass silently; an
    // unsupported type below is logged.
    if (config.settingType == 0 || config.host.empty() || config.port == 0) return proxy;
    if (config.type < 0 || config.type > 2) {
        ORVO_LOG_WARN(kTag) << "connection_proxy result=ignored reason=unsupported_type type=" << config.type;
        return proxy;
    }
    // Stored types 0 and 1 both become engine type 1, and 2 stays 2. Type 0 must not pass through
    // as it is, since loginRoom would read it as no proxy.
    proxy.type = config.type == 2 ? 2 : 1;
    proxy.host = config.host;
    proxy.port = config.port;
    // The password is taken over together with a user name; without one it is left out.
    if (!config.username.empty()) {
        proxy.user = config.username;
        proxy.password = config.password;
    }
    // Logs whether credentials are present, but not the credentials, the host or the port.
    ORVO_LOG_INFO(kTag) << "connection_proxy result=configured type=" << proxy.type
                        << " auth_present=" << !proxy.user.empty();
    return proxy;
}

// Keeps a stored volume from 0 to 1, both ends included, so a muted 0.0 stays muted. Anything else
// becomes full volume and is not clamped to the nearer end: 1.5 gives 1.0, and so do -0.2 and NaN.
float engineAudioVolume(float stored) {
    if (!std::isfinite(stored) || stored < 0.0f || stored > 1.0f) return 1.0f;
    return stored;
}

// Builds the engine's login struct from the request and returns what the engine answers. 0 is
// returned when the engine is not ready, and other methods here treat handle 0 as no session.
uint32_t ControllerWrapper::loginRoom(const RoomLoginRequest& request) {
    ORVO_LOG_INFO(kTag) << "signal_room_login result=requested token_present=" << !request.token.empty()
                        << " report_token_present=" << !request.report_token.empty()
                        << " report_url_present=" << !request.report_url.empty();
    StreamerControllerInterface* engine = engine_.load();
    // The table entry is tested as well as the table, since calling a null function pointer would
    // crash.
    if (!engine || !engine->LoginRoom || !initialized_.load()) {
        ORVO_LOG_ERROR(kTag) << "signal_room_login result=failed reason=streamer_uninitialized";
        return 0;
    }
    // The engine reads each server as a pointer and a length; copies keep the
    // texts alive for the call.
    std::vector<std::string> servers(request.signaling_list.begin(), request.signaling_list.end());
    std::vector<const char*> serverPointers;
    std::vector<int32_t> serverLengths;
    // Pointer and length are pushed as a pair, so the same index in both arrays describes the same
    // server.
    for (const auto& server : servers) {
        serverPointers.push_back(server.c_str());
        serverLengths.push_back(static_cast<int32_t>(server.size()));
    }
    std::vector<const char*> sniPointers;
    std::vector<int32_t> sniLengths;
    // These pointers refer to the request's own strings, which the caller keeps alive for the
    // whole call, so no copies are made.
    for (const auto& server : request.sni_required_signaling_list) {
        sniPointers.push_back(server.c_str());
        sniLengths.push_back(static_cast<int32_t>(server.size()));
    }
    // Zeroed first, so a proxy or credentials that are not set below reach the engine as nulls and
    // zeros.
    StreamerRoomLoginInfo info{};
    // From here on the struct borrows: each text is a pointer with its byte length into the
    // request or a local, and all of them must stay unchanged until LoginRoom returns.
    info.token = request.token.data();
    info.tokenLength = static_cast<int32_t>(request.token.size());
    info.signalServers = serverPointers.data();
    info.signalServerLengths = serverLengths.data();
    info.signalServerCount = static_cast<int32_t>(serverPointers.size());
    info.wsConnectTimeoutMs = request.ws_connect_timeout_ms;
    info.streamerRetryDeltaMs = request.streamer_retry_delta_ms;
    info.reportToken = request.report_token.data();
    info.reportTokenLength = static_cast<int32_t>(request.report_token.size());
    info.reportUrl = request.report_url.data();
    info.reportUrlLength = static_cast<int32_t>(request.report_url.size());
    info.reportServerAddress = request.report_server_address.data();
    info.reportServerAddressLength = static_cast<int32_t>(request.report_server_address.size());
    // An empty list is passed as null with a count of 0, since data() of an empty vector need not
    // be null.
    info.sniSignalServers = sniPointers.empty() ? nullptr : sniPointers.data();
    info.sniSignalServerLengths = sniLengths.empty() ? nullptr : sniLengths.data();
    info.sniSignalServerCount = static_cast<int32_t>(sniPointers.size());
    info.streamerConfig = request.streamer_config.data();
    info.streamerConfigLength = static_cast<int32_t>(request.streamer_config.size());
    // Declared outside the block that uses it on purpose: info.proxy points into its strings,
    // which would be gone before LoginRoom if the variable lived inside the if.
    const EngineProxy proxy =
        engineProxyFromSettings(shared::business_api::NetworkProxyManager::instance().getConfig(false));
    if (proxy.type != 0) {
        info.proxy.type = proxy.type;
        info.proxy.host = proxy.host.data();
        info.proxy.hostLength = static_cast<int32_t>(proxy.host.size());
        info.proxy.port = proxy.port;
        // Without a user name all credential fields keep their zeros.
        if (!proxy.user.empty()) {
            info.proxy.user = proxy.user.data();
            info.proxy.userLength = static_cast<int32_t>(proxy.user.size());
            info.proxy.password = proxy.password.data();
            info.proxy.passwordLength = static_cast<int32_t>(proxy.password.size());
        }
    }
    return engine->LoginRoom(&info);
}

// Translates a session request into the protocol's connect message, using just its arguments, so
// the display rate, device id and decoders have to be in the context beforehand. An unsupported
// channel kind is the one case that gives no message.
std::optional<qz_pb::ConnectOptions> buildConnectOptions(const SessionStartRequest& request,
                                                         const ConnectOptionsContext& context,
                                                         const shared::feature_flags::FeatureHelper* features) {
    const qz_pb::ConnectOptions::Type captureType = captureTypeFor(request.channelKind);
    if (captureType == qz_pb::ConnectOptions::CT_UNKNOWN) return std::nullopt;
    qz_pb::ConnectOptions options;
    options.set_capture_type(captureType);
    options.set_type_value(-1);
    options.set_client_type(qz_pb::Client_LINUX);
    options.set_force_virtual_display(false);
    auto* capture = options.mutable_capture_params();
    // The request's frame rate code goes out unchanged here, while set_fpscount below carries the
    // resulting number of frames.
    capture->set_fps(static_cast<qz_pb::FPS>(request.fps));
    capture->set_video_quality(static_cast<qz_pb::VideoQuality>(request.videoQuality));
    capture->set_auto_frame_quality(static_cast<qz_pb::VideoQuality>(request.autoFrameQuality));
    capture->set_cursor_capture(request.cursorCapture);
    capture->set_enable_hdr(request.enableHdr);
    capture->set_max_custom_bitrate(request.maxCustomBitrate);
    // True colour asks for 4:4:4, which keeps colour at full resolution; 4:2:0 halves it in both
    // directions.
    capture->set_chroma_format(request.trueColor ? qz_pb::ChromaFormat_444 : qz_pb::ChromaFormat_420);
    // The display caps the request: code 4 means 144, so a 60 Hz display gives 60, while code 1
    // gives 30 on the same display.
    const int32_t applied = std::min(framesPerSecond(request.fps), context.maxDisplayRefreshRate);
    capture->set_fpscount(applied);
    ORVO_LOG_INFO(kTag) << "capture_frame_rate result=configured requested=" << request.fps << " applied=" << applied;
    capture->mutable_local_resolution()->set_width(request.localWidth);
    capture->mutable_local_resolution()->set_height(request.localHeight);
    // Each of the three branches below sets this size along with the resolution type, so it is
    // filled whichever way the choice falls.
    auto* initial = options.mutable_virtual_display_init_resolution();
    // The width doubles as a mode: 0 follows the local screen, -1 follows the remote one, and any
    // other value is an explicit size. The height is read in the explicit case alone.
    if (request.resolutionWidth == 0) {
        capture->set_choose_resolution_type(qz_pb::ChooseType_FOLLOW_LOCAL);
        initial->set_width(request.localWidth);
        initial->set_height(request.localHeight);
    } else if (request.resolutionWidth == -1) {
        capture->set_choose_resolution_type(qz_pb::ChooseType_FOLLOW_REMOTE);
        // No remote size is at hand here, so a fixed 1920 by 1080 is the starting size.
        initial->set_width(1920);
        initial->set_height(1080);
    } else {
        capture->set_choose_resolution_type(qz_pb::ChooseType_RESOLUTION);
        capture->mutable_choose_resolution()->set_width(request.resolutionWidth);
        capture->mutable_choose_resolution()->set_height(request.resolutionHeight);
        initial->set_width(request.resolutionWidth);
        initial->set_height(request.resolutionHeight);
    }
    options.set_device_id(context.deviceId);
    options.set_control_connect_type(request.remoteAssist ? qz_pb::ControlConnectType_Assistance
                                                          : qz_pb::ControlConnectType_Normal);
    for (const qz_pb::DecoderCap& cap : context.decoders) *options.add_decoder_cap_list() = cap;
    // The platform layer offers no virtual display modes on Linux.
    auto* mode = options.add_virtual_display_modes();
    mode->set_width(1920);
    mode->set_height(1080);
    mode->set_vsync(60);
    options.set_client_version(request.clientVersion);
    // The flag message is created by the mutable access itself, so without a helper the field
    // stays unset in the message and is not sent as an empty one.
    if (features) features->exportFeatureFlag(*options.mutable_feature_flag());
    return options;
}

// Starts a session in a fixed order: build and serialise the options, wait for an earlier stop of
// the same handle, then start. True means that the engine accepted the start; the later course of
// the connection arrives through the callbacks.
bool ControllerWrapper::connect(const SessionStartRequest& request,
                                const shared::feature_flags::FeatureHelper* features) {
    ORVO_LOG_INFO(kTag) << "home_control_session_start result=requested remote_assist=" << request.remoteAssist;
    StreamerControllerInterface* engine = engine_.load();
    // The channel kind is tested here already, so an unsupported one does not cost a display and
    // decoder query.
    if (!engine || captureTypeFor(request.channelKind) == qz_pb::ConnectOptions::CT_UNKNOWN) return false;
    ConnectOptionsContext context;
    // With no query set, 60 is the cap for the frame rate.
    context.maxDisplayRefreshRate = refreshRateQuery_ ? refreshRateQuery_() : 60;
    context.deviceId = localDeviceId();
    context.decoders = queryDecoderCapabilities(request.refreshRate);
    const std::optional<qz_pb::ConnectOptions> options = buildConnectOptions(request, context, features);
    if (!options) return false;
    // Kept in a named local, because info points into it until StartSession returns.
    const std::string serialized = options->SerializeAsString();
    // A missing time zone is logged but does not stop the session.
    if (request.timeZone.empty()) {
        ORVO_LOG_WARN(kTag) << "system_timezone result=unavailable";
    } else {
        ORVO_LOG_INFO(kTag) << "system_timezone result=resolved name=" << request.timeZone;
    }
    StreamerSessionStartInfo info{};
    info.options = serialized.data();
    info.optionsLength = static_cast<int32_t>(serialized.size());
    info.sourceId = request.sourceId.data();
    info.sourceIdLength = static_cast<int32_t>(request.sourceId.size());
    // disconnect just queues its stop. Starting the same handle while that stop still waits would
    // let it end the new session, so the start is given up if the wait fails.
    if (!awaitPendingStop(request.handle)) {
        ORVO_LOG_ERROR(kTag) << "home_control_session_start result=failed reason=stop_pending";
        return false;
    }
    // Called directly on this thread and not through the render runner, so the queue gives no
    // ordering against earlier stops; the wait above does.
    const int result = engine->StartSession(request.handle, &info);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "home_control_session_start result=failed code=" << result;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "home_control_session_start result=success";
    return true;
}

// Asks the engine what it can decode and parses the answer for the given refresh rate. An empty
// list means no engine or an unusable answer; connect then goes on with no decoders listed.
std::vector<qz_pb::DecoderCap> ControllerWrapper::queryDecoderCapabilities(int32_t refreshRate) {
    std::vector<qz_pb::DecoderCap> decoders;
    StreamerControllerInterface* engine = engine_.load();
    if (!engine) return decoders;
    StreamerText text{};
    engine->QueryDecodeCapability(&text);
    // Copied at once, so the parsing does not depend on how long the engine keeps its text.
    const std::string copy = engineText(text.data, text.length);
    ORVO_LOG_INFO(kTag) << "decode_capability result=queried";
    bool trueColor = false;
    const bool parsed = parseDecoderCapabilities(copy, refreshRate, decoders, trueColor);
    // Stored before the result is tested, so a failed parse also replaces the value of an earlier
    // query.
    trueColor_.store(trueColor);
    // Returns a fresh empty list, so entries added before the parser gave up do not get out.
    if (!parsed) return {};
    ORVO_LOG_INFO(kTag) << "decode_capability result=accepted refresh_rate=" << refreshRate
                        << " true_color=" << trueColor;
    return decoders;
}

// Stops the session's renders, then queues the session's stop and returns without waiting for it.
// The entry in pendingStops_ lets a later connect with the same handle find out whether the stop
// has run.
void ControllerWrapper::disconnect(uint32_t handle) {
    stopSessionRenders(handle);
    ORVO_LOG_INFO(kTag) << "home_control_session_stop result=requested";
    StreamerControllerInterface* engine = engine_.load();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (handle == 0 || !engine || !core) return;
    // Clears out stops that have finished. awaitPendingStop removes an entry just when its handle
    // is used again, so without this the map would grow with each session.
    std::erase_if(pendingStops_, [](const auto& entry) { return entry.second->load(); });
    // Shared between the map and the task, because the entry can be replaced while the task is
    // still queued.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // A second disconnect replaces the first entry. That is enough, since the runner keeps its
    // order and the later stop finishes last.
    pendingStops_[handle] = stopped;
    core->postRenderTask([engine, handle, stopped] {
        engine->StopSession(handle);
        // Set after StopSession has returned, so a true flag means that the stop is over and not
        // merely begun.
        stopped->store(true);
    });
}

// Returns true when no stop of this handle is outstanding, either because there was none or
// because it has run by now.
bool ControllerWrapper::awaitPendingStop(uint32_t handle) {
    auto pending = pendingStops_.find(handle);
    if (pending == pendingStops_.end()) return true;
    if (!pending->second->load()) {
        // The render runner keeps the order of its tasks: once this one has
        // run, so has the stop.
        client_core::ClientCore* core = client_core::ClientCore::instance();
        // The empty task serves as a marker in the queue. If it does not run within the wait, the
        // entry stays, and a later connect waits for the same stop again.
        if (!core || !core->runRenderTaskAndWait([] {}, kRenderWait)) return false;
    }
    pendingStops_.erase(pending);
    return true;
}

// Queued on the render runner like the session stop, so an exit requested after a disconnect also
// reaches the engine after it.
void ControllerWrapper::exitRoom(uint32_t handle) {
    stopSessionRenders(handle);
    ORVO_LOG_INFO(kTag) << "signal_room_exit result=requested";
    StreamerControllerInterface* engine = engine_.load();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!engine || !core) return;
    core->postRenderTask([engine, handle] { engine->ExitRoom(handle); });
}

// Sends on the calling thread and returns true when the engine answers 0. Handle 0 or a missing
// engine gives false without a log line.
bool ControllerWrapper::sendControlData(uint32_t handle, const std::string& bytes) {
    StreamerControllerInterface* engine = engine_.load();
    if (handle == 0 || !engine) return false;
    const int result = engine->SendControlData(handle, bytes.data(), static_cast<int>(bytes.size()));
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "control_data_send result=failed code=" << result;
    }
    // Keyboard actions are recognised by their text, and with no space after the colon. The record
    // is made for failed sends too, as it carries the result.
    if (bytes.find("\"action\":\"kbd_") != std::string::npos) {
        InputDiag::recordEvent("[InputDiag] side=client stage=send_custom_data result=" + std::to_string(result));
    }
    return result == 0;
}

// The view need not end in a zero byte, so the length is passed along and data() must not be read
// as a C string.
bool ControllerWrapper::sendTextData(uint32_t handle, std::string_view bytes) {
    StreamerControllerInterface* engine = engine_.load();
    if (handle == 0 || !engine) return false;
    const int result = engine->SendTextData(handle, bytes.data(), static_cast<int>(bytes.size()));
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "text_data_send result=failed code=" << result;
    }
    return result == 0;
}

// Failures show in the return value alone; unlike the other send methods, this one writes no log
// line.
bool ControllerWrapper::sendCustomData(uint32_t handle, std::string_view bytes) {
    StreamerControllerInterface* engine = engine_.load();
    if (handle == 0 || !engine) return false;
    return engine->SendCustomData(handle, bytes.data(), static_cast<int>(bytes.size())) == 0;
}

bool ControllerWrapper::sendBinaryData(uint32_t handle, const std::string& bytes) {
    StreamerControllerInterface* engine = engine_.load();
    if (handle == 0 || !engine) return false;
    const int result = engine->SendBinaryData(handle, bytes.data(), static_cast<int>(bytes.size()));
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "binary_data_send result=failed code=" << result;
    }
    return result == 0;
}

// Starts playback of one track at the stored volume and returns the engine's code, or -1 without
// an engine.
int ControllerWrapper::startAudioRender(uint32_t handle, int32_t track) {
    StreamerControllerInterface* engine = engine_.load();
    if (!engine) return -1;
    float volume = 1.0f;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    // The volume stays at 1.0 if the core or its config store is not there, so sound does not
    // depend on the settings being loaded.
    if (client_core::config::ConfigStore* config = core ? core->configStore() : nullptr) {
        volume = config->globalPreferences().volume(1.0f);
    }
    const StreamerAudioRenderInfo info{track, engineAudioVolume(volume)};
    const int result = engine->AudioRenderStart(handle, &info);
    if (result == 0) {
        ORVO_LOG_INFO(kTag) << "audio_render_start result=success track=" << track;
    } else {
        ORVO_LOG_ERROR(kTag) << "audio_render_start result=failed track=" << track << " code=" << result;
    }
    return result;
}

int ControllerWrapper::stopAudioRender(uint32_t handle, int32_t track) {
    StreamerControllerInterface* engine = engine_.load();
    // Tested before the engine: with no session there is nothing to stop, which counts as success
    // even when no engine exists.
    if (handle == 0) return 0;
    if (!engine) return -1;
    const int result = engine->AudioRenderStop(handle, track);
    if (result == 0) {
        ORVO_LOG_INFO(kTag) << "audio_render_stop result=success track=" << track;
    } else {
        ORVO_LOG_ERROR(kTag) << "audio_render_stop result=failed track=" << track << " code=" << result;
    }
    return result;
}

// Hands three values to the engine in the order given. Handle 0 returns 0 without reaching the
// engine, so a result of 0 does not by itself show that capture is running.
int ControllerWrapper::startAudioCapture(uint32_t handle, int32_t first, int32_t second, int32_t third) {
    StreamerControllerInterface* engine = engine_.load();
    if (handle == 0) return 0;
    if (!engine) return -1;
    StreamerAudioCaptureInfo info{};
    info.value0 = first;
    info.value4 = second;
    info.value8 = third;
    const int result = engine->AudioCaptureStart(handle, &info);
    if (result == 0) {
        ORVO_LOG_INFO(kTag) << "audio_capture_start result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "audio_capture_start result=failed code=" << result;
    }
    return result;
}

int ControllerWrapper::stopAudioCapture(uint32_t handle, int32_t value) {
    StreamerControllerInterface* engine = engine_.load();
    if (!engine) return -1;
    const int result = engine->AudioCaptureStop(handle, value);
    if (result == 0) {
        ORVO_LOG_INFO(kTag) << "audio_capture_stop result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "audio_capture_stop result=failed code=" << result;
    }
    return result;
}

// Runs on the main-thread runner and emits one signal per message: secure desktop, custom cursor,
// or the raw bytes for everything else. Listeners of controlDataSignal therefore do not see the
// two kinds handled here.
void ControllerWrapper::dispatchControlData(const ConnectionData& data) {
    qz_pb::Message message;
    // Bytes that are not such a message are not an error; they go on unchanged to the raw signal.
    if (!message.ParseFromString(data.data) || !message.has_system_state_change()) {
        controlDataSignal.emit(nullptr, data);
        return;
    }
    const qz_pb::SystemStateChange& change = message.system_state_change();
    if (change.has_sd_state()) {
        const qz_pb::SecureDesktopState& sd = change.sd_state();
        // Filled by position, so the order must match the struct's fields. The last two belong
        // together: the first tells whether the peer sent the ready flag, the second its value,
        // which keeps "not sent" apart from "sent as false".
        ConnectionSecureDesktopState state{data.handle,
                                           sd.is_locked(),
                                           sd.is_sas_shown(),
                                           sd.pos_x(),
                                           sd.pos_y(),
                                           sd.is_support_auto_logon(),
                                           sd.has_is_client_ui_ready(),
                                           sd.has_is_client_ui_ready() && sd.is_client_ui_ready()};
        ORVO_LOG_INFO(kTag) << "secure_desktop_state result=received locked=" << state.is_locked
                            << " is_sas_shown:" << state.is_sas_shown
                            << " is_support_auto_logon:" << state.is_support_auto_logon
                            << " has_client_ui_ready:" << state.has_client_ui_ready
                            << " is_client_ui_ready:" << state.is_client_ui_ready;
        secureDesktopSignal.emit(nullptr, state);
        return;
    }
    if (change.has_cursor_shape()) {
        const qz_pb::CursorShape& shape = change.cursor_shape();
        ConnectionCustomCursor cursor;
        cursor.handle = data.handle;
        cursor.cursor_type = shape.cursor_type();
        cursor.byte_value = shape.byte_value();
        cursor.pos_x = shape.pos_x();
        cursor.pos_y = shape.pos_y();
        cursor.width = shape.width();
        cursor.height = shape.height();
        cursor.coordinate_x_scale = shape.coordinate_x_scale();
        cursor.coordinate_y_scale = shape.coordinate_y_scale();
        cursor.screen_id = shape.screen_id();
        customCursorSignal.emit(nullptr, cursor);
        return;
    }
    // A system state change of another kind goes out raw, for listeners to decode themselves.
    controlDataSignal.emit(nullptr, data);
}

// Returns nothing to the caller; statistics come in through onQosStats and go out on
// statisticsSignal.
void ControllerWrapper::requestQosStats(uint32_t handle) {
    if (StreamerControllerInterface* engine = engine_.load()) engine->QueryQosStats(handle);
}

bool ControllerWrapper::setRelayMode(uint32_t handle, bool enabled) {
    StreamerControllerInterface* engine = engine_.load();
    if (!engine) return false;
    StreamerRelayModeInfo info{enabled ? 1 : 0};
    const int result = engine->SetRelayMode(handle, &info);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "relay_mode_update result=failed enabled=" << enabled << " code=" << result;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "relay_mode_update result=success enabled=" << enabled;
    return true;
}

std::string ControllerWrapper::version() {
    StreamerControllerInterface* engine = engine_.load();
    if (!engine) return {};
    const char* text = nullptr;
    int length = 32;
    // Text and length are both handed over by address and are read back just when the result is 0.
    const int result = engine->GetVersion(&text, &length);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "streamer_version result=failed code=" << result;
        return {};
    }
    ORVO_LOG_INFO(kTag) << "streamer_version result=success";
    return engineText(text, length);
}

// Cancels the renders of one session. The tracks are collected first, because stopVideoRender
// erases from the map that this loop walks through.
void ControllerWrapper::stopSessionRenders(uint32_t handle) {
    std::vector<int32_t> tracks;
    for (auto& [window, task] : renderTasks_) {
        if (task.handle != handle) continue;
        // Cleared for all windows before the first stop is waited for, so a start still in the
        // queue does not run in the meantime.
        task.wanted->store(false);
        auto track = windowTracks_.find(window);
        // A window without a track is noted as -1. startVideoRender stores no negative track, so
        // stopVideoRender finds no window for it and returns 0.
        tracks.push_back(track == windowTracks_.end() ? -1 : track->second);
    }
    for (int32_t track : tracks) stopVideoRender(handle, track);
}

// Records the window's new track and queues the engine call. A result of 0 means queued: whether
// the engine then accepted the start is seen in the log alone.
int ControllerWrapper::startVideoRender(uint32_t handle, void* window, int32_t track, int32_t renderMode,
                                        bool skipStop) {
    StreamerControllerInterface* engine = engine_.load();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (handle == 0 || track < 0 || !window || !engine || !core) return -1;
    ORVO_LOG_INFO(kTag) << "video_render_start result=requested video_track=" << track
                        << " render_mode=" << renderMode;
    auto shown = windowTracks_.find(window);
    // The window already shows a track, so the old render has to be cancelled before its entries
    // are overwritten below.
    if (shown != windowTracks_.end() && shown->second != -1) {
        const int32_t previous = shown->second;
        auto task = renderTasks_.find(window);
        if (skipStop) {
            ORVO_LOG_INFO(kTag) << "video_render_start result=replacing_existing_without_stop video_track=" << track
                                << " previous_track=" << previous;
            // Cancels a start that is still queued, but sends the engine no stop for one that has
            // already run.
            if (task != renderTasks_.end()) task->second.wanted->store(false);
        } else {
            ORVO_LOG_WARN(kTag) << "video_render_start result=replacing_existing video_track=" << track;
            // Uses the handle stored with the old render and not the new one, since the window may
            // have belonged to another session.
            if (task != renderTasks_.end()) stopVideoRender(task->second.handle, previous);
        }
    }
    // Written after the stop above, which erases the entries of this window when it succeeds.
    windowTracks_[window] = track;
    // Each start gets a flag of its own. Reusing the old one would bring a cancelled start back to
    // life as soon as it was set to true again.
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    renderTasks_[window] = RenderTask{handle, wanted};
    // Captures values and the shared flag but not the wrapper, so the task touches neither of the
    // maps.
    core->postRenderTask([engine, wanted, window, handle, track, renderMode, skipStop] {
        // Read on the render runner just before the start, so a stop requested while the task was
        // queued still takes effect.
        if (!wanted->load()) return;
        StreamerVideoRenderInfo info{window, track, renderMode};
        const int result = engine->VideoRenderStart(handle, &info);
        if (result == 0) {
            ORVO_LOG_INFO(kTag) << "video_render_start result=success video_track=" << track
                                << " render_mode=" << renderMode << " skip_stop_render=" << skipStop;
        } else {
            ORVO_LOG_ERROR(kTag) << "video_render_start result=failed video_track=" << track
                                 << " render_mode=" << renderMode << " code=" << result;
        }
    });
    return 0;
}

// Finds the window that shows this track for this session, cancels its queued start and waits for
// the engine's stop on the render runner. Returns 0 when it stopped or there was nothing to stop,
// -1 when no engine or core is there or the wait failed, and otherwise the engine's code.
int ControllerWrapper::stopVideoRender(uint32_t handle, int32_t track) {
    ORVO_LOG_INFO(kTag) << "video_render_stop result=requested video_track=" << track;
    if (handle == 0) return 0;
    StreamerControllerInterface* engine = engine_.load();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!engine || !core) return -1;
    void* window = nullptr;
    for (const auto& [candidate, shownTrack] : windowTracks_) {
        if (shownTrack != track) continue;
        auto task = renderTasks_.find(candidate);
        // Track numbers repeat between sessions: with track 0 shown for handles 7 and 9, the
        // handle decides which window is meant. A window without a render task is matched by its
        // track alone.
        if (task == renderTasks_.end() || task->second.handle == handle) {
            window = candidate;
            break;
        }
    }
    if (!window) return 0;
    // A start that has not run yet now does nothing. The engine's stop is still sent, because the
    // start may have run already.
    if (auto task = renderTasks_.find(window); task != renderTasks_.end()) task->second.wanted->store(false);
    // Shared: a run that misses the wait still writes its result later.
    auto code = std::make_shared<std::atomic<int>>(0);
    const bool ran = core->runRenderTaskAndWait([engine, code, handle, track] { code->store(engine->VideoRenderStop(handle, track)); },
                                                kRenderWait);
    const int result = code->load();
    // Tested before the engine's code, which is still the initial 0 if the task has not run and
    // would pass for success.
    if (!ran) {
        ORVO_LOG_ERROR(kTag) << "video_render_stop result=failed reason=render_task_failed video_track=" << track;
        return -1;
    }
    if (result != 0) {
        // The caller learns the refusal; both entries stay so that a later
        // stop or release can try again.
        ORVO_LOG_ERROR(kTag) << "video_render_stop result=failed video_track=" << track << " code=" << result;
        return result;
    }
    ORVO_LOG_INFO(kTag) << "video_render_stop result=completed video_track=" << track;
    // Both entries go together and just after an accepted stop, so the maps keep a window for as
    // long as the engine may be drawing into it.
    windowTracks_.erase(window);
    renderTasks_.erase(window);
    return 0;
}

// Ends whatever is shown in a window. True means that nothing is left to stop; after false the
// entries remain, and the call can be repeated.
bool ControllerWrapper::releaseVideoWindow(void* window) {
    if (!window) return true;
    auto task = renderTasks_.find(window);
    if (task == renderTasks_.end()) {
        windowTracks_.erase(window);
        return true;
    }
    // Cleared here as well, because stopVideoRender does not reach the flag when it finds no
    // window for the track.
    task->second.wanted->store(false);
    auto shown = windowTracks_.find(window);
    const int32_t track = shown == windowTracks_.end() ? -1 : shown->second;
    if (stopVideoRender(task->second.handle, track) != 0) return false;
    // Needed when stopVideoRender returned 0 without finding the window and so erased nothing. It
    // erases by key, because after a completed stop the iterator above no longer points to an
    // entry.
    renderTasks_.erase(window);
    return true;
}
