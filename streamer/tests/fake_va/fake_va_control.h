#pragma once

// Control block of the test-only fake libva built from this folder.
//
// The fake answers every VA-API entry point the engine binds. It records the
// decode work it is asked for (configs, surfaces, contexts and each picture
// with copies of its parameter and data buffers) and serves what the GPU side
// reads back: images made from memory for vaDeriveImage / vaCreateImage, and
// surface exports backed by memfds. A test loads the fake by path (the same
// handle the runtime loader then gets), calls fake_va_reset() and steers or
// reads the block returned by fake_va_control(). One process, one block; the
// fake is single-threaded like the tests that drive it.
//
// Two builds exist: the full one, and a minimal one that leaves out the
// optional entries (vaGetConfigAttributes, vaExportSurfaceHandle and the
// image-format queries, vaCreateImage, vaGetImage).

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

// One memory object of a surface export.
struct FakeVaObject {
  int64_t size = 0;           // bytes of the memfd made for the object
  uint32_t reportedSize = 0;  // size the export reports (0 = let the caller seek)
  uint64_t modifier = 0;
};

struct FakeVaControl {
  // ---- Answers (status 0 = VA_STATUS_SUCCESS) ----

  // Display.
  int initStatus = 0;  // vaInitialize
  int terminateStatus = 0;
  int errorStrNull = 0;  // vaErrorStr returns null

  // Profiles and entrypoints: a profile of vldProfiles answers `entrypoints`
  // (reporting entrypointCount, which may exceed maxEntrypoints); any other
  // profile answers none.
  std::set<int> vldProfiles{6, 7, 13, 17, 18, 26};
  int maxEntrypoints = 8;
  int maxProfiles = 16;  // vaMaxNumProfiles; the profile list reports every profile
  int entrypointCount = 1;
  int entrypoints[16] = {1};  // VAEntrypointVLD
  int configStatus = 0;       // vaGetConfigAttributes
  uint32_t maxWidth = 4096;   // VAConfigAttribMaxPictureWidth
  uint32_t maxHeight = 4096;

  // Decode objects.
  int createConfigStatus = 0;
  int createSurfacesStatus = 0;
  int createContextStatus = 0;
  int createBufferFailAt = -1;  // index of the vaCreateBuffer call that fails
  int renderStatus = 0;
  int beginStatus = 0;
  int endStatus = 0;
  int destroyBufferStatus = 0;
  int syncStatus = 0;

  // Surface export (vaExportSurfaceHandle).
  int exportStatus = 0;
  uint32_t exportFourcc = 0x3231564e;  // NV12
  int exportObjectCount = 0;
  FakeVaObject exportObjects[6] = {};
  int exportLayerCount = 0;
  int exportLayerPlanes[6] = {};
  uint32_t exportPlaneObject[6][4] = {};
  uint32_t exportPlaneOffset[6][4] = {};
  uint32_t exportPlanePitch[6][4] = {};

  // Images: vaDeriveImage / vaCreateImage / vaGetImage / vaMapBuffer.
  int deriveStatus = 0;
  uint32_t deriveFourcc = 0x3231564e;  // NV12
  uint16_t deriveWidth = 64;
  uint16_t deriveHeight = 32;
  int mapStatus = 0;
  int mapNullData = 0;
  int maxImageFormats = 4;
  int imageFormatCount = 2;
  uint32_t imageFormats[8] = {0x3231564e, 0x50343434};  // NV12, 444P
  int createImageStatus = 0;
  int getImageStatus = 0;
  uint32_t imagePitch = 0;    // 0 = width; pitch of plane rows in fake images
  uint8_t fillLuma = 0x40;    // plane 0 row r holds fillLuma + r
  uint8_t fillChroma = 0x80;  // later planes

  // ---- What happened ----
  std::vector<std::string> calls;  // recorded entry point names in call order
  int initCalls = 0;
  int terminateCalls = 0;
  int createBufferCalls = 0;
  int deriveCalls = 0;
  int createImageCalls = 0;
  int liveConfigs = 0;
  int liveContexts = 0;
  int liveSurfaces = 0;
  int liveBuffers = 0;
  int liveImages = 0;  // created or derived and not yet destroyed
  int mappedBuffers = 0;
  uint32_t lastExportFlags = 0;
  int exportedFds[6] = {-1, -1, -1, -1, -1, -1};  // handed out by the last export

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

// Control block of the fake libva-drm.
struct FakeVaDrmControl {
  int getDisplayNull = 0;  // vaGetDisplayDRM answers null
  int getDisplayCalls = 0;
  int lastFd = 0;
};

extern "C" {
FakeVaControl* fake_va_control();
void fake_va_reset();  // back to the defaults above; drops recorded objects
FakeVaDrmControl* fake_va_drm_control();
}
