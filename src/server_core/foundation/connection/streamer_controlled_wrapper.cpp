/*
 * Connects the host to the streaming engine in both directions. Outgoing operations borrow the
 * engine pointer from a shared gate; initialize fills the gate, and finalize empties it under the
 * exclusive lock, so running operations end first and later ones return their failure value.
 * Callbacks are static functions that find the object through `instance`. Most of them copy the
 * engine's data into an event and post it to the main loop or the dispatch runner, where a signal
 * is emitted. Engine queries are answered on the spot, and report events go straight to reporting.
 */
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/process_self.h"
#include "server_core/foundation/connection/engine_proxy_config.h"
#include "server_core/foundation/connection/qos_statistics_parser.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/protocols/qz_pb/kept_buffer_serialization.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/kept_buffers.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Session";

using foundation::SessionHandle;

// Null data and a zero or negative length all give an empty string. The test on `len` must come
// before the cast, since -1 as size_t would be a huge length.
std::string copyBytes(const char* data, int len) {
    if (!data || len <= 0) return {};
    return std::string(data, static_cast<std::size_t>(len));
}

// Wall-clock time since the epoch, for message stamps. It can jump when the system time is set, so
// durations here are measured with steady_clock instead.
int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Owned copies of the room reply's strings for the engine call.
struct RoomConfigCopies {
    // One writable, zero-terminated buffer for each signalling server. The pointer lists below
    // refer into these buffers or into the room reply itself, so both must outlive the engine
    // call.
    std::vector<std::vector<char>> servers;
    std::vector<char*> serverPointers;
    std::vector<int32_t> serverLengths;
    std::vector<const char*> sniPointers;
    std::vector<int32_t> sniLengths;
};

// Leaves `config` pointing into `copies` and `room`. Neither may be changed or destroyed before
// the engine has taken the config. An empty list becomes a null pointer with count 0, not a
// pointer to an empty array.
void fillSignalServers(const shared::business_api::RoomResponse& room, RoomConfigCopies& copies,
                       StreamerRoomConfig& config) {
    for (const std::string& server : room.signaling_list) {
        // The extra byte is the terminator and is not counted in the length: "abc" gives a buffer
        // of 4 bytes and a length of 3.
        std::vector<char> buffer(server.size() + 1, '\0');
        std::memcpy(buffer.data(), server.data(), server.size());
        copies.servers.push_back(std::move(buffer));
        copies.serverLengths.push_back(static_cast<int32_t>(server.size()));
    }
    // The pointers are collected only after the last buffer has been added, so growth of the outer
    // vector cannot matter to them.
    for (auto& buffer : copies.servers) copies.serverPointers.push_back(buffer.data());
    config.signalServers = copies.serverPointers.empty() ? nullptr : copies.serverPointers.data();
    config.signalServerLengths = copies.serverLengths.empty() ? nullptr : copies.serverLengths.data();
    config.signalServerCount = static_cast<int32_t>(copies.serverPointers.size());

    // These entries are passed as const char*, so they can point at the reply's own strings
    // without a copy.
    for (const std::string& server : room.sni_required_signaling_list) {
        copies.sniPointers.push_back(server.data());
        copies.sniLengths.push_back(static_cast<int32_t>(server.size()));
    }
    config.sniSignalServers = copies.sniPointers.empty() ? nullptr : copies.sniPointers.data();
    config.sniSignalServerLengths = copies.sniLengths.empty() ? nullptr : copies.sniLengths.data();
    config.sniSignalServerCount = static_cast<int32_t>(copies.sniPointers.size());
}

// Builds the log line for a capture request. Only the fields that apply to the chosen quality and
// capture type are printed, so values the caller left unset for other modes do not show up as if
// they counted.
std::string describeCapture(const StreamerVideoCaptureParam& p) {
    std::ostringstream line;
    line << "fps=" << p.fps << ", max_scale_width=" << p.maxScaleWidth << ", max_scale_height=" << p.maxScaleHeight
         << ", cursor_capture=" << (p.cursorCapture ? 1 : 0) << ", hdr=" << (p.hdr ? 1 : 0)
         << ", video_track_index=" << p.videoTrackIndex << ", capture_type=" << p.captureType
         << ", frame_quality=" << p.frameQuality;
    // Quality 0 adds the startup and highest quality, 5 adds the custom bitrate, and other values
    // such as 3 add nothing.
    if (p.frameQuality == 0) {
        line << " { startup_quality=" << p.startupQuality << ", highest_quality=" << p.highestQuality << " }";
    } else if (p.frameQuality == 5) {
        line << " { max_custom_bitrate=" << p.maxCustomBitrate << " }";
    }
    line << ", capture:{";
    if (p.captureType == kVideoCaptureScreen) {
        line << "screen_id=" << p.screenId << ", resolution_width=" << p.resolutionWidth
             << ", resolution_height=" << p.resolutionHeight;
    } else if (p.captureType == kVideoCaptureWindow) {
        line << "hwnd=" << p.window;
    } else if (p.captureType == kVideoCaptureNamedSetting) {
        // Streaming a null const char* is undefined, hence the replacement by an empty string.
        line << "setting=" << (p.settingName ? p.settingName : "") << ", index=" << p.index;
    }
    line << "}";
    return line.str();
}

}  // namespace

