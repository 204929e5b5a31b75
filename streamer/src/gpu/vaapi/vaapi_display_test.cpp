/*
 * Checks render node discovery, PCI address conversion and the VA display against a fake sysfs
 * tree and a fake VA library. Tests set the fake driver's fields, call the display and compare
 * results, call counters and captured log lines. Driver settings persist within a test, so the
 * steps of the longer tests build on each other and cannot be reordered freely. Many failures
 * return the same false, and the log text is what proves which check refused the call.
 */
#include "gpu/vaapi/vaapi_display.h"

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "gpu/testing/fake_drm.h"
#include "fake_va/fake_va_library.h"
#include "gpu/testing/log_capture.h"
#include "tests/support/temp_dir.h"

namespace orvo::streamer {
namespace {

namespace fs = std::filesystem;
using testing::FakeDrm;
using testing::LogCapture;

// The runtime is loaded from the fake library's names, so calls through the display's table end in
// the fake driver that va_ controls. No render node exists until a test adds one.
class VaapiDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    va_ = testing::fakeVa();
    drmControl_ = testing::fakeVaDrm();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use va_ without
    // checking it.
    ASSERT_NE(va_, nullptr);
    runtime_ = VaapiRuntime::load(testing::fakeVaNames());
    ASSERT_TRUE(runtime_.isLoaded());
  }
  FakeVaControl* va_ = nullptr;
  FakeVaDrmControl* drmControl_ = nullptr;
  VaapiRuntime runtime_;
  FakeDrm drm_;
};

// Nodes are added out of order to show the sorting. The bare name "renderD" is kept because only
// the prefix is tested, and it sorts first as the shortest. Of the six entries, card0 and render
// fail the name test and renderD130 has no resolvable device, which leaves three.
TEST(DrmRenderNodeTest, DiscoveryKeepsRenderNodesSortedAndSkipsUnresolvable) {
  FakeDrm drm;
  drm.addOther("card0");
  drm.addOther("render");  // too short to be a render node
  drm.addNode("renderD129", "0000:04:00.0");
  drm.addNode("renderD128", "0000:03:00.0");
  drm.addNode("renderD", "0000:05:00.0");
  drm.addDanglingNode("renderD130");
  LogCapture log;
  const auto nodes = discoverRenderNodes(drm.paths());
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].path, drm.dev("renderD"));
  EXPECT_EQ(nodes[1].path, drm.dev("renderD128"));
  EXPECT_EQ(nodes[1].pciAddress, "0000:03:00.0");
  EXPECT_EQ(nodes[2].pciAddress, "0000:04:00.0");
  EXPECT_EQ(log.count("skipping render node 'renderD130'"), 1) << log.dump();
}

TEST(DrmRenderNodeTest, MissingSysfsRootGivesAnEmptyList) {
  LogCapture log;
  DrmPaths paths;
  paths.sysfsRoot = "/nonexistent/drm";
  EXPECT_TRUE(discoverRenderNodes(paths).empty());
  EXPECT_EQ(log.count("vaapi: DRM sysfs root '/nonexistent/drm' is unavailable"), 1);
}

