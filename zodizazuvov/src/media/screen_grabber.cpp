#include "screen_grabber.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "x_shared_pixels.h"

namespace zodizazuvov::media {

namespace {

// How often a wait looks at the pointer when the cursor is drawn in: X
// reports no event for a plain pointer move on the root window.
constexpr int kPointerPollMs = 10;

template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};
// Spelled out: clang 16 does not deduce template arguments for aggregates.
template <typename Reply>
Freed(Reply*) -> Freed<Reply>;

}  // namespace

struct ScreenGrabber::Impl {
    Options options;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    bool shm = false;
    // Shared pixmaps over the pictures' own memory: a monitor's grab then
    // has the server copy the screen straight into the picture.
    bool sharedPixmaps = false;
    std::uint8_t rootDepth = 0;
    std::optional<XSharedPixels> shared;
    std::uint32_t copyGc = 0;
    bool fixes = false;
    bool randr = false;
    std::uint8_t damageEvent = 0;  // first event code of DAMAGE; 0 without it
    xcb_damage_damage_t damage = 0;
    int shmId = -1;
    std::uint8_t* shmData = nullptr;
    std::size_t shmBytes = 0;
    xcb_shm_seg_t segment = 0;
    Picture full;  // the area at its own size; between unscaled grabs it is the caller's
    int pointerX = -1;
    int pointerY = -1;
    // Damage since the last grab, in root coordinates; collected into an
    // XFixes region so that a grab reads only what changed.
    xcb_xfixes_region_t damageRegion = 0;
    Rect pendingDamage;
    // The pictures grabbed into lately (the caller's, while unscaled: it may
    // hand them back in turn), told apart by where their pixels lie. Each
    // holds a whole read of `heldArea` except where it is `stale`: changes
    // read into the others since, and where its cursor was drawn (in the
    // picture's coordinates).
    struct Held {
        const std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        Rect stale;
    };
    std::array<Held, 2> held;  // the latest first
    Rect heldArea;             // the root rectangle they were read from
    Rect lastCursor;           // where the last grab drew the cursor
    // The picture the last grab filled, and where it may differ from the
    // one the grab before returned.
    const std::uint8_t* lastOut = nullptr;
    Rect lastChange;

    // What to read: a picture of width x height, of which `visible` (in the
    // picture's coordinates, the same as the drawable's) can be read from
    // the drawable; and where the picture's corner lies on the root window
    // (for the cursor).
    struct Area {
        xcb_drawable_t drawable = 0;
        int width = 0;
        int height = 0;
        Rect visible;
        int originX = 0;  // the drawable's (0, 0) on the picture's corner
        int originY = 0;
        int rootX = 0;
        int rootY = 0;
    };