// The engine's callbacks carry a session handle but no wrapper, so this pointer is how they find
// their object. It is atomic because callbacks may read it on a thread other than the one that
// sets it.
std::atomic<ControlledWrapper*> ControlledWrapper::instance{nullptr};

// Holds the engine gate shared while an operation runs, so finalize waits.
class ControlledWrapper::EngineAccess {
public:
    // Test the object for null before using ->, since an empty gate gives a null engine. A method
    // that holds one must not call another that takes one: locking a std::shared_mutex again on
    // the same thread is undefined.
    explicit EngineAccess(EngineGate& gate) : lock_(gate.mutex), engine_(gate.engine) {}
    StreamerControlledInterface* operator->() const { return engine_; }
    explicit operator bool() const { return engine_ != nullptr; }

private:
    // Declared before engine_ on purpose. Members are initialised in declaration order, so the
    // pointer is read only once the lock is held.
    std::shared_lock<std::shared_mutex> lock_;
    StreamerControlledInterface* engine_;
};

// The wrapper built last receives the callbacks.
ControlledWrapper::ControlledWrapper() { instance.store(this); }

// The engine is shut down while `instance` still points here, so callbacks raised during Finalize
// find a live wrapper.
ControlledWrapper::~ControlledWrapper() {
    finalize();
    // The exchange needs a variable of its own, as it writes the value it found there on failure.
    // If a newer wrapper has registered itself, its pointer stays in place.
    ControlledWrapper* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

// Fills the callback table, trades it for the engine interface and puts that into the gate. The
// table is a member, not a local, so its address stays valid after this method returns. A null
// interface is stored too and reported as false.
bool ControlledWrapper::bindEngine() {
    callbacks_ = StreamerControlledCallbacks{};
    callbacks_.onReceiveControlData = &ControlledWrapper::onReceiveControlData;
    callbacks_.onReceiveTextData = &ControlledWrapper::onReceiveTextData;
    callbacks_.onReceiveFileData = &ControlledWrapper::onReceiveFileData;
    callbacks_.onReceiveBinaryData = &ControlledWrapper::onReceiveBinaryData;
    callbacks_.onRoomState = &ControlledWrapper::onRoomState;
    callbacks_.onSignalPush = &ControlledWrapper::onSignalPush;
    callbacks_.onQosStats = &ControlledWrapper::onQosStats;
    callbacks_.onCaptureFailed = &ControlledWrapper::onCaptureFailed;
    callbacks_.onEngineQuery = &ControlledWrapper::onEngineQuery;
    callbacks_.onNewControl = &ControlledWrapper::onNewControl;
    callbacks_.onPeerConnectionState = &ControlledWrapper::onPeerConnectionState;
    callbacks_.onConnectionStateCodeChange = &ControlledWrapper::onConnectionStateCodeChange;
    callbacks_.onReportEvent = &ControlledWrapper::onReportEvent;
    callbacks_.onReceiveDataChannel = &ControlledWrapper::onReceiveDataChannel;
    // Called with the table already complete and before the gate is locked, so operations are not
    // held up while the engine is fetched.
    StreamerControlledInterface* engine = ExchangeControlledInterface(&callbacks_);
    std::unique_lock<std::shared_mutex> lock(gate_->mutex);
    gate_->engine = engine;
    return engine != nullptr;
}

// Returns true at once when already initialised, and the new paths are then ignored. On failure
// after binding, the gate is emptied again, so operations report that there is no engine and the
// call can be repeated.
bool ControlledWrapper::initialize(const std::string& logPath, const std::string& logSuffix) {
    if (initialized_.load()) return true;
    if (!bindEngine()) {
        ORVO_LOG_ERROR(kTag) << "streamer_init failed";
        return false;
    }
    // Until the engine accepted the initialise, no operation may reach it.
    auto unbind = [this] {
        std::unique_lock<std::shared_mutex> lock(gate_->mutex);
        gate_->engine = nullptr;
    };
    const std::string configPath = (platform::executablePath().parent_path() / "streamer-config.json").string();
    const struct {
        const std::string& text;
        const char* reason;
    } inputs[] = {
        {logPath, "invalid_log_path"}, {logSuffix, "invalid_log_suffix"}, {configPath, "invalid_config_path"}};
    for (const auto& input : inputs) {
        // The engine takes these as C strings. A zero byte inside would silently cut the text, so
        // "logs\0x" would arrive as "logs"; such input is refused, as is text that is not UTF-8.
        if (input.text.find('\0') != std::string::npos || !utils::string::isValidUtf8(input.text)) {
            ORVO_LOG_ERROR(kTag) << "streamer_initialize result=failed reason=" << input.reason;
            unbind();
            return false;
        }
    }
    // The braces below end the shared lock before the result is examined. unbind takes the same
    // mutex exclusively and would wait for ever on a lock held by its own thread.
    int result = -1;
    {
        EngineAccess engine(*gate_);
        result = engine->Initialize(logPath.c_str(), configPath.c_str(), logSuffix.c_str());
    }
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "streamer_initialize result=failed code=" << result;
        unbind();
        return false;
    }
    ORVO_LOG_INFO(kTag) << "streamer_initialize result=success";
    initialized_.store(true);
    return true;
}

