/*
 * Converts clipboard images between PNG, TIFF, DIB and BMP file data, mostly through RgbaImage,
 * which holds top-down rows of four bytes a pixel in the order red, green, blue, alpha. A decoder
 * reads the announced size, has sizeAllowed weigh it against the input, and only then allocates
 * pixels; the encoders check their image with validImage first. TIFF data passes through callbacks
 * on a TiffStream in memory. For a DIB, dibHeaderLength must come first, because readDibInfo and
 * the pixel decoders rely on the length it has checked. PNG to DIB skips RgbaImage and decodes
 * straight into the output.
 */
#include "client_core/clipboard/model/clipboard_image.h"

#include <png.h>
#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "utils/image/png_chunks.h"

namespace client_core::clipboard {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
constexpr uint32_t kDibV5HeaderSize = 124;
constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kLcsSrgb = 0x73524742;  // "sRGB" read as a little-endian number

// The bytes go through uint8_t because a plain char may be signed, and one from 0x80 up would then
// fill the higher bits. The caller makes sure that at + 3 lies inside the data.
uint32_t readU32(std::string_view d, size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
           uint32_t(uint8_t(d[at + 3])) << 24;
}
uint16_t readU16(std::string_view d, size_t at) { return uint16_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8); }
// Overwrites bytes in place, so the string must already reach at + 4.
void putU32(std::string& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putU16(std::string& d, size_t at, uint16_t v) {
    d[at] = static_cast<char>(v & 0xFF);
    d[at + 1] = static_cast<char>(v >> 8);
}

bool pixelsAllowed(uint64_t width, uint64_t height) {
    // Callers pass values of at most 32 bits, so the 64-bit product cannot overflow. An image of
    // 8192 x 8192 is exactly at the limit and passes.
    return width > 0 && height > 0 && width * height <= kMaxImagePixels;
}

// For a decoder: the pixel limit, and the decoded bytes against those of
// the input that announces them (see kMaxDecodedBytesPerInputByte).
bool sizeAllowed(uint64_t width, uint64_t height, uint64_t inputBytes) {
    if (!pixelsAllowed(width, height)) return false;
    const uint64_t decodedBytes = width * height * 4;
    // For 8192 x 8192 the decoded size is 268435456 bytes, above the general allowance, so the
    // input must have at least 4194304 bytes.
    return decodedBytes <= kMaxDecodedImageBytes || decodedBytes / kMaxDecodedBytesPerInputByte <= inputBytes;
}

// Every two bytes of run-length data paint at most 255 pixels; an encoder's
// picture needs at least one such pair for every 255 pixels of it. The ends
// of a row and of the bitmap may leave the rest in the palette's first
// colour, so that a few bytes could announce the largest picture: such a
// bitmap is held to what its data could paint.
constexpr uint64_t kRunLengthPixelsPerByte = 128;

// An image already decoded is held to the pixel limit only.
bool validImage(const RgbaImage& image) {
    return pixelsAllowed(image.width, image.height) &&
           image.pixels.size() == uint64_t(image.width) * image.height * 4;
}

// ---- TIFF in memory -------------------------------------------------------

struct TiffStream {
    // The position may lie beyond the end of the data after a seek: a read there returns 0, and a
    // write fills the gap with zero bytes through resize.
    std::string data;
    uint64_t position = 0;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* stream = static_cast<TiffStream*>(handle);
    if (size < 0 || stream->position >= stream->data.size()) return 0;
    // Near the end a read returns fewer bytes than asked for.
    const uint64_t count = std::min<uint64_t>(uint64_t(size), stream->data.size() - stream->position);
    std::memcpy(buffer, stream->data.data() + stream->position, count);
    stream->position += count;
    return tmsize_t(count);
}

tmsize_t tiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto* stream = static_cast<TiffStream*>(handle);
    // The position never exceeds kMaxEncodedImageBytes, since seeking and writing both enforce it,
    // so this sum cannot wrap. The output is held to the same limit.
    if (size < 0 || stream->position + uint64_t(size) > kMaxEncodedImageBytes) return -1;
    const uint64_t end = stream->position + uint64_t(size);
    if (end > stream->data.size()) stream->data.resize(end);
    std::memcpy(stream->data.data() + stream->position, buffer, size_t(size));
    stream->position = end;
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<TiffStream*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = stream->position;
    if (whence == SEEK_END) base = stream->data.size();
    // The offset is unsigned, so a step back arrives as a wrapped value and the sum wraps back:
    // base 100 with -10 gives 90. A target before the start becomes a huge number and is refused
    // below.
    const uint64_t target = base + offset;
    if (target > kMaxEncodedImageBytes) return toff_t(-1);
    stream->position = target;
    return target;
}

