// Parse speed of 1080p H.264 and H.265 streams of 600 frames: parameter
// sets, slice headers and SEI, no pixel decoding. Beside it, in the same run,
// ffmpeg's own header trace of the same streams (`-c:v copy -bsf:v
// trace_headers -f null`), which is the bar to beat. ffmpeg cannot be timed
// without its start-up and text output, so the pair compares whole
// processes on both sides (this program with --parse against ffmpeg); its
// ratio prints last.
//
// The streams are made with Debian's ffmpeg into $TMPDIR for the run and
// removed as it ends.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/streamer_log_manager.h"
#include "tests/support/benchmark_pairs.h"
#include "decoder/video/h264_parser.h"
#include "decoder/video/h265_parser.h"

namespace {

using namespace orvo::streamer;

std::string streamPath(const char* codec) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/orvo-parse-bench-1080p-600." + codec;
}

const std::vector<uint8_t>& stream(const char* codec) {
  static std::vector<uint8_t> h264;
  static std::vector<uint8_t> h265;
  std::vector<uint8_t>& bytes = std::string(codec) == "h264" ? h264 : h265;
  if (!bytes.empty()) return bytes;
  const std::string path = streamPath(codec);
  if (!std::filesystem::exists(path)) {
    const std::string encoder = std::string(codec) == "h264"
                                    ? "-c:v libx264 -preset superfast"
                                    : "-c:v libx265 -preset ultrafast -x265-params log-level=none";
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 "
        "-frames:v 600 -pix_fmt yuv420p " +
        encoder + " '" + path + "'";
    if (std::system(command.c_str()) != 0) return bytes;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes;
}

// Every header of the stream, as the decoder reads them; the slice count.
int64_t parseH264Headers(const std::vector<uint8_t>& bytes) {
  int64_t slices = 0;
  H264Parser parser;
  parser.setStream(bytes.data(), int64_t(bytes.size()));
  H264NalUnit nalu;
  H264SliceHeader header;
  std::vector<H264SeiMessage> sei;
  int id = 0;
  H264ParseResult r;
  while ((r = parser.advanceToNextNalUnit(&nalu)) != H264ParseResult::EndOfStream) {
    switch (nalu.nal_unit_type) {
      case 7:
        parser.parseSps(&id);
        break;
      case 8:
        parser.parsePps(&id);
        break;
      case 6:
        sei.clear();
        parser.parseSei(&sei);
        break;
      case 1:
      case 5:
        parser.parseSliceHeader(nalu, &header);
        ++slices;
        break;
    }
  }
  return slices;
}

void BM_H264ParseHeaders(benchmark::State& state) {
  const auto& bytes = stream("h264");
  if (bytes.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  int64_t slices = 0;
  for (auto _ : state) slices += parseH264Headers(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["slices"] = benchmark::Counter(double(slices) / double(state.iterations()));
}

int64_t parseH265Headers(const std::vector<uint8_t>& bytes) {
  int64_t slices = 0;
  H265Parser parser;
  parser.setStream(bytes.data(), int64_t(bytes.size()));
  H265NalUnit nalu;
  auto previous = std::make_unique<H265SliceHeader>();
  auto header = std::make_unique<H265SliceHeader>();
  std::vector<H265SeiMessage> sei;
  int id = 0;
  H265ParseResult r;
  while ((r = parser.nextNalUnit(&nalu)) != H265ParseResult::EndOfStream) {
    if (r != H265ParseResult::Ok) continue;
    switch (nalu.nalUnitType) {
      case 32:
        parser.parseVps(&id);
        break;
      case 33:
        parser.parseSps(&id);
        break;
      case 34:
        parser.parsePps(&id);
        break;
      case 39:
      case 40:
        sei.clear();
        parser.parseSei(&sei);
        break;
      default:
        if (nalu.nalUnitType <= 21) {
          *header = H265SliceHeader();
          parser.parseSliceHeader(nalu, header.get(), previous.get());
          std::swap(header, previous);
          ++slices;
        }
    }
  }
  return slices;
}

void BM_H265ParseHeaders(benchmark::State& state) {
  const auto& bytes = stream("h265");
  if (bytes.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  int64_t slices = 0;
  for (auto _ : state) slices += parseH265Headers(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["slices"] = benchmark::Counter(double(slices) / double(state.iterations()));
}

// One ffmpeg run per iteration, timed by the wall clock.
void ffmpegTrace(benchmark::State& state, const char* codec) {
  if (stream(codec).empty()) return state.SkipWithError("ffmpeg could not make the stream");
  const std::string command = "ffmpeg -hide_banner -loglevel info -nostdin -i '" + streamPath(codec) +
                              "' -c:v copy -bsf:v trace_headers -f null - 2>/dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream(codec).size()));
}

// The same parse as a whole process of its own (this program with
// "--parse"), so that start-up and reading the file count on both sides.
void parseProcess(benchmark::State& state, const char* codec) {
  if (stream(codec).empty()) return state.SkipWithError("ffmpeg could not make the stream");
  const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --parse " +
                              codec + " '" + streamPath(codec) + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("the parse process failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream(codec).size()));
}

void BM_H264ParseProcess(benchmark::State& state) { parseProcess(state, "h264"); }
void BM_H265ParseProcess(benchmark::State& state) { parseProcess(state, "h265"); }
void BM_FfmpegTraceH264(benchmark::State& state) { ffmpegTrace(state, "h264"); }
void BM_FfmpegTraceH265(benchmark::State& state) { ffmpegTrace(state, "h265"); }

BENCHMARK(BM_H264ParseHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264ParseProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FfmpegTraceH264)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_H265ParseHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H265ParseProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FfmpegTraceH265)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--parse") {
    // Read in one piece, as ffmpeg reads its input in large blocks.
    std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const int64_t slices = std::string(argv[2]) == "h264" ? parseH264Headers(bytes) : parseH265Headers(bytes);
    return slices > 0 ? 0 : 1;
  }
  const char* ffmpeg = "ffmpeg -c:v copy -bsf:v trace_headers -f null, whole process, text to /dev/null";
  const int status = orvo_bench::runBenchmarksWithPairs(argc, argv,
                                                        {{"BM_H264ParseProcess", "BM_FfmpegTraceH264", ffmpeg},
                                                         {"BM_H265ParseProcess", "BM_FfmpegTraceH265", ffmpeg}});
  std::error_code ignored;
  for (const char* codec : {"h264", "h265"}) std::filesystem::remove(streamPath(codec), ignored);
  return status;
}
