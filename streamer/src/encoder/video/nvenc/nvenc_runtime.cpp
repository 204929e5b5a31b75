#include "encoder/video/nvenc/nvenc_runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "encoder/video/encoder_log.h"

namespace orvo::streamer {
namespace {

const char* loaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic-loader error";
}

// n of the version word per generation; kHigh marks the entries that also
// carry bit 31.
constexpr uint32_t kHigh = 0x100;
constexpr uint32_t kGenerationVersions[6][6] = {
    // preset config, config, initialize, register, pic params, lock bitstream
    {4 | kHigh, 6 | kHigh, 5 | kHigh, 3, 4 | kHigh, 1},
    {4 | kHigh, 7 | kHigh, 5 | kHigh, 3, 4 | kHigh, 1},
    {4 | kHigh, 8 | kHigh, 5 | kHigh, 4, 6 | kHigh, 2},
    {4 | kHigh, 8 | kHigh, 6 | kHigh, 4, 6 | kHigh, 1 | kHigh},
    {5 | kHigh, 9 | kHigh, 7 | kHigh, 5, 7 | kHigh, 2 | kHigh},
    {5 | kHigh, 9 | kHigh, 7 | kHigh, 5, 7 | kHigh, 2 | kHigh},
};

void stampVersion(void* structure, uint32_t version) { std::memcpy(structure, &version, sizeof(version)); }

NvencRuntime*& storedInstance() {
  static NvencRuntime* runtime = nullptr;
  return runtime;
}

}  // namespace

int nvencGenerationOf(uint32_t major, uint32_t minor) {
  if (major > 12) return 5;
  if (major == 12) return minor >= 2 ? 4 : (minor == 1 ? 3 : 2);
  if (major == 8 && minor == 0) return 0;
  return 1;
}

const char* nvencGenerationName(int generation) {
  static const char* const kNames[] = {"8.0", "8.1-11.x", "12.0", "12.1", "12.2", "13.x"};
  return generation >= 0 && generation < 6 ? kNames[generation] : "unknown";
}

uint32_t NvencRuntime::structVersion(NvencStruct kind) const {
  uint32_t n = 0;
  switch (kind) {
    case NvencStruct::FunctionList:
      n = 2;
      break;
    case NvencStruct::OpenSessionExParams:
      n = 1;
      break;
    case NvencStruct::CreateBitstreamBuffer:
      n = 1;
      break;
    case NvencStruct::MapInputResource:
      n = 4;
      break;
    default:
      n = kGenerationVersions[generation][static_cast<int>(kind)];
      break;
  }
  uint32_t high = (n & kHigh) != 0 ? 0xF0000000u : 0x70000000u;
  return apiVersion | ((n & 0xFF) << 16) | high;
}

NvencRuntime* NvencRuntime::instance() {
  static const bool loadedOnce = [] {
    storedInstance() = create();
    if (storedInstance() != nullptr) std::atexit([] { destroy(storedInstance()); });
    return true;
  }();
  (void)loadedOnce;
  return storedInstance();
}

NvencRuntime* NvencRuntime::create(const std::string& libraryName) {
  auto* runtime = new NvencRuntime();
  if (runtime->load(libraryName)) return runtime;
  if (runtime->library != nullptr) dlclose(runtime->library);
  delete runtime;
  return nullptr;
}

void NvencRuntime::destroy(NvencRuntime* runtime) {
  if (runtime == nullptr) return;
  if (runtime->library != nullptr) dlclose(runtime->library);
  if (storedInstance() == runtime) storedInstance() = nullptr;
  delete runtime;
}

bool NvencRuntime::load(const std::string& libraryName) {
  void* handle = dlopen(libraryName.c_str(), RTLD_NOW);
  if (handle == nullptr) {
    ENC_ERROR("nvenc: failed to load libnvidia-encode.so.1: {}", loaderError());
    return false;
  }
  if (library != nullptr) dlclose(library);
  library = handle;

  auto getMaxVersion = reinterpret_cast<nvenc::PFN_NvEncodeAPIGetMaxSupportedVersion>(
      dlsym(library, "NvEncodeAPIGetMaxSupportedVersion"));
  auto createInstance =
      reinterpret_cast<nvenc::PFN_NvEncodeAPICreateInstance>(dlsym(library, "NvEncodeAPICreateInstance"));
  if (getMaxVersion == nullptr || createInstance == nullptr) {
    ENC_ERROR("nvenc: missing NvEncodeAPI entry points in NVENC driver library");
    return false;
  }

  uint32_t version = 0;
  if (getMaxVersion(&version) != nvenc::kSuccess) {
    ENC_ERROR("nvenc: NvEncodeAPIGetMaxSupportedVersion failed");
    return false;
  }
  driverMajor = version >> 4;
  driverMinor = version & 0xF;
  if (version < 0x80) {
    ENC_ERROR("nvenc: driver NVENC API version {}.{} is below the minimum supported 8.0, NVENC unavailable",
              driverMajor, driverMinor);
    ENC_INFO("nvenc: driver NVENC API version {}.{} < minimum 8.0, falling back to software encoder", driverMajor,
             driverMinor);
    return false;
  }

  uint32_t major = version < 0xE0 ? driverMajor : 13;
  uint32_t minor = driverMajor < 13 ? driverMinor : 0;
  apiVersion = major + (minor << 24);
  generation = nvencGenerationOf(major, minor);

  std::memset(&functions, 0, sizeof(functions));
  functions.version = apiVersion | 0x70020000u;
  if (createInstance(&functions) != nvenc::kSuccess) {
    ENC_ERROR("nvenc: NvEncodeAPICreateInstance failed");
    return false;
  }

  const nvenc::FunctionSlot required[] = {
      nvenc::kOpenEncodeSessionEx,
      nvenc::kGetEncodeCaps,
      major < 10 ? nvenc::kGetEncodePresetConfig : nvenc::kGetEncodePresetConfigEx,
      nvenc::kInitializeEncoder,
      nvenc::kCreateBitstreamBuffer,
      nvenc::kDestroyBitstreamBuffer,
      nvenc::kEncodePicture,
      nvenc::kLockBitstream,
      nvenc::kUnlockBitstream,
      nvenc::kMapInputResource,
      nvenc::kUnmapInputResource,
      nvenc::kDestroyEncoder,
      nvenc::kRegisterResource,
      nvenc::kUnregisterResource,
      nvenc::kReconfigureEncoder,
  };
  bool complete = true;
  for (auto slot : required) {
    if (functions.slots[slot] == nullptr) {
      ENC_ERROR("nvenc: required function {} is missing", nvenc::kFunctionSlotNames[slot]);
      complete = false;
    }
  }
  if (!complete) {
    ENC_ERROR("nvenc: incomplete function table, falling back to software encoder");
    return false;
  }
  ENC_INFO("nvenc: loaded NvEncodeAPI, driver max version {}.{}, gen {}, apiVersion {}.{}", driverMajor, driverMinor,
           nvencGenerationName(generation), major, minor);
  return true;
}

