#include "gpu/vaapi/vaapi_runtime.h"

#include <dlfcn.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "fake_va/fake_va_library.h"
#include "gpu/testing/log_capture.h"
#include "tests/support/temp_dir.h"

namespace orvo::streamer {
namespace {

using testing::fakeVaDir;
using testing::fakeVaNames;
using testing::LogCapture;

const std::vector<std::string> kLibvaNamesInCheckOrder = {
    "vaInitialize",      "vaTerminate",     "vaMaxNumEntrypoints", "vaQueryConfigEntrypoints", "vaQueryVendorString",
    "vaCreateConfig",    "vaDestroyConfig", "vaCreateBuffer",      "vaDestroyBuffer",          "vaCreateSurfaces",
    "vaDestroySurfaces", "vaCreateContext", "vaDestroyContext",    "vaBeginPicture",           "vaRenderPicture",
    "vaEndPicture",      "vaSyncSurface",   "vaDeriveImage",       "vaDestroyImage",           "vaMapBuffer",
    "vaUnmapBuffer",     "vaErrorStr"};

// Whether the library at `path` is still mapped into the process.
bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

TEST(VaapiRuntimeTest, LoadsAndBindsEveryEntryOfTheFullLibrary) {
  LogCapture log;
  VaapiRuntime runtime = VaapiRuntime::load(fakeVaNames());
  ASSERT_TRUE(runtime.isLoaded()) << log.dump();
  EXPECT_TRUE(runtime.missingLibraries.empty());
  EXPECT_TRUE(runtime.missingSymbols.empty());
  VaapiApi api;
  ASSERT_TRUE(runtime.bindSymbols(api));
  EXPECT_NE(api.vaExportSurfaceHandle, nullptr);
  EXPECT_NE(api.vaGetImage, nullptr);
  EXPECT_NE(api.vaGetDisplayDRM, nullptr);
  EXPECT_EQ(api.libraries, runtime.libraries);
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(VaapiRuntimeTest, UnversionedNamesAreTheFallback) {
  orvo_test::TempDir dir;
  std::filesystem::copy_file(fakeVaDir() + "/libva.so.2", dir / "libva.so");
  std::filesystem::copy_file(fakeVaDir() + "/libva-drm.so.2", dir / "libva-drm.so");
  VaapiLibraryNames names;
  names.libva = {(dir / "libva.so.2").string(), (dir / "libva.so").string()};
  names.libvaDrm = {(dir / "libva-drm.so.2").string(), (dir / "libva-drm.so").string()};
  LogCapture log;
  VaapiRuntime runtime = VaapiRuntime::load(names);
  EXPECT_TRUE(runtime.isLoaded());
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(VaapiRuntimeTest, MissingLibrariesListEverythingAndReleaseWhatOpened) {
  const std::string missing = fakeVaDir() + "/absent.so";
  struct Case {
    const char* name;
    bool libvaPresent;
    bool drmPresent;
    std::vector<std::string> libraries;
    size_t symbolCount;
  };
  const Case cases[] = {
      {"no libva", false, true, {missing}, 22},
      {"no libva-drm", true, false, {missing}, 1},
      {"neither", false, false, {missing, missing}, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VaapiLibraryNames names = fakeVaNames("minimal");
    if (!c.libvaPresent) names.libva = {missing};
    if (!c.drmPresent) names.libvaDrm = {missing};
    LogCapture log;
    VaapiRuntime failed = VaapiRuntime::load(names);
    // A moved runtime carries both lists and leaves the source with none.
    VaapiRuntime runtime(std::move(failed));
    EXPECT_TRUE(failed.missingLibraries.empty());
    EXPECT_TRUE(failed.missingSymbols.empty());
    EXPECT_FALSE(runtime.isLoaded());
    EXPECT_EQ(runtime.missingLibraries, c.libraries);
    ASSERT_EQ(runtime.missingSymbols.size(), c.symbolCount);
    if (!c.libvaPresent) {
      EXPECT_TRUE(
          std::equal(kLibvaNamesInCheckOrder.begin(), kLibvaNamesInCheckOrder.end(), runtime.missingSymbols.begin()));
    }
    if (!c.drmPresent) {
      EXPECT_EQ(runtime.missingSymbols.back(), "vaGetDisplayDRM");
    }
    EXPECT_EQ(log.count("vaapi: failed to load required library"), static_cast<int>(c.libraries.size()));
    EXPECT_EQ(log.count("is unavailable"), static_cast<int>(c.symbolCount));
    // The library that did open is closed again with the failed runtime.
    EXPECT_FALSE(isLoaded(fakeVaDir("minimal") + "/libva.so.2"));
    EXPECT_FALSE(isLoaded(fakeVaDir("minimal") + "/libva-drm.so.2"));

    VaapiApi api;
    log.clear();
    EXPECT_FALSE(runtime.bindSymbols(api));
    EXPECT_EQ(api.vaInitialize, nullptr);
    EXPECT_EQ(log.count(fmt::format("missing_libraries={} missing_symbols={}", c.libraries.size(), c.symbolCount)), 1)
        << log.dump();
  }
}

TEST(VaapiRuntimeTest, OptionalEntriesMayBeAbsent) {
  VaapiRuntime runtime = VaapiRuntime::load(fakeVaNames("minimal"));
  ASSERT_TRUE(runtime.isLoaded());
  VaapiApi api;
  ASSERT_TRUE(runtime.bindSymbols(api));
  EXPECT_EQ(api.vaExportSurfaceHandle, nullptr);
  EXPECT_EQ(api.vaGetConfigAttributes, nullptr);
  EXPECT_EQ(api.vaMaxNumImageFormats, nullptr);
  EXPECT_EQ(api.vaQueryImageFormats, nullptr);
  EXPECT_EQ(api.vaCreateImage, nullptr);
  EXPECT_EQ(api.vaGetImage, nullptr);
  EXPECT_NE(api.vaDeriveImage, nullptr);
}

TEST(VaapiRuntimeTest, BoundTablesKeepTheLibrariesOpen) {
  const std::string path = fakeVaDir("minimal") + "/libva.so.2";
  VaapiRuntime runtime = VaapiRuntime::load(fakeVaNames("minimal"));
  ASSERT_TRUE(runtime.isLoaded());
  VaapiApi api;
  ASSERT_TRUE(runtime.bindSymbols(api));
  ASSERT_TRUE(runtime.bindSymbols(api));  // rebinding replaces, never adds
  EXPECT_EQ(runtime.libraries.use_count(), 2);

  VaapiRuntime moved = std::move(runtime);
  EXPECT_FALSE(runtime.isLoaded());
  EXPECT_TRUE(moved.isLoaded());
  moved.reset();
  EXPECT_TRUE(isLoaded(path));
  api.clear();
  EXPECT_FALSE(isLoaded(path));
}

}  // namespace
}  // namespace orvo::streamer