// The stream is a local variable of decodeTiff or encodeTiff, so there is nothing to release here.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffStream*>(handle)->data.size(); }
// Zero tells libtiff that the data cannot be mapped, and it uses the read callback instead.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

// libtiff reports problems on stderr by default; they are ordinary
// conversion failures here.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The returned handle keeps a pointer to `stream`, which must outlive it and must not move.
TIFF* openTiff(TiffStream& stream, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The handler returns non-zero, which ends the reporting for this handle, so libtiff does not
    // go on to its global handlers.
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    TIFF* tiff = TIFFClientOpenExt("clipboard", mode, &stream, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                   tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// ---- DIB ------------------------------------------------------------------

struct ChannelMask {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t maximum = 0;

    // Splits a mask into its lowest bit position and the largest channel value: 0x7C00 gives shift
    // 10 and maximum 31.
    explicit ChannelMask(uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        maximum = m >> shift;
    }
    // The shifted mask is one run of ones exactly when adding 1 clears all its bits: 31 & 32 is 0,
    // whereas a mask with a gap, shifted to 5, gives 5 & 6 = 4.
    bool contiguous() const { return mask != 0 && (maximum & (maximum + 1)) == 0; }
    uint8_t scale(uint32_t value) const {
        // Scales to 0..255 with rounding: 16 out of 31 gives (16 * 255 + 15) / 31 = 132. The mask
        // must not be 0, or this divides by zero. The product is taken in 64 bits because a mask
        // may be up to 32 bits wide.
        const uint64_t v = (value & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + maximum / 2) / maximum);
    }
};

// What the decoders need from a header. A positive height means that rows are stored bottom-up, a
// negative one top-down. paletteOffset counts from the start of the whole DIB, not from its
// pixels.
struct DibInfo {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t paletteCount = 0;
    size_t paletteOffset = 0;
    ChannelMask red, green, blue, alpha;
};

bool readMasks(std::string_view data, size_t headerLength, DibInfo& info) {
    uint32_t r = 0, g = 0, b = 0, a = 0;
    if (info.compression == kBiBitfields || info.compression == kBiAlphaBitfields) {
        // The masks sit at the same offsets whether they are part of a longer header or follow one
        // of 40 bytes, since headerLength already includes the latter: 40 + 12 = 52, or 56 with
        // alpha.
        if (headerLength < 52) return false;
        r = readU32(data, 40);
        g = readU32(data, 44);
        b = readU32(data, 48);
        if (info.headerSize >= 56 || info.compression == kBiAlphaBitfields) {
            if (headerLength < 56) return false;
            a = readU32(data, 52);
        }
    } else if (info.bits == 16) {
        // Without masks of its own, a 16-bit pixel has five bits for each colour and its top bit
        // unused.
        r = 0x7C00, g = 0x03E0, b = 0x001F;
    } else {
        r = 0x00FF0000, g = 0x0000FF00, b = 0x000000FF;
        // Headers of 108 bytes and more have an alpha mask field, which is honoured here even when
        // the colour masks are the defaults.
        if (info.bits == 32 && info.headerSize > 107) a = readU32(data, 52);
    }
    info.red = ChannelMask(r);
    info.green = ChannelMask(g);
    info.blue = ChannelMask(b);
    info.alpha = ChannelMask(a);
    // Rules out empty masks as well as gaps, and so keeps ChannelMask::scale from dividing by
    // zero. Alpha alone may be 0, and putMasked then writes opaque pixels.
    if (!info.red.contiguous() || !info.green.contiguous() || !info.blue.contiguous()) return false;
    if (a != 0 && !info.alpha.contiguous()) return false;
    if ((r & g) || (r & b) || (g & b) || (a & (r | g | b))) return false;
    if (info.bits == 16 && ((r | g | b | a) > 0xFFFF)) return false;
    return true;
}

// Needs a non-zero headerLength from dibHeaderLength, which means that the 40 bytes read here
// exist and that headerLength does not exceed the data size. On success the bit depth,
// compression, palette and masks fit together.
bool readDibInfo(std::string_view data, size_t headerLength, DibInfo& info) {
    info.headerSize = readU32(data, 0);
    info.width = int32_t(readU32(data, 4));
    const int32_t rawHeight = int32_t(readU32(data, 8));
    info.height = rawHeight;
    info.bits = readU16(data, 14);
    info.compression = readU32(data, 16);
    if (info.width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<int32_t>::min()) return false;
    if (readU16(data, 12) != 1) return false;
    switch (info.bits) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return false;
    }
    switch (info.compression) {
        case kBiRgb: break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (info.bits != 16 && info.bits != 32) return false;
            break;
        case kBiRle8:
            // Run-length data is accepted bottom-up only, and decodeRunLength relies on that when
            // it takes the height as unsigned.
            if (info.bits != 8 || info.height < 0) return false;
            break;
        case kBiRle4:
            if (info.bits != 4 || info.height < 0) return false;
            break;
        default: return false;
    }
    if (!sizeAllowed(uint64_t(info.width), uint64_t(std::abs(info.height)), data.size())) return false;
    const uint64_t pixelBytes = data.size() - headerLength;
    // Checked before decodeDib allocates the pixels: a run-length picture of 1000 x 1000 needs at
    // least 7813 bytes of data, as 1000000 / 128 is 7812.5.
    if ((info.compression == kBiRle8 || info.compression == kBiRle4) &&
        uint64_t(info.width) * uint64_t(info.height) > pixelBytes * kRunLengthPixelsPerByte) {
        return false;
    }
    // Rows are padded to four bytes: three pixels of 24 bits are 72 bits, which round up to three
    // 32-bit words or 12 bytes.
    if ((info.compression != kBiRle8 && info.compression != kBiRle4) &&
        ((uint64_t(info.bits) * uint64_t(info.width) + 31) / 32) * 4 * uint64_t(std::abs(info.height)) > pixelBytes) {
        return false;  // too few rows for what the header announces
    }
    if (info.bits <= 8) {
        const uint32_t used = readU32(data, 32);
        // A count of 0 stands for the full palette of the bit depth, the same reading that
        // dibHeaderLength uses.
        info.paletteCount = used != 0 ? used : (1u << info.bits);
        if (info.paletteCount > (1u << info.bits)) return false;
        // The palette is the last part of headerLength, so its start is found from the end: an
        // 8-bit image with a 40-byte header and 16 colours has headerLength 104, and 104 - 64
        // gives 40.
        info.paletteOffset = headerLength - size_t(info.paletteCount) * 4;
        return true;
    }
    return readMasks(data, headerLength, info);
}

