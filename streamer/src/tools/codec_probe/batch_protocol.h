#pragma once

// CodecScout's command line and output lines.
//
// Standard output carries one result line per matrix combination and the
// closing summary ("BACKEND,..." then "BATCH_DONE"), each flushed as soon as
// it is complete; standard error (unbuffered) carries usage messages and the
// diagnostic lines. All of it runs on the main thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvo::streamer::probe {

inline constexpr int kNvencImplementation = 0;
inline constexpr int kVaapiEncoderImplementation = 6;
inline constexpr int kNvdecImplementation = 33;
inline constexpr int kVaapiDecoderImplementation = 40;

// A decimal int32 with an optional leading '-' and nothing else; leading
// zeros allowed. Empty for anything else or out of range.
std::optional<int32_t> parseImplementationNumber(std::string_view text);

// Names printed by the diagnostic lines and the summary.
const char* encoderImplementationName(int implementation);
const char* decoderImplementationName(int implementation);
const char* backendName(int implementation);

// "RESULT,codec,chroma,depth,width,height,success,implementation".
void printResultLine(int codec, int chroma, int bitDepth, uint32_t width, uint32_t height, bool success,
                     int implementation);

// "BACKEND,name,pci,available,anySuccess" then "BATCH_DONE".
void print_backend_line(std::string_view name, std::string_view pciAddress, bool available, bool anySuccess);

// Writes one whole line to standard error.
void printDiagnostic(std::string_view line);

}  // namespace orvo::streamer::probe
