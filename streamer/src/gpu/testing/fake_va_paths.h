#pragma once

// Paths of the fake libva builds and access to their control blocks.

#include <dlfcn.h>

#include <string>

#include "gpu/testing/fake_va_control.h"
#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer::testing {

inline std::string fakeVaDir(const std::string& variant = "full") {
  return std::string(ORVO_GPU_FAKE_VA_DIR) + "/" + variant;
}

inline VaapiLibraryNames fakeVaNames(const std::string& variant = "full") {
  VaapiLibraryNames names;
  names.libva = {fakeVaDir(variant) + "/libva.so.2"};
  names.libvaDrm = {fakeVaDir(variant) + "/libva-drm.so.2"};
  return names;
}

// Opens the fake (the same handle the loader gets) and returns its control
// block, reset to defaults. The handle is kept open for the process.
inline FakeVaControl* fakeVa(const std::string& variant = "full") {
  void* handle = dlopen((fakeVaDir(variant) + "/libva.so.2").c_str(), RTLD_NOW);
  if (!handle) return nullptr;
  auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_va_reset"));
  auto control = reinterpret_cast<FakeVaControl* (*)()>(dlsym(handle, "fake_va_control"));
  reset();
  return control();
}

inline FakeVaDrmControl* fakeVaDrm(const std::string& variant = "full") {
  void* handle = dlopen((fakeVaDir(variant) + "/libva-drm.so.2").c_str(), RTLD_NOW);
  if (!handle) return nullptr;
  auto control = reinterpret_cast<FakeVaDrmControl* (*)()>(dlsym(handle, "fake_va_drm_control"));
  *control() = FakeVaDrmControl{};
  return control();
}

}  // namespace orvo::streamer::testing
