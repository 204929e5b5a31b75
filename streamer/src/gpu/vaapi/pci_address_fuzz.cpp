// PCI address text comes from the probe's command line: no input may crash
// the parser, and every address it accepts prints back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gpu/vaapi/drm_render_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orvo::streamer::PciAddress address = orvo::streamer::parsePciAddress(text);
  if (address != 0) {
    const std::string printed = orvo::streamer::formatPciAddress(address);
    if (orvo::streamer::parsePciAddress(printed) != address) std::abort();
  }
  return 0;
}
