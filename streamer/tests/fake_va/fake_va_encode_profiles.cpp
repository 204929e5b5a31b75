// Profile queries of the fake libva, which the encoder resolves by name: the
// fake offers the H.264 and H.265 decode profiles it records, as many as
// maxProfiles leaves room for, and reports how many it has.

#include <va/va.h>

#include "fake_va_control.h"

extern "C" {

int vaMaxNumProfiles(VADisplay) { return fake_va_control()->maxProfiles; }

VAStatus vaQueryConfigProfiles(VADisplay, VAProfile* list, int* count) {
  fake_va_control()->calls.emplace_back("vaQueryConfigProfiles");
  int n = 0;
  for (int profile : fake_va_control()->vldProfiles) {
    if (n < fake_va_control()->maxProfiles) list[n] = static_cast<VAProfile>(profile);
    ++n;
  }
  *count = n;
  return VA_STATUS_SUCCESS;
}

}  // extern "C"
