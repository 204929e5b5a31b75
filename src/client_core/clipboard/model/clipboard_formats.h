#pragma once

// The clipboard format vocabulary of the channel: Windows clipboard format
// numbers for the predefined formats, fixed numbers for the registered
// ones, and per-list numbers from 0xC100 up for formats known only by name.

#include <cstdint>

namespace client_core::clipboard {

inline constexpr uint32_t kFormatText = 1;             // CF_TEXT
inline constexpr uint32_t kFormatTiff = 6;             // CF_TIFF
inline constexpr uint32_t kFormatDib = 8;              // CF_DIB; PNG data locally
inline constexpr uint32_t kFormatRiff = 11;            // CF_RIFF
inline constexpr uint32_t kFormatWave = 12;            // CF_WAVE
inline constexpr uint32_t kFormatUnicodeText = 13;     // CF_UNICODETEXT; UTF-8 locally
inline constexpr uint32_t kFormatDibV5 = 17;           // CF_DIBV5
inline constexpr uint32_t kFormatHtml = 0xC000;        // "HTML Format"
inline constexpr uint32_t kFormatFileList = 0xC001;    // "FileGroupDescriptorW"
inline constexpr uint32_t kFormatFileContents = 0xC002;  // "FileContents"
inline constexpr uint32_t kFirstNamedFormat = 0xC100;

inline constexpr const char* kHtmlFormatName = "HTML Format";
inline constexpr const char* kFileListFormatName = "FileGroupDescriptorW";
inline constexpr const char* kFileContentsFormatName = "FileContents";

// Largest image any decoder accepts, in pixels, and largest encoded image.
inline constexpr uint64_t kMaxImagePixels = 0x4000000;
inline constexpr uint64_t kMaxEncodedImageBytes = 0x10000000;
// What a decoded image may take, at 4 bytes a pixel, beyond what its input
// carries: any input may decode to kMaxDecodedImageBytes (a screenshot of a
// 5K screen, 5120 x 2880, fits), a larger image only from an input of at
// least one byte for every kMaxDecodedBytesPerInputByte of it. A photo or a
// screenshot of several screens carries its pixels and passes up to
// kMaxImagePixels; a picture of a few kilobytes that announces tens of
// millions of pixels would otherwise cost hundreds of megabytes and seconds
// of the clipboard's threads.
inline constexpr uint64_t kMaxDecodedImageBytes = 64 * 1024 * 1024;
inline constexpr uint64_t kMaxDecodedBytesPerInputByte = 64;

}  // namespace client_core::clipboard
