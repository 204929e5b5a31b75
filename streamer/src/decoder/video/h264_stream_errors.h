#pragma once

// Stream-error texts shared by the H.264 parser's files. Three end with a
// blank: the element name that once followed is not appended.

namespace orvo::streamer::h264_errors {

inline constexpr char kUnexpectedEos[] = "Error in stream: unexpected EOS while trying to read ";
inline constexpr char kInvalidValueRead[] = "Error in stream: invalid value while trying to read ";
inline constexpr char kInvalidValueExpected[] = "Error in stream: invalid value, expected ";

void logError(const char* message);

}  // namespace orvo::streamer::h264_errors

// Parse-step helpers: a failed step returns from the calling parse.
#define H264_TRY(expr)                       \
  do {                                       \
    if (!(expr)) {                           \
      return H264ParseResult::InvalidStream; \
    }                                        \
  } while (0)

#define H264_TRY_RESULT(expr)                 \
  do {                                        \
    const H264ParseResult tryResult = (expr); \
    if (tryResult != H264ParseResult::Ok) {   \
      return tryResult;                       \
    }                                         \
  } while (0)
