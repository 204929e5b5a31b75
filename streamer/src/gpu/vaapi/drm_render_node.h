#pragma once

// DRM render nodes of the machine and the PCI address of the GPU behind each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::streamer {

struct DrmRenderNode {
  std::string path;        // "/dev/dri/renderD128"
  std::string pciAddress;  // sysfs text of the device, e.g. "0000:03:00.0"
};

// Where render nodes are looked up; tests point both at a fake tree.
struct DrmPaths {
  std::string sysfsRoot = "/sys/class/drm";
  std::string deviceDir = "/dev/dri/";
};

// The packed adapter identifier: domain << 32 | bus << 16 | device << 8 |
// function. 0 means no address.
using PciAddress = uint64_t;

// Parses "domain:bus:device.function" (hexadecimal fields of at most 32 bits
// each, nothing around them). Returns 0 for any other text.
PciAddress parsePciAddress(std::string_view text);

// "%04x:%02x:%02x.%x" of a packed address.
std::string formatPciAddress(PciAddress address);

// Render nodes sorted by path; problems shorten the list and are logged.
std::vector<DrmRenderNode> discoverRenderNodes(const DrmPaths& paths = {});

}  // namespace orvo::streamer