// May be called repeatedly: the exchange lets one caller through, and the destructor's call does
// nothing after an explicit one.
void ControlledWrapper::finalize() {
    if (!initialized_.exchange(false)) return;
    StreamerControlledInterface* engine = nullptr;
    {
        // Waits for operations in progress, including statistics requests.
        std::unique_lock<std::shared_mutex> lock(gate_->mutex);
        engine = gate_->engine;
        gate_->engine = nullptr;
    }
    if (engine) {
        const auto begin = std::chrono::steady_clock::now();
        ORVO_LOG_INFO(kTag) << "streamer_finalize result=started";
        // Runs with the gate already empty and unlocked. An operation that arrives during a slow
        // shutdown therefore sees a null engine and returns, instead of blocking until the
        // shutdown ends.
        engine->Finalize();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        ORVO_LOG_INFO(kTag) << "streamer_finalize result=success duration_ms=" << elapsed.count();
    }
    ORVO_LOG_INFO(kTag) << "streamer_shutdown result=success";
}

// Returns the new session's handle, or 0 when the gate is empty or the engine refuses. The config
// holds borrowed pointers into `room`, `copies` and possibly `proxy`, so all three have to stay
// alive until CreateRoom returns.
SessionHandle ControlledWrapper::createRoom(const shared::business_api::RoomResponse& room) {
    StreamerRoomConfig config{};
    RoomConfigCopies copies;
    config.token = room.token.c_str();
    config.tokenLength = static_cast<int32_t>(room.token.size());
    fillSignalServers(room, copies, config);
    config.wsConnectTimeoutMs = room.ws_connect_timeout_ms;
    config.retryDeltaMs = room.streamer_retry_delta_ms;
    config.reportToken = room.report_token.c_str();
    config.reportTokenLength = static_cast<int32_t>(room.report_token.size());
    config.reportUrl = room.report_url.c_str();
    config.reportUrlLength = static_cast<int32_t>(room.report_url.size());
    config.reportServerAddress = room.report_server_address.c_str();
    config.reportServerAddressLength = static_cast<int32_t>(room.report_server_address.size());
    config.streamerConfig = room.streamer_config.c_str();
    config.streamerConfigLength = static_cast<int32_t>(room.streamer_config.size());
    // Without a loaded setting the field keeps its initial value, and no mode is logged.
    if (punchMode_.loaded()) {
        config.punchMode = punchMode_.enabled() ? 1 : 0;
        ORVO_LOG_INFO(kTag) << "CreateRoom with punch_mode: " << (punchMode_.enabled() ? "kLite" : "kFull");
    }
    const shared::business_api::ProxyConfig proxy =
        shared::business_api::NetworkProxyManager::instance().getConfig(false);
    applyProxyToRoomConfig(proxy, config);
    // The log gets the number and total length of the server entries, not their text. The sum is
    // 64 bits wide so that adding 32-bit lengths does not overflow.
    int64_t sniTotal = 0;
    for (int32_t length : copies.sniLengths) sniTotal += length;
    ORVO_LOG_INFO(kTag) << "streamer_create_room sni_required_signal_server_size=" << copies.sniPointers.size()
                        << " sni_required_signal_server_length_count=" << copies.sniLengths.size()
                        << " sni_required_signal_server_length_total=" << sniTotal;
    // Stays 0 if there is no engine, which the check below reports in the same way as a refusal by
    // the engine.
    SessionHandle handle = 0;
    {
        EngineAccess engine(*gate_);
        if (engine) handle = engine->CreateRoom(&config);
    }
    if (handle != 0) {
        ORVO_LOG_INFO(kTag) << "streamer_room_create result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "streamer_room_create result=failed";
    }
    return handle;
}

// Clears the remembered capture session only if it is this one. With 7 stored, releasing 5 changes
// nothing, so the end of an old session cannot wipe the record of a newer one. The exchange makes
// test and reset one step, as engine callbacks call this too.
void ControlledWrapper::releaseCaptureHandle(SessionHandle handle) {
    SessionHandle expected = handle;
    captureHandle_.compare_exchange_strong(expected, 0);
}

