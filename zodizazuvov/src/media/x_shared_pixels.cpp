#include "x_shared_pixels.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>

namespace zodizazuvov::media {

XSharedPixels::~XSharedPixels() {
    if (xcb_connection_has_error(connection_)) return;
    for (const Pixmap& p : pixmaps_) xcb_free_pixmap(connection_, p.pixmap);
    for (const Attached& a : attached_) xcb_shm_detach(connection_, a.segment);
    xcb_flush(connection_);
}

void XSharedPixels::dropFreed() {
    auto gonePixmap = [&](const Pixmap& p) {
        if (sharedBlockAlive(p.serial)) return false;
        xcb_free_pixmap(connection_, p.pixmap);
        return true;
    };
    pixmaps_.erase(std::remove_if(pixmaps_.begin(), pixmaps_.end(), gonePixmap), pixmaps_.end());
    auto goneSegment = [&](const Attached& a) {
        if (sharedBlockAlive(a.serial)) return false;
        xcb_shm_detach(connection_, a.segment);
        return true;
    };
    attached_.erase(std::remove_if(attached_.begin(), attached_.end(), goneSegment), attached_.end());
}

bool XSharedPixels::segmentFor(const std::uint8_t* pixels, std::uint32_t& segment, std::uint32_t& offset) {
    if (refused_) return false;
    SharedBlock block;
    if (!findSharedBlock(pixels, block)) return false;
    offset = static_cast<std::uint32_t>(pixels - block.base);
    for (const Attached& a : attached_) {
        if (a.serial == block.serial) {
            segment = a.segment;
            return true;
        }
    }
    dropFreed();
    const std::uint32_t id = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_shm_attach_checked(connection_, id, static_cast<std::uint32_t>(block.shmId), !writable_));
    if (error) {
        std::free(error);
        refused_ = true;  // a server that refuses once (another host) refuses again
        return false;
    }
    attached_.push_back({block.serial, id});
    segment = id;
    return true;
}

std::uint32_t XSharedPixels::pixmapFor(const std::uint8_t* pixels, int width, int height, std::uint32_t drawable,
                                       std::uint8_t depth) {
    std::uint32_t segment = 0;
    std::uint32_t offset = 0;
    if (!segmentFor(pixels, segment, offset)) return 0;
    SharedBlock block;
    findSharedBlock(pixels, block);
    for (const Pixmap& p : pixmaps_) {
        if (p.serial == block.serial && p.pixels == pixels && p.width == width && p.height == height) return p.pixmap;
    }
    // A block keeps one pixmap: the picture in it was resized.
    for (auto it = pixmaps_.begin(); it != pixmaps_.end();) {
        if (it->serial == block.serial) {
            xcb_free_pixmap(connection_, it->pixmap);
            it = pixmaps_.erase(it);
        } else {
            ++it;
        }
    }
    const std::uint32_t pixmap = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_shm_create_pixmap_checked(connection_, pixmap, drawable, static_cast<std::uint16_t>(width),
                                                   static_cast<std::uint16_t>(height), depth, segment, offset));
    if (error) {
        std::free(error);
        refused_ = true;  // not asked again on every grab
        return 0;
    }
    pixmaps_.push_back({block.serial, pixels, width, height, pixmap});
    return pixmap;
}

}  // namespace zodizazuvov::media
