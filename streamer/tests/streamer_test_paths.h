#pragma once

// Where the streamer's test programs find their files: the stand-in libraries
// and programs in the build tree, the sample streams in the source tree. Both
// trees are found when the test runs (tests/support/test_paths.h); the
// compile line carries only paths relative to them, so a fresh clone still
// builds from the shared compiler cache. Each macro is a std::string
// expression: std::string(ORVO_FAKE_VA_DIR) + "/libva.so.2".

#include <string>

#include "tests/support/test_paths.h"

namespace orvo_streamer_test {

inline std::string inBuildTree(const char* relative) { return std::string(ORVO_BINARY_DIR) + "/" + relative; }

inline std::string inSourceTree(const char* relative) {
  return std::string(ORVO_TEST_SUPPORT_DIR) + "/../../" + relative;
}

}  // namespace orvo_streamer_test

#define ORVO_FAKE_VA_DIR (orvo_streamer_test::inBuildTree(ORVO_FAKE_VA_SUBDIR))
#define ORVO_FAKE_NVIDIA_DIR (orvo_streamer_test::inBuildTree(ORVO_FAKE_NVIDIA_SUBDIR))
#define ORVO_CODEC_SCOUT (orvo_streamer_test::inBuildTree(ORVO_CODEC_SCOUT_SUBDIR))
#define ORVO_DECODER_TESTDATA_DIR (orvo_streamer_test::inSourceTree(ORVO_DECODER_TESTDATA_SUBDIR))
