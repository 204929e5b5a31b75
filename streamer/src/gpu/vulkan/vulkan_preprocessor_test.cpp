/*
 * Runs frame submission, the consumer-read handshake, frame resource allocation and shader
 * pipeline setup on the fixture's Vulkan device. A host-signalled timeline semaphore keeps a
 * submission in flight for as long as a test wants, so busy and idle states can be checked without
 * racing the GPU. Refusals are checked by error value and by counting matching lines in the
 * encoder log, so rewording those log messages breaks the tests.
 */
#include "gpu/vulkan/vulkan_preprocessor.h"

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/shader_pipeline.h"
#include "gpu/vulkan/vulkan_target_frame.h"

namespace orvo::streamer {
namespace {

using testing::VulkanTest;

// Smallest concrete frame: the copy operations are stubs that report success, which leaves the
// base class's submission handling as the only behaviour under test.
class BareFrame : public VulkanPreprocessor {
 public:
  using VulkanPreprocessor::VulkanPreprocessor;
  // Waits here because the command buffer and the kept semaphores are destroyed with the base
  // class and must outlive the GPU's use of them.
  ~BareFrame() override { ensureIdle(); }
  std::error_code copyFromRaw(const CpuVideoFrame&) override { return {}; }
  std::error_code copyToI420(I420Buffer&) override { return {}; }
  std::error_code copyToFrame(VulkanPreprocessor&) override { return {}; }
};

// A host-signalled timeline semaphore that holds submissions back.
class Gate {
 public:
  // The zero-initialised create info starts the counter at 0, so a submission waiting for value 1
  // blocks until open() is called.
  explicit Gate(VkDevice device) : device_(device) {
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    vkCreateSemaphore(device, &info, nullptr, &semaphore_);
  }
  ~Gate() { vkDestroySemaphore(device_, semaphore_, nullptr); }
  // Moves the counter from 0 to 1. A timeline value must strictly increase, so a gate can be
  // opened only once.
  void open() {
    VkSemaphoreSignalInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    signal.semaphore = semaphore_;
    signal.value = 1;
    vkSignalSemaphore(device_, &signal);
  }
  VkSemaphore get() const { return semaphore_; }

