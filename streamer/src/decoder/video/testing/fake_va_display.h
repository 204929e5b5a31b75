#pragma once

// Test helper: a VaapiDisplay opened on the recording fake libva (loaded by
// path), with the fake's recorder reset.

#include <dlfcn.h>

#include <memory>
#include <string>

#include "fake_va/fake_va_recorder.h"
#include "gpu/vaapi/vaapi_display.h"
#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer::testing {

inline VaapiLibraryNames fakeVaLibraries() {
  VaapiLibraryNames names;
  names.libva = {std::string(ORVO_FAKE_VA_DIR) + "/libva.so.2"};
  names.libvaDrm = {std::string(ORVO_FAKE_VA_DIR) + "/libva-drm.so.2"};
  return names;
}

// The fake's recorder, reset; the library stays loaded for the process.
inline FakeVaRecorder* fakeVaRecorder() {
  void* handle = dlopen((std::string(ORVO_FAKE_VA_DIR) + "/libva.so.2").c_str(), RTLD_NOW);
  if (handle == nullptr) return nullptr;
  auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_va_recorder_reset"));
  auto get = reinterpret_cast<FakeVaRecorder* (*)()>(dlsym(handle, "fake_va_recorder"));
  reset();
  return get();
}

// A display on the fake, "/dev/null" standing in for the render node.
inline std::unique_ptr<VaapiDisplay> openFakeDisplay(const std::string& pciAddress = "0000:03:00.0") {
  VaapiRuntime runtime = VaapiRuntime::load(fakeVaLibraries());
  auto display = std::make_unique<VaapiDisplay>();
  if (!runtime.bindSymbols(display->api)) return nullptr;
  if (!display->openNode(DrmRenderNode{"/dev/null", pciAddress})) return nullptr;
  return display;
}

}  // namespace orvo::streamer::testing
