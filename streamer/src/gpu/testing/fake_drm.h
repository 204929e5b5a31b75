#pragma once

#include <filesystem>
#include <string>

#include "gpu/vaapi/drm_render_node.h"
#include "tests/support/temp_dir.h"

namespace orvo::streamer::testing {

namespace fs = std::filesystem;

// A fake /sys/class/drm and /dev/dri. Each node links to a device directory
// named by its PCI address; a node without a device file fails to open.
class FakeDrm {
 public:
  FakeDrm() {
    fs::create_directories(dir_ / "sys");
    fs::create_directories(dir_ / "dev");
    fs::create_directories(dir_ / "devices");
    paths_.sysfsRoot = (dir_ / "sys").string();
    paths_.deviceDir = (dir_ / "dev").string() + "/";
  }
  void addNode(const std::string& name, const std::string& pci, bool deviceFile = true) {
    fs::create_directories(dir_ / "sys" / name);
    fs::create_directories(dir_ / "devices" / pci);
    fs::create_directory_symlink(dir_ / "devices" / pci, dir_ / "sys" / name / "device");
    if (deviceFile) dir_.writeFile("dev/" + name, "");
  }
  void addDanglingNode(const std::string& name) {
    fs::create_directories(dir_ / "sys" / name);
    fs::create_directory_symlink(dir_ / "nowhere", dir_ / "sys" / name / "device");
  }
  void addOther(const std::string& name) { fs::create_directories(dir_ / "sys" / name); }
  const DrmPaths& paths() const { return paths_; }
  std::string dev(const std::string& name) const { return paths_.deviceDir + name; }

 private:
  orvo_test::TempDir dir_;
  DrmPaths paths_;
};

}  // namespace orvo::streamer::testing
