#pragma once

// Scripting and recording interface of the test stand-ins for the NVIDIA
// libraries (libcuda.so.1, libnvcuvid.so.1, libnvidia-encode.so.1).
//
// A test opens the stand-in by path with dlopen (the same handle the code
// under test gets when it opens the same path), looks up the control
// function below and edits the returned state before the code runs. The
// stand-ins are single-process test code: no locking beyond what a test
// needs when it drives everything from one thread.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decoder/video/hw/nvcuvid_api.h"
#include "encoder/video/nvenc/nvenc_api.h"

namespace fake_nvidia {

struct Device {
  std::string busId;  // what cuDeviceGetPCIBusId writes
  int handle = 0;     // the CUdevice handed out
  unsigned char uuid[16] = {};
  int timelineInterop = 1;  // attribute 114
  int busIdResult = 0;      // result of cuDeviceGetPCIBusId for this device
  int getResult = 0;        // result of cuDeviceGet for this ordinal
  int busIdFailAfter = -1;  // >=0: bus-id queries after this many succeed fail with 999
};

struct CudaControl {
  std::vector<Device> devices;
  std::map<std::string, int> results;  // entry point name -> forced result
  // entry point name -> results of its next calls, used up one per call
  std::map<std::string, std::vector<int>> nextResults;
  std::vector<std::string> calls;  // "name arg..." in call order
  int reportedDeviceCount = -1;     // what cuDeviceGetCount claims; -1: devices.size()
  struct Copy {
    unsigned long long srcDevice;
    size_t srcPitch;
    void* dstArray;
    size_t widthInBytes;
    size_t height;
    // Array-to-device copies (the NVENC input frame).
    void* srcArray = nullptr;
    size_t srcXInBytes = 0;
    size_t srcY = 0;
    unsigned long long dstDevice = 0;
    size_t dstPitch = 0;
  };
  std::vector<Copy> copies;  // 2D copies that succeeded
  std::vector<unsigned long long> signalledValues;
  std::vector<unsigned long long> waitedValues;
  // Imports by cuImportExternalMemory / cuImportExternalSemaphore (the
  // stand-in closes the descriptor of a successful import, as the driver
  // takes it over).
  struct MemoryImport {
    int type;
    unsigned long long size;
    unsigned flags;
  };
  std::vector<MemoryImport> memoryImports;
  std::vector<int> semaphoreImportTypes;
  struct ArrayMapping {
    size_t width;
    size_t height;
    unsigned channels;
    int format;
    unsigned levels;
  };
  std::vector<ArrayMapping> arrayMappings;
  int liveExternalMemories = 0;
  int liveExternalSemaphores = 0;
  int liveMipmappedArrays = 0;
  int liveAllocations = 0;
  bool popReturnsOtherContext = false;
  int liveContexts = 0;
  int liveStreams = 0;

