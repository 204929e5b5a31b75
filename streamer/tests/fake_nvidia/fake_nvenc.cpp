// Stand-in for the NVENC driver library: a scripted maximum API version and a
// function list with chosen entries left out. Built as libnvidia-encode.so.1.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoder/video/nvenc/nvenc_api.h"
#include "fake_nvidia_control.h"

namespace nv = orvo::streamer::nvenc;

namespace {

// Answers the NVENC entry points from one control block per process, without encoding anything.
// NvEncodeAPICreateInstance fills the caller's function list with the local functions, and calls
// made through that list log themselves, keep copies of what they were given and return a scripted
// status. A test reaches the same block through fakeNvencControl, scripts it before the code runs
// and reads the log, copies and live counters afterwards. The block is built on first use and
// reset() runs at that moment, so ORVO_FAKE_NVENC_VERSION also works in a process where no test
// resets it.
fake_nvidia::NvencControl& control() {
  static fake_nvidia::NvencControl state = [] {
    fake_nvidia::NvencControl c;
    c.reset();
    return c;
  }();
  return state;
}

// Serves the named slots that implementationOf has no case for. It reports success and logs
// nothing, so such a call leaves no trace in calls.
int stubCall() { return 0; }

void record(std::string text) { control().calls.push_back(std::move(text)); }

// Looks up the forced status for a driver function; a name the test has not scripted gives 0,
// success. Using find instead of operator[] keeps the lookup from adding entries to results.
int scripted(const char* name) {
  auto it = control().results.find(name);
  return it != control().results.end() ? it->second : 0;
}

// Works only for structures whose first member is the 32-bit version word, as in the NVENC
// parameter structures.
uint32_t versionOf(const void* structure) { return *static_cast<const uint32_t*>(structure); }

// Handles the stand-in gives out; any non-null value works for the encoder.
void* const kEncoder = reinterpret_cast<void*>(0xE1C0);
// The four values differ, so a recorded handle tells which object was passed: an unmappedResource
// of 0x4E60 would mean the registration was given in place of the mapping.
void* const kBitstreamBuffer = reinterpret_cast<void*>(0xB175);
void* const kRegistered = reinterpret_cast<void*>(0x4E60);
void* const kMapped = reinterpret_cast<void*>(0x3A9D);

int openSessionEx(void* params, void** encoder) {
  auto& c = control();
  c.openParams = *static_cast<nv::OpenEncodeSessionExParams*>(params);
  record("nvEncOpenEncodeSessionEx version=" + std::to_string(c.openParams.version));
  // Parameters and log entry are stored before this check, so a forced failure can still be
  // inspected. The caller's handle stays unwritten and no live encoder is counted.
  if (int r = scripted("nvEncOpenEncodeSessionEx")) return r;
  *encoder = c.nullEncoder ? nullptr : kEncoder;
  // A null handle is not counted, since the caller has nothing to destroy and the count could not
  // return to 0.
  if (!c.nullEncoder) ++c.liveEncoders;
  return 0;
}

int presetConfigEx(void*, nv::Guid encodeGuid, nv::Guid presetGuid, uint32_t tuningInfo, void* config) {
  auto& c = control();
  auto* preset = static_cast<nv::PresetConfig*>(config);
  c.presetEncodeGuid = encodeGuid;
  c.presetGuid = presetGuid;
  c.presetTuningInfo = tuningInfo;
  c.presetConfigVersion = preset->version;
  c.presetEmbeddedConfigVersion = preset->presetCfg.version;
  record("nvEncGetEncodePresetConfigEx tuning=" + std::to_string(tuningInfo));
  if (int r = scripted("nvEncGetEncodePresetConfigEx")) return r;
  // The assignment below replaces the whole embedded config, version word included. The caller's
  // word is saved and put back, otherwise the caller would find c.preset.version there.
  uint32_t version = preset->presetCfg.version;
  preset->presetCfg = c.preset;
  preset->presetCfg.version = version;
  return 0;
}

int presetConfig(void* encoder, nv::Guid encodeGuid, nv::Guid presetGuid, void* config) {
  record("nvEncGetEncodePresetConfig");
  if (int r = scripted("nvEncGetEncodePresetConfig")) return r;
  // Forwards with tuning 0, so one successful call logs both names, and a status forced on
  // nvEncGetEncodePresetConfigEx fails this entry point too.
  return presetConfigEx(encoder, encodeGuid, presetGuid, 0, config);
}

int initializeEncoder(void*, void* params) {
  auto& c = control();
  c.initializeParams = *static_cast<nv::InitializeParams*>(params);
  // initializeParams keeps only the pointer to the config, which may be gone once the caller
  // returns, so the config itself is copied. With a null pointer initializeConfig keeps its
  // previous content.
  if (c.initializeParams.encodeConfig != nullptr) c.initializeConfig = *c.initializeParams.encodeConfig;
  record("nvEncInitializeEncoder version=" + std::to_string(versionOf(params)));
  return scripted("nvEncInitializeEncoder");
}

int setIOCudaStreams(void*, void* input, void* output) {
  auto& c = control();
  // Both arguments point to stream handles and must not be null; the handles are read now, so the
  // caller's variables need not outlive the call.
  c.ioInputStream = *static_cast<void**>(input);
  c.ioOutputStream = *static_cast<void**>(output);
  record("nvEncSetIOCudaStreams");
  return scripted("nvEncSetIOCudaStreams");
}

int createBitstreamBuffer(void*, void* params) {
  auto& c = control();
  auto* create = static_cast<nv::CreateBitstreamBuffer*>(params);
  record("nvEncCreateBitstreamBuffer version=" + std::to_string(create->version));
  if (int r = scripted("nvEncCreateBitstreamBuffer")) return r;
  create->bitstreamBuffer = c.nullBitstreamBuffer ? nullptr : kBitstreamBuffer;
  if (!c.nullBitstreamBuffer) ++c.liveBitstreamBuffers;
  return 0;
}

int destroyBitstreamBuffer(void*, void*) {
  record("nvEncDestroyBitstreamBuffer");
  // Drops even if a failure is scripted below, and without looking at the handle. Balanced calls
  // end at 0, and one destroy too many shows as -1.
  --control().liveBitstreamBuffers;
  return scripted("nvEncDestroyBitstreamBuffer");
}

int registerResource(void*, void* params) {
  auto& c = control();
  auto* reg = static_cast<nv::RegisterResource*>(params);
  // Copied before registeredResource is filled in, so registerParams shows the structure as the
  // caller passed it.
  c.registerParams = *reg;
  record("nvEncRegisterResource version=" + std::to_string(reg->version));
  if (int r = scripted("nvEncRegisterResource")) return r;
  reg->registeredResource = c.nullRegisteredResource ? nullptr : kRegistered;
  if (!c.nullRegisteredResource) ++c.liveRegistrations;
  return 0;
}

int unregisterResource(void*, void*) {
  record("nvEncUnregisterResource");
  --control().liveRegistrations;
  return scripted("nvEncUnregisterResource");
}

int mapInputResource(void*, void* params) {
  auto& c = control();
  auto* map = static_cast<nv::MapInputResource*>(params);
  c.mapParams = *map;
  record("nvEncMapInputResource version=" + std::to_string(map->version));
  if (int r = scripted("nvEncMapInputResource")) return r;
  map->mappedResource = kMapped;
  ++c.liveMappings;
  return 0;
}

int unmapInputResource(void*, void* resource) {
  record("nvEncUnmapInputResource");
  control().unmappedResource = resource;
  --control().liveMappings;
  return scripted("nvEncUnmapInputResource");
}

int encodePicture(void*, void* params) {
  auto& c = control();
  // Kept even when the encode is scripted to fail; lockBitstream takes its default frame index and
  // time stamp from this copy.
  c.picParams = *static_cast<nv::PicParams*>(params);
  record("nvEncEncodePicture version=" + std::to_string(c.picParams.version));
  return scripted("nvEncEncodePicture");
}

int lockBitstream(void*, void* params) {
  auto& c = control();
  auto* lock = static_cast<nv::LockBitstream*>(params);
  c.lockVersion = lock->version;
  c.lockedBitstream = lock->outputBitstream;
  record("nvEncLockBitstream");
  if (int r = scripted("nvEncLockBitstream")) return r;
  // The pointer leads into the control block's own vector, so it holds only until the test changes
  // bitstream or resets the block.
  lock->bitstreamBufferPtr = c.bitstream.empty() || c.lockedNullBuffer ? nullptr : c.bitstream.data();
  // The size can disagree with the buffer: with the default 1000 bytes, lockedSize -1 reports
  // 1000, 0 reports 0 and 5000 reports 5000.
  lock->bitstreamSizeInBytes = static_cast<uint32_t>(c.lockedSize >= 0 ? c.lockedSize : c.bitstream.size());
  lock->pictureType = c.pictureType;
  lock->frameAvgQP = c.frameAvgQP;
  // 0 selects the index of the last encoded picture, so an outputFrameIdx of 7 reports 7, but an
  // explicit 0 cannot be scripted. The time stamp below follows the same rule.
  lock->frameIdx = c.outputFrameIdx != 0 ? c.outputFrameIdx : c.picParams.frameIdx;
  lock->outputTimeStamp = c.outputTimeStamp != 0 ? c.outputTimeStamp : c.picParams.inputTimeStamp;
  return 0;
}

int unlockBitstream(void*, void* bitstream) {
  record("nvEncUnlockBitstream");
  control().unlockedBitstream = bitstream;
  return scripted("nvEncUnlockBitstream");
}

int destroyEncoder(void*) {
  record("nvEncDestroyEncoder");
  --control().liveEncoders;
  return scripted("nvEncDestroyEncoder");
}

void* implementationOf(int slot) {
  switch (slot) {
    case nv::kOpenEncodeSessionEx:
      return reinterpret_cast<void*>(&openSessionEx);
    case nv::kGetEncodePresetConfig:
      return reinterpret_cast<void*>(&presetConfig);
    case nv::kGetEncodePresetConfigEx:
      return reinterpret_cast<void*>(&presetConfigEx);
    case nv::kInitializeEncoder:
      return reinterpret_cast<void*>(&initializeEncoder);
    case nv::kSetIOCudaStreams:
      return reinterpret_cast<void*>(&setIOCudaStreams);
    case nv::kCreateBitstreamBuffer:
      return reinterpret_cast<void*>(&createBitstreamBuffer);
    case nv::kDestroyBitstreamBuffer:
      return reinterpret_cast<void*>(&destroyBitstreamBuffer);
    case nv::kRegisterResource:
      return reinterpret_cast<void*>(&registerResource);
    case nv::kUnregisterResource:
      return reinterpret_cast<void*>(&unregisterResource);
    case nv::kMapInputResource:
      return reinterpret_cast<void*>(&mapInputResource);
    case nv::kUnmapInputResource:
      return reinterpret_cast<void*>(&unmapInputResource);
    case nv::kEncodePicture:
      return reinterpret_cast<void*>(&encodePicture);
    case nv::kLockBitstream:
      return reinterpret_cast<void*>(&lockBitstream);
    case nv::kUnlockBitstream:
      return reinterpret_cast<void*>(&unlockBitstream);
    case nv::kDestroyEncoder:
      return reinterpret_cast<void*>(&destroyEncoder);
    default:
      return reinterpret_cast<void*>(&stubCall);
  }
}

}  // namespace


