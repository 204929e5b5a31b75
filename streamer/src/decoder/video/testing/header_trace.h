#pragma once

// Test helpers: the committed sample streams and ffmpeg's own reading of
// them (the trace_headers bitstream filter and ffprobe's frame list), which
// the parser tests compare against.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::streamer::testing {

// `name` is a file of the sample folder, or an absolute path.
std::string sampleStreamPath(const std::string& name);
std::vector<uint8_t> readSampleStream(const std::string& name);

bool haveFfmpeg();

// One NAL unit as ffmpeg traced it: its syntax elements in coded order.
struct TraceNal {
  struct Field {
    std::string name;
    int64_t value = 0;
    int64_t bitPosition = 0;  // RBSP bit offset from the NAL header byte
    int bitLength = 0;
  };
  std::vector<Field> fields;

  std::optional<int64_t> get(const std::string& name) const;
  std::vector<int64_t> all(const std::string& name) const;
  // RBSP bit offset just past the last element before slice data.
  int64_t sliceHeaderEndBit() const;
};

// NAL units of the stream's packets, in stream order (the demuxer's
// extradata copy is left out). Empty when ffmpeg could not run.
std::vector<TraceNal> traceHeaders(const std::string& name);

// ffprobe's frames in output order: picture type letter and pts.
struct ProbedFrame {
  char pictType = '?';
  int64_t pts = 0;
};
std::vector<ProbedFrame> probeFrames(const std::string& name);

// ffmpeg's decoded pictures in output order, one MD5 of the samples each.
std::vector<std::string> decodedFrameHashes(const std::string& name);

}  // namespace orvo::streamer::testing
