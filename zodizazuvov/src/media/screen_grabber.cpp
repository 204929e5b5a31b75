#include "screen_grabber.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace zodizazuvov::media {

struct ScreenGrabber::Impl {
    Options options;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    bool shm = false;
    bool fixes = false;
    std::uint8_t damageEvent = 0;  // first event code of DAMAGE; 0 without it
    xcb_damage_damage_t damage = 0;
    int shmId = -1;
    std::uint8_t* shmData = nullptr;
    std::size_t shmBytes = 0;
    xcb_shm_seg_t segment = 0;
    Picture full;  // the monitor at its own size

    ~Impl() {
        releaseShm();
        if (connection) xcb_disconnect(connection);
    }

    void releaseShm() {
        if (segment && connection) xcb_shm_detach(connection, segment);
        segment = 0;
        if (shmData) ::shmdt(shmData);
        shmData = nullptr;
        shmBytes = 0;
    }

    bool lost() const { return !connection || xcb_connection_has_error(connection); }

    bool ensureShm(std::size_t bytes) {
        if (shmData && shmBytes >= bytes) return true;
        releaseShm();
        shmId = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0) return false;
        void* address = ::shmat(shmId, nullptr, 0);
        ::shmctl(shmId, IPC_RMID, nullptr);  // freed once both sides detach
        if (address == reinterpret_cast<void*>(-1)) return false;
        shmData = static_cast<std::uint8_t*>(address);
        shmBytes = bytes;
        segment = xcb_generate_id(connection);
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(shmId), 0));
        if (error) {
            std::free(error);
            segment = 0;
            return false;
        }
        return true;
    }

    // The monitor's rectangle; false when it no longer exists.
    bool monitorRect(Rect& rect) {
        auto cookie = xcb_randr_get_monitors(connection, root, 1);
        auto* reply = xcb_randr_get_monitors_reply(connection, cookie, nullptr);
        if (!reply) {
            // No RandR monitors: the whole screen is monitor 0.
            auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            if (options.monitor != 0 || !screen) return false;
            rect = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
            return true;
        }
        bool found = false;
        int index = 0;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it), ++index) {
            if (index != options.monitor) continue;
            rect = {it.data->x, it.data->y, it.data->width, it.data->height};
            found = true;
            break;
        }
        std::free(reply);
        return found && !rect.empty();
    }

    bool read(const Rect& r) {
        full.width = r.width;
        full.height = r.height;
        const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 4;
        full.pixels.resize(bytes);
        if (shm && ensureShm(bytes)) {
            auto cookie = xcb_shm_get_image(connection, root, static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                                            static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height),
                                            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
            auto* reply = xcb_shm_get_image_reply(connection, cookie, nullptr);
            if (!reply) return false;
            std::free(reply);
            std::memcpy(full.pixels.data(), shmData, bytes);
            return true;
        }
        // Without MIT-SHM: strips small enough for one reply each.
        const int stripRows = std::max(1, static_cast<int>((4u << 20) / (static_cast<unsigned>(r.width) * 4)));
        for (int y = 0; y < r.height; y += stripRows) {
            const int rows = std::min(stripRows, r.height - y);
            auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.x),
                                        static_cast<std::int16_t>(r.y + y), static_cast<std::uint16_t>(r.width),
                                        static_cast<std::uint16_t>(rows), ~0u);
            auto* reply = xcb_get_image_reply(connection, cookie, nullptr);
            if (!reply) return false;
            const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
            const std::size_t want = static_cast<std::size_t>(r.width) * rows * 4;
            if (length >= want) std::memcpy(full.row(y), xcb_get_image_data(reply), want);
            std::free(reply);
        }
        return true;
    }

    void drawCursor(const Rect& monitor) {
        auto* reply = xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
        if (!reply) return;
        const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply);
        const int left = reply->x - reply->xhot - monitor.x;
        const int top = reply->y - reply->yhot - monitor.y;
        for (int cy = 0; cy < reply->height; ++cy) {
            const int y = top + cy;
            if (y < 0 || y >= full.height) continue;
            for (int cx = 0; cx < reply->width; ++cx) {
                const int x = left + cx;
                if (x < 0 || x >= full.width) continue;
                const std::uint32_t argb = image[cy * reply->width + cx];  // premultiplied
                const std::uint32_t alpha = argb >> 24;
                if (alpha == 0) continue;
                std::uint8_t* px = full.row(y) + x * 4;
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t source = (argb >> (8 * c)) & 0xff;
                    px[c] = static_cast<std::uint8_t>(source + px[c] * (255 - alpha) / 255);
                }
            }
        }
        std::free(reply);
    }
};