    ~Impl() {
        releaseShm();
        shared.reset();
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
            // The server cannot reach our memory (another IPC namespace, a
            // forwarded display): pixels travel in replies from now on.
            std::free(error);
            segment = 0;
            releaseShm();
            shm = false;
            return false;
        }
        return true;
    }

    std::string atomName(xcb_atom_t atom) {
        Freed reply{xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr)};
        if (!reply) return {};
        return {xcb_get_atom_name_name(reply.reply),
                static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.reply))};
    }

    // The monitor's rectangle; false when it no longer exists.
    bool monitorRect(Rect& rect) {
        Freed reply{randr ? xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1),
                                                         nullptr)
                          : nullptr};
        if (!reply) {
            // No RandR monitors: the whole screen is monitor 0.
            auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            if (options.target != Target::kMonitor || options.monitor != 0 || !screen) return false;
            rect = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
            return true;
        }
        int index = 0;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem;
             xcb_randr_monitor_info_next(&it), ++index) {
            const bool match = options.target == Target::kNamedMonitor ? atomName(it.data->name) == options.monitorName
                                                                       : index == options.monitor;
            if (!match) continue;
            rect = {it.data->x, it.data->y, it.data->width, it.data->height};
            return !rect.empty();
        }
        return false;
    }

    // A window's inside, read from the window itself so that it follows the
    // window when it moves; false once it is gone or unmapped.
    bool windowArea(Area& area) {
        const xcb_window_t window = options.window;
        Freed geometry{xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)};
        Freed attributes{
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr)};
        Freed origin{xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr)};
        if (!geometry || !attributes || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
        // X refuses to read a window's part that lies off the screen: only
        // the part on it is read, the rest of the picture stays black.
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const int left = std::max(0, -origin->dst_x);
        const int top = std::max(0, -origin->dst_y);
        const int right = std::min<int>(geometry->width, screen->width_in_pixels - origin->dst_x);
        const int bottom = std::min<int>(geometry->height, screen->height_in_pixels - origin->dst_y);
        area = {window, geometry->width, geometry->height, {left, top, right - left, bottom - top}, 0,
                0,      origin->dst_x,   origin->dst_y};
        return area.width > 0 && area.height > 0;
    }

    bool locate(Area& area) {
        if (options.target == Target::kWindow) return windowArea(area);
        Rect rect;
        if (!monitorRect(rect)) return false;
        area = {root, rect.width, rect.height, {0, 0, rect.width, rect.height}, rect.x, rect.y, rect.x, rect.y};
        return true;
    }

    bool read(const Area& area) {
        if (full.width != area.width || full.height != area.height || area.visible.width != area.width ||
            area.visible.height != area.height) {
            full.resize(area.width, area.height);  // black where nothing is read
        }
        return readPart(area, area.visible);
    }

    // Has the server copy `r` (in the drawable's coordinates) straight into
    // `full` at `part`, when `full` lies in shared memory; false when it
    // cannot (then nothing was read).
    bool copyIntoPicture(const Area& area, const Rect& r, const Rect& part) {
        if (!sharedPixmaps || options.target == Target::kWindow) return false;
        const std::uint32_t pixmap = shared->pixmapFor(full.pixels.data(), full.width, full.height, root, rootDepth);
        if (pixmap == 0) return false;
        if (copyGc == 0) {
            // Windows on the screen are part of what is copied.
            copyGc = xcb_generate_id(connection);
            const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
            xcb_create_gc(connection, copyGc, root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
        }
        // Checked: the reply also tells that the pixels are in place.
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_copy_area_checked(connection, area.drawable, pixmap, copyGc, static_cast<std::int16_t>(r.x),
                                              static_cast<std::int16_t>(r.y), static_cast<std::int16_t>(part.x),
                                              static_cast<std::int16_t>(part.y), static_cast<std::uint16_t>(r.width),
                                              static_cast<std::uint16_t>(r.height)));
        if (error) {
            std::free(error);
            sharedPixmaps = false;
            return false;
        }
        return true;
    }

    // Reads `part` (in the picture's coordinates, inside the visible part)
    // into `full`.
    bool readPart(const Area& area, const Rect& part) {
        if (part.empty()) return true;
        // The part, in the drawable's coordinates.
        const Rect r{part.x + area.originX, part.y + area.originY, part.width, part.height};
        if (copyIntoPicture(area, r, part)) return !lost();
        const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
        const std::size_t bytes = rowBytes * r.height;
        auto place = [&](const std::uint8_t* rows, int firstRow, int count) {
            for (int y = 0; y < count; ++y) {
                std::memcpy(full.row(part.y + firstRow + y) + part.x * 4, rows + rowBytes * y, rowBytes);
            }
        };
        if (shm && ensureShm(bytes)) {
            auto cookie =
                xcb_shm_get_image(connection, area.drawable, static_cast<std::int16_t>(r.x),
                                  static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                                  static_cast<std::uint16_t>(r.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
            Freed reply{xcb_shm_get_image_reply(connection, cookie, nullptr)};
            if (!reply) return false;
            place(shmData, 0, r.height);
            return true;
        }
        // Without MIT-SHM: strips small enough for one reply each.
        const int stripRows = std::max(1, static_cast<int>((4u << 20) / (static_cast<unsigned>(r.width) * 4)));
        for (int y = 0; y < r.height; y += stripRows) {
            const int rows = std::min(stripRows, r.height - y);
            auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, area.drawable,
                                        static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y + y),
                                        static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(rows), ~0u);
            Freed reply{xcb_get_image_reply(connection, cookie, nullptr)};
            if (!reply) return false;
            const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.reply));
            if (length >= rowBytes * rows) place(xcb_get_image_data(reply.reply), y, rows);
        }
        return true;
    }

    // Draws the cursor into `full`; returns where (clipped to the picture).
    Rect drawCursor(const Area& area) {
        Freed reply{xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr)};
        if (!reply) return {};
        pointerX = reply->x;
        pointerY = reply->y;
        const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply.reply);
        const int left = reply->x - reply->xhot - area.rootX;
        const int top = reply->y - reply->yhot - area.rootY;
        const Rect drawn = clip({left, top, reply->width, reply->height}, full.width, full.height);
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
        return drawn;
    }

    static Rect clip(const Rect& r, int width, int height) {
        const int left = std::max(0, r.x);
        const int top = std::max(0, r.y);
        const int right = std::min(width, r.x + r.width);
        const int bottom = std::min(height, r.y + r.height);
        if (right <= left || bottom <= top) return {};
        return {left, top, right - left, bottom - top};
    }

    // Drops queued DAMAGE events (what they report is in the region taken
    // next); true when there was one.
    bool drainDamageEvents() {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (damageEvent && (event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) changed = true;
            std::free(event);
        }
        return changed;
    }

    // Moves the damage reported so far into `pendingDamage`; false when it
    // cannot be known (then the whole area is read).
    bool takeDamage() {
        if (!damage || !damageRegion) return false;
        drainDamageEvents();
        xcb_damage_subtract(connection, damage, XCB_NONE, damageRegion);
        Freed reply{xcb_xfixes_fetch_region_reply(connection, xcb_xfixes_fetch_region(connection, damageRegion), nullptr)};
        if (!reply) return false;
        const xcb_rectangle_t& e = reply->extents;
        pendingDamage = pendingDamage.united({e.x, e.y, e.width, e.height});
        return true;
    }

    void forgetHeld() { held = {}; }

    Held* heldEntry(const Picture& picture) {
        for (Held& h : held) {
            if (h.pixels != nullptr && h.pixels == picture.pixels.data() && h.width == picture.width &&
                h.height == picture.height) {
                return &h;
            }
        }
        return nullptr;
    }

    // Makes `full` the latest held picture, with nothing stale yet; every
    // other one now lacks `read` as well.
    void hold(const Rect& read) {
        Held latest{full.pixels.data(), full.width, full.height, {}};
        Held other = held[0].pixels == latest.pixels ? held[1] : held[0];
        if (other.pixels != nullptr) other.stale = other.stale.united(read);
        held = {latest, other};
    }

    // Reads into `full` what it lacks of the screen (all of it when that
    // cannot be known) and draws the cursor; sets where the result may
    // differ from the picture the previous grab returned.
    bool readChanges(const Area& area, Rect& changed) {
        const bool damageKnown = takeDamage();
        const Rect rootArea{area.rootX, area.rootY, area.width, area.height};
        const bool sameArea = rootArea.x == heldArea.x && rootArea.y == heldArea.y &&
                              rootArea.width == heldArea.width && rootArea.height == heldArea.height;
        if (!damageKnown || !sameArea || options.target == Target::kWindow) forgetHeld();
        const Rect damaged = clip({pendingDamage.x - area.rootX, pendingDamage.y - area.rootY, pendingDamage.width,
                                   pendingDamage.height},
                                  area.width, area.height);
        Held* known = full.width == area.width && full.height == area.height ? heldEntry(full) : nullptr;
        if (known == nullptr) {
            if (!read(area)) return false;
            changed = {0, 0, full.width, full.height};
        } else {
            const Rect part = clip(damaged.united(known->stale), full.width, full.height);
            if (!readPart(area, part)) return false;
            changed = part.united(lastCursor);
        }
        pendingDamage = {};
        heldArea = rootArea;
        if (options.target == Target::kWindow) {
            forgetHeld();
        } else {
            hold(damaged);
        }
        lastCursor = {};
        if (options.drawCursor && fixes) {
            lastCursor = drawCursor(area);
            changed = changed.united(lastCursor);
            if (held[0].pixels != nullptr) held[0].stale = lastCursor;
        }
        return true;
    }

    bool pointerMoved() {
        Freed reply{xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr)};
        return reply && (reply->root_x != pointerX || reply->root_y != pointerY);
    }
};

