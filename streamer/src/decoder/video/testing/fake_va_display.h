#pragma once

// Test helper: a VaapiDisplay opened on the fake libva (loaded by path), with
// the fake's control block reset.

#include <memory>
#include <string>

#include "fake_va/fake_va_library.h"
#include "gpu/vaapi/vaapi_display.h"
#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer::testing {

inline VaapiLibraryNames fakeVaLibraries() { return fakeVaNames(); }

// The fake's control block, reset; the library stays loaded for the process.
inline FakeVaControl* fakeVaRecorder() { return fakeVa(); }

// A display on the fake, "/dev/null" standing in for the render node.
inline std::unique_ptr<VaapiDisplay> openFakeDisplay(const std::string& pciAddress = "0000:03:00.0") {
  VaapiRuntime runtime = VaapiRuntime::load(fakeVaLibraries());
  auto display = std::make_unique<VaapiDisplay>();
  if (!runtime.bindSymbols(display->api)) return nullptr;
  if (!display->openNode(DrmRenderNode{"/dev/null", pciAddress})) return nullptr;
  return display;
}

}  // namespace orvo::streamer::testing