// The expected numbers are the fields shifted into place: "0001:00:02.1" is 1 << 32, plus 2 << 8,
// plus 1, which makes 0x100000201. An expected 0 stands for refused text, except for
// "0000:00:00.0", which parses and is simply zero.
TEST(PciAddressTest, ParsesTheSysfsFormOnly) {
  const struct {
    const char* text;
    PciAddress expected;
  } cases[] = {
      {"0000:03:00.0", 0x30000},
      {"0001:00:02.1", 0x100000201},
      {"0000:c1:00.1", 0xC10001},
      {"0000:C1:00.1", 0xC10001},
      {"00000000001:00:00.0", 0x100000000},
      {"0000:03:00", 0},
      {"0000:03:00.0 ", 0},
      {"0x0:03:00.0", 0},
      {"100000000:00:00.0", 0},
      {"0000::00.0", 0},
      {"0000:03-00.0", 0},
      {"", 0},
      {"0000:00:00.0", 0},
      {"0000:10000:00.0", 0x100000000},  // an oversized bus overlaps the domain
      // Each end of the three digit ranges, and the character just outside it.
      {"0000:09:af.F", 0x9AF0F},
      {"0000:0A:00.0", 0xA0000},
      {"0000:0/:00.0", 0},
      {"0000:00:00.:", 0},
      {"000`:00:00.1", 0},
      {"000g:00:00.1", 0},
      {"000@:00:00.1", 0},
      {"000G:00:00.1", 0},
      // The largest field value and an empty field in each place.
      {"ffffffff:00:00.0", 0xFFFFFFFF00000000},
      {":03:00.0", 0},
      {"0000:03:.0", 0},
      {"0000:03:00.", 0},
      {"0000:03:0g.0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePciAddress(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(formatPciAddress(0xC10001), "0000:c1:00.1");
  // Formatting and parsing must undo each other, including the domain above the low 32 bits.
  EXPECT_EQ(parsePciAddress(formatPciAddress(0x100000201)), 0x100000201u);
  // Every field differs, and the bus uses more than its usual byte.
  EXPECT_EQ(formatPciAddress(0x101AB0203), "0001:1ab:02.3");
  // The bus 0x1ab needs nine bits, so this would fail if either direction cut the bus to eight.
  EXPECT_EQ(parsePciAddress("0001:1ab:02.3"), 0x101AB0203u);
}

TEST(DrmRenderNodeTest, DefaultPathsAreTheSystemOnes) {
  const DrmPaths paths;
  EXPECT_EQ(paths.sysfsRoot, "/sys/class/drm");
  // Discovery joins directory and name without adding a separator; without the final slash the
  // result would be "/dev/drirenderD128".
  EXPECT_EQ(paths.deviceDir, "/dev/dri/") << "node names are appended to it";
}

// The second node is requested, so a version that just took the first one would be caught.
TEST_F(VaapiDisplayTest, OpensTheRequestedNodeOnly) {
  drm_.addNode("renderD128", "0000:03:00.0");
  drm_.addNode("renderD129", "0000:c1:00.0");
  LogCapture log;
  VaapiDisplay display;
  ASSERT_TRUE(display.open(runtime_, "0000:c1:00.0", drm_.paths())) << log.dump();
  EXPECT_EQ(display.pciAddress, "0000:c1:00.0");
  EXPECT_GE(display.fd, 0);
  EXPECT_NE(display.vaDisplay, nullptr);
  EXPECT_EQ(log.count("display initialized node='" + drm_.dev("renderD129") + "' bdf='0000:c1:00.0' version=1.17"), 1);
  EXPECT_EQ(log.count("vaapi: selected device '0000:c1:00.0' vendor='Fake VA driver'"), 1);

  // Upper case never matches the sysfs text, and the open display is kept.
  log.clear();
  EXPECT_FALSE(display.open(runtime_, "0000:C1:00.0", drm_.paths()));
  EXPECT_EQ(log.count("no DRM render node matches requested PCI device '0000:C1:00.0'"), 1);
  // The failed call worked on its own candidate, so the display opened earlier is still in place.
  EXPECT_EQ(display.pciAddress, "0000:c1:00.0");

  display.close();
  EXPECT_EQ(display.fd, -1);
  EXPECT_EQ(display.vaDisplay, nullptr);
  // Closing also clears the function table, so the display has to be opened again before it can
  // reach the driver.
  EXPECT_EQ(display.api.vaInitialize, nullptr);
  // One termination in total: handing the candidate over added none, and the refused request never
  // initialised a display.
  EXPECT_EQ(va_->terminateCalls, 1);
}

TEST_F(VaapiDisplayTest, RequestedNodeThatFailsIsNotReplacedByAnother) {
  drm_.addNode("renderD128", "0000:03:00.0");
  drm_.addNode("renderD129", "0000:04:00.0");
  // The failure applies to whichever node is tried, so the single vaInitialize call counted below
  // proves that the second node was left alone.
  va_->initStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  LogCapture log;
  VaapiDisplay display;
  EXPECT_FALSE(display.open(runtime_, "0000:03:00.0", drm_.paths()));
  EXPECT_EQ(va_->initCalls, 1);
  EXPECT_EQ(log.count("vaapi: vaInitialize failed for '" + drm_.dev("renderD128") +
                      "' (bdf 0000:03:00.0): fake failure (" + std::to_string(VA_STATUS_ERROR_OPERATION_FAILED) + ")"),
            1)
      << log.dump();
  // The candidate was never taken over, so the display still has its initial descriptor.
  EXPECT_EQ(display.fd, -1);
}

TEST_F(VaapiDisplayTest, EmptyRequestTakesTheFirstNodeThatWorks) {
  // This node is listed in sysfs but has no device file, so discovery returns it and opening it
  // fails.
  drm_.addNode("renderD128", "0000:03:00.0", /*deviceFile=*/false);
  drm_.addNode("renderD129", "0000:04:00.0");
  LogCapture log;
  VaapiDisplay display;
  ASSERT_TRUE(display.open(runtime_, "", drm_.paths()));
  EXPECT_EQ(display.pciAddress, "0000:04:00.0");
  EXPECT_EQ(log.count("vaapi: open('" + drm_.dev("renderD128") + "') failed for device 0000:03:00.0"), 1);
  EXPECT_EQ(log.count("selected device '0000:04:00.0'"), 1);
}

TEST_F(VaapiDisplayTest, ReopeningTerminatesTheOldDisplayAfterTheNewOneIsUp) {
  drm_.addNode("renderD128", "0000:03:00.0");
  drm_.addNode("renderD129", "0000:04:00.0");
  VaapiDisplay display;
  ASSERT_TRUE(display.open(runtime_, "0000:03:00.0", drm_.paths()));
  // The candidate inside open() has been destroyed by now; zero terminations show that it had
  // given up its display.
  EXPECT_EQ(va_->terminateCalls, 0);
  ASSERT_TRUE(display.open(runtime_, "0000:04:00.0", drm_.paths()));
  EXPECT_EQ(va_->initCalls, 2);
  // Two displays were initialised and one terminated, so exactly one is still alive.
  EXPECT_EQ(va_->terminateCalls, 1);
  EXPECT_EQ(display.pciAddress, "0000:04:00.0");
}

// The two calls fail at different stages. The first stops at binding, before any discovery, which
// is why the message about undiscovered nodes is counted only once at the end. The second gets
// past binding and finds the empty tree.
TEST_F(VaapiDisplayTest, UnloadedRuntimeOrNoNodesFail) {
  LogCapture log;
  VaapiDisplay display;
  VaapiRuntime unloaded;
  EXPECT_FALSE(display.open(unloaded, "", drm_.paths()));
  EXPECT_EQ(log.count("vaapi: cannot bind API because the runtime is not loaded"), 1);
  EXPECT_EQ(log.count("vaapi: failed to bind runtime API while initializing display"), 1);
  EXPECT_FALSE(display.open(runtime_, "", drm_.paths()));
  EXPECT_EQ(log.count("vaapi: no DRM render nodes were discovered"), 1);
  EXPECT_EQ(display.fd, -1);
}

TEST_F(VaapiDisplayTest, EntrypointQueries) {
  drm_.addNode("renderD128", "0000:03:00.0");
  VaapiDisplay display;
  LogCapture log;
  // Nothing is open yet, so the query is refused before it reaches the driver. The 7 in the
  // message is the numeric value of VAProfileH264High.
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  EXPECT_EQ(log.count("cannot query profile 7 without an initialized display"), 1);
  ASSERT_TRUE(display.open(runtime_, "", drm_.paths()));

  EXPECT_TRUE(display.queryEntrypoints(VAProfileH264High));
  // With only an encoding entry point left, the query succeeds but the answer is still false.
  va_->entrypoints[0] = VAEntrypointEncSlice;
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  va_->maxEntrypoints = 2;
  // The driver claims three entries for an array of two; the count must be refused before the list
  // is read.
  va_->entrypointCount = 3;
  log.clear();
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  EXPECT_EQ(log.count("vaapi: invalid entrypoint count 3 capacity=2"), 1) << log.dump();
  // A list that fills its capacity is read to its last entry.
  va_->entrypointCount = 2;
  // The match sits in the last slot, so a loop that stopped one entry early would miss it.
  va_->entrypoints[1] = VAEntrypointVLD;
  EXPECT_TRUE(display.queryEntrypoints(VAProfileH264High)) << log.dump();
  // With no VLD in either slot the full list is searched and the answer turns false, so the
  // previous result did depend on the last entry.
  va_->entrypoints[1] = VAEntrypointEncSlice;
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  va_->entrypoints[0] = VAEntrypointVLD;
  va_->maxEntrypoints = 1;
  va_->entrypointCount = 1;
  EXPECT_TRUE(display.queryEntrypoints(VAProfileH264High)) << "a capacity of one: " << log.dump();
  va_->entrypoints[0] = VAEntrypointEncSlice;
  // The count is still 1 here, but the capacity is checked first, so its message is the one
  // logged.
  va_->maxEntrypoints = 0;
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  EXPECT_EQ(log.count("vaapi: invalid entrypoint capacity 0"), 1);
  // 1024 entrypoints is the largest capacity taken.
  va_->entrypoints[0] = VAEntrypointVLD;
  va_->entrypointCount = 1;
  va_->maxEntrypoints = 1024;
  EXPECT_TRUE(display.queryEntrypoints(VAProfileH264High)) << log.dump();
  // One above the limit, with a valid list otherwise unchanged, so only the capacity can cause the
  // refusal.
  va_->maxEntrypoints = 1025;
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  EXPECT_EQ(log.count("vaapi: invalid entrypoint capacity 1025"), 1) << log.dump();
  // A capacity no driver can mean is refused before anything is allocated.
  va_->maxEntrypoints = INT_MAX;
  // The count is kept plausible, leaving the capacity as the sole reason to refuse.
  va_->entrypointCount = 1;
  EXPECT_FALSE(display.queryEntrypoints(VAProfileH264High));
  EXPECT_EQ(log.count("vaapi: invalid entrypoint capacity 2147483647"), 1) << log.dump();
}

TEST_F(VaapiDisplayTest, DecodeSizeChecks) {
  drm_.addNode("renderD128", "0000:03:00.0");
  VaapiDisplay display;
  ASSERT_TRUE(display.open(runtime_, "", drm_.paths()));
  // These maxima hold for the checks that follow, until the width is changed near the end.
  va_->maxWidth = 1920;
  va_->maxHeight = 1088;
  LogCapture log;
  EXPECT_EQ(display.queryMaxDecodeSize(7), std::make_pair(1920u, 1088u));
  const struct {
    int32_t width, height;
    bool fits;
  } sizes[] = {
      {1920, 1080, true}, {1920, 1088, true}, {1921, 1088, false}, {1920, 1089, false},
      {0, 0, true},       {0, 1088, true},    {1920, -1, true},    {-1, 1088, true},
  };
  // The table covers the exact limit, one above it on each side, and sides of zero or less, which
  // are not compared. So 1920x-1 passes on its width alone.
  for (const auto& c : sizes) {
    EXPECT_EQ(display.checkDecodeSize(7, c.width, c.height), c.fits) << c.width << "x" << c.height;
  }
  EXPECT_EQ(log.count("vaapi: requested decode size 1921x1088 exceeds device maximum 1920x1088"), 1) << log.dump();
  log.clear();
  EXPECT_FALSE(display.checkDecodeSize(7, 0, 4096));  // only the height is checked
  EXPECT_EQ(
      log.count("vaapi: requested decode size 0x4096 exceeds device maximum 1920x1088 for profile 7 on '0000:03:00.0'"),
      1)
      << log.dump();

  // Both profiles are measured against the same fake maximum, so 3840x2160 fits neither of them.
  const int profiles[] = {7, 6};
  EXPECT_TRUE(display.checkDecodeSizeAny(profiles, 2, 1920, 1080));
  EXPECT_FALSE(display.checkDecodeSizeAny(profiles, 2, 3840, 2160));
  // With no profile to accept it, a positive side is refused, whichever side it is.
  EXPECT_FALSE(display.checkDecodeSizeAny(profiles, 0, 1920, 0));
  EXPECT_FALSE(display.checkDecodeSizeAny(profiles, 0, 0, 1));
  // The three refusals are the 3840x2160 request and the two with an empty list. The
  // single-profile refusal above is worded differently and does not count.
  EXPECT_EQ(log.count("exceeds every supported VLD profile maximum"), 3);
  // No size asked for is never refused, even without a profile to ask.
  EXPECT_TRUE(display.checkDecodeSizeAny(profiles, 0, 0, 0));
  EXPECT_TRUE(display.checkDecodeSizeAny(profiles, 0, -1, 0));
  EXPECT_TRUE(display.checkDecodeSizeAny(profiles, 0, 0, -1));
  // The count has not moved: requests without a positive side return before the loop and log
  // nothing.
  EXPECT_EQ(log.count("exceeds every supported VLD profile maximum"), 3);

  // A width the device does not state means no maximum at all.
  va_->maxWidth = VA_ATTRIB_NOT_SUPPORTED;
  // The height is still 1088, yet one unusable side discards the pair, and the large requests
  // below are then accepted.
  EXPECT_EQ(display.queryMaxDecodeSize(7), std::nullopt);
  EXPECT_TRUE(display.checkDecodeSize(7, 16384, 16384));
  EXPECT_TRUE(display.checkDecodeSizeAny(profiles, 2, 16384, 16384));

  va_->configStatus = VA_STATUS_ERROR_UNSUPPORTED_PROFILE;
  // The driver now gives no text for its status, so the log must fall back to "unknown VA status".
  va_->errorStrNull = 1;
  log.clear();
  // A failed attribute call gives the same empty result as an unstated maximum, but this one is
  // logged.
  EXPECT_EQ(display.queryMaxDecodeSize(7), std::nullopt);
  EXPECT_EQ(log.count("vaGetConfigAttributes failed device='0000:03:00.0' profile=7: unknown VA status"), 1)
      << log.dump();
}

}  // namespace
}  // namespace orvo::streamer
