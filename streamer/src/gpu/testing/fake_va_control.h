#pragma once

// Control block of the test-only fake libva built from this folder. A test
// dlopens the fake by path (the same handle the runtime loader gets) and
// calls fake_va_control() to steer what the entry points answer and to read
// what they were asked.

#include <cstdint>

extern "C" {

struct FakeVaObject {
  int32_t size;          // bytes of the memfd made for the object
  uint32_t reportedSize; // size the export reports (0 = let the caller seek)
  uint64_t modifier;
};

struct FakeVaControl {
  // Display.
  int initStatus;           // vaInitialize result
  int terminateStatus;
  int initCalls;
  int terminateCalls;
  int errorStrNull;         // vaErrorStr returns null
  int maxEntrypoints;
  int entrypointCount;      // count reported; may exceed maxEntrypoints
  int entrypoints[16];
  int configStatus;
  uint32_t maxWidth;
  uint32_t maxHeight;

  // Surfaces: vaExportSurfaceHandle.
  int exportStatus;
  uint32_t exportFourcc;
  int exportObjectCount;
  FakeVaObject exportObjects[6];
  int exportLayerCount;
  int exportLayerPlanes[6];
  uint32_t exportPlaneObject[6][4];
  uint32_t exportPlaneOffset[6][4];
  uint32_t exportPlanePitch[6][4];
  uint32_t lastExportFlags;
  int exportedFds[6];       // descriptors handed out by the last export
  int syncStatus;

  // Images: vaDeriveImage / vaCreateImage / vaGetImage / vaMapBuffer.
  int deriveStatus;
  uint32_t deriveFourcc;
  uint16_t deriveWidth;
  uint16_t deriveHeight;
  int mapStatus;
  int mapNullData;
  int maxImageFormats;
  int imageFormatCount;
  uint32_t imageFormats[8];
  int createImageStatus;
  int getImageStatus;
  uint32_t imagePitch;      // 0 = width; pitch of plane rows in fake images
  uint8_t fillLuma;         // byte value of plane 0 pixels
  uint8_t fillChroma;       // byte value of later planes
  int liveImages;           // created or derived and not yet destroyed
  int mappedBuffers;
  int deriveCalls;
  int createImageCalls;
};

FakeVaControl* fake_va_control();
void fake_va_reset();

struct FakeVaDrmControl {
  int getDisplayNull;
  int getDisplayCalls;
  int lastFd;
};

FakeVaDrmControl* fake_va_drm_control();
}
