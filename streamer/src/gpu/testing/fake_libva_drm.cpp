// Test-only stand-in for libva-drm.
#include <cstdlib>

#include <va/va.h>

#include "gpu/testing/fake_va_control.h"

namespace {
FakeVaDrmControl g_drm;
}

extern "C" {

__attribute__((visibility("default"))) FakeVaDrmControl* fake_va_drm_control() { return &g_drm; }

VADisplay vaGetDisplayDRM(int fd) {
  ++g_drm.getDisplayCalls;
  g_drm.lastFd = fd;
  if (g_drm.getDisplayNull) return nullptr;
  return std::calloc(1, 16);
}

}  // extern "C"