// The capture record is released before the engine is looked up, so it goes away even when the
// engine is already shut down.
void ControlledWrapper::destroyRoom(SessionHandle handle) {
    releaseCaptureHandle(handle);
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "streamer_room_destroy result=failed reason=not_initialized";
        return;
    }
    engine->DestroyRoom(handle);
    ORVO_LOG_INFO(kTag) << "streamer_room_destroy result=success";
}

void ControlledWrapper::clearRoom(SessionHandle handle) {
    releaseCaptureHandle(handle);
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "streamer_room_clear result=failed reason=not_initialized";
        return;
    }
    engine->ClearRoom(handle);
    ORVO_LOG_INFO(kTag) << "streamer_room_clear result=success";
}

// Returns 0 on success, 1 when there is no engine, and otherwise the engine's own code. A null
// `param` is merely not logged; it is still passed on, and the engine decides what to do with it.
int ControlledWrapper::startVideoCapture(SessionHandle handle, const StreamerVideoCaptureParam* param) {
    if (param) {
        if (param->captureType == kVideoCaptureScreen) {
            ORVO_LOG_INFO(kTag) << "screen_id:" << param->screenId << " resolution_width:" << param->resolutionWidth
                                << " resolution_height:" << param->resolutionHeight;
        }
        ORVO_LOG_INFO(kTag) << describeCapture(*param);
    }
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "video_capture_start result=failed reason=not_initialized";
        return 1;
    }
    const int result = engine->StartVideoCapture(handle, param);
    if (result == 0) {
        ORVO_LOG_INFO(kTag) << "video_capture_start result=success";
        // Remembered only after success, so a failed start leaves an earlier capture's record as
        // it was.
        captureHandle_.store(handle);
    } else {
        ORVO_LOG_ERROR(kTag) << "video_capture_start result=failed code=" << result;
    }
    return result;
}

int ControlledWrapper::stopVideoCapture(SessionHandle handle, uint32_t track) {
    ORVO_LOG_INFO(kTag) << "video_capture_stop requested track=" << track;
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "video_capture_stop result=failed reason=not_initialized";
        return 1;
    }
    const int result = engine->StopVideoCapture(handle, track);
    if (result == 0) {
        ORVO_LOG_INFO(kTag) << "video_capture_stop result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "video_capture_stop result=failed code=" << result;
    }
    return result;
}

// Handle 0 is what a failed createRoom returns, so it is refused before the engine is asked. That
// case and a missing engine both return 1.
int ControlledWrapper::startAudioCapture(SessionHandle handle, int target, unsigned track) {
    ORVO_LOG_INFO(kTag) << "audio_capture_start requested target=" << target << " track=" << track;
    if (handle == 0) {
        ORVO_LOG_ERROR(kTag) << "startAudioCapture failed: invalid handle";
        return 1;
    }
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "startAudioCapture failed: streamer is null";
        return 1;
    }
    StreamerAudioCaptureParam param{target, track, -1, 0, 0, 0, nullptr};
    const int result = engine->StartAudioCapture(handle, &param);
    ORVO_LOG_INFO(kTag) << "StartAudioCapture returns " << result;
    return result;
}

int ControlledWrapper::stopAudioCapture(SessionHandle handle, uint32_t track) {
    ORVO_LOG_INFO(kTag) << "audio_capture_stop requested track=" << track;
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "stopAudioCapture failed: streamer is null";
        return 1;
    }
    const int result = engine->StopAudioCapture(handle, track);
    ORVO_LOG_INFO(kTag) << "StopAudioCapture returns " << result;
    return result;
}

int ControlledWrapper::startAudioRender(SessionHandle handle, int target, unsigned track) {
    ORVO_LOG_INFO(kTag) << "audio_render_start requested target=" << target << " track=" << track;
    if (handle == 0) {
        ORVO_LOG_ERROR(kTag) << "startAudioRender failed: invalid handle";
        return 1;
    }
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "startAudioRender failed: streamer is null";
        return 1;
    }
    StreamerAudioRenderParam param{0, 1.0f};
    const int result = engine->StartAudioRender(handle, &param);
    ORVO_LOG_INFO(kTag) << "StartAudioRender returns " << result;
    return result;
}

int ControlledWrapper::stopAudioRender(SessionHandle handle, uint32_t track) {
    ORVO_LOG_INFO(kTag) << "audio_render_stop requested track=" << track;
    EngineAccess engine(*gate_);
    if (!engine) {
        ORVO_LOG_ERROR(kTag) << "stopAudioRender failed: streamer is null";
        return 1;
    }
    const int result = engine->StopAudioRender(handle, track);
    ORVO_LOG_INFO(kTag) << "stopAudioRender returns " << result;
    return result;
}