// Writes the pixel of palette index `index` to `out`; false when out of range.
bool putIndexed(const DibInfo& info, std::string_view data, uint32_t index, uint8_t* out) {
    if (index >= info.paletteCount) return false;
    // Palette entries are blue, green, red and an unused byte, so the order is turned round and
    // alpha is set to opaque.
    const size_t at = info.paletteOffset + size_t(index) * 4;
    out[0] = uint8_t(data[at + 2]);
    out[1] = uint8_t(data[at + 1]);
    out[2] = uint8_t(data[at]);
    out[3] = 255;
    return true;
}

void putMasked(const DibInfo& info, uint32_t value, uint8_t* out) {
    out[0] = info.red.scale(value);
    out[1] = info.green.scale(value);
    out[2] = info.blue.scale(value);
    out[3] = info.alpha.mask ? info.alpha.scale(value) : 255;
}

bool decodeUncompressed(const DibInfo& info, std::string_view data, std::string_view pixels, RgbaImage& image) {
    const uint64_t width = uint64_t(info.width);
    const uint64_t rows = uint64_t(std::abs(info.height));
    const uint64_t stride = ((uint64_t(info.bits) * width + 31) / 32) * 4;
    if (stride * rows > pixels.size()) return false;
    for (uint64_t r = 0; r < rows; ++r) {
        // In a bottom-up image the first stored row is the lowest one: of three rows, row 0 goes
        // to target 2.
        const uint64_t target = info.height > 0 ? rows - 1 - r : r;
        const auto* row = reinterpret_cast<const uint8_t*>(pixels.data() + r * stride);
        uint8_t* out = image.pixels.data() + target * width * 4;
        for (uint64_t x = 0; x < width; ++x, out += 4) {
            if (info.bits <= 8) {
                const uint64_t bit = x * info.bits;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, pixel 0 has
                // shift 4 and pixel 1 has shift 0; at 8 bits the shift is 0.
                const uint32_t shift = 8 - info.bits - uint32_t(bit % 8);
                const uint32_t index = (row[bit / 8] >> shift) & ((1u << info.bits) - 1);
                if (!putIndexed(info, data, index, out)) return false;
                continue;
            }
            const uint32_t bytes = info.bits / 8;
            uint32_t value = 0;
            // Assembles 2, 3 or 4 bytes with the lowest first, which is the order the masks apply
            // to.
            for (uint32_t i = 0; i < bytes; ++i) value |= uint32_t(row[x * bytes + i]) << (8 * i);
            putMasked(info, value, out);
        }
    }
    return true;
}

