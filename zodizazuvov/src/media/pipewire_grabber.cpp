/*
 * Captures pictures from one PipeWire node over a connection the options supply. PipeWire's loop
 * thread runs the callbacks, which record frames, format and failures under `mutex` and signal
 * `changed`; the capture thread waits on that in open(), grab() and waitForChange(). open() first
 * connects and syncs to learn whether the node exists, then starts the stream. The loop lock
 * covers calls on PipeWire objects, `mutex` covers the shared state. Once `lost` is set nothing
 * clears it.
 */
#include "pipewire_grabber.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "stream_frames.h"

namespace zodizazuvov::media {

namespace {

using Clock = std::chrono::steady_clock;

// How long open() waits for the daemon to list its nodes, and grab() for a
// stream's first frame; a screen cast sends one as soon as it is linked.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

// The cursor metadata of a w x h cursor image.
constexpr int cursorMetaSize(int w, int h) {
    // Two fixed headers, then four bytes a pixel: a 64 x 64 cursor needs 16384 bytes on top of the
    // headers.
    return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

}  // namespace

// Holds the PipeWire objects and the state both threads share. The pointers stay null until open()
// creates each object, which lets the destructor clean up after an open() that stopped halfway.
struct PipeWireGrabber::Impl {
    Options options;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};

    // Shared with the loop thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool lost = false;
    bool nodeSeen = false;
    // The number of the sync that connect() sent; onCoreDone() compares answers with it.
    int syncSeq = -1;
    bool synced = false;
    spa_video_info_raw format{};
    StreamFrames frames;
    std::uint64_t serial = 0;  // pictures and cursor changes kept so far
    std::uint64_t taken = 0;   // the serial grab() last took

    // Stream, registry and core go while the loop is locked, so no callback runs during their
    // removal. The lock must be released before the stop, which joins a thread that needs it. The
    // context uses the loop, so the loop is destroyed last.
    ~Impl() {
        if (loop) pw_thread_loop_lock(loop);
        if (stream) pw_stream_destroy(stream);
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        if (loop) {
            pw_thread_loop_unlock(loop);
            pw_thread_loop_stop(loop);
        }
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }

    void markLost() {
        {
            std::lock_guard lock(mutex);
            lost = true;
        }
        changed.notify_all();
    }

    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Impl*>(data);
        if (id != PW_ID_CORE) return;
        {
            std::lock_guard lock(self->mutex);
            if (seq == self->syncSeq) self->synced = true;
        }
        self->changed.notify_all();
    }

    // The connection itself failed (the daemon went away: EPIPE).
    static void onCoreError(void* data, std::uint32_t id, int, int, const char*) {
        if (id == PW_ID_CORE) static_cast<Impl*>(data)->markLost();
    }

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict*) {
        auto* self = static_cast<Impl*>(data);
        // Ids are shared by all kinds of global objects, so the type is checked too: the id of a
        // client or a link does not count as the node.
        if (id != self->options.node || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        std::lock_guard lock(self->mutex);
        // No wake-up is needed: open() waits for the sync answer, which follows the listing.
        self->nodeSeen = true;
    }

    static void onGlobalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        if (id == self->options.node) self->markLost();
    }

    static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char*) {
        // A stream that is connecting or paused still counts as usable; only the error state ends
        // the capture.
        if (state == PW_STREAM_STATE_ERROR) static_cast<Impl*>(data)->markLost();
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        // A null param means the format was cleared; the last one known then stays in place.
        if (!param || id != SPA_PARAM_Format) return;
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        {
            std::lock_guard lock(self->mutex);
            self->format = info;
        }
        // Only memory this process can read: no DMA-BUF without a GPU path.
        std::uint8_t buffer[1024];
        // The pods are built inside `buffer` and `params` points into it, so it has to live until
        // the update call below.
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[2];
        std::uint32_t count = 0;
        // The data types form a bit set: MemPtr is 1 and MemFd is 2, giving (1 << 1) | (1 << 2) =
        // 6.
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        if (self->options.drawCursor) {
            // A screen cast whose cursor travels as metadata sends it only
            // to consumers that ask for it.
            params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                SPA_PARAM_META_size,
                SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64, 64), cursorMetaSize(1, 1), cursorMetaSize(512, 512))));
        }
        pw_stream_update_params(self->stream, params, count);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer) return;
        // The buffer is only borrowed: keep() must finish with it before it is queued again, as
        // the producer may then overwrite it. It goes back even when its content was not taken, or
        // the stream would run out of buffers.
        self->keep(*buffer->buffer);
        pw_stream_queue_buffer(self->stream, buffer);
    }

    // Loop thread.
    void keep(const spa_buffer& buffer) {
        {
            std::lock_guard lock(mutex);
            // A buffer that take() turns down leaves `serial` alone, so waitForChange() does not
            // report it.
            if (!frames.take(buffer, format)) return;
            ++serial;
        }
        changed.notify_all();
    }

    // PipeWire keeps a pointer to the table, so it has static storage. Callbacks left null are not
    // called.
    static constexpr pw_core_events kCoreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = onCoreDone;
        events.error = onCoreError;
        return events;
    }();
    static constexpr pw_registry_events kRegistryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = onGlobal;
        events.global_remove = onGlobalRemove;
        return events;
    }();
    static constexpr pw_stream_events kStreamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = onStreamState;
        events.param_changed = onParamChanged;
        events.process = onProcess;
        return events;
    }();

    // With the loop locked: the registry lists the node (or not) before the
    // answer to a sync.
    bool connect() {
        // A duplicate goes to PipeWire, which closes it, so the descriptor in the options stays
        // open. The 3 keeps the copy clear of the standard streams' numbers.
        const int fd = ::fcntl(options.connectionFd, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) return false;
        core = pw_context_connect_fd(context, fd, nullptr, 0);  // owns fd from here, also on failure
        if (!core) return false;
        pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        if (!registry) return false;
        pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
        std::lock_guard lock(mutex);
        // The loop lock held by open() keeps the answer from being dispatched before `syncSeq` is
        // stored.
        syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
        return true;
    }

    bool startStream() {
        stream = pw_stream_new(core, "orvo-capture",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream) return false;
        pw_stream_add_listener(stream, &streamListener, &kStreamEvents, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_rectangle defaultSize{1920, 1080};
        spa_rectangle minSize{1, 1};
        spa_rectangle maxSize{kMaxFrameSide, kMaxFrameSide};
        spa_fraction defaultRate{60, 1};
        // A minimum of 0/1 also admits streams of variable rate, which send frames only on change.
        spa_fraction minRate{0, 1};
        spa_fraction maxRate{1000, 1};
        const spa_pod* params[1];
        // The 5 counts the preferred format plus four alternatives, which is why BGRx appears
        // twice.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
        // Without the real-time flag, onProcess() runs on the loop thread, where taking a mutex is
        // acceptable. Mapped buffers let it read the memory directly.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
        // Success only means that connecting has begun; a later failure arrives through
        // onStreamState().
        return pw_stream_connect(stream, PW_DIRECTION_INPUT, options.node, flags, params, 1) >= 0;
    }
};

