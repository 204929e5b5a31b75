#include "window_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace zodizazuvov::media {

WindowPainter::~WindowPainter() {
    releaseShared();
    pictureSegments_.reset();
    if (connection_) xcb_disconnect(connection_);
}

void WindowPainter::releaseShared() {
    if (shmSegment_ != 0 && connection_) xcb_shm_detach(connection_, shmSegment_);
    shmSegment_ = 0;
    if (shmAddress_ != nullptr) ::shmdt(shmAddress_);
    shmAddress_ = nullptr;
}

void WindowPainter::resizeCanvas(int width, int height) {
    releaseShared();
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    if (shmUsable_) {
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* address = id >= 0 ? ::shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);  // freed once both sides detach
        if (address != reinterpret_cast<void*>(-1)) {
            const std::uint32_t segment = xcb_generate_id(connection_);
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_shm_attach_checked(connection_, segment, static_cast<std::uint32_t>(id), 1));
            if (!error) {
                shmSegment_ = segment;
                shmAddress_ = address;
                canvas_.clear();
                canvas_.shrink_to_fit();
                canvasBytes_ = static_cast<std::uint8_t*>(address);
                std::memset(canvasBytes_, 0, bytes);
                return;
            }
            std::free(error);
            ::shmdt(address);
            shmUsable_ = false;  // a server that refuses once (another host) refuses again
        }
    }
    canvas_.assign(bytes, 0);
    canvasBytes_ = canvas_.data();
}

bool WindowPainter::open(const std::string& displayName) {
    connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    maxRequestBytes_ = static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;
    // Asked only of a server that has it: a request of a missing extension
    // closes the connection.
    const auto* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    shmUsable_ = shm != nullptr && shm->present;
    if (shmUsable_) {
        std::free(xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
        pictureSegments_.emplace(connection_, false);
    }
    return true;
}

bool WindowPainter::paint(const Picture& picture, const Rect& damaged, const RenderWindowState& state) {
    if (!connection_ || xcb_connection_has_error(connection_)) return false;
    const auto window = static_cast<std::uint32_t>(state.windowId);
    if (gcWindow_ != window) {
        auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return !xcb_connection_has_error(connection_);  // the window is gone; nothing to paint
        depth_ = geometry->depth;
        std::free(geometry);
        if (gc_) xcb_free_gc(connection_, gc_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window, 0, nullptr);
        gcWindow_ = window;
        paintedGeneration_ = 0;
    }
    if (depth_ != 24 && depth_ != 32) return true;  // only true-colour windows
    const int width = state.size.width;
    const int height = state.size.height;
    if (width <= 0 || height <= 0 || picture.width <= 0) return true;
    const bool whole = paintedGeneration_ != state.generation || paintedWidth_ != picture.width ||
                       paintedHeight_ != picture.height || canvasWidth_ != width || canvasHeight_ != height;
    if (canvasWidth_ != width || canvasHeight_ != height) {
        canvasWidth_ = width;
        canvasHeight_ = height;
        resizeCanvas(width, height);
    }
    const auto& t = state.transform;
    Rect area{0, 0, width, height};
    if (!whole) {
        if (damaged.empty()) return true;
        const int left = static_cast<int>(std::floor(damaged.x * t.xScale + t.transX));
        const int top = static_cast<int>(std::floor(damaged.y * t.yScale + t.transY));
        const int right = static_cast<int>(std::ceil((damaged.x + damaged.width) * t.xScale + t.transX));
        const int bottom = static_cast<int>(std::ceil((damaged.y + damaged.height) * t.yScale + t.transY));
        area.x = std::clamp(left, 0, width);
        area.y = std::clamp(top, 0, height);
        area.width = std::clamp(right, 0, width) - area.x;
        area.height = std::clamp(bottom, 0, height) - area.y;
        if (area.empty()) return true;
    }
    // Target pixel (x, y) shows picture pixel ((x - transX) / xScale, ...):
    // unscaled, picture pixel (x, y) lands at (x + moveX, y + moveY).
    if (t.xScale == 1.f && t.yScale == 1.f) {
        const int moveX = -static_cast<int>(std::floor(0.5f - t.transX));
        const int moveY = -static_cast<int>(std::floor(0.5f - t.transY));
        if (putDirect(window, picture, area, moveX, moveY)) {
            paintedGeneration_ = state.generation;
            paintedWidth_ = picture.width;
            paintedHeight_ = picture.height;
            return !xcb_connection_has_error(connection_);
        }
    }
    std::vector<int>& columns = columns_;
    columns.resize(static_cast<std::size_t>(area.width));
    for (int x = 0; x < area.width; ++x) {
        columns[x] = static_cast<int>(std::floor((area.x + x + 0.5f - t.transX) / t.xScale));
    }
    // Unscaled, the columns a row shows that lie inside the picture are one
    // run, copied at once.
    const bool oneToOne = t.xScale == 1.f && t.yScale == 1.f && !columns.empty() &&
                          columns.back() - columns.front() == area.width - 1;
    const int runStart = oneToOne ? std::clamp(-columns.front(), 0, area.width) : 0;
    const int runEnd = oneToOne ? std::clamp(picture.width - columns.front(), runStart, area.width) : 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        std::uint8_t* target = canvasBytes_ + (static_cast<std::size_t>(y) * width + area.x) * 4;
        const int sy = static_cast<int>(std::floor((y + 0.5f - t.transY) / t.yScale));
        if (sy < 0 || sy >= picture.height) {
            std::memset(target, 0, static_cast<std::size_t>(area.width) * 4);
            continue;
        }
        const std::uint8_t* source = picture.row(sy);
        if (oneToOne) {
            std::memset(target, 0, static_cast<std::size_t>(runStart) * 4);
            std::memcpy(target + runStart * 4, source + (columns.front() + runStart) * 4,
                        static_cast<std::size_t>(runEnd - runStart) * 4);
            std::memset(target + runEnd * 4, 0, static_cast<std::size_t>(area.width - runEnd) * 4);
            continue;
        }
        for (int x = 0; x < area.width; ++x) {
            const int sx = columns[x];
            if (sx < 0 || sx >= picture.width) {
                std::memset(target + x * 4, 0, 4);
            } else {
                std::memcpy(target + x * 4, source + sx * 4, 4);
            }
        }
    }
    put(window, area);
    xcb_flush(connection_);
    paintedGeneration_ = state.generation;
    paintedWidth_ = picture.width;
    paintedHeight_ = picture.height;
    return !xcb_connection_has_error(connection_);
}