// Shared body of the byte-sending methods; `op` selects the engine function, and so the channel. A
// zero handle or a missing engine returns false without a log line, while an engine error is
// logged with the caller's text followed by the code.
bool ControlledWrapper::sendRaw(SessionHandle handle, std::string_view bytes,
                                int (*StreamerControlledInterface::*op)(SessionHandle, const char*, int),
                                const char* failureText) {
    if (handle == 0) return false;
    EngineAccess engine(*gate_);
    if (!engine) return false;
    // A pointer to member needs an object on its left, so the raw interface is fetched through
    // operator-> and dereferenced.
    const int result = ((*engine.operator->()).*op)(handle, bytes.data(), static_cast<int>(bytes.size()));
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << failureText << result;
        return false;
    }
    return true;
}

// Stamps the message, serialises it and sends it through `op`. The caller's message is modified:
// its sequence number and timestamp are overwritten, so a message that is sent twice goes out with
// two different numbers.
bool ControlledWrapper::sendMessage(SessionHandle handle, qz_pb::Message& message,
                                    int (*StreamerControlledInterface::*op)(SessionHandle, const char*, int)) {
    if (handle == 0) return false;
    EngineAccess engine(*gate_);
    if (!engine) return false;
    // One counter serves the control, text and file messages alike. The number is used up before
    // serialising, so a failed send leaves a gap: if 8 fails, the next message is 9.
    message.set_seq(static_cast<int64_t>(++messageSeq_));
    message.set_timestamp(nowMillis());
    // One buffer per sending thread that keeps its room: a file block costs
    // neither an allocation nor a zero fill before its bytes are written.
    thread_local std::string buffer;
    const std::optional<std::string_view> bytes = qz_pb::serializeIntoKeptBuffer(message, buffer);
    // `bytes` is a view of the thread's buffer and is valid until the next message is serialised
    // on this thread, so it must be used up within this call.
    if (!bytes || bytes->empty()) {
        ORVO_LOG_ERROR(kTag) << "streamer_message_serialize result=failed reason=empty_output";
        return false;
    }
    const int result = ((*engine.operator->()).*op)(handle, bytes->data(), static_cast<int>(bytes->size()));
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "Failed to send message data, result: " << result;
        return false;
    }
    return true;
}

// The overloads taking bytes send them as they are, without a sequence number or timestamp; those
// taking a Message go through sendMessage and get both.
bool ControlledWrapper::sendControlData(SessionHandle handle, const std::string& bytes) {
    return sendRaw(handle, bytes, &StreamerControlledInterface::SendControlData,
                   "Failed to send control data, result: ");
}
bool ControlledWrapper::sendTextData(SessionHandle handle, const std::string& bytes) {
    return sendRaw(handle, bytes, &StreamerControlledInterface::SendTextData, "Failed to send text data, result: ");
}
bool ControlledWrapper::sendFileData(SessionHandle handle, std::string_view bytes) {
    return sendRaw(handle, bytes, &StreamerControlledInterface::SendFileData, "Failed to send file data, result: ");
}
bool ControlledWrapper::sendBinaryData(SessionHandle handle, const std::string& bytes) {
    return sendRaw(handle, bytes, &StreamerControlledInterface::SendBinaryData, "Failed to send binary data, result: ");
}
// Has no engine function of its own: the message travels on the control channel.
bool ControlledWrapper::sendCustomData(SessionHandle handle, qz_pb::Message& message) {
    return sendMessage(handle, message, &StreamerControlledInterface::SendControlData);
}
bool ControlledWrapper::sendTextData(SessionHandle handle, qz_pb::Message& message) {
    return sendMessage(handle, message, &StreamerControlledInterface::SendTextData);
}
bool ControlledWrapper::sendFileData(SessionHandle handle, qz_pb::Message& message) {
    return sendMessage(handle, message, &StreamerControlledInterface::SendFileData);
}

// Sends a message as it is, without the sequence number and timestamp that sendMessage adds. An
// invalid state is logged as a warning and an engine error as an error; both return false.
bool ControlledWrapper::sendSignalData(SessionHandle handle, const google::protobuf::MessageLite& message) {
    EngineAccess engine(*gate_);
    if (handle == 0 || !engine) {
        ORVO_LOG_WARN(kTag) << "signal_data_send result=failed reason=invalid_state";
        return false;
    }
    const std::string bytes = message.SerializeAsString();
    const int result = engine->SendSignalData(handle, bytes.data(), static_cast<int>(bytes.size()));
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "signal_data_send result=failed code=" << result << " payload_size=" << bytes.size();
    }
    return result == 0;
}

// Passes the three values on untouched. There is no return value, so a zero handle or a missing
// engine goes unnoticed by the caller.
void ControlledWrapper::forwardEngineCall(SessionHandle handle, uint32_t first, uint64_t second, int32_t third) {
    if (handle == 0) return;
    EngineAccess engine(*gate_);
    if (engine) engine->ForwardCall(handle, first, second, third);
}

