// Test-only stand-in for libva-drm: each call allocates a display, which the
// fake libva's vaTerminate frees.

#include <cstdlib>

#include <va/va.h>

#include "fake_va_control.h"

namespace {
FakeVaDrmControl g_drm;
}

extern "C" {

FakeVaDrmControl* fake_va_drm_control() { return &g_drm; }

VADisplay vaGetDisplayDRM(int fd) {
  ++g_drm.getDisplayCalls;
  g_drm.lastFd = fd;
  if (g_drm.getDisplayNull || fd < 0) return nullptr;
  return std::calloc(1, 16);
}

}  // extern "C"
