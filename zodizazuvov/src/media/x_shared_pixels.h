#pragma once
// The shared pixel blocks (pixel_memory.h) one X connection has attached
// as MIT-SHM segments, and for a grab the shared pixmaps made over them:
// attached on first use, detached once the block is freed.
//
// Threading: one thread uses an instance, with the connection it was made
// for.

#include <cstdint>
#include <vector>

#include "pixel_memory.h"

struct xcb_connection_t;

namespace zodizazuvov::media {

class XSharedPixels {
public:
    // `writable`: the server writes into the blocks (grabs), otherwise it
    // only reads them (paints).
    XSharedPixels(xcb_connection_t* connection, bool writable) : connection_(connection), writable_(writable) {}
    ~XSharedPixels();
    XSharedPixels(const XSharedPixels&) = delete;
    XSharedPixels& operator=(const XSharedPixels&) = delete;

    // The server's segment for the block holding `pixels`, and the offset
    // of `pixels` in it; false for heap memory or when the server takes no
    // segment (then it is not asked again).
    bool segmentFor(const std::uint8_t* pixels, std::uint32_t& segment, std::uint32_t& offset);
    // A pixmap of `depth` over width x height pixels at `pixels` (rows of
    // width * 4 bytes), made on `drawable`'s screen; 0 when none can be
    // (after the server refused one, none is asked for again).
    std::uint32_t pixmapFor(const std::uint8_t* pixels, int width, int height, std::uint32_t drawable,
                            std::uint8_t depth);

private:
    struct Attached {
        std::uint64_t serial = 0;
        std::uint32_t segment = 0;
    };
    struct Pixmap {
        std::uint64_t serial = 0;
        const std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        std::uint32_t pixmap = 0;
    };
    // Frees what belongs to blocks that are gone.
    void dropFreed();

    xcb_connection_t* connection_;
    const bool writable_;
    bool refused_ = false;
    std::vector<Attached> attached_;
    std::vector<Pixmap> pixmaps_;
};

}  // namespace zodizazuvov::media