// Pixels the data does not reach keep the palette's first colour.
bool decodeRunLength(const DibInfo& info, std::string_view data, std::string_view pixels, RgbaImage& image) {
    const uint64_t width = uint64_t(info.width);
    const uint64_t rows = uint64_t(info.height);
    uint8_t first[4];
    // Index 0 is needed for the background even if the data paints every pixel.
    if (!putIndexed(info, data, 0, first)) return false;
    for (size_t at = 0; at < image.pixels.size(); at += 4) std::memcpy(image.pixels.data() + at, first, 4);
    const bool four = info.compression == kBiRle4;
    uint64_t x = 0, y = 0;
    bool indicesValid = true;
    // Pixels right of the row are dropped while x still advances, so a run that is too long does
    // not spill into the next row. One index outside the palette clears indicesValid, which ends
    // the loop and fails the image.
    auto put = [&](uint32_t index) {
        if (x < width && y < rows) {
            indicesValid = indicesValid && putIndexed(info, data, index, image.pixels.data() + ((rows - 1 - y) * width + x) * 4);
        }
        ++x;
    };
    size_t pos = 0;
    const auto* d = reinterpret_cast<const uint8_t*>(pixels.data());
    // Data that stops without an end code is accepted, and what was painted so far remains.
    while (pos + 1 < pixels.size() && y < rows && indicesValid) {
        const uint8_t count = d[pos];
        const uint8_t value = d[pos + 1];
        pos += 2;
        if (count > 0) {
            // With four bits the two halves of the value take turns: count 5 and value 0x12 paint
            // 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i) put(four ? ((i % 2 == 0) ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        // After a zero count the second byte is a code: 0 ends the row, 1 ends the bitmap, 2 moves
        // the position by two further bytes, and a greater value announces that many literal
        // pixels.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (pos + 2 > pixels.size()) return false;
            x += d[pos];
            y += d[pos + 1];
            pos += 2;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (pos + bytes > pixels.size()) return false;
            for (uint32_t i = 0; i < value; ++i) {
                put(four ? ((i % 2 == 0) ? d[pos + i / 2] >> 4 : d[pos + i / 2] & 0x0F) : d[pos + i]);
            }
            // Literal data is padded to an even length, so five 8-bit pixels advance the position
            // by six.
            pos += (bytes + 1) & ~size_t(1);
        }
    }
    return indicesValid;
}

// A BITMAPV5HEADER for bottom-up BGRA rows of `width` x `height` at `at`.
void putDibV5Header(std::string& out, size_t at, uint32_t width, uint32_t height) {
    // Both callers have checked the pixel limit, so this product is at most 0x10000000 and fits 32
    // bits. They also pass a string filled with zeros, and fields not set below count on that.
    const uint32_t imageBytes = width * height * 4;
    putU32(out, at, kDibV5HeaderSize);
    putU32(out, at + 4, width);
    putU32(out, at + 8, height);
    putU16(out, at + 12, 1);
    putU16(out, at + 14, 32);
    putU32(out, at + 16, kBiBitfields);
    putU32(out, at + 20, imageBytes);
    // Read as little-endian numbers, these masks describe the bytes blue, green, red, alpha in
    // memory.
    putU32(out, at + 40, 0x00FF0000);
    putU32(out, at + 44, 0x0000FF00);
    putU32(out, at + 48, 0x000000FF);
    putU32(out, at + 52, 0xFF000000);
    putU32(out, at + 56, kLcsSrgb);
}