  // Back to the default machine: ORVO_FAKE_CUDA_DEVICES devices (default 1),
  // device i at bus 0000:(i+1):00.0 with handle 100 + i and a UUID of bytes
  // i + 1.
  void reset() {
    *this = CudaControl{};
    int count = 1;
    if (const char* env = std::getenv("ORVO_FAKE_CUDA_DEVICES")) count = std::atoi(env);
    for (int i = 0; i < count; ++i) {
      Device device;
      char busId[32];
      std::snprintf(busId, sizeof(busId), "0000:%02x:00.0", i + 1);
      device.busId = busId;
      device.handle = 100 + i;
      std::memset(device.uuid, i + 1, sizeof(device.uuid));
      devices.push_back(device);
    }
  }
};

struct CuvidControl {
  std::map<std::string, int> results;
  std::vector<std::string> calls;
  // cuvidGetDecoderCaps answers.
  int supported = 1;
  unsigned outputFormatMask = 0x1 | 0x4;
  unsigned minWidth = 48, minHeight = 16, maxWidth = 4096, maxHeight = 4096;
  unsigned maxMbCount = 65536;
  // What the driver saw at the last decoder creation and the last mapping.
  orvo::streamer::cuvid::CUVIDDECODECREATEINFO createInfo{};
  orvo::streamer::cuvid::CUVIDPROCPARAMS mapParams{};
  // What the driver saw at the last parser creation and the last packet.
  orvo::streamer::cuvid::CUVIDPARSERPARAMS parserParams{};
  orvo::streamer::cuvid::CUVIDSOURCEDATAPACKET lastPacket{};
  // cuvidMapVideoFrame64 answers.
  unsigned long long mapPointer = 0x20000000ull;
  unsigned mapPitch = 2048;
  void reset() { *this = CuvidControl{}; }
};

struct NvencControl {
  unsigned maxVersion = (13u << 4) | 0u;  // major << 4 | minor
  int maxVersionResult = 0;
  int createInstanceResult = 0;
  std::vector<std::string> missingFunctions;  // left null in the list
  std::vector<std::string> calls;
  unsigned functionListVersion = 0;  // version word seen by NvEncodeAPICreateInstance
  // Driver function name -> forced status.
  std::map<std::string, int> results;
  bool nullEncoder = false;             // open succeeds without a handle
  bool nullBitstreamBuffer = false;     // buffer creation succeeds without a buffer
  bool nullRegisteredResource = false;  // registration succeeds without a resource
  // What the driver saw, copied at the call.
  orvo::streamer::nvenc::OpenEncodeSessionExParams openParams{};
  orvo::streamer::nvenc::Guid presetEncodeGuid{};
  orvo::streamer::nvenc::Guid presetGuid{};
  unsigned presetTuningInfo = 0;
  unsigned presetConfigVersion = 0;
  unsigned presetEmbeddedConfigVersion = 0;
  orvo::streamer::nvenc::InitializeParams initializeParams{};
  orvo::streamer::nvenc::EncodeConfig initializeConfig{};
  orvo::streamer::nvenc::RegisterResource registerParams{};
  orvo::streamer::nvenc::MapInputResource mapParams{};
  orvo::streamer::nvenc::PicParams picParams{};
  unsigned lockVersion = 0;
  void* lockedBitstream = nullptr;    // buffer named by the last lock
  void* unlockedBitstream = nullptr;  // buffer named by the last unlock
  void* unmappedResource = nullptr;   // resource named by the last unmap
  void* ioInputStream = nullptr;
  void* ioOutputStream = nullptr;
  // The preset the driver hands out (before the encoder's changes).
  orvo::streamer::nvenc::EncodeConfig preset{};
  // What the next lock reports.
  std::vector<unsigned char> bitstream = std::vector<unsigned char>(1000, 0x42);
  unsigned pictureType = 3;  // IDR
  unsigned frameAvgQP = 27;
  unsigned long long outputTimeStamp = 0;  // 0: the input time stamp
  unsigned outputFrameIdx = 0;             // 0: the input index
  int lockedSize = -1;                     // >= 0: the size reported instead of the bitstream's
  bool lockedNullBuffer = false;           // the lock reports no buffer whatever the size
  // Objects alive in the driver.
  int liveEncoders = 0;
  int liveBitstreamBuffers = 0;
  int liveRegistrations = 0;
  int liveMappings = 0;
  // ORVO_FAKE_NVENC_VERSION overrides the driver version for child processes.
  void reset() {
    *this = NvencControl{};
    if (const char* env = std::getenv("ORVO_FAKE_NVENC_VERSION")) maxVersion = std::strtoul(env, nullptr, 0);
  }
};

}  // namespace fake_nvidia

extern "C" {
fake_nvidia::CudaControl* fakeCudaControl();
fake_nvidia::CuvidControl* fakeCuvidControl();
fake_nvidia::NvencControl* fakeNvencControl();
}