// An empty string can mean no engine, a failed query or an engine that returned no data; only the
// failed query is logged as an error.
std::string ControlledWrapper::queryEncodeCapability() {
    EngineAccess engine(*gate_);
    if (!engine) return {};
    StreamerEncodeCapability capability{nullptr, 0};
    const int result = engine->GetEncodeCapability(&capability);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "GetEncodeCapability failed, ret: " << result;
        return {};
    }
    // The text is copied by length while the gate is still held, so finalize cannot run between
    // the query and the copy.
    std::string text = capability.data ? std::string(capability.data, capability.length) : std::string();
    ORVO_LOG_INFO(kTag) << "encoder capability query result=success bytes=" << text.size();
    return text;
}

// Emits directly in the caller's thread, without going through a runner as the engine's events do.
void ControlledWrapper::publishFlag(bool value) { flagChanged.emit(nullptr, value); }

// The request is made on a pool thread, so the caller does not wait for the engine.
void ControlledWrapper::getConnectionStatus(SessionHandle handle) {
    // The task owns a share of the gate and does not capture `this`, so it may run after the
    // wrapper is gone. It then finds the null that finalize left in the gate and does nothing.
    std::shared_ptr<EngineGate> gate = gate_;
    utils::ThreadPool::instance().post([gate, handle] {
        EngineAccess engine(*gate);
        if (engine) engine->RequestStatistics(handle);
    });
}

// Returns -1 when the request could not be made, not 1 as the capture methods do; any other value
// comes from the engine.
int ControlledWrapper::updateIceConnectionConfig(SessionHandle handle, bool lite) {
    EngineAccess engine(*gate_);
    if (handle == 0 || !engine) {
        ORVO_LOG_WARN(kTag) << "ice config update result=failed reason=invalid_state streamer_present="
                            << (engine ? 1 : 0);
        return -1;
    }
    ORVO_LOG_INFO(kTag) << "ice config update requested mode=" << (lite ? "lite" : "full");
    // Uses the same numbers as the punch mode in createRoom: 1 for lite, 0 for full.
    StreamerIceConfig config{lite ? 1 : 0};
    const int result = engine->UpdateIceConfig(handle, &config);
    ORVO_LOG_INFO(kTag) << "UpdateIceConnectionConfig result=" << result;
    return result;
}

// A missing engine reads as -1; otherwise the engine's own result is returned unchanged.
int ControlledWrapper::probeEngineHealth() {
    EngineAccess engine(*gate_);
    return engine ? engine->HealthProbe() : -1;
}

// ---- engine callbacks ----

bool ControlledWrapper::callbackTarget(bool toDispatch, ControlledWrapper*& self,
                                       utils::thread_runtime::ITaskRunner*& runner) {
    // Finds the wrapper and the runner for a callback. The pointers are usable only when this
    // returns true. With no wrapper the event is dropped silently; with a wrapper but no runtime
    // it is dropped with an error.
    self = instance.load();
    if (!self) return false;
    foundation::IRuntimeContext* runtime = self->runtime_.load();
    if (!runtime) {
        ORVO_LOG_ERROR(kTag) << "controlled wrapper runtime is not bound";
        return false;
    }
    runner = toDispatch ? static_cast<utils::thread_runtime::ITaskRunner*>(runtime->dispatchRunner())
                        : static_cast<utils::thread_runtime::ITaskRunner*>(runtime->mainLoop());
    return true;
}

// Carries one event from the engine's thread to the chosen runner and emits it there. `signal` is
// a pointer to member, so a single template serves the different event types.
template <typename Event>
void ControlledWrapper::postEvent(bool toDispatch, utils::Signal<const Event> ControlledWrapper::*signal, Event event,
                                  std::source_location location) {
    ControlledWrapper* self = nullptr;
    utils::thread_runtime::ITaskRunner* runner = nullptr;
    if (!callbackTarget(toDispatch, self, runner)) return;
    // The task owns the event but holds only a bare pointer to the wrapper, so the wrapper has to
    // outlive the tasks already queued.
    runner->postTask([self, signal, event = std::move(event)] { (self->*signal).emit(nullptr, event); }, location);
}