// A PNG decoded straight into a DIB V5 (its rows bottom-up in BGRA, as the
// header says) placed `room` bytes into the result, so that the decoded
// pixels are held once.
std::string pngToDibAt(std::string_view data, size_t room) {
    const std::string pixelsOnly = utils::image::pngWithoutMetadata(data);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, pixelsOnly.data(), pixelsOnly.size())) return {};
    // The input is weighed by the length of the data actually handed to libpng, not by that of the
    // argument.
    if (!sizeAllowed(png.width, png.height, pixelsOnly.size())) {
        png_image_free(&png);
        return {};
    }
    png.format = PNG_FORMAT_BGRA;
    const size_t rowBytes = size_t(png.width) * 4;
    // The first `room` bytes stay zero for the caller to fill in, as pngToBmpFile does with its
    // file header.
    std::string out(room + kDibV5HeaderSize + rowBytes * png.height, '\0');
    putDibV5Header(out, room, png.width, png.height);
    // A negative stride asks libpng for the bottom row first.
    if (!png_image_finish_read(&png, nullptr, out.data() + room + kDibV5HeaderSize, -png_int_32(rowBytes), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return out;
}

}  // namespace

bool decodePng(std::string_view data, RgbaImage& image) {
    const std::string pixelsOnly = utils::image::pngWithoutMetadata(data);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, pixelsOnly.data(), pixelsOnly.size())) return false;
    if (!sizeAllowed(png.width, png.height, pixelsOnly.size())) {
        // The image has been opened but not finished, so libpng still holds memory for it that
        // must be given back on this way out.
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    // The result is assigned only after a full decode, so a failure leaves the caller's image as
    // it was.
    image.width = png.width;
    image.height = png.height;
    image.pixels = std::move(pixels);
    return true;
}

std::string encodePng(const RgbaImage& image) {
    if (!validImage(image)) return {};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer given, libpng only reports the size it needs. The second call writes the data
    // and sets the size to what it used.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return {};
    if (size > kMaxEncodedImageBytes) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

bool decodeTiff(std::string_view data, RgbaImage& image) {
    // The callbacks read from a copy of the input owned by `stream`, which stays alive until after
    // TIFFClose.
    TiffStream stream{std::string(data), 0};
    TIFF* tiff = openTiff(stream, "r");
    if (!tiff) return false;
    uint32_t width = 0, height = 0;
    bool ok = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 &&
              sizeAllowed(width, height, data.size());
    // libtiff's packed pixels are turned into RGBA bytes where they lie.
    std::vector<uint8_t> pixels;
    if (ok) {
        // The buffer is allocated only once the size has been allowed.
        pixels.resize(size_t(width) * height * 4);
        ok = TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(pixels.data()),
                                       ORIENTATION_TOPLEFT, 0) == 1;
    }
    TIFFClose(tiff);
    if (!ok) return false;
    for (size_t at = 0; at < pixels.size(); at += 4) {
        uint32_t packed = 0;
        std::memcpy(&packed, pixels.data() + at, 4);
        const uint32_t a = TIFFGetA(packed);
        const uint32_t channels[3] = {TIFFGetR(packed), TIFFGetG(packed), TIFFGetB(packed)};
        for (int c = 0; c < 3; ++c) {
            // libtiff delivers colours multiplied by alpha, while RgbaImage keeps them plain. Red
            // 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128. The cap covers a colour greater
            // than its alpha, and zero alpha is set to black to avoid dividing by zero.
            pixels[at + c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (channels[c] * 255 + a / 2) / a));
        }
        pixels[at + 3] = uint8_t(a);
    }
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return true;
}

std::string encodeTiff(const RgbaImage& image) {
    if (!validImage(image)) return {};
    TiffStream stream;
    TIFF* tiff = openTiff(stream, "w");
    if (!tiff) return {};
    // Declares the fourth sample as alpha that is not multiplied into the colours, which is how
    // the rows are written.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> row(size_t(image.width) * 4);
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        // TIFFWriteScanline takes a writable buffer, so each row is copied out of the const image
        // first.
        std::memcpy(row.data(), image.pixels.data() + size_t(y) * row.size(), row.size());
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    // TIFFClose returns no result, so flushing beforehand is what lets a failed write show up in
    // `ok`.
    ok = ok && TIFFFlush(tiff) == 1;
    TIFFClose(tiff);
    return ok ? std::move(stream.data) : std::string();
}

