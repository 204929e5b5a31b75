/*
 * Finds the DRM render nodes listed in sysfs and converts PCI addresses between text and a packed
 * 64-bit number. Discovery walks the sysfs root, resolves the device link of each render node and
 * keeps the last path component as the PCI text. It does not parse that text; the parser and
 * formatter work independently of it.
 */
#include "gpu/vaapi/drm_render_node.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "gpu/gpu_log.h"

namespace orvo::streamer {
namespace {

// Checking the range after each digit keeps the value within 32 bits before the next
// multiplication, so the 64-bit accumulator cannot overflow. For "c1" it goes from 12 to 12 * 16 +
// 1 = 193.
std::optional<uint32_t> parseHexField(std::string_view field) {
  if (field.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;  // leading zeros never get here
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Only the first two colons and the first dot after them split the text; any stray character lands
// in a field and fails there as a non-digit. "0000:c1:00.1" gives 0xC10001. The all-zero address
// also yields 0, just like a refused text.
PciAddress parsePciAddress(std::string_view text) {
  const auto firstColon = text.find(':');
  if (firstColon == std::string_view::npos) return 0;
  const auto secondColon = text.find(':', firstColon + 1);
  if (secondColon == std::string_view::npos) return 0;
  const auto dot = text.find('.', secondColon + 1);
  if (dot == std::string_view::npos) return 0;
  const auto domain = parseHexField(text.substr(0, firstColon));
  const auto bus = parseHexField(text.substr(firstColon + 1, secondColon - firstColon - 1));
  const auto device = parseHexField(text.substr(secondColon + 1, dot - secondColon - 1));
  const auto function = parseHexField(text.substr(dot + 1));
  if (!domain || !bus || !device || !function) return 0;
  // Fields are ORed as parsed: an oversized bus or device overlaps its neighbour.
  return (static_cast<uint64_t>(*domain) << 32) | (static_cast<uint64_t>(*bus) << 16) |
         (static_cast<uint64_t>(*device) << 8) | static_cast<uint64_t>(*function);
}

std::string formatPciAddress(PciAddress address) {
  // The longest output has 8 + 4 + 2 + 2 digits, three separators and the terminator, 20 bytes in
  // all.
  char text[48];
  std::snprintf(text, sizeof(text), "%04x:%02x:%02x.%x", static_cast<unsigned>(address >> 32),
                static_cast<unsigned>((address >> 16) & 0xFFFF), static_cast<unsigned>((address >> 8) & 0xFF),
                static_cast<unsigned>(address & 0xFF));
  return text;
}

std::vector<DrmRenderNode> discoverRenderNodes(const DrmPaths& paths) {
  namespace fs = std::filesystem;
  std::vector<DrmRenderNode> nodes;
  std::error_code error;
  const fs::path root(paths.sysfsRoot);
  const auto status = fs::status(root, error);
  if (error || !fs::exists(status)) {
    // A missing root can show up in the status alone, so an error code is filled in to give the
    // log a reason.
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    GPU_DEC_ERROR("vaapi: DRM sysfs root '{}' is unavailable: {}", paths.sysfsRoot, error.message());
    return nodes;
  }

  fs::directory_iterator it(root, error);
  const fs::directory_iterator end;
  while (!error && it != end) {
    const std::string name = it->path().filename().string();
    if (name.size() >= 7 && name.compare(0, 7, "renderD") == 0) {
      // A separate error code confines a broken link to its own node; storing it in error would
      // end the walk.
      std::error_code resolveError;
      const fs::path device = fs::canonical(it->path() / "device", resolveError);
      if (resolveError) {
        GPU_DEC_DEBUG("vaapi: skipping render node '{}' because its PCI device cannot be resolved: {}", name,
                      resolveError.message());
      } else {
        nodes.push_back(DrmRenderNode{paths.deviceDir + name, device.filename().string()});
      }
    }
    it.increment(error);
  }
  // A failed step ends the loop, but the nodes found so far are still returned.
  if (error) {
    GPU_DEC_ERROR("vaapi: failed while enumerating '{}': {}", paths.sysfsRoot, error.message());
  }
  // Directory order is unspecified, and VaapiDisplay::open takes the first node that works, so
  // sorting makes that choice repeatable. The order is textual, not numeric.
  std::sort(nodes.begin(), nodes.end(), [](const DrmRenderNode& a, const DrmRenderNode& b) { return a.path < b.path; });
  return nodes;
}

}  // namespace orvo::streamer