PipeWireGrabber::PipeWireGrabber(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

// Defined here, where Impl is a complete type, as unique_ptr needs to delete it.
PipeWireGrabber::~PipeWireGrabber() = default;

FrameSource::Status PipeWireGrabber::open() {
    Impl& d = *impl_;
    if (d.options.connectionFd < 0) return Status::kNoSource;
    pw_init(nullptr, nullptr);
    d.loop = pw_thread_loop_new("orvo-pipewire", nullptr);
    if (!d.loop) return Status::kLost;
    d.context = pw_context_new(pw_thread_loop_get_loop(d.loop), nullptr, 0);
    if (!d.context || pw_thread_loop_start(d.loop) < 0) return Status::kLost;
    pw_thread_loop_lock(d.loop);
    const bool connected = d.connect();
    pw_thread_loop_unlock(d.loop);
    if (!connected) return Status::kLost;
    {
        // The loop lock is already released: holding it here would keep the loop thread from
        // delivering the answer.
        std::unique_lock lock(d.mutex);
        d.changed.wait_for(lock, kAnswerTimeout, [&] { return d.synced || d.lost; });
        // Synced without `nodeSeen` means the daemon listed its objects and the node was not among
        // them.
        if (!d.synced || d.lost || !d.nodeSeen) return Status::kLost;
    }
    pw_thread_loop_lock(d.loop);
    const bool started = d.startStream();
    pw_thread_loop_unlock(d.loop);
    return started ? Status::kOk : Status::kLost;
}

FrameSource::Status PipeWireGrabber::grab(Picture& out) {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    // Blocks only until the first picture exists; later calls return at once, with the same
    // content if nothing new came.
    d.changed.wait_for(lock, kAnswerTimeout, [&] { return d.frames.hasPicture() || d.lost; });
    if (d.lost || !d.frames.hasPicture()) return Status::kLost;
    // Recorded under the same lock as the copy, so a frame arriving afterwards still counts as
    // new.
    d.taken = d.serial;
    Picture full;
    d.frames.compose(full, d.options.drawCursor);  // a copy: the loop thread goes on writing
    // Shrinking works on the private copy, so the loop thread need not wait for it.
    lock.unlock();
    fitPicture(full, d.options.maxWidth, d.options.maxHeight, out);
    return Status::kOk;
}

FrameSource::Wait PipeWireGrabber::waitForChange(int timeoutMs) {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    // The condition is tested before sleeping, so a change since the last grab returns
    // immediately. With `taken` at 5 and `serial` at 7, one grab covers both changes and sets
    // `taken` to 7.
    d.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d.serial != d.taken || d.lost; });
    // Loss outranks a change that is still waiting to be grabbed.
    if (d.lost) return Wait::kLost;
    return d.serial != d.taken ? Wait::kChanged : Wait::kQuiet;
}

}  // namespace zodizazuvov::media
