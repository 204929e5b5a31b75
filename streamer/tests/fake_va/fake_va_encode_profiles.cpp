// Profile queries of the fake libva, which the encoder resolves by name: the
// fake offers the H.264 and H.265 decode profiles it records.

#include <va/va.h>

#include "fake_va_control.h"

extern "C" {

int vaMaxNumProfiles(VADisplay) { return 16; }

VAStatus vaQueryConfigProfiles(VADisplay, VAProfile* list, int* count) {
  fake_va_control()->calls.emplace_back("vaQueryConfigProfiles");
  int n = 0;
  for (int profile : fake_va_control()->vldProfiles) list[n++] = static_cast<VAProfile>(profile);
  *count = n;
  return VA_STATUS_SUCCESS;
}

}  // extern "C"
