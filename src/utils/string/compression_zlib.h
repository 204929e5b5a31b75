#pragma once

// One-shot zlib (RFC 1950) compression and decompression of byte strings in
// memory, and decompression of one gzip (RFC 1952) member. An empty result
// is the only failure signal; each failure writes one error line (empty tag)
// with zlib's return code. State lives on the stack: safe on any thread.
//
// Compressed data may come from peers (into root processes), so both
// decoders stop with a failure once the output would grow past
// `maxOutputBytes` instead of allocating without bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils::string {

// Largest output a decoder produces unless the caller allows more.
inline constexpr std::size_t kDefaultMaxDecompressedBytes = std::size_t{128} << 20;

// zlib format at the default level (6). Compressing nothing gives a short
// non-empty stream.
std::vector<std::uint8_t> zlibCompress(std::string_view bytes);

// One zlib stream; bytes behind its end are not examined. Empty for an empty
// input, for corrupt data and for output above `maxOutputBytes`.
std::string zlibDecompress(const std::vector<std::uint8_t>& compressed,
                           std::size_t maxOutputBytes = kDefaultMaxDecompressedBytes);

// The first gzip member only (zlib-format or raw deflate input is refused).
std::string gzipDecompress(std::string_view compressed, std::size_t maxOutputBytes = kDefaultMaxDecompressedBytes);

}  // namespace utils::string
