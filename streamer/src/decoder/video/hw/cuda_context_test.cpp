#include "decoder/video/hw/cuda_context.h"

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

class CudaContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    fake.cuda()->devices.push_back(fake.cuda()->devices[0]);
    auto& second = fake.cuda()->devices[1];
    second.busId = "0000:02:00.0";
    second.handle = 101;
    second.uuid[0] = 0x22;
    runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load({fake.cudaPath(), fake.cuvidPath()}));
    ASSERT_TRUE(runtime->isLoaded());
  }

  fake_nvidia::Libraries fake;
  std::shared_ptr<const NvdecRuntime> runtime;
};

TEST_F(CudaContextTest, NamedDeviceGetsItsOrdinalUuidAndBusIdWithTheStackUnchanged) {
  CudaContext context;
  EXPECT_EQ(context.ordinal, -1) << "no device before creation";
  EXPECT_FALSE(context.timelineSemaphoreInterop);
  EXPECT_TRUE(context.pciBusId.empty());
  ASSERT_TRUE(context.create(runtime, "0000:02:00.0"));
  EXPECT_NE(context.handle, nullptr);
  EXPECT_EQ(context.ordinal, 1);
  EXPECT_EQ(context.pciBusId, "0000:02:00.0");
  EXPECT_EQ(context.deviceUuid[0], 0x22);
  EXPECT_TRUE(context.timelineSemaphoreInterop);
  EXPECT_EQ(fake.contextDepth(), 0);
  context.destroy();
  EXPECT_EQ(fake.cuda()->liveContexts, 0);
  EXPECT_EQ(context.ordinal, -1);
}

TEST_F(CudaContextTest, EmptyBusIdOpensOrdinalZero) {
  CudaContext context;
  ASSERT_TRUE(context.create(runtime, ""));
  EXPECT_EQ(context.ordinal, 0);
  EXPECT_EQ(context.pciBusId, "0000:01:00.0");
}

TEST_F(CudaContextTest, UnknownBusIdFailsWithTheTextInTheMessage) {
  LogCapture log;
  CudaContext context;
  EXPECT_FALSE(context.create(runtime, "0000:99:00.0"));
  EXPECT_TRUE(log.contains("nvdec: cuDeviceGetByPCIBusId failed for device 0000:99:00.0: 1"));
  EXPECT_EQ(context.handle, nullptr);
  EXPECT_EQ(context.ordinal, -1);
}

TEST_F(CudaContextTest, BusIdQueryFailingAfterCreationStillSucceedsWithAWarning) {
  fake.cuda()->devices[0].busIdResult = 999;
  LogCapture log;
  CudaContext context;
  ASSERT_TRUE(context.create(runtime, ""));
  EXPECT_TRUE(context.pciBusId.empty());
  ASSERT_TRUE(log.contains("continuing without BDF: 999"));
  EXPECT_EQ(log.lines().back().level, spdlog::level::warn);
}