// Variant of postEvent for the peer's byte streams, with a size check and reused buffers. As this
// is not a template, one buffer pool serves all the streams. It is allocated with new and not
// deleted, so a task that runs late during process exit can still hand its buffer back.
void ControlledWrapper::postData(foundation::PeerStream stream, bool toDispatch,
                                 utils::Signal<const foundation::ConnectionData> ControlledWrapper::*signal,
                                 SessionHandle handle, const char* data, int len, std::source_location location) {
    // The engine's bytes are valid during its callback only. A file block
    // is hundreds of KiB: a fresh copy of it would fault its pages in and
    // unmap them again when freed, for every block.
    static auto* payloads = new utils::string::KeptBuffers();
    ControlledWrapper* self = nullptr;
    utils::thread_runtime::ITaskRunner* runner = nullptr;
    if (!callbackTarget(toDispatch, self, runner)) return;
    // Null data or a length of 0 or less becomes an empty message, which is still delivered if it
    // is admitted.
    const std::string_view bytes = data && len > 0 ? std::string_view(data, static_cast<std::size_t>(len)) : "";
    // The limit depends on the stream and on the bytes themselves. The check works on the engine's
    // memory, before the copy, so a refused message costs no buffer.
    if (!foundation::admitPeerMessage(stream, -1, bytes.size(), foundation::maxPeerMessageBytes(stream, bytes))) return;
    // Held by shared_ptr because captures are const inside the task: the pointer cannot change,
    // but the event behind it can, which allows the buffer to be moved out at the end.
    auto event = std::make_shared<foundation::ConnectionData>(foundation::ConnectionData{handle, payloads->copy(bytes), {}});
    runner->postTask(
        [self, signal, event] {
            (self->*signal).emit(nullptr, *event);
            // The buffer returns to the pool as soon as the emit is over, so a handler that needs
            // the bytes later must take its own copy.
            payloads->giveBack(std::move(event->data));
        },
        location);
}

