#include "platform/desktop_access/linux_cursor_pipewire_reader.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop_access/cursor_metadata.h"
#include "utils/log/log.h"

namespace platform {

constexpr const char* kTag = "";
constexpr const char* kName = "zrb-wayland-cursor";
constexpr std::uint32_t kNoPort = SPA_ID_INVALID;
constexpr std::int32_t kAsyncSequence = 1 << 30;
constexpr std::uint32_t kStreamFlags =
    PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE | PW_STREAM_FLAG_DONT_RECONNECT;
constexpr std::uint32_t kCursorMetaMax = 28 + 20 + 256 * 256 * 4;
constexpr std::uint32_t kCursorMetaMin = 28 + 20 + 4;

struct LinuxCursorPipewireReader::State {
    LinuxCursorCallback onSnapshot;
    pw_thread_loop* threadLoop = nullptr;
    pw_context* pwContext = nullptr;
    pw_core* pwCore = nullptr;
    pw_registry* registry = nullptr;
    pw_proxy* port = nullptr;
    pw_stream* consumer = nullptr;
    spa_source* cleanupEvent = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook portListener{};
    spa_hook consumerListener{};
    bool coreListening = false;
    bool registryListening = false;
    bool portListening = false;
    bool consumerListening = false;
    int fd = -1;
    std::optional<LinuxCursorSnapshot> lastSnapshot;
    spa_pod* format = nullptr;
    spa_video_info_raw formatInfo{};
    bool loopStarted = false;
    bool stopping = false;
    bool failed = false;
    bool firstBufferSeen = false;
    std::uint32_t nodeId = 0;
    std::uint32_t portId = kNoPort;
    std::string nodeSerial;
    int initialSyncSeq = -1;
    std::uint32_t enumCounter = 0;
    int formatSeq = -1;
    int formatSyncSeq = -1;
    bool initialSyncDone = false;
    bool formatSeen = false;
};

namespace {

using State = LinuxCursorPipewireReader::State;

std::error_code genericError(int code) { return {code, std::generic_category()}; }

int resultError(int result) {
    switch (result) {
        case -ECONNRESET:
        case -EPIPE:
            return ECONNRESET;
        case -ENODEV:
        case -ENOENT:
            return ENODEV;
        case -EACCES:
        case -EPERM:
            return EACCES;
        default:
            return EAGAIN;
    }
}

bool usableRawFormat(const spa_video_info_raw& info) {
    const bool formatOk = info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_BGRx ||
                          info.format == SPA_VIDEO_FORMAT_RGBA || info.format == SPA_VIDEO_FORMAT_BGRA;
    return formatOk && info.size.width != 0 && info.size.height != 0 && info.size.width < (1u << 31) &&
           info.size.height < (1u << 31);
}

bool parseRawVideo(const spa_pod* param, spa_video_info_raw& info) {
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
        return false;
    }
    info = spa_video_info_raw{};
    return spa_format_video_raw_parse(param, &info) >= 0 && usableRawFormat(info);
}

bool sameFormat(const spa_video_info_raw& a, const spa_video_info_raw& b) {
    return a.format == b.format && a.flags == b.flags && a.modifier == b.modifier && a.size.width == b.size.width &&
           a.size.height == b.size.height && a.framerate.num == b.framerate.num &&
           a.framerate.denom == b.framerate.denom && a.max_framerate.num == b.max_framerate.num &&
           a.max_framerate.denom == b.max_framerate.denom;
}

bool hasOpenChoice(const spa_pod* param) {
    const auto* object = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    SPA_POD_OBJECT_FOREACH(object, prop) {
        if (SPA_POD_TYPE(&prop->value) == SPA_TYPE_Choice && SPA_POD_CHOICE_TYPE(&prop->value) != SPA_CHOICE_None) {
            return true;
        }
    }
    return false;
}

void markUnavailable(State& s, const char* stage, const char* reason, int code) {
    if (s.stopping || s.failed) return;
    s.failed = true;
    ORVO_LOG_WARN(kTag) << "wayland_cursor_pipewire result=unavailable node=" << s.nodeId << " port=" << s.portId
                        << " stage=" << stage << " reason=" << reason << " code=" << code;
    const int signalled = pw_loop_signal_event(pw_thread_loop_get_loop(s.threadLoop), s.cleanupEvent);
    if (signalled < 0) {
        ORVO_LOG_WARN(kTag) << "wayland_cursor_pipewire result=cleanup_failed code=" << signalled;
    }
}

void stopConsumer(State& s) {
    if (s.consumerListening) spa_hook_remove(&s.consumerListener);
    s.consumerListening = false;
    if (s.consumer) {
        pw_stream_disconnect(s.consumer);
        pw_stream_destroy(s.consumer);
        s.consumer = nullptr;
    }
    s.firstBufferSeen = false;
    s.lastSnapshot.reset();
}

void dropFormat(State& s) {
    std::free(s.format);
    s.format = nullptr;
    s.formatInfo = spa_video_info_raw{};
}

void onCleanupEvent(void* data, std::uint64_t) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping) return;
    stopConsumer(s);
    dropFormat(s);
}

void onStreamStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed) return;
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        markUnavailable(s, "consumer", "stream_state", -ECONNRESET);
        pw_thread_loop_signal(s.threadLoop, false);
    } else if (state == PW_STREAM_STATE_PAUSED) {
        const int result = pw_stream_set_active(s.consumer, true);
        if (result < 0) markUnavailable(s, "consumer", "set_active", result);
    }
}

void onStreamParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed || id != SPA_PARAM_Format || !param || !s.consumer) return;
    spa_video_info_raw info{};
    if (!parseRawVideo(param, info)) {
        markUnavailable(s, "consumer", "invalid_format", -EOPNOTSUPP);
        return;
    }
    const std::uint64_t width = info.size.width;
    const std::uint64_t height = info.size.height;
    if (width > 536870911u || height * width * 4 >= (1ull << 31)) {
        markUnavailable(s, "consumer", "format_too_large", -EOVERFLOW);
        return;
    }
    std::uint8_t buffer[2048];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(static_cast<int>(height * width * 4)), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(static_cast<int>(width * 4)), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(static_cast<int>(kCursorMetaMax), static_cast<int>(kCursorMetaMin),
                                 static_cast<int>(kCursorMetaMax))));
    const int result = pw_stream_update_params(s.consumer, params, 2);
    if (result < 0) markUnavailable(s, "consumer", "update_params", result);
}

void onStreamProcess(void* data) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed || !s.consumer) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(s.consumer);
    if (!buffer) return;
    spa_buffer* spaBuffer = buffer->buffer;
    if (!s.firstBufferSeen && spaBuffer->n_datas > 0) {
        s.firstBufferSeen = true;
        ORVO_LOG_INFO(kTag) << "wayland_cursor_pipewire result=consumer_started stage=first_buffer node=" << s.nodeId
                            << " port=" << s.portId << " data_type=" << spaBuffer->datas[0].type;
    }
    const spa_meta* meta = spa_buffer_find_meta(spaBuffer, SPA_META_Cursor);
    const auto* cursor = meta ? static_cast<const spa_meta_cursor*>(meta->data) : nullptr;
    const bool metaValid = cursor && meta->size >= sizeof(spa_meta_cursor) && cursor->id != 0;
    bool snapshotValid = false;
    bool snapshotChanged = false;
    if (metaValid) {
        LinuxCursorSnapshot snapshot;
        snapshotValid = detail::cursorSnapshotFromMetadata(static_cast<const std::uint8_t*>(meta->data), meta->size,
                                                           s.lastSnapshot, snapshot);
        snapshotChanged = snapshotValid && s.lastSnapshot != snapshot;
        if (snapshotChanged) {
            s.lastSnapshot = snapshot;
            s.onSnapshot(std::move(snapshot));
        }
    }
    ORVO_LOG_EVERY(utils::kLogInfo, kTag, 100)
        << "wayland_cursor_pipewire result=buffer meta_present=" << (meta ? 1 : 0) << " meta_valid=" << metaValid
        << " snapshot_valid=" << snapshotValid << " snapshot_changed=" << snapshotChanged
        << " cursor_id=" << (cursor ? cursor->id : 0) << " bitmap_offset=" << (cursor ? cursor->bitmap_offset : 0);
    pw_stream_queue_buffer(s.consumer, buffer);
}

