#pragma once

// Recorder of the test-only fake libva built from this folder.
//
// The fake answers every VA-API entry point the engine binds, keeps the
// objects it hands out, and records what the decoders ask of it: each
// picture (render target and every vaRenderPicture batch with a copy of the
// parameter and data buffers). A test loads the fake by path (the same
// handle the runtime loader then gets) and reads the recorder through
// fake_va_recorder(). One process, one recorder; tests reset it first.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeVaBuffer {
  int type = 0;  // VABufferType
  uint32_t elementSize = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;

  template <typename T>
  const T& as(size_t index = 0) const {
    return *reinterpret_cast<const T*>(bytes.data() + index * elementSize);
  }
};

struct FakeVaPicture {
  uint32_t context = 0;
  uint32_t target = 0;  // VASurfaceID
  std::vector<std::vector<FakeVaBuffer>> batches;
  bool ended = false;
};

struct FakeVaRecorder {
  // Answers (0 = VA_STATUS_SUCCESS).
  std::set<int> vldProfiles{6, 7, 13, 17, 18, 26};
  int createConfigStatus = 0;
  int createSurfacesStatus = 0;
  int createContextStatus = 0;
  int createBufferFailAt = -1;  // index of the vaCreateBuffer call that fails
  int renderStatus = 0;
  int beginStatus = 0;
  int endStatus = 0;
  int destroyBufferStatus = 0;

  // What happened.
  std::vector<std::string> calls;  // entry point names in call order
  int createBufferCalls = 0;
  int liveConfigs = 0;
  int liveContexts = 0;
  int liveSurfaces = 0;
  int liveBuffers = 0;
  struct Config {
    int profile = 0;
    int entrypoint = 0;
    uint32_t rtFormat = 0;
  };
  std::map<uint32_t, Config> configs;
  struct Surfaces {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    std::vector<uint32_t> ids;
  };
  std::vector<Surfaces> surfaceBatches;
  struct Context {
    uint32_t config = 0;
    int width = 0;
    int height = 0;
    int flag = 0;
    std::vector<uint32_t> targets;
  };
  std::map<uint32_t, Context> contexts;
  std::vector<FakeVaPicture> pictures;

  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};

extern "C" {
FakeVaRecorder* fake_va_recorder();
void fake_va_recorder_reset();
}
