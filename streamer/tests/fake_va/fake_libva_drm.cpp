// Test-only stand-in for libva-drm: every descriptor gets the one fake display.

#include <va/va.h>

extern "C" VADisplay vaGetDisplayDRM(int fd) {
  return fd >= 0 ? reinterpret_cast<VADisplay>(0x5a5a) : nullptr;
}
