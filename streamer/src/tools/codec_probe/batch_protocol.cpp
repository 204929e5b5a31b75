#include "tools/codec_probe/batch_protocol.h"

#include <cstdio>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace orvo::streamer::probe {

std::optional<int32_t> parseImplementationNumber(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Leading zeros keep value small; anything past 2^31 is out whatever
    // follows.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

const char* encoderImplementationName(int implementation) {
  static const char* const kNames[] = {"Nvenc",      "Amd Amf",  "Intel Qsv", "VideoToolbox",
                                       "MediaCodec", "SoftWare", "VAAPI"};
  if (implementation >= 0 && implementation <= 6) return kNames[implementation];
  return "SoftWare";
}

const char* decoderImplementationName(int implementation) {
  static const char* const kNames[] = {
      "DXVA11", "NvDec", "VideoToolbox", "AsyncMediaCodec", "SyncMediaCodec", "Software", "AMF", "oneVPL", "VAAPI"};
  int index = implementation - 32;
  if (index >= 0 && index < 9) return kNames[index];
  return "Software";
}

const char* backendName(int implementation) {
  switch (implementation) {
    case kNvencImplementation:
      return "Nvenc";
    case kNvdecImplementation:
      return "NvDec";
    default:
      return "VAAPI";
  }
}

void printResultLine(int codec, int chroma, int bitDepth, uint32_t width, uint32_t height, bool success,
                     int implementation) {
  std::string line = fmt::format("RESULT,{},{},{},{},{},{},{}\n", codec, chroma, bitDepth, width, height,
                                 success ? 1 : 0, implementation);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void print_backend_line(std::string_view name, std::string_view pciAddress, bool available, bool anySuccess) {
  std::string line = "BACKEND,";
  line.append(name);
  line.push_back(',');
  line.append(pciAddress);  // byte for byte as it came
  line += fmt::format(",{},{}\nBATCH_DONE\n", available ? 1 : 0, anySuccess ? 1 : 0);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void printDiagnostic(std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace orvo::streamer::probe