void fitPicture(Picture& full, int maxWidth, int maxHeight, Picture& out) {
    const int maxW = maxWidth > 0 ? maxWidth : full.width;
    const int maxH = maxHeight > 0 ? maxHeight : full.height;
    if (full.width <= maxW && full.height <= maxH) {
        std::swap(out, full);
        return;
    }
    // Keep the aspect: the larger reduction of the two sides wins.
    const double scale = std::min(static_cast<double>(maxW) / full.width, static_cast<double>(maxH) / full.height);
    const int w = std::max(1, static_cast<int>(full.width * scale));
    const int h = std::max(1, static_cast<int>(full.height * scale));
    if (out.width != w || out.height != h) out.resize(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* source = full.row(static_cast<int>(static_cast<long>(y) * full.height / h));
        std::uint8_t* target = out.row(y);
        for (int x = 0; x < w; ++x) {
            std::memcpy(target + x * 4, source + (static_cast<long>(x) * full.width / w) * 4, 4);
        }
    }
}

ScreenGrabber::ScreenGrabber(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

ScreenGrabber::~ScreenGrabber() = default;

FrameSource::Status ScreenGrabber::open() {
    Impl& d = *impl_;
    const char* name = d.options.displayName.empty() ? std::getenv("DISPLAY") : d.options.displayName.c_str();
    if (!name || !*name) return Status::kNoSource;
    int screenNumber = 0;
    d.connection = xcb_connect(name, &screenNumber);
    if (d.lost()) return Status::kLost;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(d.connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return Status::kLost;
    d.root = it.data->root;
    // Extensions are asked for only where the server has them: a request of a
    // missing one closes the connection.
    const auto* shmExt = xcb_get_extension_data(d.connection, &xcb_shm_id);
    Freed shm{shmExt && shmExt->present
                  ? xcb_shm_query_version_reply(d.connection, xcb_shm_query_version(d.connection), nullptr)
                  : nullptr};
    d.shm = static_cast<bool>(shm);
    d.rootDepth = it.data->root_depth;
    d.sharedPixmaps = d.shm && shm->shared_pixmaps && shm->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP &&
                      (d.rootDepth == 24 || d.rootDepth == 32);
    if (d.sharedPixmaps) d.shared.emplace(d.connection, true);
    const auto* fixesExt = xcb_get_extension_data(d.connection, &xcb_xfixes_id);
    Freed fixes{fixesExt && fixesExt->present
                    ? xcb_xfixes_query_version_reply(d.connection, xcb_xfixes_query_version(d.connection, 4, 0), nullptr)
                    : nullptr};
    d.fixes = static_cast<bool>(fixes);
    const auto* randrExt = xcb_get_extension_data(d.connection, &xcb_randr_id);
    d.randr = randrExt && randrExt->present;
    const auto* damageExt = xcb_get_extension_data(d.connection, &xcb_damage_id);
    Freed damageVersion{
        damageExt && damageExt->present
            ? xcb_damage_query_version_reply(d.connection, xcb_damage_query_version(d.connection, 1, 1), nullptr)
            : nullptr};
    if (damageVersion) {
        d.damage = xcb_generate_id(d.connection);
        xcb_damage_create(d.connection, d.damage, d.root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        d.damageEvent = damageExt->first_event;
        if (d.fixes) {
            d.damageRegion = xcb_generate_id(d.connection);
            xcb_xfixes_create_region(d.connection, d.damageRegion, 0, nullptr);
        }
        xcb_flush(d.connection);
    }
    if (d.lost()) return Status::kLost;
    Impl::Area area;
    return d.locate(area) ? Status::kOk : Status::kLost;  // a window or monitor that is not there fails at once
}

FrameSource::Status ScreenGrabber::grab(Picture& out) {
    Impl& d = *impl_;
    if (d.lost()) return Status::kLost;
    Impl::Area area;
    if (!d.locate(area)) return Status::kLost;
    const int maxW = d.options.maxWidth > 0 ? d.options.maxWidth : area.width;
    const int maxH = d.options.maxHeight > 0 ? d.options.maxHeight : area.height;
    Rect changed;
    if (area.width > maxW || area.height > maxH) {
        // `out` is written over below: whatever it held is not known any more.
        for (auto& h : d.held) {
            if (h.pixels == out.pixels.data()) h = {};
        }
        if (!d.readChanges(area, changed)) {
            d.forgetHeld();
            return Status::kLost;
        }
        fitPicture(d.full, d.options.maxWidth, d.options.maxHeight, out);
        d.lastOut = nullptr;
        return Status::kOk;
    }
    // Unscaled, the picture the caller keeps is the one read into: a
    // picture an earlier grab filled comes back in and only what it lacks
    // is read over it, so no frame is copied whole.
    std::swap(d.full, out);
    const bool ok = d.readChanges(area, changed);
    std::swap(d.full, out);
    if (!ok) {
        d.forgetHeld();
        d.lastOut = nullptr;
        return Status::kLost;
    }
    d.lastChange = changed;
    d.lastOut = out.pixels.data();
    return Status::kOk;
}

Rect ScreenGrabber::lastChange(const Picture& picture) const {
    if (impl_->lastOut == nullptr || impl_->lastOut != picture.pixels.data()) {
        return {0, 0, picture.width, picture.height};
    }
    return impl_->lastChange;
}

FrameSource::Wait ScreenGrabber::waitForChange(int timeoutMs) {
    Impl& d = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool watchPointer = d.options.drawCursor && d.fixes;
    for (;;) {
        const bool changed = d.drainDamageEvents();
        if (d.lost()) return Wait::kLost;
        if (changed) {
            // NON_EMPTY reports once until the damage is emptied again: the
            // grab that follows takes it (into its region, to read only
            // that); without a region it is emptied here.
            if (!d.damageRegion) {
                xcb_damage_subtract(d.connection, d.damage, XCB_NONE, XCB_NONE);
                xcb_flush(d.connection);
            }
            return Wait::kChanged;
        }
        if (watchPointer && d.pointerMoved()) return Wait::kChanged;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return d.damageEvent ? Wait::kQuiet : Wait::kChanged;
        if (watchPointer) left = std::min(left, std::chrono::milliseconds(kPointerPollMs));
        pollfd p{xcb_get_file_descriptor(d.connection), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

std::string ScreenGrabber::implName() const { return impl_->shm ? "x11_shm" : "x11_getimage"; }

}  // namespace zodizazuvov::media
