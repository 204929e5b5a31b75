/*
 * Reads what the stream can do from JSON and picks the candidate that best meets a request for
 * chroma, HDR and quality. parseStreamCapability fills the candidate and display lists of a
 * StreamCapability; pickCandidate chooses between the two codecs for one exact chroma and HDR
 * pair, and negotiateColorCapability calls it again with lower demands until one fits. Success is
 * a result of 0 in the returned candidate, other values tell why there is none. Nothing is kept
 * between calls, so the capability must be parsed before it is asked.
 */
#include "shared/business/negotiation/negotiation_helper.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::streaming {
namespace {

constexpr const char* kNoTag = "";
constexpr uint32_t kEvery = 100;

// Field errors logged per section: the first few say what is wrong, the
// skipped-element lines count the rest.
constexpr size_t kLoggedFieldErrors = 4;

// Reads the named members in order as strict 32-bit integers; false at the
// first one that cannot be read, with its field error.
template <size_t N>
bool readIntegers(const nlohmann::json& object, const std::array<const char*, N>& keys,
                  std::array<int32_t, N>& values, std::string& error) {
    // Stops at the first bad member with the values before it already written, so the array may be
    // used only after true.
    for (size_t i = 0; i < N; ++i) {
        const nlohmann::json* member = utils::json::requireMember(object, keys[i], error);
        if (member && utils::json::readInteger(*member, values[i], error, utils::json::ReadMode::Strict)) continue;
        utils::json::qualifyFieldError(keys[i], error);
        return false;
    }
    return true;
}

// The elements of a section that are read; one line counts the others.
size_t readableElements(const nlohmann::json& section, const char* name) {
    if (section.size() <= kMaxCapabilityElements) return section.size();
    // With three elements above the limit the line says count=3, and the elements past the limit
    // are not looked at.
    ORVO_LOG_WARN(kNoTag) << "stream_capability_item result=skipped section=" << name
                          << " reason=too_many count=" << section.size() - kMaxCapabilityElements;
    return kMaxCapabilityElements;
}

// The indexes follow the key order in parseCandidates, so both must change together. Values out of
// range are replaced, not refused: chroma 7 becomes kChroma420, quality 9 becomes -1, and a result
// of 5 becomes 0, which counts as usable. A bit depth of 10 or more means high bit depth, and any
// codec other than kCodecH264 is taken as kCodecH265.
StreamCandidate mapCandidate(const std::array<int32_t, 7>& v) {
    StreamCandidate c;
    c.chroma = (v[0] >= 2 && v[0] <= 4) ? v[0] : kChroma420;
    c.quality = (v[1] >= 0 && v[1] <= 4) ? v[1] : -1;
    c.result = (v[2] >= -3 && v[2] <= -1) ? v[2] : 0;
    c.high_bit_depth = v[3] >= 10;
    c.codec = v[4] == kCodecH264 ? kCodecH264 : kCodecH265;
    c.max_width = v[5];
    c.max_height = v[6];
    return c;
}

void parseCandidates(StreamCapability& capability, const nlohmann::json& section) {
    if (!section.is_array()) {
        ORVO_LOG_WARN(kNoTag) << "stream_capability_parse result=failed section=frame_quality reason=invalid_type";
        return;
    }
    static constexpr std::array<const char*, 7> kKeys = {"chroma_sampling", "max_frame_quality", "result", "bit_depth",
                                                          "video_codec",     "max_width",         "max_height"};
    // Cleared only once the section is known to be an array, so one of the wrong type leaves the
    // earlier candidates in place. An empty array does empty the list.
    capability.candidates.clear();
    const size_t readable = readableElements(section, "frame_quality");
    size_t failures = 0;
    for (size_t i = 0; i < readable; ++i) {
        const nlohmann::json& element = section[i];
        if (!element.is_object()) {
            ORVO_LOG_EVERY(utils::kLogWarn, kNoTag, kEvery)
                << "stream_capability_item result=skipped section=frame_quality reason=invalid_type";
            continue;
        }
        std::array<int32_t, 7> values{};
        std::string error;
        // One unreadable member drops the whole element, and the rest of the section is still
        // read.
        if (!readIntegers(element, kKeys, values, error)) {
            if (++failures <= kLoggedFieldErrors) {
                ORVO_LOG_ERROR(kNoTag) << error;
            }
            ORVO_LOG_EVERY(utils::kLogWarn, kNoTag, kEvery)
                << "stream_capability_item result=skipped section=frame_quality reason=missing_field";
            continue;
        }
        const StreamCandidate c = mapCandidate(values);
        capability.candidates.push_back(c);
        // The index counts accepted candidates, not positions in the JSON: if element 0 is
        // skipped, element 1 is logged as index 0. The bit depth is the value as read, since the
        // candidate keeps just a flag.
        ORVO_LOG_INFO(kNoTag) << "stream_capability_candidate section=frame_quality index="
                              << capability.candidates.size() - 1 << " codec=" << c.codec << " chroma=" << c.chroma
                              << " bit_depth=" << values[3] << " quality=" << c.quality << " width=" << c.max_width
                              << " height=" << c.max_height << " result=" << c.result;
    }
}

// Serves the local and the remote list, with the same rules as parseCandidates: a section of the
// wrong type keeps the old list, and a bad element is skipped alone.
void parseDisplays(std::vector<DisplayCapability>& displays, const nlohmann::json& section) {
    if (!section.is_array()) {
        ORVO_LOG_WARN(kNoTag) << "stream_capability_parse result=failed section=display reason=invalid_type";
        return;
    }
    static constexpr std::array<const char*, 3> kKeys = {"id", "fps", "hdr"};
    displays.clear();
    const size_t readable = readableElements(section, "display");
    size_t failures = 0;
    for (size_t i = 0; i < readable; ++i) {
        const nlohmann::json& element = section[i];
        if (!element.is_object()) {
            ORVO_LOG_EVERY(utils::kLogWarn, kNoTag, kEvery)
                << "stream_capability_item result=skipped section=display reason=invalid_type";
            continue;
        }
        std::array<int32_t, 3> values{};
        std::string error;
        if (!readIntegers(element, kKeys, values, error)) {
            if (++failures <= kLoggedFieldErrors) {
                ORVO_LOG_ERROR(kNoTag) << error;
            }
            ORVO_LOG_EVERY(utils::kLogWarn, kNoTag, kEvery)
                << "stream_capability_item result=skipped section=display reason=missing_field";
            continue;
        }
        // Stored as read, with no range check; the order of the values must match the members of
        // DisplayCapability.
        displays.push_back({values[0], values[1], values[2]});
        ORVO_LOG_INFO(kNoTag) << "stream_capability_candidate section=display index=" << displays.size() - 1
                              << " screen_id=" << values[0] << " fps=" << values[1] << " hdr=" << values[2];
    }
}

// A zero width or height rules a slot out even when its result is 0.
bool usable(const StreamCandidate& slot) { return slot.result == 0 && slot.max_width != 0 && slot.max_height != 0; }

StreamCandidate chosen(StreamCandidate slot) {
    slot.result = 0;
    return slot;
}

}  // namespace

