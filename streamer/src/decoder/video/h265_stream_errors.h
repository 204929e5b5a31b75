/*
 * Gives parsing code one way to report a bad stream: log a fixed message, then leave the function
 * with an H265ParseResult. The log helpers wrap StreamerLogManager, while the macros hold the test
 * and the early return. Because they expand to return statements, the macros fit only in functions
 * returning H265ParseResult, with that name visible where they are used.
 */
#pragma once

// Stream-error logging shared by the H.265 parser's files.

#include "base/streamer_log_manager.h"

namespace orvo::streamer::h265_errors {

inline constexpr char kEosRead[] = "Error in stream: unexpected EOS while trying to read ";
inline constexpr char kEosSkip[] = "Error in stream: unexpected EOS while trying to skip";
inline constexpr char kOutOfRange[] = "Error in stream: invalid value, expected  to be in range   ";
inline constexpr char kInvalidRead[] = "Error in stream: invalid value while trying to read ";

inline void logBitstream(const char* message) {
  StreamerLogManager::logError(StreamerLogCategory::Bitstream, "{}", message);
}

inline void logGeneral(const char* message) {
  StreamerLogManager::logError(StreamerLogCategory::General, "{}", message);
}

// A failed relation between values.
inline void logInconsistent() {
  StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Error in stream: invalid value, expected {}", false);
}

}  // namespace orvo::streamer::h265_errors

// Takes a bool and adds no log line of its own. H265ParseResult is a scoped enum, so passing one
// here does not compile; H265_TRY_RESULT takes those.
#define H265_TRY(expr)                       \
  do {                                       \
    if (!(expr)) {                           \
      return H265ParseResult::InvalidStream; \
    }                                        \
  } while (0)

// Hands the callee's code on unchanged, so MissingParamSet or EndOfStream reaches the caller
// without turning into InvalidStream.
#define H265_TRY_RESULT(expr)                 \
  do {                                        \
    const H265ParseResult tryResult = (expr); \
    if (tryResult != H265ParseResult::Ok) {   \
      return tryResult;                       \
    }                                         \
  } while (0)

// Both bounds are inclusive. Widening to int64_t keeps a uint32_t of 4294967295 from wrapping to
// -1 when it is compared with a signed bound.
#define H265_IN_RANGE(value, lo, hi)                                                           \
  do {                                                                                         \
    const int64_t checked = (value);                                                           \
    if (checked < int64_t(lo) || checked > int64_t(hi)) {                                      \
      ::orvo::streamer::h265_errors::logBitstream(::orvo::streamer::h265_errors::kOutOfRange); \
      return H265ParseResult::InvalidStream;                                                   \
    }                                                                                          \
  } while (0)

#define H265_EXPECT(cond)                               \
  do {                                                  \
    if (!(cond)) {                                      \
      ::orvo::streamer::h265_errors::logInconsistent(); \
      return H265ParseResult::InvalidStream;            \
    }                                                   \
  } while (0)