// Returns the bytes before the pixels, counting header, separate masks and palette, or 0 when they
// do not fit. `size` is the length of the whole DIB and `header` the part at hand, which has to
// contain all of them.
size_t dibHeaderLength(size_t size, std::string_view header) {
    if (size < 40 || header.size() < 40) return 0;
    const uint32_t headerSize = readU32(header, 0);
    if (headerSize < 40 || headerSize > size) return 0;
    uint64_t length = headerSize;
    const uint32_t compression = readU32(header, 16);
    // Only a 40-byte header is followed by separate masks; longer ones are taken to contain them.
    if (headerSize == 40 && compression == kBiBitfields) length += 12;
    if (headerSize == 40 && compression == kBiAlphaBitfields) length += 16;
    const uint32_t bits = readU16(header, 14);
    // The count comes from the data and may be any 32-bit number, so the sum is made in 64 bits.
    // An 8-bit image with a count of 0 gets 256 entries: 40 + 1024 = 1064.
    uint64_t entries = readU32(header, 32);
    if (entries == 0 && bits <= 8) entries = uint64_t(1) << bits;
    length += entries * 4;
    return length <= size && length <= header.size() ? size_t(length) : 0;
}

bool decodeDib(std::string_view data, RgbaImage& image) {
    const size_t headerLength = dibHeaderLength(data.size(), data);
    if (headerLength == 0) return false;
    DibInfo info;
    if (!readDibInfo(data, headerLength, info)) return false;
    // Decodes into a local image, so the caller's one changes only on success.
    RgbaImage result;
    result.width = uint32_t(info.width);
    result.height = uint32_t(std::abs(info.height));
    result.pixels.resize(size_t(result.width) * result.height * 4);
    const std::string_view pixels = data.substr(headerLength);
    const bool ok = (info.compression == kBiRle8 || info.compression == kBiRle4)
                        ? decodeRunLength(info, data, pixels, result)
                        : decodeUncompressed(info, data, pixels, result);
    if (!ok) return false;
    image = std::move(result);
    return true;
}

std::string rgbaToDibV5(const RgbaImage& image) {
    if (!validImage(image)) return {};
    const size_t rowBytes = size_t(image.width) * 4;
    std::string out(kDibV5HeaderSize + rowBytes * image.height, '\0');
    putDibV5Header(out, 0, image.width, image.height);
    char* target = out.data() + kDibV5HeaderSize;
    for (uint32_t r = 0; r < image.height; ++r) {
        // Reads the source rows from the last to the first because the header's positive height
        // announces bottom-up rows.
        const uint8_t* source = image.pixels.data() + size_t(image.height - 1 - r) * rowBytes;
        for (uint32_t x = 0; x < image.width; ++x, source += 4, target += 4) {
            target[0] = char(source[2]);
            target[1] = char(source[1]);
            target[2] = char(source[0]);
            target[3] = char(source[3]);
        }
    }
    return out;
}

std::string pngToDibV5(std::string_view png) { return pngToDibAt(png, 0); }

std::string pngToBmpFile(std::string_view png) {
    std::string out = pngToDibAt(png, kBmpFileHeaderSize);
    if (out.empty() || out.size() > std::numeric_limits<uint32_t>::max()) return {};
    out[0] = 'B';
    out[1] = 'M';
    // The file header is written last, when the total size is known. The pixels begin after both
    // headers, at 14 + 124 = 138.
    putU32(out, 2, uint32_t(out.size()));
    putU32(out, 10, kBmpFileHeaderSize + kDibV5HeaderSize);
    return out;
}

std::string imageToPng(std::string_view data, std::string_view mimeType) {
    RgbaImage image;
    // PNG data is handed back as it came, without being decoded.
    if (mimeType == "image/png") return std::string(data);
    if (mimeType == "image/bmp") {
        // The 54 bytes required are the file header and the smallest DIB header, 14 + 40, so the
        // fixed fields read here exist.
        if (data.size() <= 53 || data[0] != 'B' || data[1] != 'M' || readU32(data, 2) != data.size()) return {};
        const std::string_view dib = data.substr(kBmpFileHeaderSize);
        const size_t headerLength = dibHeaderLength(dib.size(), dib);
        const uint32_t pixelOffset = readU32(data, 10);
        if (headerLength == 0 || pixelOffset > data.size() || pixelOffset < kBmpFileHeaderSize + headerLength) return {};
        // decodeDib expects the pixels right behind the header, but a file may leave a gap. With
        // headerLength 40 and pixelOffset 62, the bytes from 54 to 61 are left out.
        std::string joined(dib.substr(0, headerLength));
        joined.append(data.substr(pixelOffset));
        return decodeDib(joined, image) ? encodePng(image) : std::string();
    }
    if (mimeType == "image/tiff") return decodeTiff(data, image) ? encodePng(image) : std::string();
    return {};
}

}  // namespace client_core::clipboard