bool WindowPainter::putDirect(std::uint32_t window, const Picture& picture, const Rect& area, int moveX, int moveY) {
    std::uint32_t segment = 0;
    std::uint32_t offset = 0;
    if (!pictureSegments_ || !pictureSegments_->segmentFor(picture.pixels.data(), segment, offset)) return false;
    const int left = std::max(area.x, moveX);
    const int top = std::max(area.y, moveY);
    const int right = std::min(area.x + area.width, moveX + picture.width);
    const int bottom = std::min(area.y + area.height, moveY + picture.height);
    const Rect inside = right > left && bottom > top ? Rect{left, top, right - left, bottom - top} : Rect{};
    if (!inside.empty()) {
        xcb_shm_put_image(connection_, window, gc_, static_cast<std::uint16_t>(picture.width),
                          static_cast<std::uint16_t>(picture.height), static_cast<std::uint16_t>(inside.x - moveX),
                          static_cast<std::uint16_t>(inside.y - moveY), static_cast<std::uint16_t>(inside.width),
                          static_cast<std::uint16_t>(inside.height), static_cast<std::int16_t>(inside.x),
                          static_cast<std::int16_t>(inside.y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, offset);
    }
    // The rest of the area is black (the GC's foreground is 0): above,
    // below, and left and right of the picture.
    std::vector<xcb_rectangle_t> black;
    auto add = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0) {
            black.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                             static_cast<std::uint16_t>(h)});
        }
    };
    if (inside.empty()) {
        add(area.x, area.y, area.width, area.height);
    } else {
        add(area.x, area.y, area.width, inside.y - area.y);
        add(area.x, inside.y + inside.height, area.width, area.y + area.height - inside.y - inside.height);
        add(area.x, inside.y, inside.x - area.x, inside.height);
        add(inside.x + inside.width, inside.y, area.x + area.width - inside.x - inside.width, inside.height);
    }
    if (!black.empty()) {
        xcb_poly_fill_rectangle(connection_, window, gc_, static_cast<std::uint32_t>(black.size()), black.data());
    }
    // The server reads the picture when it gets to the request: it is not
    // decoded into again before it has.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return true;
}

// Sends the area in strips that fit one request.
void WindowPainter::put(std::uint32_t window, const Rect& area) {
    if (shmSegment_ != 0) {
        xcb_shm_put_image(connection_, window, gc_, static_cast<std::uint16_t>(canvasWidth_),
                          static_cast<std::uint16_t>(canvasHeight_), static_cast<std::uint16_t>(area.x),
                          static_cast<std::uint16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmSegment_, 0);
        // The server reads the segment when it gets to the request: the
        // canvas is not drawn on again before it has.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(area.width) * 4;
    const int stripRows = std::max<int>(1, static_cast<int>((maxRequestBytes_ - 64) / rowBytes));
    std::vector<std::uint8_t>& strip = strip_;
    for (int y = area.y; y < area.y + area.height; y += stripRows) {
        const int rows = std::min(stripRows, area.y + area.height - y);
        if (area.x == 0 && area.width == canvasWidth_) {
            // Whole rows lie one after another in the canvas already.
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth_,
                          static_cast<std::uint32_t>(rowBytes * rows),
                          canvasBytes_ + static_cast<std::size_t>(y) * rowBytes);
            continue;
        }
        strip.resize(rowBytes * rows);
        for (int r = 0; r < rows; ++r) {
            std::memcpy(strip.data() + r * rowBytes,
                        canvasBytes_ + (static_cast<std::size_t>(y + r) * canvasWidth_ + area.x) * 4, rowBytes);
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(y), 0,
                      depth_, static_cast<std::uint32_t>(strip.size()), strip.data());
    }
}

}  // namespace zodizazuvov::media