 private:
  VkDevice device_;
  VkSemaphore semaphore_ = VK_NULL_HANDLE;
};

// Leaves an empty but complete command buffer, since submit() needs something recorded even when a
// test only cares about ordering.
std::error_code recordNothing(VulkanPreprocessor& frame) {
  if (auto error = frame.beginCommands()) return error;
  return frame.endCommands();
}

TEST_F(VulkanTest, SubmissionsAreSerialisedByTheTimeline) {
  BareFrame frame(context_, 16, 16);
  EXPECT_EQ(frame.pollSubmission(), 0);  // nothing submitted: idle
  EXPECT_FALSE(frame.waitForCompletion());
  // Without a texture there is no timeline to signal, so submit() refuses and writes one log line.
  EXPECT_EQ(frame.submit(GpuSyncList{}).value(), 19);
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: cannot submit frame without a texture"), 1);

  FrameResources resources = allocateFrameResources(context_, 16, 16, false);
  ASSERT_TRUE(resources.valid);
  frame.texture = resources.texture;
  frame.commands = std::move(resources.commands);

  // Declared after the frame and therefore destroyed before it, so it must be opened and the
  // submission waited for before the test ends.
  Gate gate(context_->device);
  ASSERT_FALSE(recordNothing(frame));
  GpuSyncList held;
  // Borrowed wait: the handle is in the first field, and the null device and null last field leave
  // ownership with the gate.
  held.waits.push_back({gate.get(), 1, VK_NULL_HANDLE, VK_NULL_HANDLE});
  ASSERT_FALSE(frame.submit(std::move(held))) << encoderLog_.dump();
  EXPECT_EQ(frame.lastSubmittedValue, 1u);
  EXPECT_EQ(frame.pollSubmission(), 1);
  // Must be refused at once: the gate is still closed, so a submit() that waited for the earlier
  // submission would hang here. The refusal also leaves lastSubmittedValue at 1.
  EXPECT_EQ(frame.submit(GpuSyncList{}).value(), 19);
  EXPECT_EQ(encoderLog_.count("cannot submit while the previous submission is still in flight"), 1);
  EXPECT_EQ(frame.lastSubmittedValue, 1u);

  // The order matters, as waitForCompletion() cannot succeed while the gate is closed.
  gate.open();
  EXPECT_FALSE(frame.waitForCompletion());
  EXPECT_EQ(frame.pollSubmission(), 0);
  // The single command buffer may be recorded again only now that the first submission has
  // completed. The next accepted submission takes value 2, which shows that the refused one used
  // up no value.
  ASSERT_FALSE(recordNothing(frame));
  ASSERT_FALSE(frame.submit(GpuSyncList{}));
  EXPECT_EQ(frame.lastSubmittedValue, 2u);
  EXPECT_FALSE(frame.ensureIdle());
}

TEST_F(VulkanTest, OwnedWaitSemaphoresLiveUntilTheSubmissionCompletes) {
  BareFrame frame(context_, 16, 16);
  FrameResources resources = allocateFrameResources(context_, 16, 16, false);
  ASSERT_TRUE(resources.valid);
  frame.texture = resources.texture;
  frame.commands = std::move(resources.commands);
  Gate gate(context_->device);
  gate.open();
  // An owned semaphore (a signalled copy of the gate's kind).
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  // Starts at 1, so the wait for value 1 is already satisfied and nobody has to signal it.
  type.initialValue = 1;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = &type;
  VkSemaphore owned = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateSemaphore(context_->device, &info, nullptr, &owned), VK_SUCCESS);
  GpuSyncList list;
  // Owned wait: the device and the handle sit in the last two fields. The frame takes the
  // semaphore over with the list, which is why the test has no destroy call for it.
  list.waits.push_back({VK_NULL_HANDLE, 1, context_->device, owned});
  list.waits.push_back({VK_NULL_HANDLE, 0, VK_NULL_HANDLE, VK_NULL_HANDLE});  // neither: skipped
  ASSERT_FALSE(recordNothing(frame));
  ASSERT_FALSE(frame.submit(std::move(list)));
  // One entry, not two, because the empty wait added nothing. The semaphore is still held even if
  // the GPU has already finished, since it is released when the frame observes completion.
  ASSERT_EQ(frame.keptSemaphores.size(), 1u);
  EXPECT_FALSE(frame.waitForCompletion());
  EXPECT_TRUE(frame.keptSemaphores.empty());
}

TEST_F(VulkanTest, ConsumerHandshakeNeedsExportableTimelines) {
  ConsumerReadHandshake handshake;
  // An awaited value of 0 means no read is outstanding, so this succeeds even before initialize()
  // has made a semaphore.
  EXPECT_FALSE(handshake.waitForConsumer(1000));  // nothing awaited
  const bool made = handshake.initialize(context_);
  EXPECT_EQ(made, context_->hasTimelineSemaphore && context_->hasExternalSemaphoreFd);
  // The expected text contains timeline=true, so this branch presumes a device that has timeline
  // semaphores and lacks only the fd export. Without a semaphore the rest of the test cannot run.
  if (!made) {
    EXPECT_EQ(
        encoderLog_.count("vulkan consumer-read: timeline unavailable, context=true, timeline=true, external_fd=false"),
        1)
        << encoderLog_.dump();
    return;
  }
  handshake.awaitedValue = 1;
  // The timeout is in nanoseconds, so this waits 1 ms. Failure also clears awaitedValue, so the
  // next wait returns immediately and a silent consumer costs one timeout, not one per reuse.
  EXPECT_EQ(handshake.waitForConsumer(1'000'000).value(), 19);  // never signalled: times out
  EXPECT_EQ(handshake.awaitedValue.load(), 0u);
  EXPECT_FALSE(handshake.waitForConsumer(1'000'000));
}

// The wait itself, on a timeline the handshake owns: a value not yet reached
// abandons the frame's wait with the result in the log; a reached one passes.
TEST_F(VulkanTest, ConsumerHandshakeWaitsForItsAwaitedValue) {
  // Built by hand without export support, so the wait is covered on devices where initialize()
  // fails. Setting semaphore and device is enough for waitForConsumer(); context stays null.
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = &type;
  ConsumerReadHandshake handshake;
  ASSERT_EQ(vkCreateSemaphore(context_->device, &info, nullptr, &handshake.semaphore), VK_SUCCESS);
  handshake.device = context_->device;

  handshake.awaitedValue = 2;
  // A timeout of 0 only polls. The counter is 0 and 2 is awaited, so the wait gives VK_TIMEOUT,
  // whose numeric value is the result=2 in the log; value=2 is the awaited value and matches by
  // coincidence.
  EXPECT_EQ(handshake.waitForConsumer(0).value(), 19);
  EXPECT_EQ(handshake.awaitedValue.load(), 0u);
  EXPECT_EQ(encoderLog_.count("vulkan consumer-read: wait failed, result=2, value=2, timeout_ms=0, device_lost=false"),
            1)
      << encoderLog_.dump();

  VkSemaphoreSignalInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
  signal.semaphore = handshake.semaphore;
  signal.value = 2;
  ASSERT_EQ(vkSignalSemaphore(context_->device, &signal), VK_SUCCESS);
  handshake.awaitedValue = 2;
  EXPECT_FALSE(handshake.waitForConsumer(0));
  // Only a failed wait clears awaitedValue; a satisfied one leaves it at 2.
  EXPECT_EQ(handshake.awaitedValue.load(), 2u);
  handshake.awaitedValue = 3;
  // The counter stands at 2, so awaiting 3 times out after 2,000,000 ns, which the log shows as 2
  // ms.
  EXPECT_EQ(handshake.waitForConsumer(2'000'000).value(), 19);
  EXPECT_EQ(encoderLog_.count("value=3, timeout_ms=2, device_lost=false"), 1) << encoderLog_.dump();
}

TEST_F(VulkanTest, FrameResourcesRefuseOddSizesAndReportTheStage) {
  // Covers odd, zero and negative sizes on both axes. Zero and -2 are even and would pass the
  // parity test, so they depend on the separate lower bound of 1.
  for (auto size : {std::pair{1921, 1080}, std::pair{1920, 0}, std::pair{1920, 1081}, std::pair{0, 1080},
                    std::pair{-2, 16}, std::pair{16, -2}}) {
    EXPECT_FALSE(allocateFrameResources(context_, size.first, size.second, false).valid);
  }
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=-2x16, context=true"), 1);
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=16x-2, context=true"), 1);
  EXPECT_FALSE(allocateFrameResources(nullptr, 16, 16, false).valid);
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=16x16, context=false"), 1);
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=1921x1080, context=true"), 1);
  // Each refused before any allocation, not by a failing one.
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=1920x0, context=true"), 1);
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=1920x1081, context=true"), 1);
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: invalid frame resource request, size=0x1080, context=true"), 1);
  // This message comes from the allocation stages, so a count of 0 shows that no bad size got that
  // far.
  EXPECT_EQ(encoderLog_.count("create frame resources failed"), 0) << encoderLog_.dump();

  FrameResources exportable = allocateFrameResources(context_, 64, 32, true);
  // The exportable attempt makes no second try itself: despite the "falling back" message it
  // returns an invalid result, and the caller has to ask again with false.
  if (!context_->hasExternalSemaphoreFd) {
    EXPECT_FALSE(exportable.valid);
    EXPECT_EQ(encoderLog_.count("exportable frame resources unavailable at"), 1) << encoderLog_.dump();
    EXPECT_EQ(encoderLog_.count("falling back to non-exportable"), 1);
  }
  // NV12 stores chroma at half size in both directions, so 2x2 leaves a 1x1 chroma plane.
  EXPECT_TRUE(allocateFrameResources(context_, 2, 2, false).valid) << "the smallest even size";
  FrameResources plain = allocateFrameResources(context_, 64, 32, false);
  ASSERT_TRUE(plain.valid);
  EXPECT_EQ(plain.texture->pixelFormat, VulkanPixelFormat::NV12);
  EXPECT_TRUE(plain.texture->timelineSemaphore);
  EXPECT_TRUE(plain.commands.valid());
}

TEST_F(VulkanTest, ShaderPipelineBindingsAndModuleFailures) {
  const VkDescriptorType types[3] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                     VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
  const auto sizes = ShaderPipeline::poolSizesFor(types, 3);
  // Bindings of the same type are merged: three bindings of two types give two pool entries, with
  // counts 1 and 2.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].type, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
  EXPECT_EQ(sizes[0].descriptorCount, 1u);
  EXPECT_EQ(sizes[1].descriptorCount, 2u);

  ShaderPipeline pipeline(context_);
  ASSERT_TRUE(pipeline.createBindings(types, 3, 24, VK_SHADER_STAGE_FRAGMENT_BIT));
  EXPECT_NE(pipeline.descriptorSet, VK_NULL_HANDLE);
  // The size argument counts 32-bit words, so 479 words appear in the log as 479 * 4 = 1916 bytes.
  // The null code pointer makes module creation fail, and the pipeline handle must then stay
  // empty.
  EXPECT_FALSE(pipeline.createGraphicsPipeline(nullptr, 479, VK_NULL_HANDLE, false));
  EXPECT_EQ(encoderLog_.count("vulkan preprocess: create shader module failed, code_bytes=1916"), 1);
  EXPECT_FALSE(pipeline.pipeline);
}

}  // namespace
}  // namespace orvo::streamer