const pw_stream_events kConsumerEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStreamStateChanged;
    events.param_changed = onStreamParamChanged;
    events.process = onStreamProcess;
    return events;
}();

void logFormat(const State& s, const char* what) {
    ORVO_LOG_INFO(kTag) << "wayland_cursor_pipewire result=" << what << " node=" << s.nodeId << " port=" << s.portId
                        << " format=" << s.formatInfo.format << " width=" << s.formatInfo.size.width
                        << " height=" << s.formatInfo.size.height << " modifier=" << s.formatInfo.modifier;
}

void startConsumer(State& s) {
    pw_properties* properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                          PW_KEY_TARGET_OBJECT, s.nodeSerial.c_str(), nullptr);
    if (!properties) {
        markUnavailable(s, "consumer", "properties_new", -ENOMEM);
        return;
    }
    s.consumer = pw_stream_new(s.pwCore, kName, properties);
    if (!s.consumer) {
        markUnavailable(s, "consumer", "stream_new", -ENOMEM);
        return;
    }
    pw_stream_add_listener(s.consumer, &s.consumerListener, &kConsumerEvents, &s);
    s.consumerListening = true;
    const spa_pod* params[1] = {s.format};
    const int result = pw_stream_connect(s.consumer, PW_DIRECTION_INPUT, PW_ID_ANY,
                                         static_cast<pw_stream_flags>(kStreamFlags), params, 1);
    if (result < 0) {
        markUnavailable(s, "consumer", "stream_connect", result);
        return;
    }
    logFormat(s, "consumer_started");
}

void applyPortFormat(State& s, const spa_pod* param) {
    if (!param) {
        stopConsumer(s);
        dropFormat(s);
        return;
    }
    spa_video_info_raw info{};
    if (!spa_pod_is_object_id(param, SPA_PARAM_Format) || hasOpenChoice(param) || !parseRawVideo(param, info)) {
        markUnavailable(s, "watch_format", "invalid_format", -EOPNOTSUPP);
        return;
    }
    if (s.format && sameFormat(info, s.formatInfo)) return;
    stopConsumer(s);
    auto* copy = static_cast<spa_pod*>(std::malloc(SPA_POD_SIZE(param)));
    if (!copy) {
        markUnavailable(s, "watch_format", "copy_format", -ENOMEM);
        return;
    }
    std::memcpy(copy, param, SPA_POD_SIZE(param));
    reinterpret_cast<spa_pod_object*>(copy)->body.id = SPA_PARAM_EnumFormat;
    std::free(s.format);
    s.format = copy;
    s.formatInfo = info;
    logFormat(s, "format_ready");
    if (!s.nodeSerial.empty()) startConsumer(s);
}

void requestPortFormat(State& s) {
    s.formatSeq = static_cast<int>(++s.enumCounter);
    s.formatSeen = false;
    const int result =
        pw_port_enum_params(reinterpret_cast<pw_port*>(s.port), s.formatSeq, SPA_PARAM_Format, 0, UINT32_MAX, nullptr);
    if (result < 0) {
        markUnavailable(s, "watch_format", "enum_params", result);
        return;
    }
    if (result >= kAsyncSequence) s.formatSeq = result;
    s.formatSyncSeq = pw_core_sync(s.pwCore, PW_ID_CORE, 0);
    if (s.formatSyncSeq < 0) markUnavailable(s, "watch_format", "sync", s.formatSyncSeq);
}

