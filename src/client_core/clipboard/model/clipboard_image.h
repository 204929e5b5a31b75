#pragma once

// Image codecs of the clipboard channel: PNG locally, a device-independent
// bitmap (DIB) towards Windows-style peers, TIFF towards macOS peers, BMP
// files for X11 programs that ask for "image/bmp". Decoders refuse images
// of more than kMaxImagePixels pixels, or of more decoded bytes than their
// input carries (kMaxDecodedImageBytes, kMaxDecodedBytesPerInputByte),
// before they allocate them, and hold at most one full-size buffer besides
// what they return; a PNG's metadata chunks are dropped unread and do not
// count as carried. Encoders never produce more than kMaxEncodedImageBytes.
// Every function is total: failure is false or "".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace client_core::clipboard {

// Rows top-down, 4 bytes per pixel: R, G, B, A (unassociated alpha).
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

bool decodePng(std::string_view data, RgbaImage& image);
std::string encodePng(const RgbaImage& image);
bool decodeTiff(std::string_view data, RgbaImage& image);
std::string encodeTiff(const RgbaImage& image);
bool decodeDib(std::string_view data, RgbaImage& image);
// A BITMAPV5HEADER with BI_BITFIELDS masks and sRGB, then bottom-up BGRA rows.
std::string rgbaToDibV5(const RgbaImage& image);
// The same DIB straight from a PNG, without an RGBA image between; "" on
// failure.
std::string pngToDibV5(std::string_view png);

// Length of the DIB header with its colour masks and palette, or 0 when the
// header is invalid or does not fit in `size` bytes.
size_t dibHeaderLength(size_t size, std::string_view header);

// PNG to a BMP file (file header + DIB V5), "" on failure.
std::string pngToBmpFile(std::string_view png);
// "image/png", "image/bmp" or "image/tiff" data to PNG, "" otherwise.
std::string imageToPng(std::string_view data, std::string_view mimeType);

}  // namespace client_core::clipboard
