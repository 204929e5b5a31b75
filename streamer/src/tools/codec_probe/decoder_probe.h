#pragma once

// The decoder probe: which (codec, chroma, bit depth) combinations decode on
// one adapter with NVDEC (33) or VA-API (40). One built-in access unit per
// combination is fed as a key frame at each candidate size until a picture
// comes back. Runs on the main thread; prints through batch_protocol.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvo::streamer::probe {

// Whether the back-end's runtime libraries load.
bool probe_decoder(int implementation);

// Prints the eight result lines (and a diagnostic line per trial); true when
// any combination decoded.
bool run_decoder_matrix(int implementation, std::string_view pciAddress);

// One trial; writes one diagnostic line; true when a good, non-empty picture
// reached the output callback before decode returned.
bool test_decoder(int implementation, std::string_view pciAddress, int codec, int chroma, int bitDepth,
                  std::span<const uint8_t> stream, uint32_t width, uint32_t height, uint32_t& observedWidth,
                  uint32_t& observedHeight);

void print_decoder_diag(int implementation, int codec, int chroma, int bitDepth, uint32_t width, uint32_t height,
                        std::string_view outcome, int32_t value);

}  // namespace orvo::streamer::probe