void onPortInfo(void* data, const pw_port_info* info) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed || !info || (info->change_mask & PW_PORT_CHANGE_MASK_PARAMS) == 0) return;
    requestPortFormat(s);
}

void onPortParam(void* data, int seq, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed || id != SPA_PARAM_Format || seq != s.formatSeq) return;
    s.formatSeen = true;
    applyPortFormat(s, param);
}

const pw_port_events kPortEvents = [] {
    pw_port_events events{};
    events.version = PW_VERSION_PORT_EVENTS;
    events.info = onPortInfo;
    events.param = onPortParam;
    return events;
}();

void removePort(State& s) {
    if (s.portListening) spa_hook_remove(&s.portListener);
    s.portListening = false;
    if (s.port) pw_proxy_destroy(s.port);
    s.port = nullptr;
    s.portId = kNoPort;
}

bool isOutputPortOfNode(const State& s, const spa_dict* props) {
    const char* node = spa_dict_lookup(props, PW_KEY_NODE_ID);
    const char* direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
    if (!node || !direction || std::strcmp(direction, "out") != 0 || *node < '0' || *node > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(node, &end, 10);
    return errno == 0 && *end == '\0' && value == s.nodeId;
}

void onRegistryGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t version,
                      const spa_dict* props) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed || !type || !props) return;
    if (id == s.nodeId && std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL);
        if (!serial || !*serial) return;
        s.nodeSerial = serial;
        if (s.format && !s.consumer) startConsumer(s);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0 || !isOutputPortOfNode(s, props)) return;
    if (s.portId != kNoPort) {
        markUnavailable(s, "watch_format", "ambiguous_output_port", -EREMOTE);
        return;
    }
    s.portId = id;
    s.port = static_cast<pw_proxy*>(
        pw_registry_bind(s.registry, id, PW_TYPE_INTERFACE_Port, std::min<std::uint32_t>(version, 3), 0));
    if (!s.port) {
        markUnavailable(s, "watch_format", "bind_port", -errno);
        return;
    }
    const int added = pw_port_add_listener(reinterpret_cast<pw_port*>(s.port), &s.portListener, &kPortEvents, &s);
    if (added < 0) {
        markUnavailable(s, "watch_format", "add_port_listener", added);
        return;
    }
    s.portListening = true;
    ORVO_LOG_INFO(kTag) << "wayland_cursor_pipewire result=watching node=" << s.nodeId << " port=" << s.portId;
    requestPortFormat(s);
}

void onRegistryGlobalRemove(void* data, std::uint32_t id) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping || s.failed || (id != s.nodeId && id != s.portId)) return;
    markUnavailable(s, "watch_format", "source_removed", -ENOENT);
    removePort(s);
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onRegistryGlobal;
    events.global_remove = onRegistryGlobalRemove;
    return events;
}();

void onCoreDone(void* data, std::uint32_t, int seq) {
    auto& s = *static_cast<State*>(data);
    if (s.stopping) return;
    if (seq == s.initialSyncSeq) {
        s.initialSyncDone = true;
        pw_thread_loop_signal(s.threadLoop, false);
        return;
    }
    if (s.failed || seq != s.formatSyncSeq) return;
    s.formatSyncSeq = -1;
    if (!s.formatSeen) applyPortFormat(s, nullptr);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = onCoreDone;
    return events;
}();

void destroyState(State& s) {
    if (s.loopStarted) pw_thread_loop_lock(s.threadLoop);
    s.stopping = true;
    stopConsumer(s);
    removePort(s);
    if (s.registryListening) spa_hook_remove(&s.registryListener);
    if (s.registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s.registry));
    s.registry = nullptr;
    if (s.coreListening) spa_hook_remove(&s.coreListener);
    if (s.cleanupEvent) pw_loop_destroy_source(pw_thread_loop_get_loop(s.threadLoop), s.cleanupEvent);
    s.cleanupEvent = nullptr;
    if (s.loopStarted) {
        pw_thread_loop_unlock(s.threadLoop);
        pw_thread_loop_stop(s.threadLoop);
    }
    if (s.pwCore) pw_core_disconnect(s.pwCore);
    if (s.pwContext) pw_context_destroy(s.pwContext);
    if (s.threadLoop) pw_thread_loop_destroy(s.threadLoop);
    if (s.fd >= 0) ::close(s.fd);
    dropFormat(s);
}

