#pragma once

// The Vulkan objects of one conversion pass: set layout, pipeline layout,
// descriptor pool with its single set, sampler and the pipeline. Each
// operation returns false at its first failure; objects made before stay
// and are destroyed with the ShaderPipeline.

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/vulkan/vulkan_context.h"
#include "gpu/vulkan/vulkan_handles.h"

namespace orvo::streamer {

class ShaderPipeline {
 public:
  explicit ShaderPipeline(std::shared_ptr<VulkanContext> context) : context(std::move(context)) {}
  ~ShaderPipeline();
  ShaderPipeline(const ShaderPipeline&) = delete;
  ShaderPipeline& operator=(const ShaderPipeline&) = delete;

  bool createBindings(const VkDescriptorType* types, uint32_t count, uint32_t pushConstantSize,
                      VkShaderStageFlags stage);
  bool createGraphicsPipeline(const uint32_t* fragment, size_t words, VkRenderPass renderPass, bool blend);
  bool createComputePipeline(const uint32_t* code, size_t words);

  // Pool sizes derived from binding types: one entry per distinct type in
  // order of first use.
  static std::vector<VkDescriptorPoolSize> poolSizesFor(const VkDescriptorType* types, uint32_t count);

  std::shared_ptr<VulkanContext> context;
  OwnedDescriptorSetLayout descriptorSetLayout;
  OwnedPipelineLayout pipelineLayout;
  OwnedPipeline pipeline;
  OwnedDescriptorPool descriptorPool;
  OwnedSampler sampler;
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
  std::vector<VkDescriptorType> bindingTypes;
  VkPipelineBindPoint bindPoint = VK_PIPELINE_BIND_POINT_COMPUTE;

 private:
  OwnedShaderModule createModule(const uint32_t* code, size_t words);
};

}  // namespace orvo::streamer
