/*
 * Runs one end of a PipeWire video stream on its own loop thread, reached through a socket the
 * caller supplies. The constructor builds loop, context, core and stream in that order, offers one
 * fixed format and starts the thread last. When a format is agreed, onParamChanged answers with
 * the buffer layout and the cursor metadata size. From then on the producer's timer triggers
 * cycles in which onProcess dequeues a buffer, fills it, counts it and queues it again. setCursor
 * hands new cursor values to the loop thread under a mutex.
 */
#pragma once

// Test peers on a PipeWire daemon: a screen producer ("orvo-test-screen", a
// 64x64 video source driving itself at 100 frames a second) whose buffers
// carry the cursor metadata the test sets, and a capture consumer that
// stands for the capture engine and keeps the producer's format fixed.
//
// Threading: the public calls may come from any thread; PipeWire callbacks
// run on the peer's own loop thread.

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform::testing {

inline constexpr std::uint32_t kTestStreamSide = 64;
inline constexpr std::uint32_t kTestCursorSide = 8;
// Serves as the producer's node name and the consumer's target object, so the two must stay equal
// for the consumer to find its source.
inline constexpr const char* kTestScreenName = "orvo-test-screen";

// What fill() writes into the metadata of each buffer. Id and position go out even without a
// bitmap; hidden, format and shade matter only when bitmap is true.
struct TestCursor {
    std::uint32_t id = 1;
    std::int32_t x = 10;
    std::int32_t y = 20;
    bool bitmap = true;   // a bitmap in this buffer
    bool hidden = false;  // a bitmap without pixels
    // Only a label in the metadata: the pixel bytes written do not change with it.
    std::uint32_t format = SPA_VIDEO_FORMAT_RGBA;
    std::uint8_t shade = 0x40;  // every pixel: shade, shade+1, shade+2, shade+3
};

class PipeWirePeer {
public:
    // Takes `fd`, a connected socket to the daemon. `size` is the frame size
    // the format names; the buffers stay kTestStreamSide square whatever it is.
    PipeWirePeer(int fd, bool producer, std::uint32_t videoFormat = SPA_VIDEO_FORMAT_BGRx,
                 spa_rectangle size = SPA_RECTANGLE(kTestStreamSide, kTestStreamSide))
        : producer_(producer), videoFormat_(videoFormat) {
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        loop_ = pw_thread_loop_new(producer ? "test-producer" : "test-engine", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        // PipeWire owns the descriptor from here and closes it on disconnect or error, so the
        // caller must not close it.
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        // After a failed connect the stream and timer stay null and the thread never starts;
        // nodeId() and the destructor both allow for that.
        if (!core_) return;
        pw_properties* properties =
            producer ? pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CLASS, "Video/Source",
                                         PW_KEY_NODE_NAME, kTestScreenName, nullptr)
                     : pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                         PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_TARGET_OBJECT, kTestScreenName, nullptr);
        stream_ = pw_stream_new(core_, producer ? kTestScreenName : "orvo-test-engine", properties);
        // The listener keeps a pointer to this table, so it must outlive the stream; being static,
        // it serves both roles.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.param_changed = onParamChanged;
            e.process = onProcess;
            e.state_changed = onStateChanged;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_fraction rate = SPA_FRACTION(100, 1);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(videoFormat_), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
        // The producer drives the graph itself and waits to be linked, while the consumer asks to
        // be connected to its target.
        const auto flags = producer ? PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_ALLOC_BUFFERS
                                    : PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS;
        pw_stream_connect(stream_, producer ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(flags), params, 1);
        if (producer) {
            timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), onTimer, this);
            // 10,000,000 ns is 10 ms, which matches the 100/1 frame rate offered above.
            timespec interval{0, 10'000'000};
            pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &interval, &interval, false);
        }
        // Started last, so no callback can see a half-built object and the setup above needs no
        // loop lock.
        pw_thread_loop_start(loop_);
    }

    ~PipeWirePeer() {
        // Joins the loop thread, so the teardown below needs no lock. It must not run on that
        // thread. The rest goes in reverse order of dependence: the timer uses the stream, the
        // stream the core, the core the context, the context the loop.
        pw_thread_loop_stop(loop_);
        if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
        if (stream_) pw_stream_destroy(stream_);
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    // Gives SPA_ID_INVALID until the daemon has assigned a node, so a caller may have to ask
    // again.
    std::uint32_t nodeId() {
        pw_thread_loop_lock(loop_);
        const std::uint32_t id = stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID;
        pw_thread_loop_unlock(loop_);
        return id;
    }
    // Buffers that carried data (consumer) or were sent (producer).
    int buffers() const { return buffers_; }
    // Takes effect at the next fill(); of several calls between two frames, only the last is seen.
    void setCursor(const TestCursor& cursor) {
        std::lock_guard lock(mutex_);
        cursor_ = cursor;
    }

private:
    static void onStateChanged(void*, pw_stream_state, pw_stream_state, const char*) {}

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<PipeWirePeer*>(data);
        // A null param means the format was cleared, which leaves nothing to negotiate.
        if (id != SPA_PARAM_Format || !param) return;
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // 28 bytes of cursor header, 20 of bitmap header and 8 * 8 * 4 = 256 of pixels make 304.
        constexpr int kMeta = sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + kTestCursorSide * kTestCursorSide * 4;
        const spa_pod* params[2];
        // Four buffers preferred, two to eight accepted, each one block of 64 * 64 * 4 = 16384
        // bytes with a stride of 256.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(kTestStreamSide * kTestStreamSide * 4), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(kTestStreamSide * 4)));
        // The producer offers exactly its size; the consumer takes what comes.
        if (self->producer_) {
            params[1] = static_cast<const spa_pod*>(
                spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                           SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(kMeta)));
        } else {
            // The producer's 304 lies inside this range, so the two offers have a common value.
            params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(kMeta, 52, 262192)));
        }
        pw_stream_update_params(self->stream_, params, 2);
    }

    static void onTimer(void* data, std::uint64_t) {
        auto* self = static_cast<PipeWirePeer*>(data);
        // Starts a graph cycle, which leads to onProcess.
        pw_stream_trigger_process(self->stream_);
    }

    // The stream is connected without the real-time process flag, so this runs on the loop thread,
    // where taking the mutex in fill() is acceptable.
    static void onProcess(void* data) {
        auto* self = static_cast<PipeWirePeer*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        // No buffer is free at the moment; this cycle is skipped and a later one tries again.
        if (!buffer) return;
        if (self->producer_) self->fill(buffer->buffer);
        if (buffer->buffer->n_datas > 0) ++self->buffers_;
        // Each dequeued buffer has to go back, or the small pool would run dry and the stream
        // would stall.
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    void fill(spa_buffer* buffer) {
        spa_data& data = buffer->datas[0];
        // The pointer is null when the memory is not mapped; the chunk is described either way.
        if (data.data) std::memset(data.data, 0x80, data.maxsize);
        data.chunk->offset = 0;
        data.chunk->size = kTestStreamSide * kTestStreamSide * 4;
        data.chunk->stride = kTestStreamSide * 4;
        auto* meta =
            static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        // Without negotiated cursor metadata the frame goes out with no cursor.
        if (!meta) return;
        std::lock_guard lock(mutex_);
        meta->id = cursor_.id;
        meta->flags = 0;
        meta->position = SPA_POINT(cursor_.x, cursor_.y);
        meta->hotspot = SPA_POINT(1, 2);
        // Counted from the start of the cursor header; 0 tells the reader that this buffer has no
        // bitmap.
        meta->bitmap_offset = cursor_.bitmap ? sizeof(spa_meta_cursor) : 0;
        if (!cursor_.bitmap) return;
        auto* bitmap = SPA_PTROFF(meta, meta->bitmap_offset, spa_meta_bitmap);
        bitmap->format = cursor_.format;
        bitmap->size = SPA_RECTANGLE(kTestCursorSide, kTestCursorSide);
        bitmap->stride = kTestCursorSide * 4;
        // Counted from the bitmap header; 0 marks a bitmap without pixels, although the bytes are
        // still written below.
        bitmap->offset = cursor_.hidden ? 0 : sizeof(spa_meta_bitmap);
        auto* pixels = SPA_PTROFF(bitmap, sizeof(spa_meta_bitmap), std::uint8_t);
        for (std::uint32_t i = 0; i < kTestCursorSide * kTestCursorSide; ++i) {
            // The cast wraps at 256: shade 0x40 gives 40 41 42 43, shade 0xFE gives FE FF 00 01.
            for (std::uint8_t b = 0; b < 4; ++b) pixels[i * 4 + b] = static_cast<std::uint8_t>(cursor_.shade + b);
        }
    }

    // Set before the thread starts and never changed, so callbacks read it without a lock.
    bool producer_;
    std::uint32_t videoFormat_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    spa_source* timer_ = nullptr;
    // Atomic because the loop thread increments it while buffers() may read it from another
    // thread.
    std::atomic<int> buffers_{0};
    // Guards cursor_ alone.
    std::mutex mutex_;
    TestCursor cursor_;
};

}  // namespace platform::testing
