// CodecScout's implementation argument, as the parent process passes it on
// the command line, through parseImplementationNumber: a number that reads
// is an int32 and reads back the same from its decimal form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/codec_probe/batch_protocol.h"

using orvo::streamer::probe::parseImplementationNumber;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> number = parseImplementationNumber(text);
  if (!number) return 0;
  if (parseImplementationNumber(std::to_string(*number)) != number) __builtin_trap();
  return 0;
}
