/*
 * Turns pictures into a stream of changed square tiles and rebuilds them on the other side. The
 * encoder compares each picture with a reference, the picture it takes the peer to hold, and
 * writes a header of width, height, flags and tile count, then each tile's column, row, method,
 * length and data. The reference moves on only when the caller commits after encoding; until then
 * later encodes also cover what earlier ones looked at. The decoder keeps its own picture between
 * calls and draws the tiles into it, so a frame without the key flag only makes sense on top of
 * the frames before it.
 */
#include "tile_codec.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "wire_protocol.h"

namespace zodizazuvov::media {

namespace {

// These values travel as the method byte of each tile, so renumbering them breaks peers that use
// the old numbers.
enum class Method : std::uint8_t { kSolid = 0, kRaw = 1, kDeflate = 2 };

// Low byte first, as readU16 expects: 0x0102 goes out as 02 01.
void appendU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

// Each char is made unsigned before it is widened; where char is signed, a byte of 0x80 or more
// would otherwise set the high bits too.
std::optional<std::uint16_t> readU16(wire::Reader& reader) {
    auto bytes = reader.bytes(2);
    if (!bytes) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>((*bytes)[0]) |
                                      (static_cast<std::uint8_t>((*bytes)[1]) << 8));
}

// Tiles in the last column and row are cut to the picture: with a side of S, a picture S + 10 wide
// has a second column 10 pixels wide. The position must lie inside the grid, or the size comes out
// zero or negative.
Rect tileRect(int column, int row, int width, int height) {
    const int x = column * kTileSide;
    const int y = row * kTileSide;
    return {x, y, std::min(kTileSide, width - x), std::min(kTileSide, height - y)};
}

// Compares all four bytes of a pixel, so a change in the unused byte alone counts as a difference.
// Both pictures must cover `r`; encodeInto sees to that by making any change of size a key frame.
bool tileDiffers(const Picture& a, const Picture& b, const Rect& r) {
    const std::size_t bytes = static_cast<std::size_t>(r.width) * 4;
    for (int y = r.y; y < r.y + r.height; ++y) {
        if (std::memcmp(a.row(y) + r.x * 4, b.row(y) + r.x * 4, bytes) != 0) return true;
    }
    return false;
}

bool rowIsSolid(const std::uint8_t* line, int width, std::uint32_t colour) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t v;
        std::memcpy(&v, line + x * 4, 4);
        if ((v & 0xffffff) != (colour & 0xffffff)) return false;
    }
    return true;
}

// The tile's one colour, when every pixel has it. Rows equal to the first
// are found by memcmp, a pixel loop only looks at rows that differ from it
// (in the unused byte, at most).
std::optional<std::uint32_t> solidColour(const Picture& p, const Rect& r) {
    std::uint32_t first;
    const std::uint8_t* top = p.row(r.y) + r.x * 4;
    std::memcpy(&first, top, 4);
    // The top row has to be solid first: only then does a later row equal to it prove itself solid
    // as well.
    if (!rowIsSolid(top, r.width, first)) return std::nullopt;
    const std::size_t bytes = static_cast<std::size_t>(r.width) * 4;
    for (int y = r.y + 1; y < r.y + r.height; ++y) {
        const std::uint8_t* line = p.row(y) + r.x * 4;
        if (std::memcmp(line, top, bytes) != 0 && !rowIsSolid(line, r.width, first)) return std::nullopt;
    }
    return first;
}

// Packs the tile's rows without gaps, the layout that both the raw and the deflated method carry.
void gather(const Picture& p, const Rect& r, std::vector<std::uint8_t>& out) {
    const std::size_t bytes = static_cast<std::size_t>(r.width) * 4;
    out.resize(bytes * r.height);
    for (int y = 0; y < r.height; ++y) std::memcpy(out.data() + y * bytes, p.row(r.y + y) + r.x * 4, bytes);
}

}  // namespace

// The smallest rectangle around both, including pixels in neither: {0, 0, 2, 2} and {5, 1, 1, 1}
// give {0, 0, 6, 2}. An empty side adds nothing, so a union can be built up from an empty start.
Rect Rect::united(const Rect& other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    const int left = std::min(x, other.x);
    const int top = std::min(y, other.y);
    const int right = std::max(x + width, other.x + other.width);
    const int bottom = std::max(y + height, other.y + other.height);
    return {left, top, right - left, bottom - top};
}

