#pragma once

// Test helper: paths of the fake libva builds and access to their control
// blocks. ORVO_FAKE_VA_DIR is the full build; the minimal build sits beside
// it with "-minimal" added.

#include <dlfcn.h>

#include <string>

#include "fake_va/fake_va_control.h"
#include "streamer_test_paths.h"
#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer::testing {

// variant: "full" or "minimal".
inline std::string fakeVaDir(const std::string& variant = "full") {
  return std::string(ORVO_FAKE_VA_DIR) + (variant == "minimal" ? "-minimal" : "");
}

inline VaapiLibraryNames fakeVaNames(const std::string& variant = "full") {
  VaapiLibraryNames names;
  names.libva = {fakeVaDir(variant) + "/libva.so.2"};
  names.libvaDrm = {fakeVaDir(variant) + "/libva-drm.so.2"};
  return names;
}

// Opens the fake (the same handle the loader gets) and returns its control
// block, reset to defaults. The library stays loaded for the process.
inline FakeVaControl* fakeVa(const std::string& variant = "full") {
  void* handle = dlopen((fakeVaDir(variant) + "/libva.so.2").c_str(), RTLD_NOW);
  if (handle == nullptr) return nullptr;
  auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_va_reset"));
  auto control = reinterpret_cast<FakeVaControl* (*)()>(dlsym(handle, "fake_va_control"));
  if (reset == nullptr || control == nullptr) return nullptr;
  reset();
  return control();
}

inline FakeVaDrmControl* fakeVaDrm(const std::string& variant = "full") {
  void* handle = dlopen((fakeVaDir(variant) + "/libva-drm.so.2").c_str(), RTLD_NOW);
  if (handle == nullptr) return nullptr;
  auto control = reinterpret_cast<FakeVaDrmControl* (*)()>(dlsym(handle, "fake_va_drm_control"));
  if (control == nullptr) return nullptr;
  *control() = FakeVaDrmControl{};
  return control();
}

}  // namespace orvo::streamer::testing
