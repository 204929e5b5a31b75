#pragma once

// The chunks of a PNG from outside, sorted before a decoder sees them.
//
// Metadata costs far more than it weighs: libpng inflates every compressed
// text chunk whole (8 KB of zlib are 8 MB of text) and a reader copies the
// text again, so 200 such chunks in 1.5 MB take gigabytes before a single
// pixel is read; and a chunk may announce more bytes than the file holds,
// which libpng allocates and zeroes before it finds them missing. None of
// the product's readers uses a picture's text, so only the chunks that make
// or change the pixels are kept: the critical ones, and the first tRNS,
// gAMA, cHRM, sRGB, iCCP, sBIT and pHYs.
//
// Threading: any thread; no state.

#include <string>
#include <string_view>

namespace utils::image {

// `png` (whose 8-byte signature the caller has checked) with every other
// chunk dropped, up to and with the end chunk; bytes after the last whole
// chunk frame before the end stay for the decoder to judge. Empty when a
// chunk announces more bytes than follow it.
std::string pngWithoutMetadata(std::string_view png);

// The bytes a decoder takes for a pixel of `png` expanded to RGBA: 8 at 16
// bits a channel, else 4. A PNG too short for its header counts as 4.
int pngDecodedBytesPerPixel(std::string_view png);

}  // namespace utils::image
