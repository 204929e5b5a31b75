#pragma once
// The video codec of the stand-in: a frame is cut into 64x64 tiles and only
// the tiles that changed since the reference frame travel, each as one
// solid colour, deflated or raw pixels. A small change on a large desktop
// costs one or two tiles, so it reaches the other side in about a
// millisecond; a key frame carries every tile.
//
// Pixels are 32-bit BGRX, rows packed (stride = width * 4).
//
// Bitstream: u32 width, u32 height, u8 flags (bit 0: key frame), u32 tile
// count, then per tile u16 column, u16 row, u8 method, u32 length, bytes.
// All integers little-endian.
//
// Threading: one encoder or decoder per thread; no shared state.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pixel_memory.h"

namespace zodizazuvov::media {

inline constexpr int kTileSide = 64;
// The largest frame side a decoder accepts; bounds what a bitstream can
// make it allocate.
inline constexpr int kMaxFrameSide = 8192;
// The largest picture the stand-in carries, in pixels: at its widest side,
// the tallest frame H.264 and H.265 level 6.2 allow (both cap a picture at
// 35651584 luma samples).
inline constexpr int kMaxFramePixels = 35651584;
// The bitstream flag of a key frame: its picture, at the bitstream's size,
// replaces the one held.
inline constexpr std::uint8_t kTileKeyFlag = 1;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    Rect united(const Rect& other) const;
};

struct Picture {
    int width = 0;
    int height = 0;
    PixelBytes pixels;  // width * height * 4 bytes

    void resize(int w, int h);
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
};

class TileEncoder {
public:
    TileEncoder();
    ~TileEncoder();
    TileEncoder(const TileEncoder&) = delete;
    TileEncoder& operator=(const TileEncoder&) = delete;

    struct Output {
        std::string bitstream;
        int tiles = 0;  // tiles carried
        bool key = false;
    };

    // Encodes `picture` against the reference (every tile when `key`, or
    // when there is no reference of that size). `compressionLevel` 0 sends
    // raw pixels, 1 to 9 deflates them. With `changedWithin`, the caller
    // vouches that the picture equals the reference outside that area, and
    // only the tiles it touches are compared. Encoding leaves the reference
    // alone: only a commit changes it.
    Output encode(const Picture& picture, bool key, int compressionLevel, const Rect* changedWithin = nullptr);
    // The same, appending the bitstream to `out` (a buffer the caller keeps
    // across frames, so that a frame costs no allocation); returns the
    // number of tiles and sets `key`.
    int encodeInto(std::string& out, const Picture& picture, bool& key, int compressionLevel,
                   const Rect* changedWithin = nullptr);
    // A frame that changes nothing, for a reference of that size.
    static std::string unchanged(int width, int height);
    // Tells that the last encoded picture was sent: it becomes the
    // reference (its tiles that travelled are copied in). A frame encoded
    // but never committed leaves the reference as it was, and what it
    // would have carried travels in the next one, also outside the next
    // changed area (after such a key frame, the next one is a key frame).
    void commit(const Picture& picture);
    // The same without copying: `picture` becomes the reference, and gets
    // the previous reference's pixels in exchange (what the peer showed
    // before this frame; empty or of another size before the first
    // commit). For a caller that grabs into two pictures in turn.
    void commitBySwap(Picture& picture);

private:
    void appendTile(std::string& tiles, const Picture& picture, int column, int row, int compressionLevel);

    Picture reference_;  // what the peer has
    std::vector<std::pair<int, int>> lastTiles_;  // column, row of the last encode
    bool lastWasWhole_ = false;
    bool uncommitted_ = false;
    // What encodes since the last commit compared: compared again next
    // time, as what they found never went out.
    bool unsentWhole_ = false;
    Rect unsentArea_;
    std::vector<std::uint8_t> scratch_;
    // One deflate stream for every tile, reset between them: a stream made
    // per tile would allocate and clear its window and tables each time.
    struct Deflater;
    std::unique_ptr<Deflater> deflater_;
};

class TileDecoder {
public:
    enum class Result { kOk, kMalformed, kNeedKeyFrame };

    // Applies a bitstream to the picture; `damaged` receives the area that
    // changed. On kMalformed the picture may be partly changed: ask for a
    // key frame.
    Result decode(std::string_view bitstream, Rect* damaged);
    const Picture& picture() const { return picture_; }
    bool hasPicture() const { return picture_.width > 0; }

private:
    Picture picture_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace zodizazuvov::media
