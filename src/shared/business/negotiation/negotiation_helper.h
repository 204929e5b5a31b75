#pragma once

// Stream capability negotiation: turns the engine's capability report of a
// video session (a JSON text) into a choice of codec, chroma sampling, bit
// depth, quality and maximum frame size. The functions keep no state; the
// caller owns the StreamCapability record and must not parse into it while
// another thread negotiates with it.
//
// Values: chroma 1 4:2:0, 2 4:2:2, 3 4:4:4, 4 4:0:0; codec 1 H.264, 2 H.265;
// quality 1 Fast .. 4 Bluray, 5 Auto, 6 Custom, 0 unknown.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace shared::streaming {

inline constexpr int32_t kChroma420 = 1;
inline constexpr int32_t kChroma444 = 3;
inline constexpr int32_t kCodecH264 = 1;
inline constexpr int32_t kCodecH265 = 2;
inline constexpr int32_t kQualityAuto = 5;
inline constexpr int32_t kCandidateNotFound = -3;

struct StreamCandidate {
    int32_t chroma = kChroma420;
    int32_t quality = 0;        // 0..4, or -1 for any other reported value
    bool high_bit_depth = false;  // 10 bits or more: what the negotiation calls HDR
    int32_t codec = kCodecH265;
    int32_t max_width = 0;
    int32_t max_height = 0;
    int32_t result = 0;  // 0 usable; -1, -2, -3 as reported; -3 also "nothing matched"
};

struct DisplayCapability {
    int32_t id = 0;
    int32_t fps = 0;
    int32_t hdr = 0;
};

struct StreamCapability {
    std::vector<DisplayCapability> local_displays;
    std::vector<DisplayCapability> remote_displays;
    std::vector<StreamCandidate> candidates;  // in report order
};

// {4:2:0, quality 0, no HDR, H.265, 0x0, result -3}.
StreamCandidate notFoundCandidate();

// A peer lists a candidate per codec, chroma and depth and one entry per
// screen: no more than this many elements of a section are read (and
// logged); the rest are skipped with one line that counts them.
inline constexpr size_t kMaxCapabilityElements = 32;

// Fills the lists named in the text; a list whose section is absent or of the
// wrong type keeps its content. Invalid JSON changes nothing.
void parseStreamCapability(StreamCapability& capability, std::string_view json);

// The best usable stream for the request, falling back to 4:2:0 and/or no HDR.
StreamCandidate negotiateColorCapability(const StreamCapability& capability, int32_t chroma, bool hdr,
                                         int32_t quality);
// The best candidate for exactly that chroma and HDR flag; no fallback, no log.
StreamCandidate pickCandidate(const StreamCapability& capability, int32_t chroma, bool hdr, int32_t quality);
StreamCandidate findCandidate(const StreamCapability& capability, int32_t chroma, bool hdr, int32_t codec);
bool hasCandidates(const StreamCapability& capability);
void displaysWithoutHdr(const StreamCapability& capability, bool& localWithoutHdr, bool& remoteWithoutHdr);
int32_t firstRemoteDisplayFps(const StreamCapability& capability);

}  // namespace shared::streaming