TEST_F(CudaContextTest, EachFailingCreationStepFailsWithItsOwnMessage) {
  struct Case {
    const char* name;
    void (*script)(fake_nvidia::CudaControl&);
    const char* busId;
    const char* message;
  } cases[] = {
      {"cuInit", [](fake_nvidia::CudaControl& c) { c.results["cuInit"] = 3; }, "",
       "nvdec: cuInit failed while creating context: 3"},
      {"device count", [](fake_nvidia::CudaControl& c) { c.results["cuDeviceGetCount"] = 4; }, "",
       "nvdec: cuDeviceGetCount failed while creating context: 4"},
      {"no devices", [](fake_nvidia::CudaControl& c) { c.devices.clear(); }, "",
       "nvdec: cannot create CUDA context because no devices are available, count=0"},
      {"default ordinal", [](fake_nvidia::CudaControl& c) { c.devices[0].getResult = 7; }, "",
       "nvdec: cuDeviceGet failed for default ordinal 0: 7"},
      {"uuid",
       [](fake_nvidia::CudaControl& c) {
         c.results["cuDeviceGetUuid"] = 8;
         c.results["cuDeviceGetUuid_v2"] = 8;
       },
       "0000:02:00.0", "nvdec: cuDeviceGetUuid failed for ordinal 1: 8"},
      {"interop attribute", [](fake_nvidia::CudaControl& c) { c.results["cuDeviceGetAttribute"] = 5; }, "0000:02:00.0",
       "nvdec: timeline semaphore interop query failed for ordinal 1: 5"},
      {"context", [](fake_nvidia::CudaControl& c) { c.results["cuCtxCreate_v2"] = 6; }, "",
       "nvdec: cuCtxCreate failed for ordinal 0: 6"},
      {"no ordinal", [](fake_nvidia::CudaControl& c) { c.devices[1].getResult = 7; }, "0000:02:00.0",
       "nvdec: CUDA device 0000:02:00.0 was selected but has no matching ordinal among 2 devices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_nvidia::CudaControl saved = *fake.cuda();
    c.script(*fake.cuda());
    LogCapture log;
    CudaContext context;
    EXPECT_FALSE(context.create(runtime, c.busId));
    EXPECT_TRUE(log.contains(c.message)) << log.dump();
    EXPECT_EQ(context.handle, nullptr);
    EXPECT_EQ(fake.cuda()->liveContexts, 0);
    *fake.cuda() = saved;
  }
}

TEST_F(CudaContextTest, ANamedDeviceIsFoundPastOrdinalsThatCannotBeRead) {
  const struct {
    const char* name;
    void (*script)(fake_nvidia::CudaControl&);
    const char* message;
  } cases[] = {
      {"device", [](fake_nvidia::CudaControl& c) { c.devices[0].getResult = 7; },
       "nvdec: cuDeviceGet failed while resolving device 0000:02:00.0 at ordinal 0: 7"},
      {"bus id", [](fake_nvidia::CudaControl& c) { c.devices[0].busIdResult = 999; },
       "nvdec: cuDeviceGetPCIBusId failed while resolving device 0000:02:00.0 at ordinal 0: 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_nvidia::CudaControl saved = *fake.cuda();
    c.script(*fake.cuda());
    LogCapture log;
    CudaContext context;
    ASSERT_TRUE(context.create(runtime, "0000:02:00.0")) << log.dump();
    EXPECT_EQ(context.ordinal, 1);
    EXPECT_TRUE(log.contains(c.message)) << log.dump();
    context.destroy();
    *fake.cuda() = saved;
  }
}

TEST_F(CudaContextTest, AnUnloadedRuntimeIsRefusedBeforeAnyDriverCall) {
  LogCapture log;
  const NvdecRuntime unloaded;
  EXPECT_TRUE(enumerateCudaDevices(unloaded).empty());
  EXPECT_TRUE(log.contains("nvdec: cannot enumerate CUDA devices because the runtime is not loaded"));
  CudaContext context;
  EXPECT_FALSE(context.create(nullptr, ""));
  EXPECT_FALSE(context.create(std::make_shared<const NvdecRuntime>(), ""));
  EXPECT_EQ(log.count("nvdec: cannot initialize CUDA context because the runtime is not loaded"), 2);
  EXPECT_TRUE(fake.cuda()->calls.empty());
  EXPECT_EQ(context.handle, nullptr);
}

TEST_F(CudaContextTest, AFailedDestroyIsLoggedWithItsDeviceAndTheContextIsStillForgotten) {
  CudaContext context;
  ASSERT_TRUE(context.create(runtime, "0000:01:00.0"));
  LogCapture log;
  context.destroy();
  EXPECT_FALSE(log.contains("cuCtxDestroy failed"));
  EXPECT_EQ(fake.cuda()->liveContexts, 0);

  ASSERT_TRUE(context.create(runtime, "0000:02:00.0"));
  fake.cuda()->results["cuCtxDestroy_v2"] = 700;
  context.destroy();
  EXPECT_TRUE(log.contains("nvdec: cuCtxDestroy failed for device 0000:02:00.0 ordinal 1: 700"));
  EXPECT_EQ(context.handle, nullptr);
  EXPECT_EQ(context.runtime, nullptr);
  EXPECT_EQ(context.ordinal, -1);
  EXPECT_TRUE(context.pciBusId.empty());
  EXPECT_EQ(context.deviceUuid[0], 0);
  EXPECT_FALSE(context.timelineSemaphoreInterop);
}

TEST_F(CudaContextTest, RecreateDestroysTheOldContextEvenWhenTheNewOneFails) {
  CudaContext context;
  ASSERT_TRUE(context.create(runtime, "0000:01:00.0"));
  EXPECT_EQ(fake.cuda()->liveContexts, 1);
  EXPECT_FALSE(context.create(runtime, "0000:99:00.0"));
  EXPECT_EQ(fake.cuda()->liveContexts, 0);
}

TEST_F(CudaContextTest, APopThatYieldsAnotherContextRejectsAndDestroysTheNewOne) {
  fake.cuda()->popReturnsOtherContext = true;
  LogCapture log;
  CudaContext context;
  EXPECT_FALSE(context.create(runtime, ""));
  EXPECT_TRUE(log.contains("nvdec: failed to restore CUDA context stack for ordinal 0, result=0 context_match=false"));
  EXPECT_EQ(fake.cuda()->liveContexts, 0);
}

TEST_F(CudaContextTest, EnumerationSkipsAnOrdinalWhoseBusIdCannotBeRead) {
  fake.cuda()->devices.push_back(fake.cuda()->devices[1]);
  fake.cuda()->devices[2].busId = "0000:03:00.0";
  fake.cuda()->devices[2].handle = 102;
  fake.cuda()->devices[1].busIdResult = 999;
  LogCapture log;
  EXPECT_EQ(enumerateCudaDevices(*runtime), (std::vector<std::string>{"0000:01:00.0", "0000:03:00.0"}));
  EXPECT_TRUE(log.contains("nvdec: cuDeviceGetPCIBusId failed for ordinal 1: 999"));
  fake.cuda()->devices[0].getResult = 7;
  EXPECT_EQ(enumerateCudaDevices(*runtime), (std::vector<std::string>{"0000:03:00.0"}));
  EXPECT_TRUE(log.contains("nvdec: cuDeviceGet failed for ordinal 0: 7"));

  fake.cuda()->results["cuInit"] = 3;
  EXPECT_TRUE(enumerateCudaDevices(*runtime).empty());
  EXPECT_TRUE(log.contains("nvdec: cuInit failed while enumerating devices: 3"));
}

// The count the driver reports bounds the walk: none asks for no device and
// logs why, one asks for ordinal 0 only; a failing count query finds none.
TEST_F(CudaContextTest, EnumerationWalksTheOrdinalsTheDriverCounts) {
  const struct {
    const char* name;
    void (*script)(fake_nvidia::CudaControl&);
    std::vector<std::string> busIds;
    std::vector<std::string> asked;  // the cuDeviceGet calls
    const char* message;             // nullptr: nothing logged
  } cases[] = {
      {"no devices", [](fake_nvidia::CudaControl& c) { c.reportedDeviceCount = 0; }, {}, {},
       "nvdec: CUDA reported no devices, count=0"},
      {"one device", [](fake_nvidia::CudaControl& c) { c.reportedDeviceCount = 1; }, {"0000:01:00.0"},
       {"cuDeviceGet ordinal=0"}, nullptr},
      {"both devices", [](fake_nvidia::CudaControl&) {}, {"0000:01:00.0", "0000:02:00.0"},
       {"cuDeviceGet ordinal=0", "cuDeviceGet ordinal=1"}, nullptr},
      {"count refused", [](fake_nvidia::CudaControl& c) { c.results["cuDeviceGetCount"] = 4; }, {}, {},
       "nvdec: cuDeviceGetCount failed: 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.cuda()->reportedDeviceCount = -1;
    fake.cuda()->results.clear();
    c.script(*fake.cuda());
    fake.cuda()->calls.clear();
    LogCapture log;
    EXPECT_EQ(enumerateCudaDevices(*runtime), c.busIds);
    std::vector<std::string> asked;
    for (const std::string& call : fake.cuda()->calls) {
      if (call.rfind("cuDeviceGet ordinal=", 0) == 0) asked.push_back(call);
    }
    EXPECT_EQ(asked, c.asked);
    if (c.message != nullptr) {
      ASSERT_EQ(log.lines().size(), 1u) << log.dump();
      EXPECT_EQ(log.lines()[0].text, c.message);
      EXPECT_EQ(log.lines()[0].level, spdlog::level::err);
    } else {
      EXPECT_TRUE(log.lines().empty()) << log.dump();
    }
  }
}

// A driver that claims far more devices than it has: the ordinals it is
// asked about stay bounded, and the real devices are still found.
TEST_F(CudaContextTest, AnInflatedDeviceCountIsBounded) {
  fake.cuda()->reportedDeviceCount = 1000000;
  auto askedForDevices = [&] {
    size_t asked = 0;
    for (const std::string& call : fake.cuda()->calls) asked += call.rfind("cuDeviceGet ordinal=", 0) == 0;
    fake.cuda()->calls.clear();
    return asked;
  };
  fake.cuda()->calls.clear();
  EXPECT_EQ(enumerateCudaDevices(*runtime), (std::vector<std::string>{"0000:01:00.0", "0000:02:00.0"}));
  EXPECT_EQ(askedForDevices(), 1024u) << "every ordinal up to the bound, none past it";

  // A device whose ordinal cannot be read makes the context search walk
  // the whole claimed range: the same bound holds there.
  fake.cuda()->devices[1].getResult = 7;
  CudaContext context;
  EXPECT_FALSE(context.create(runtime, "0000:02:00.0"));
  EXPECT_EQ(askedForDevices(), 1024u) << "every ordinal up to the bound, none past it";
}

TEST_F(CudaContextTest, ScopePushesAndPopsAndAFailedEntryPopsNothing) {
  CudaContext context;
  ASSERT_TRUE(context.create(runtime, ""));
  {
    CudaContextScope scope(*runtime, context.handle);
    EXPECT_EQ(scope.enterResult(), 0);
    EXPECT_EQ(fake.contextDepth(), 1);
  }
  EXPECT_EQ(fake.contextDepth(), 0);

  // The decoder's callers report a refused entry themselves, so the scope
  // stays quiet.
  fake.cuda()->calls.clear();
  LogCapture log;
  {
    CudaContextScope scope(*runtime, nullptr);
    EXPECT_EQ(scope.enterResult(), 201);
  }
  EXPECT_TRUE(fake.cuda()->calls.empty());
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

}  // namespace
}  // namespace orvo::streamer