nvenc::NVENCSTATUS NvencRuntime::getPresetConfig(void* encoder, const nvenc::Guid& encodeGuid,
                                                 const nvenc::Guid& presetGuid, uint32_t tuningInfo,
                                                 void* presetConfig) const {
  if (encoder == nullptr || presetConfig == nullptr) return nvenc::kErrInvalidPtr;
  bool extended = apiMajor() >= 10;
  void* fn = function(extended ? nvenc::kGetEncodePresetConfigEx : nvenc::kGetEncodePresetConfig);
  if (fn == nullptr) return nvenc::kErrInvalidCall;
  stampVersion(presetConfig, structVersion(NvencStruct::PresetConfig));
  stampVersion(static_cast<uint8_t*>(presetConfig) + nvenc::kPresetConfigEmbeddedConfigOffset,
               structVersion(NvencStruct::Config));
  if (extended) {
    return reinterpret_cast<nvenc::PFN_nvEncGetEncodePresetConfigEx>(fn)(encoder, encodeGuid, presetGuid, tuningInfo,
                                                                         presetConfig);
  }
  return reinterpret_cast<nvenc::PFN_nvEncGetEncodePresetConfig>(fn)(encoder, encodeGuid, presetGuid, presetConfig);
}

nvenc::NVENCSTATUS NvencRuntime::initializeEncoder(void* encoder, void* params) const {
  if (encoder == nullptr || params == nullptr) return nvenc::kErrInvalidPtr;
  void* fn = function(nvenc::kInitializeEncoder);
  if (fn == nullptr) return nvenc::kErrInvalidCall;
  auto* bytes = static_cast<uint8_t*>(params);
  stampVersion(bytes, structVersion(NvencStruct::InitializeParams));
  void* config = nullptr;
  std::memcpy(&config, bytes + nvenc::kInitializeParamsEncodeConfigOffset, sizeof(config));
  if (config != nullptr) stampVersion(config, structVersion(NvencStruct::Config));
  // Up to 12.0 the bits that later hold splitEncodeMode are reserved and must
  // reach the driver as zero.
  if (apiMajor() < 12 || (apiMajor() == 12 && apiMinor() == 0)) {
    uint32_t flags = 0;
    std::memcpy(&flags, bytes + nvenc::kInitializeParamsFlagsOffset, sizeof(flags));
    flags &= ~(0xFu << 5);
    std::memcpy(bytes + nvenc::kInitializeParamsFlagsOffset, &flags, sizeof(flags));
  }
  return reinterpret_cast<nvenc::PFN_nvEncStructCall>(fn)(encoder, params);
}

nvenc::NVENCSTATUS NvencRuntime::registerResource(void* encoder, void* params) const {
  if (encoder == nullptr || params == nullptr) return nvenc::kErrInvalidPtr;
  void* fn = function(nvenc::kRegisterResource);
  if (fn == nullptr) return nvenc::kErrInvalidCall;
  stampVersion(params, structVersion(NvencStruct::RegisterResource));
  return reinterpret_cast<nvenc::PFN_nvEncStructCall>(fn)(encoder, params);
}

nvenc::NVENCSTATUS NvencRuntime::lockBitstream(void* encoder, void* params) const {
  if (encoder == nullptr || params == nullptr) return nvenc::kErrInvalidPtr;
  void* fn = function(nvenc::kLockBitstream);
  if (fn == nullptr) return nvenc::kErrInvalidCall;
  stampVersion(params, structVersion(NvencStruct::LockBitstream));
  return reinterpret_cast<nvenc::PFN_nvEncStructCall>(fn)(encoder, params);
}

}  // namespace orvo::streamer
