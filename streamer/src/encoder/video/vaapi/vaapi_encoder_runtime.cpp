/*
 * Loads libva through the shared runtime, binds the common entry-point table, then looks up three
 * more functions by name. A failed lookup does not stop the load: its name is logged and recorded,
 * and usable() later turns the collected state into one yes or no.
 */
#include "encoder/video/vaapi/vaapi_encoder_runtime.h"

#include <dlfcn.h>

#include "encoder/video/encoder_log.h"

namespace orvo::streamer {
namespace {

template <typename Fn>
void resolve(VaapiEncoderRuntime& runtime, void* libva, Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(dlsym(libva, name));
  if (slot == nullptr) {
    runtime.missingEncoderSymbols.emplace_back(name);
    ENC_WARN("vaapi encoder: required symbol {} is missing", name);
  }
}

}  // namespace

VaapiEncoderRuntime VaapiEncoderRuntime::load(const VaapiLibraryNames& names) {
  VaapiEncoderRuntime result;
  result.runtime = VaapiRuntime::load(names);
  // An early return leaves bound false and the three encoder pointers null, so usable() reports
  // false for the partial result.
  if (!result.runtime.isLoaded() || !result.runtime.bindSymbols(result.api)) return result;
  result.bound = true;
  void* libva = result.runtime.libraries->libva;
  resolve(result, libva, result.vaGetConfigAttributes, "vaGetConfigAttributes");
  resolve(result, libva, result.vaMaxNumProfiles, "vaMaxNumProfiles");
  resolve(result, libva, result.vaQueryConfigProfiles, "vaQueryConfigProfiles");
  return result;
}

bool VaapiEncoderRuntime::usable() const {
  return runtime.isLoaded() && bound && missingEncoderSymbols.empty() && vaGetConfigAttributes != nullptr &&
         vaMaxNumProfiles != nullptr && vaQueryConfigProfiles != nullptr && api.vaExportSurfaceHandle != nullptr;
}

}  // namespace orvo::streamer