extern "C" {

fake_nvidia::NvencControl* fakeNvencControl() { return &control(); }

int NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
  control().calls.emplace_back("NvEncodeAPIGetMaxSupportedVersion");
  // On a forced failure the caller's version variable is left untouched.
  if (control().maxVersionResult != 0) return control().maxVersionResult;
  *version = control().maxVersion;
  return 0;
}

int NvEncodeAPICreateInstance(nv::FunctionList* list) {
  auto& c = control();
  c.calls.emplace_back("NvEncodeAPICreateInstance");
  c.functionListVersion = list->version;
  if (c.createInstanceResult != 0) return c.createInstanceResult;
  for (int slot = 0; slot < nv::kNamedSlotCount; ++slot) {
    std::string name = nv::kFunctionSlotNames[slot];
    // Slots without a name are skipped and keep whatever the caller had in them.
    if (name.empty()) continue;
    bool missing = std::find(c.missingFunctions.begin(), c.missingFunctions.end(), name) != c.missingFunctions.end();
    // A missing entry is set to null explicitly, whatever the slot held before. Names must match
    // kFunctionSlotNames exactly; a misspelt one in missingFunctions removes nothing.
    list->slots[slot] = missing ? nullptr : implementationOf(slot);
  }
  return 0;
}

}  // extern "C"