// Clears every pixel, even when the size stays the same.
void Picture::resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
}

// One zlib stream reused from tile to tile. `level` also tells whether the stream exists and so
// has to be ended.
struct TileEncoder::Deflater {
    z_stream stream{};
    int level = -1;  // of the stream made; -1: none yet

    ~Deflater() {
        if (level >= 0) deflateEnd(&stream);
    }

    // Deflates `tile` into out[at...] with at most `room` bytes; the size
    // packed, or 0 when it does not fit or fails.
    std::size_t pack(const std::vector<std::uint8_t>& tile, int wanted, char* out, std::size_t room) {
        if (level != wanted) {
            if (level >= 0) deflateEnd(&stream);
            stream = {};
            // Set before the new stream is made, so that after a failure the destructor ends
            // nothing and the next call tries again.
            level = -1;
            // A window of one tile, and hash tables to match: clearing the
            // default ones between tiles would cost more than the tile.
            if (deflateInit2(&stream, wanted, Z_DEFLATED, 14, 6, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
            level = wanted;
        } else if (deflateReset(&stream) != Z_OK) {
            return 0;
        }
        stream.next_in = const_cast<Bytef*>(tile.data());
        stream.avail_in = static_cast<uInt>(tile.size());
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = static_cast<uInt>(room);
        // The whole tile is offered in one call, so anything but Z_STREAM_END means it did not fit
        // or failed. What is left half done is dropped by the next reset.
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return 0;
        return room - stream.avail_out;
    }
};

// Constructor and destructor are defined here because Deflater is a complete type only in this
// file, and deleting it needs that.
TileEncoder::TileEncoder() = default;
TileEncoder::~TileEncoder() = default;

TileEncoder::Output TileEncoder::encode(const Picture& picture, bool key, int compressionLevel,
                                       const Rect* changedWithin) {
    Output out;
    out.key = key;
    // `out.key` is passed by reference and may come back true although the caller asked for no key
    // frame.
    out.tiles = encodeInto(out.bitstream, picture, out.key, compressionLevel, changedWithin);
    return out;
}

// Appends one frame to `out`, keeping what is already there, and returns its number of tiles.
// `key` is raised when the sizes differ or an earlier key frame was not committed.
int TileEncoder::encodeInto(std::string& out, const Picture& picture, bool& key, int compressionLevel,
                            const Rect* changedWithin) {
    const int columns = (picture.width + kTileSide - 1) / kTileSide;
    const int rows = (picture.height + kTileSide - 1) / kTileSide;
    const bool sameSize = reference_.width == picture.width && reference_.height == picture.height;
    // After a key frame that never went out, the peer may hold nothing.
    key = key || !sameSize || (uncommitted_ && lastWasWhole_);
    // What earlier encodes since the last commit compared is compared again.
    const bool whole = changedWithin == nullptr || (uncommitted_ && unsentWhole_);
    Rect area;
    // With {0, 0, 10, 10} encoded but not committed, a next change of {20, 0, 10, 10} makes the
    // search cover {0, 0, 30, 10}.
    if (!whole) area = uncommitted_ ? changedWithin->united(unsentArea_) : *changedWithin;
    uncommitted_ = true;
    unsentWhole_ = whole;
    unsentArea_ = area;
    // The tiles to look at: all of them, or those the area touches.
    int firstColumn = 0, lastColumn = columns, firstRow = 0, lastRow = rows;
    if (!key && !whole) {
        if (area.empty()) {
            lastColumn = lastRow = 0;
        } else {
            firstColumn = std::clamp(area.x / kTileSide, 0, columns);
            firstRow = std::clamp(area.y / kTileSide, 0, rows);
            // The end is rounded up and exclusive: with a side of S, an area at x = S - 1 and 2
            // wide gives columns 0 to 2, so tiles 0 and 1. The lower bound keeps the range empty,
            // not reversed, for an area outside the picture.
            lastColumn = std::clamp((area.x + area.width + kTileSide - 1) / kTileSide, firstColumn, columns);
            lastRow = std::clamp((area.y + area.height + kTileSide - 1) / kTileSide, firstRow, rows);
        }
    }
    lastTiles_.clear();
    lastWasWhole_ = key;
    // The tiles go straight after the header; their count is filled in last.
    wire::appendU32(out, static_cast<std::uint32_t>(picture.width));
    wire::appendU32(out, static_cast<std::uint32_t>(picture.height));
    out.push_back(static_cast<char>(key ? kTileKeyFlag : 0));
    // An offset and not a pointer, since appending tiles may move the string's memory.
    const std::size_t countAt = out.size();
    wire::appendU32(out, 0);
    for (int row = firstRow; row < lastRow; ++row) {
        for (int column = firstColumn; column < lastColumn; ++column) {
            const Rect r = tileRect(column, row, picture.width, picture.height);
            // A key frame must not reach the comparison, as the reference may have another size.
            if (!key && !tileDiffers(picture, reference_, r)) continue;
            appendTile(out, picture, column, row, compressionLevel);
        }
    }
    const int count = static_cast<int>(lastTiles_.size());
    std::string countBytes;
    wire::appendU32(countBytes, static_cast<std::uint32_t>(count));
    std::memcpy(out.data() + countAt, countBytes.data(), 4);
    return count;
}

// Picks the method by content: one colour takes 4 bytes, a tile that shrinks goes deflated, and
// the rest goes raw. The position is also noted in `lastTiles_`, from which commit knows what to
// copy.
void TileEncoder::appendTile(std::string& tiles, const Picture& picture, int column, int row, int compressionLevel) {
    const Rect r = tileRect(column, row, picture.width, picture.height);
    lastTiles_.emplace_back(column, row);
    appendU16(tiles, static_cast<std::uint16_t>(column));
    appendU16(tiles, static_cast<std::uint16_t>(row));
    if (auto colour = solidColour(picture, r)) {
        tiles.push_back(static_cast<char>(Method::kSolid));
        wire::appendU32(tiles, 4);
        wire::appendU32(tiles, *colour);
        return;
    }
    gather(picture, r, scratch_);
    if (compressionLevel > 0) {
        if (!deflater_) deflater_ = std::make_unique<Deflater>();
        // Only a tile that shrinks is sent deflated.
        const std::size_t room = scratch_.size() - 1;
        // Leaves 5 bytes for the method and length, which are known only after packing; the data
        // is deflated straight into its final place behind them.
        const std::size_t at = tiles.size() + 5;
        tiles.resize(at + room);
        const std::size_t packed = deflater_->pack(scratch_, std::min(compressionLevel, 9), tiles.data() + at, room);
        if (packed > 0) {
            tiles[at - 5] = static_cast<char>(Method::kDeflate);
            std::string length;
            wire::appendU32(length, static_cast<std::uint32_t>(packed));
            std::memcpy(tiles.data() + at - 4, length.data(), 4);
            tiles.resize(at + packed);
            return;
        }
        // Takes back the reserved bytes, so the raw tile starts right after its row number.
        tiles.resize(at - 5);
    }
    tiles.push_back(static_cast<char>(Method::kRaw));
    wire::appendU32(tiles, static_cast<std::uint32_t>(scratch_.size()));
    tiles.append(reinterpret_cast<const char*>(scratch_.data()), scratch_.size());
}

// A frame with no flags and no tiles. It leaves the encoder's state alone, and a decoder whose
// picture has this size accepts it without drawing.
std::string TileEncoder::unchanged(int width, int height) {
    std::string out;
    wire::appendU32(out, static_cast<std::uint32_t>(width));
    wire::appendU32(out, static_cast<std::uint32_t>(height));
    out.push_back(0);
    wire::appendU32(out, 0);
    return out;
}

// Must be given the picture last encoded, because `lastTiles_` names tiles of that one. After a
// key frame everything is copied, as the reference may have had another size.
void TileEncoder::commit(const Picture& picture) {
    if (lastWasWhole_) {
        reference_.width = picture.width;
        reference_.height = picture.height;
        reference_.pixels = picture.pixels;
    } else {
        for (auto [column, row] : lastTiles_) {
            const Rect r = tileRect(column, row, picture.width, picture.height);
            for (int y = r.y; y < r.y + r.height; ++y) {
                std::memcpy(reference_.row(y) + r.x * 4, picture.row(y) + r.x * 4, static_cast<std::size_t>(r.width) * 4);
            }
        }
    }
    uncommitted_ = false;
}

// The peer now shows `picture` as a whole: outside the tiles that travelled
// it equals the reference (compared, or vouched for by the caller).
void TileEncoder::commitBySwap(Picture& picture) {
    // Saves the copy; the caller gets the old reference back in `picture`, with its old size and
    // pixels.
    std::swap(reference_, picture);
    uncommitted_ = false;
}

// Draws straight into the kept picture as it reads. `damaged` may be null and is set only on kOk,
// to one rectangle around all drawn tiles, or an empty one if there were none.
TileDecoder::Result TileDecoder::decode(std::string_view bitstream, Rect* damaged) {
    wire::Reader reader(bitstream);
    const auto width = reader.u32();
    const auto height = reader.u32();
    const auto flags = reader.u8();
    const auto count = reader.u32();
    if (!width || !height || !flags || !count) return Result::kMalformed;
    // Checked before the conversion to int and before any memory is sized from these numbers.
    if (*width == 0 || *height == 0 || *width > kMaxFrameSide || *height > kMaxFrameSide) return Result::kMalformed;
    const int w = static_cast<int>(*width);
    const int h = static_cast<int>(*height);
    const bool key = (*flags & kTileKeyFlag) != 0;
    if (key) {
        if (picture_.width != w || picture_.height != h) picture_.resize(w, h);
    } else if (picture_.width != w || picture_.height != h) {
        // Tiles of a partial frame need the earlier picture around them, so a new decoder or a
        // changed size has to start with a key frame.
        return Result::kNeedKeyFrame;
    }
    const int columns = (w + kTileSide - 1) / kTileSide;
    const int rows = (h + kTileSide - 1) / kTileSide;
    if (*count > static_cast<std::uint32_t>(columns) * rows) return Result::kMalformed;
    Rect area;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto column = readU16(reader);
        const auto row = readU16(reader);
        const auto method = reader.u8();
        const auto length = reader.u32();
        // The grid check comes before tileRect, which relies on it to keep the drawing inside the
        // picture.
        if (!column || !row || !method || !length || *column >= columns || *row >= rows) return Result::kMalformed;
        const auto data = reader.bytes(*length);
        if (!data) return Result::kMalformed;
        const Rect r = tileRect(*column, *row, w, h);
        const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
        const std::size_t tileBytes = rowBytes * r.height;
        const std::uint8_t* source = nullptr;
        switch (static_cast<Method>(*method)) {
            case Method::kSolid: {
                if (data->size() != 4) return Result::kMalformed;
                // One row by pixels, the others copied from it.
                std::uint8_t* top = picture_.row(r.y) + r.x * 4;
                for (int x = 0; x < r.width; ++x) std::memcpy(top + x * 4, data->data(), 4);
                for (int y = r.y + 1; y < r.y + r.height; ++y) std::memcpy(picture_.row(y) + r.x * 4, top, rowBytes);
                area = area.united(r);
                // Skips the shared copy below, for which a solid tile has no `source`.
                continue;
            }
            case Method::kRaw:
                if (data->size() != tileBytes) return Result::kMalformed;
                source = reinterpret_cast<const std::uint8_t*>(data->data());
                break;
            case Method::kDeflate: {
                scratch_.resize(tileBytes);
                // Goes in as the room available and comes out as the bytes written, so a tile that
                // unpacks too long or too short is refused.
                uLongf produced = tileBytes;
                if (uncompress(scratch_.data(), &produced, reinterpret_cast<const Bytef*>(data->data()), data->size()) !=
                        Z_OK ||
                    produced != tileBytes) {
                    return Result::kMalformed;
                }
                source = scratch_.data();
                break;
            }
            default: return Result::kMalformed;
        }
        for (int y = 0; y < r.height; ++y) std::memcpy(picture_.row(r.y + y) + r.x * 4, source + y * rowBytes, rowBytes);
        area = area.united(r);
    }
    // The counted tiles must use up the input exactly; leftover bytes make the frame malformed.
    if (!reader.rest().empty()) return Result::kMalformed;
    if (damaged) *damaged = area;
    return Result::kOk;
}

}  // namespace zodizazuvov::media
