#pragma once

// Stream-error texts shared by the H.264 parser's files. Three end with a
// blank: the element name that once followed is not appended.

namespace orvo::streamer::h264_errors {

inline constexpr char kUnexpectedEos[] = "Error in stream: unexpected EOS while trying to read ";
inline constexpr char kInvalidValueRead[] = "Error in stream: invalid value while trying to read ";
inline constexpr char kInvalidValueExpected[] = "Error in stream: invalid value, expected ";

void logError(const char* message);

}  // namespace orvo::streamer::h264_errors