// Everything up to the first answer of PipeWire; 0 or the error to report.
int connectState(State& s, int fd) {
    s.threadLoop = pw_thread_loop_new(kName, nullptr);
    if (!s.threadLoop) return EAGAIN;
    pw_loop* loop = pw_thread_loop_get_loop(s.threadLoop);
    s.cleanupEvent = pw_loop_add_event(loop, onCleanupEvent, &s);
    s.pwContext = s.cleanupEvent ? pw_context_new(loop, nullptr, 0) : nullptr;
    if (!s.pwContext) return EAGAIN;
    s.fd = -1;
    s.pwCore = pw_context_connect_fd(s.pwContext, fd, nullptr, 0);
    if (!s.pwCore) {
        if (errno == EPERM || errno == EACCES) return EACCES;
        if (errno == ENOENT || errno == ENODEV) return ENODEV;
        if (errno == EPIPE || errno == ECONNRESET) return ECONNRESET;
        return EAGAIN;
    }
    s.registry = pw_core_get_registry(s.pwCore, PW_VERSION_REGISTRY, 0);
    if (!s.registry) return EAGAIN;
    int added = pw_core_add_listener(s.pwCore, &s.coreListener, &kCoreEvents, &s);
    if (added < 0) return resultError(added);
    s.coreListening = true;
    added = pw_registry_add_listener(s.registry, &s.registryListener, &kRegistryEvents, &s);
    if (added < 0) return resultError(added);
    s.registryListening = true;
    if (pw_thread_loop_start(s.threadLoop) < 0) return EAGAIN;
    s.loopStarted = true;

    pw_thread_loop_lock(s.threadLoop);
    s.initialSyncSeq = pw_core_sync(s.pwCore, PW_ID_CORE, 0);
    while (s.initialSyncSeq >= 0 && !s.initialSyncDone && !s.stopping) {
        // A time-out comes back as ETIMEDOUT, positive, from this PipeWire.
        if (pw_thread_loop_timed_wait(s.threadLoop, 1) != 0) break;
    }
    const bool synced = s.initialSyncDone;
    const bool nodeSeen = !s.nodeSerial.empty();
    const bool failed = s.failed;
    pw_thread_loop_unlock(s.threadLoop);
    if (s.initialSyncSeq < 0) return resultError(s.initialSyncSeq);
    if (!synced) return ETIMEDOUT;
    if (!nodeSeen) return ENODEV;
    if (failed) return EOPNOTSUPP;
    return 0;
}

}  // namespace

LinuxCursorPipewireReader::LinuxCursorPipewireReader() = default;

LinuxCursorPipewireReader::~LinuxCursorPipewireReader() { stop(); }

bool LinuxCursorPipewireReader::start(int fd, std::uint32_t nodeId, LinuxCursorCallback callback,
                                      std::error_code& error) {
    if (state_) stop();
    error = std::error_code();
    if (fd < 0 || nodeId == 0 || !callback) {
        error = genericError(EINVAL);
        return false;
    }
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    auto state = std::make_unique<State>();
    state->onSnapshot = std::move(callback);
    state->fd = fd;
    state->nodeId = nodeId;
    const int failure = connectState(*state, fd);
    if (failure != 0) {
        destroyState(*state);
        error = genericError(failure);
        return false;
    }
    state_ = std::move(state);
    return true;
}

void LinuxCursorPipewireReader::stop() {
    std::unique_ptr<State> state = std::move(state_);
    if (state) destroyState(*state);
}

}  // namespace platform