// Control, text and file data go to the dispatch runner, which keeps their handling off the main
// loop.
void ControlledWrapper::onReceiveControlData(SessionHandle handle, const char* data, int len) {
    postData(foundation::PeerStream::Control, true, &ControlledWrapper::controlDataReceived, handle, data, len);
}
void ControlledWrapper::onReceiveTextData(SessionHandle handle, const char* data, int len) {
    postData(foundation::PeerStream::Text, true, &ControlledWrapper::textDataReceived, handle, data, len);
}
void ControlledWrapper::onReceiveFileData(SessionHandle handle, const char* data, int len) {
    postData(foundation::PeerStream::File, true, &ControlledWrapper::fileDataReceived, handle, data, len);
}
// Binary data is the exception among the byte streams: it is delivered on the main loop.
void ControlledWrapper::onReceiveBinaryData(SessionHandle handle, const char* data, int len) {
    postData(foundation::PeerStream::Binary, false, &ControlledWrapper::binaryDataReceived, handle, data, len);
}
void ControlledWrapper::onRoomState(SessionHandle handle, ControlledRoomState state) {
    ORVO_LOG_INFO(kTag) << "room_state_changed state=" << static_cast<int>(state);
    postEvent(false, &ControlledWrapper::roomStateChanged,
              foundation::RoomStateNotification{handle, static_cast<int32_t>(state)});
}
// The push is copied before this returns, as the engine's buffer cannot be relied on once the task
// runs.
void ControlledWrapper::onSignalPush(SessionHandle handle, const char* data, int len) {
    postEvent(false, &ControlledWrapper::signalPushReceived, foundation::ConnectionPush{handle, copyBytes(data, len)});
}
// Parses on the engine's thread, so the main loop receives a finished record. A sample with any
// error is dropped whole, because the record may be half filled by then.
void ControlledWrapper::onQosStats(SessionHandle handle, const char* json, int len) {
    foundation::ConnectionStatistics statistics;
    statistics.handle = handle;
    // Null or empty input becomes an empty text, which is not a JSON object and so ends as
    // InvalidPayload.
    switch (parseQosStatistics(std::string_view(json ? json : "", json && len > 0 ? len : 0), statistics)) {
        case QosParseResult::Ok:
            break;
        case QosParseResult::InvalidPayload:
            ORVO_LOG_ERROR(kTag) << "qos stats result=failed reason=invalid_payload";
            return;
        case QosParseResult::InvalidField:
            ORVO_LOG_ERROR(kTag) << "qos stats result=failed reason=invalid_field";
            return;
        case QosParseResult::InvalidStreamItem:
            ORVO_LOG_ERROR(kTag) << "unexpected qos stats: media_streams item is not an object";
            return;
    }
    postEvent(false, &ControlledWrapper::statisticsReceived, std::move(statistics));
}
// The event is filled by position and its order differs from the parameters: the track comes
// second, ahead of the target and the source id. Swapped integers would still compile, so check
// the order when changing either.
void ControlledWrapper::onCaptureFailed(SessionHandle handle, VideoCaptureTarget target, int sourceId, unsigned track,
                                        int code) {
    ORVO_LOG_ERROR(kTag) << "screen_capture result=failed type=" << static_cast<int>(target) << " code=" << code
                         << " video_track=" << track;
    postEvent(false, &ControlledWrapper::captureFailed,
              foundation::CaptureFailure{handle, track, static_cast<int32_t>(target), sourceId, code});
}
// The engine wants its answer as the return value, so the signal is emitted right here on the
// engine's thread instead of being posted. Handlers must therefore cope with that thread, and they
// reply by writing query.result.
int ControlledWrapper::onEngineQuery(uint32_t first, uint32_t second, uint32_t third, uint64_t fourth, uint32_t fifth) {
    // The final -1 is the answer when there is no wrapper or no handler sets a result.
    foundation::EngineQuery query{first, second, third, fourth, fifth, -1};
    if (ControlledWrapper* self = instance.load()) self->engineQuery.emit(nullptr, query);
    return query.result;
}
// Builds the event for a controller that starts a session. Missing or refused parts are left empty
// and the event is still posted; only a null `info` drops it.
void ControlledWrapper::onNewControl(SessionHandle handle, NewControlInfo* info) {
    if (!info) {
        ORVO_LOG_ERROR(kTag) << "NewControlInfo is nullptr";
        return;
    }
    foundation::ConnectionData event{handle, {}, {}};
    using foundation::PeerStream;
    // Absent data is checked as size 0, which keeps a negative length from being cast to a huge
    // one.
    const bool present = info->appData && info->dataLength > 0;
    // Too large, the controller's data is left out: the start goes on as one without it.
    const bool fits = foundation::admitPeerMessage(PeerStream::NewControl, -1,
                                                   present ? static_cast<std::size_t>(info->dataLength) : 0,
                                                   foundation::maxStreamBytes(PeerStream::NewControl));
    // There are three outcomes: data that is present and admitted is copied, absent data gets the
    // warning below, and data that is too large is skipped without that warning, since its pointer
    // and length are valid.
    if (present && fits) {
        event.data = copyBytes(info->appData, info->dataLength);
    } else if (fits) {
        ORVO_LOG_WARN(kTag) << "invalid param. app_data is nullptr:" << (info->appData ? 0 : 1)
                            << " data_length:" << info->dataLength;
    }
    // Judged apart from the application data, so either part can arrive without the other.
    if (info->negotiation && info->negotiateResultLength > 0) {
        event.negotiation = copyBytes(info->negotiation, info->negotiateResultLength);
    } else {
        ORVO_LOG_WARN(kTag) << "invalid param. negotiation is nullptr:" << (info->negotiation ? 0 : 1)
                            << " negotiate_result_length:" << info->negotiateResultLength;
    }
    ORVO_LOG_INFO(kTag) << "new control data_bytes=" << event.data.size()
                        << " negotiation_bytes=" << event.negotiation.size();
    postEvent(false, &ControlledWrapper::newControlReceived, std::move(event));
}
// The state is passed on as a plain number, whichever value it has; only the disconnected and
// error states also touch the capture record.
void ControlledWrapper::onPeerConnectionState(SessionHandle handle, PeerConnectionState state) {
    ORVO_LOG_INFO(kTag) << "peer_connection_state_changed state=" << static_cast<int>(state);
    if (state == kPeerDisconnected || state == kPeerError) {
        // Done at once on the engine's thread, before the event is posted, so handlers of the
        // state change already find the capture record released.
        if (ControlledWrapper* self = instance.load()) self->releaseCaptureHandle(handle);
    }
    postEvent(false, &ControlledWrapper::peerConnectionStateChanged,
              foundation::PeerStateNotification{handle, static_cast<int32_t>(state)});
}
void ControlledWrapper::onConnectionStateCodeChange(SessionHandle handle, int code) {
    ORVO_LOG_INFO(kTag) << "connection_state_changed state_code=" << code;
    postEvent(false, &ControlledWrapper::connectionStateCodeChanged,
              foundation::StreamerStateCodeChangeNotify{handle, code});
}
// Needs neither a wrapper nor a runtime: the copied name and JSON text go straight to reporting,
// and the session handle is not used.
void ControlledWrapper::onReportEvent(SessionHandle, const char* name, int nameLen, const char* json, int jsonLen) {
    shared::reporting::reportRawJson(copyBytes(name, nameLen), copyBytes(json, jsonLen), false);
}
void ControlledWrapper::onReceiveDataChannel(SessionHandle handle, const char* data, int len) {
    using foundation::PeerStream;
    // Uses the same rule as copyBytes, so the size that is checked is the size that will be
    // copied.
    const std::size_t bytes = data && len > 0 ? static_cast<std::size_t>(len) : 0;
    // A refused message ends here, before anything is copied or posted.
    if (!foundation::admitPeerMessage(PeerStream::DataChannel, -1, bytes,
                                      foundation::maxStreamBytes(PeerStream::DataChannel))) {
        return;
    }
    postEvent(false, &ControlledWrapper::dataChannelReceived,
              foundation::ReceiveDataChannelData{handle, copyBytes(data, len)});
}

}  // namespace host