StreamCandidate notFoundCandidate() {
    StreamCandidate c;
    c.result = kCandidateNotFound;
    return c;
}

// Updates the capability in place. Invalid JSON changes nothing, and a section missing from valid
// JSON keeps its earlier content, so a partial message can refresh one list alone.
void parseStreamCapability(StreamCapability& capability, std::string_view json) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(json, root, error)) {
        ORVO_LOG_WARN(kNoTag) << "stream_capability_parse result=failed reason=invalid_json";
        return;
    }
    // nlohmann's object keeps its members sorted, so this visits them in
    // ascending key order.
    for (const auto& [key, value] : root.items()) {
        if (key == "frame_quality_capability") {
            parseCandidates(capability, value);
        } else if (key == "local_display_info") {
            parseDisplays(capability.local_displays, value);
        } else if (key == "remote_display_info") {
            parseDisplays(capability.remote_displays, value);
        }
    }
    ORVO_LOG_INFO(kNoTag) << "stream_capability_parse result=success codec_count=" << capability.candidates.size()
                          << " local_display_count=" << capability.local_displays.size()
                          << " remote_display_count=" << capability.remote_displays.size();
}

// Gathers one slot per codec and then compares the two. H265 is preferred when it reaches the
// requested quality, then H264 when it does. For quality 3 with H265 at 2 and H264 at 4 the choice
// is therefore H264.
StreamCandidate pickCandidate(const StreamCapability& capability, int32_t chroma, bool hdr, int32_t quality) {
    // Auto asks for no minimum, so any usable H265 slot of quality 0 or more wins at once.
    if (quality == kQualityAuto) quality = 0;
    StreamCandidate h264;
    h264.codec = kCodecH264;
    StreamCandidate h265;
    h265.codec = kCodecH265;
    for (const auto& candidate : capability.candidates) {
        if (candidate.chroma != chroma || candidate.high_bit_depth != hdr) continue;
        // Each match overwrites its slot, so the last candidate of a codec counts, even if an
        // earlier one was usable.
        StreamCandidate& slot = candidate.codec == kCodecH264 ? h264 : h265;
        slot.quality = candidate.quality;
        slot.max_width = candidate.max_width;
        slot.max_height = candidate.max_height;
        slot.result = candidate.result;
        slot.chroma = chroma;
        slot.high_bit_depth = hdr;
    }
    const bool h265Usable = usable(h265);
    const bool h264Usable = usable(h264);
    if (h265Usable && h265.quality >= quality) return chosen(h265);
    if (h264Usable && h264.quality >= quality) return chosen(h264);
    // Neither reaches the request, so the higher quality wins and a tie goes to H265: for quality
    // 4 with H264 at 3 and H265 at 2 the choice is H264.
    if (h265Usable && h264Usable) return chosen(h264.quality > h265.quality ? h264 : h265);
    if (h265Usable) return chosen(h265);
    if (h264Usable) return chosen(h264);
    // No slot is usable from here on. One with a size is returned with its own non-zero result, so
    // the caller learns the reason for the refusal instead of a plain "not found".
    if (h265.max_width != 0 && h265.max_height != 0) return h265;
    if (h264.max_width != 0 && h264.max_height != 0) return h264;
    return notFoundCandidate();
}