ScreenGrabber::ScreenGrabber() : impl_(std::make_unique<Impl>()) {}
ScreenGrabber::~ScreenGrabber() = default;

ScreenGrabber::Status ScreenGrabber::open(const Options& options) {
    impl_ = std::make_unique<Impl>();
    impl_->options = options;
    const char* name = options.displayName.empty() ? std::getenv("DISPLAY") : options.displayName.c_str();
    if (!name || !*name) return Status::kNoDisplay;
    int screenNumber = 0;
    impl_->connection = xcb_connect(name, &screenNumber);
    if (impl_->lost()) return Status::kLost;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl_->connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return Status::kLost;
    impl_->root = it.data->root;
    auto* shm = xcb_shm_query_version_reply(impl_->connection, xcb_shm_query_version(impl_->connection), nullptr);
    impl_->shm = shm != nullptr;
    std::free(shm);
    auto* fixes =
        xcb_xfixes_query_version_reply(impl_->connection, xcb_xfixes_query_version(impl_->connection, 4, 0), nullptr);
    impl_->fixes = fixes != nullptr;
    std::free(fixes);
    const auto* damageExt = xcb_get_extension_data(impl_->connection, &xcb_damage_id);
    auto* damageVersion = damageExt && damageExt->present
                              ? xcb_damage_query_version_reply(impl_->connection,
                                                               xcb_damage_query_version(impl_->connection, 1, 1), nullptr)
                              : nullptr;
    if (damageVersion) {
        impl_->damage = xcb_generate_id(impl_->connection);
        xcb_damage_create(impl_->connection, impl_->damage, impl_->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        impl_->damageEvent = damageExt->first_event;
        xcb_flush(impl_->connection);
    }
    std::free(damageVersion);
    return impl_->lost() ? Status::kLost : Status::kOk;
}

ScreenGrabber::Status ScreenGrabber::grab(Picture& out) {
    Impl& d = *impl_;
    if (d.lost()) return Status::kLost;
    Rect monitor;
    if (!d.monitorRect(monitor) || !d.read(monitor)) return Status::kLost;
    if (d.options.drawCursor && d.fixes) d.drawCursor(monitor);
    const int maxW = d.options.maxWidth > 0 ? d.options.maxWidth : monitor.width;
    const int maxH = d.options.maxHeight > 0 ? d.options.maxHeight : monitor.height;
    if (monitor.width <= maxW && monitor.height <= maxH) {
        std::swap(out, d.full);
        return Status::kOk;
    }
    // Keep the aspect: the larger reduction of the two sides wins.
    const double scale = std::min(static_cast<double>(maxW) / monitor.width, static_cast<double>(maxH) / monitor.height);
    const int w = std::max(1, static_cast<int>(monitor.width * scale));
    const int h = std::max(1, static_cast<int>(monitor.height * scale));
    if (out.width != w || out.height != h) out.resize(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* source = d.full.row(static_cast<int>(static_cast<long>(y) * monitor.height / h));
        std::uint8_t* target = out.row(y);
        for (int x = 0; x < w; ++x) {
            std::memcpy(target + x * 4, source + (static_cast<long>(x) * monitor.width / w) * 4, 4);
        }
    }
    return Status::kOk;
}

ScreenGrabber::Wait ScreenGrabber::waitForChange(int timeoutMs) {
    Impl& d = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(d.connection)) {
            if (d.damageEvent && (event->response_type & 0x7f) == d.damageEvent + XCB_DAMAGE_NOTIFY) changed = true;
            std::free(event);
        }
        if (d.lost()) return Wait::kLost;
        if (changed) {
            // NON_EMPTY reports once until the damage is emptied again.
            xcb_damage_subtract(d.connection, d.damage, XCB_NONE, XCB_NONE);
            xcb_flush(d.connection);
            return Wait::kChanged;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return d.damageEvent ? Wait::kQuiet : Wait::kChanged;
        pollfd p{xcb_get_file_descriptor(d.connection), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

std::string ScreenGrabber::implName() const { return impl_ && impl_->shm ? "x11_shm" : "x11_getimage"; }

}  // namespace zodizazuvov::media
