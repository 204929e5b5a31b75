#pragma once
// The JSON texts the engine hands to the programs: encoder and decoder
// capability lists, the stream-capability negotiation, QoS statistics and
// media-track announcements.

#include <string>

#include "engine_core.h"

namespace zodizazuvov::json_text {

// What this machine can encode and decode: the codecs and chroma samplings
// libavcodec finds here, at the largest frame the stand-in carries. Built
// anew on each call; callers keep one copy for the process's life.
// {"h264":[{"width","height","chroma_sampling"}...],"h265":[...]}, a codec
// without an encoder left out.
std::string encodeCapability();
// {"H264":[...],"H265":[...]}: "H264" always (empty without a decoder),
// "H265" only with a decoder.
std::string decodeCapability();
// {"frame_quality_capability":[...],"local_display_info":[...],"remote_display_info":[...]}
std::string negotiation();
// Statistics of one connection, measured since the previous answer for the
// room (or since the track started); "media_streams" lists its video tracks.
std::string controlledStatistics(Room& room);
std::string controllerStatistics(Room& room);
// {"type":"video"|"audio","track_index":n}
std::string mediaTrack(bool video, int track);

// Cuts a JSON text so that it no longer parses (for the test hook).
std::string malformed(const std::string& text);

}  // namespace zodizazuvov::json_text