// Tries the exact request first and gives up chroma or HDR only when that fails. The last fallback
// may fail as well, so the caller still has to check result. The returned quality is the lower of
// request and stream: 2 against a stream of 4 gives 2, 4 against 3 gives 3.
StreamCandidate negotiateColorCapability(const StreamCapability& capability, int32_t chroma, bool hdr,
                                         int32_t quality) {
    StreamCandidate r = pickCandidate(capability, chroma, hdr, quality);
    const char* fallback = "none";
    if (r.result != 0) {
        // With both asked for, chroma is given up before HDR, and both together only when neither
        // single step works.
        if (chroma == kChroma444 && hdr) {
            if (StreamCandidate p = pickCandidate(capability, kChroma420, true, quality); p.result == 0) {
                r = p;
                fallback = "chroma";
            } else if (p = pickCandidate(capability, kChroma444, false, quality); p.result == 0) {
                r = p;
                fallback = "hdr";
            } else {
                r = pickCandidate(capability, kChroma420, false, quality);
                fallback = "chroma_and_hdr";
            }
        } else if (chroma == kChroma444) {
            r = pickCandidate(capability, kChroma420, false, quality);
            fallback = "chroma";
        } else if (hdr) {
            // The requested chroma is kept here, as it is not kChroma444 and so has no lower step
            // in this function.
            r = pickCandidate(capability, chroma, false, quality);
            fallback = "hdr";
        } else {
            fallback = "unavailable";
        }
    }
    // Auto passes through; a fixed request above what the stream reaches is
    // capped at the stream's quality.
    if (quality == kQualityAuto || quality == 0 || quality < r.quality) r.quality = quality;
    ORVO_LOG_INFO(kNoTag) << "stream_negotiation result=" << r.result << " requested_chroma=" << chroma
                          << " requested_hdr=" << (hdr ? 1 : 0) << " requested_quality=" << quality
                          << " candidate_count=" << capability.candidates.size() << " fallback=" << fallback
                          << " codec=" << r.codec << " chroma=" << r.chroma << " hdr=" << (r.high_bit_depth ? 1 : 0)
                          << " quality=" << r.quality << " width=" << r.max_width << " height=" << r.max_height;
    return r;
}

// Takes the first exact match and does not look at its result, so a found candidate can still be
// one the stream refuses. pickCandidate differs in both points.
StreamCandidate findCandidate(const StreamCapability& capability, int32_t chroma, bool hdr, int32_t codec) {
    for (const auto& candidate : capability.candidates) {
        if (candidate.chroma == chroma && candidate.high_bit_depth == hdr && candidate.codec == codec) {
            return candidate;
        }
    }
    return notFoundCandidate();
}

bool hasCandidates(const StreamCapability& capability) { return !capability.candidates.empty(); }

// Both outputs are always written. An empty list gives false, so false does not prove that there
// is a display with HDR.
void displaysWithoutHdr(const StreamCapability& capability, bool& localWithoutHdr, bool& remoteWithoutHdr) {
    auto anyWithoutHdr = [](const std::vector<DisplayCapability>& displays) {
        for (const auto& display : displays) {
            if (display.hdr == 0) return true;
        }
        return false;
    };
    localWithoutHdr = anyWithoutHdr(capability.local_displays);
    remoteWithoutHdr = anyWithoutHdr(capability.remote_displays);
}

int32_t firstRemoteDisplayFps(const StreamCapability& capability) {
    constexpr int32_t kDefaultFps = 30;
    // The default of 30 covers an empty list only; a listed display's rate is returned as it was
    // parsed, even 0.
    return capability.remote_displays.empty() ? kDefaultFps : capability.remote_displays.front().fps;
}

}  // namespace shared::streaming
