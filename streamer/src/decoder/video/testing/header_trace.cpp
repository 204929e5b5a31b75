/*
 * Runs ffmpeg and ffprobe as child processes on a sample stream and turns their text output into
 * records that parser results can be compared with. The three readers share one pattern: resolve
 * the name to a path, run the tool, then scan its captured output line by line and skip what
 * doesn't match. No state is kept between calls, so each call starts the tool again.
 */
#include "decoder/video/testing/header_trace.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "streamer_test_paths.h"
#include "tests/support/child_process.h"

namespace orvo::streamer::testing {

std::string sampleStreamPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return std::string(ORVO_DECODER_TESTDATA_DIR) + "/" + name;
}

// Stream-buffer iterators copy the bytes unformatted, so whitespace values survive. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> readSampleStream(const std::string& name) {
  std::ifstream in(sampleStreamPath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks the same absolute paths the functions below launch, so a copy found only through PATH
// does not count.
bool haveFfmpeg() { return access("/usr/bin/ffmpeg", X_OK) == 0 && access("/usr/bin/ffprobe", X_OK) == 0; }

std::optional<int64_t> TraceNal::get(const std::string& name) const {
  for (const Field& field : fields) {
    if (field.name == name) return field.value;
  }
  return std::nullopt;
}

std::vector<int64_t> TraceNal::all(const std::string& name) const {
  std::vector<int64_t> values;
  for (const Field& field : fields) {
    if (field.name == name) values.push_back(field.value);
  }
  return values;
}

// Each element before the alignment bits moves the end forward: one at bit 40 that is 3 bits long
// gives 43. Without an alignment element the result is the end of the last field, and 0 when there
// are no fields.
int64_t TraceNal::sliceHeaderEndBit() const {
  int64_t end = 0;
  for (const Field& field : fields) {
    if (field.name == "cabac_alignment_one_bit" || field.name == "alignment_bit_equal_to_one" ||
        field.name == "alignment_bit_equal_to_zero") {
      break;
    }
    end = field.bitPosition + field.bitLength;
  }
  return end;
}

std::vector<TraceNal> traceHeaders(const std::string& name) {
  auto result = orvo_test::runProcess({"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-i", sampleStreamPath(name),
                                       "-c:v", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  std::vector<TraceNal> nals;
  if (result.exitCode != 0) return nals;
  // ffmpeg writes the filter's trace to its log on stderr, not to stdout.
  std::istringstream lines(result.err);
  std::string line;
  bool inPackets = false;
  while (std::getline(lines, line)) {
    if (line.find("trace_headers") == std::string::npos) continue;
    if (line.find("] Packet: ") != std::string::npos) {
      inPackets = true;
      continue;
    }
    // Headers traced before the first packet line come from the extradata; keeping them would add
    // parameter sets twice.
    if (!inPackets) continue;
    // "[trace_headers @ 0x...] <position> <name> <bits> = <value>"
    const auto bracket = line.find("] ");
    if (bracket == std::string::npos) continue;
    std::istringstream fields(line.substr(bracket + 2));
    std::string position, name, bits, equals, value;
    if (!(fields >> position >> name >> bits >> equals >> value) || equals != "=") continue;
    // Only a decimal position and a pure bit string mark a syntax element; other log text is
    // dropped before the number conversions.
    if (position.find_first_not_of("0123456789") != std::string::npos ||
        bits.find_first_not_of("01") != std::string::npos) {
      continue;
    }
    // The bit string's length is the coded length, so "00101" gives 5.
    TraceNal::Field field{name, std::stoll(value), std::stoll(position), static_cast<int>(bits.size())};
    // This is the first element of a NAL header, so it opens a new record. The name is tested
    // before the field is moved.
    if (field.name == "forbidden_zero_bit") nals.emplace_back();
    if (!nals.empty()) nals.back().fields.push_back(std::move(field));
  }
  return nals;
}

// Columns are told apart by their content, not their place: "1200,B" gives pts 1200 and type B,
// while "N/A,I," gives pts -1 and type I. A row without a type letter is dropped.
std::vector<ProbedFrame> probeFrames(const std::string& name) {
  auto result = orvo_test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "frame=pict_type,pts", "-of",
                                       "csv=p=0", sampleStreamPath(name)});
  std::vector<ProbedFrame> frames;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Fields in ffprobe's own order, e.g. "N/A,I," or "1200,B".
    ProbedFrame frame;
    bool haveType = false;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      if (field.size() == 1 && std::isalpha(static_cast<unsigned char>(field[0]))) {
        frame.pictType = field[0];
        haveType = true;
      } else if (!field.empty() && (std::isdigit(static_cast<unsigned char>(field[0])) || field[0] == '-')) {
        frame.pts = std::stoll(field);
      } else if (field == "N/A") {
        frame.pts = -1;
      }
    }
    if (haveType) frames.push_back(frame);
  }
  return frames;
}

std::vector<std::string> decodedFrameHashes(const std::string& name) {
  auto result = orvo_test::runProcess({"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i",
                                       sampleStreamPath(name), "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "0, dts, pts, duration, size, md5"
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last column, kept untrimmed.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

}  // namespace orvo::streamer::testing
