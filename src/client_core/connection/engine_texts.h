#pragma once

// Parsers of the small JSON texts the streaming engine hands the controller:
// the decoders this machine offers (QueryDecodeCapability) and the media
// track announcements of onReceiveMediaTrack. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client_core/connection/engine_events.h"
#include "shared/protocols/qz_pb/connect.pb.h"

// The decoders of the capability text, H264 first, then H265, each with
// `refreshRate` as its frame rate. `trueColor` is cleared first and set by
// any 4:4:4 entry read before a failure. False (with the reason logged)
// when the text, a codec member or one of its items is malformed.
bool parseDecoderCapabilities(const std::string& text, int32_t refreshRate, std::vector<qz_pb::DecoderCap>& list,
                              bool& trueColor);

// One codec array into `list`; items without a positive size are skipped.
// False with the JSON helpers' error text on the first bad item.
bool appendDecoderCapabilities(const nlohmann::json& array, qz_pb::CodecType codec, int32_t refreshRate,
                               std::vector<qz_pb::DecoderCap>& list, bool& trueColor, std::string& error);

// {"type":"video"|"audio","track_index":n}: the event the text announces, or
// none for malformed text, another type or an index beyond 32 bits.
using MediaTrackEvent = std::variant<ConnectionVideo, ConnectionAudio>;
std::optional<MediaTrackEvent> parseMediaTrack(uint32_t handle, const std::string& text);
