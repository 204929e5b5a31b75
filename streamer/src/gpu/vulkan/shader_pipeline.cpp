/*
 * Builds the Vulkan objects of one shader pass, either graphics or compute, on top of a common set
 * of bindings. createBindings has to succeed first, because both pipeline builders take
 * pipelineLayout from it. They turn SPIR-V into modules through createModule and store the
 * finished object in pipeline. The modules live only for the duration of the build call, while the
 * other objects stay in owning handles until they are replaced or the ShaderPipeline dies.
 */
#include "gpu/vulkan/shader_pipeline.h"

#include "gpu/gpu_log.h"
#include "gpu/vulkan/shader_programs.h"

namespace orvo::streamer {

// Objects go before the ones they were made from, and the reference to the context, which supplies
// the device, is dropped last. descriptorSet needs no release of its own, since Vulkan frees a set
// together with its pool.
ShaderPipeline::~ShaderPipeline() {
  sampler.reset();
  descriptorPool.reset();
  pipeline.reset();
  pipelineLayout.reset();
  descriptorSetLayout.reset();
  context.reset();
}

// Finds an existing entry by linear search and raises its count, or appends a new one. Types A, B,
// A give {A, 2}, {B, 1}; a count of 0 gives an empty vector.
std::vector<VkDescriptorPoolSize> ShaderPipeline::poolSizesFor(const VkDescriptorType* types, uint32_t count) {
  std::vector<VkDescriptorPoolSize> sizes;
  for (uint32_t i = 0; i < count; ++i) {
    bool found = false;
    for (auto& size : sizes) {
      if (size.type == types[i]) {
        ++size.descriptorCount;
        found = true;
      }
    }
    if (!found) sizes.push_back({types[i], 1});
  }
  return sizes;
}

bool ShaderPipeline::createBindings(const VkDescriptorType* types, uint32_t count, uint32_t pushConstantSize,
                                    VkShaderStageFlags stage) {
  VkDevice device = context->device;
  std::vector<VkDescriptorSetLayoutBinding> bindings(count);
  // The binding number is the position in types, so the order of that array must match the binding
  // numbers declared in the shader. Each binding holds one descriptor.
  for (uint32_t i = 0; i < count; ++i) {
    bindings[i] = {i, types[i], 1, stage, nullptr};
  }
  const auto poolSizes = poolSizesFor(types, count);

  VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  layoutInfo.bindingCount = count;
  layoutInfo.pBindings = bindings.data();
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkResult result = vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create descriptor set layout failed, bindings={}, result={}", count,
                  static_cast<int>(result));
    return false;
  }
  // From here the member owns the layout, so the failure returns below need no cleanup. setLayout
  // is still a valid copy of the handle for the calls that follow.
  descriptorSetLayout.replace(device, setLayout);

  // One range is declared whatever the size, and Vulkan requires that size to be a non-zero
  // multiple of 4. It is visible only to the stage that also sees the bindings.
  VkPushConstantRange range{stage, 0, pushConstantSize};
  VkPipelineLayoutCreateInfo pipelineLayoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pipelineLayoutInfo.setLayoutCount = 1;
  pipelineLayoutInfo.pSetLayouts = &setLayout;
  pipelineLayoutInfo.pushConstantRangeCount = 1;
  pipelineLayoutInfo.pPushConstantRanges = &range;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  result = vkCreatePipelineLayout(device, &pipelineLayoutInfo, nullptr, &layout);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create pipeline layout failed, push_size={}, stage={:#x}, result={}",
                  pushConstantSize, stage, static_cast<int>(result));
    return false;
  }
  pipelineLayout.replace(device, layout);

  VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Room for exactly one set. The pass therefore rewrites the same descriptorSet each time, which
  // Vulkan forbids while a submitted command buffer still uses it.
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
  poolInfo.pPoolSizes = poolSizes.data();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  result = vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create descriptor pool failed, pool_sizes={}, result={}", poolSizes.size(),
                  static_cast<int>(result));
    return false;
  }
  descriptorPool.replace(device, pool);

  VkDescriptorSetAllocateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  setInfo.descriptorPool = pool;
  setInfo.descriptorSetCount = 1;
  setInfo.pSetLayouts = &setLayout;
  result = vkAllocateDescriptorSets(device, &setInfo, &descriptorSet);
  if (result != VK_SUCCESS) {
    descriptorSet = VK_NULL_HANDLE;
    GPU_ENC_ERROR("vulkan preprocess: allocate descriptor set failed, bindings={}, result={}", count,
                  static_cast<int>(result));
    return false;
  }

  // Coordinates outside the image blend into a transparent black border instead of repeating the
  // edge pixels. Under the blending set in createGraphicsPipeline, a colour and alpha of zero
  // leave the destination unchanged.
  VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  samplerInfo.magFilter = VK_FILTER_LINEAR;
  samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  samplerInfo.minLod = 0.0f;
  samplerInfo.maxLod = 0.0f;
  VkSampler rawSampler = VK_NULL_HANDLE;
  result = vkCreateSampler(device, &samplerInfo, nullptr, &rawSampler);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create sampler failed, result={}", static_cast<int>(result));
    return false;
  }
  sampler.replace(device, rawSampler);
  // Recorded last, once all objects exist, so a failed first call leaves it empty.
  bindingTypes.assign(types, types + count);
  return true;
}

// Vulkan takes codeSize in bytes, so 100 words are passed as 400. A null code pointer becomes an
// error here without reaching the driver. Both kinds of failure are logged and yield an empty
// handle, which the callers test.
OwnedShaderModule ShaderPipeline::createModule(const uint32_t* code, size_t words) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = words * 4;
  info.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  const VkResult result =
      code ? vkCreateShaderModule(context->device, &info, nullptr, &module) : VK_ERROR_INITIALIZATION_FAILED;
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create shader module failed, code_bytes={}, result={}", words * 4,
                  static_cast<int>(result));
    return {};
  }
  return OwnedShaderModule(context->device, module);
}

// Pairs the given fragment program with the common full-screen vertex program. The two modules are
// released on return, which Vulkan allows once the pipeline has been created.
bool ShaderPipeline::createGraphicsPipeline(const uint32_t* fragment, size_t words, VkRenderPass renderPass,
                                            bool blend) {
  const auto vertexProgram = shader_programs::fullscreenVertex();
  OwnedShaderModule vertex = createModule(vertexProgram.words, vertexProgram.wordCount);
  OwnedShaderModule fragmentModule = createModule(fragment, words);
  if (!vertex || !fragmentModule) return false;

  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex.get();
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragmentModule.get();
  stages[1].pName = "main";
  // Left empty because no vertex buffer feeds this pipeline; the vertex shader has to work out its
  // positions without input attributes.
  VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // With culling off, the winding order of the triangles has no effect on what is drawn.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment{};
  // Source-over blending for premultiplied alpha: the result is source + destination * (1 - source
  // alpha). A source of 0.3 with alpha 0.5 over 0.8 gives 0.3 + 0.8 * 0.5 = 0.7. With blend false
  // the factors are ignored and the source simply replaces the destination.
  attachment.blendEnable = blend ? VK_TRUE : VK_FALSE;
  attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.colorBlendOp = VK_BLEND_OP_ADD;
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  colorBlend.attachmentCount = 1;
  colorBlend.pAttachments = &attachment;
  // Only the counts of viewports and scissors are fixed above. The rectangles are dynamic, so the
  // pipeline does not depend on the output size, but each command buffer must set both before it
  // draws.
  const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamicStates;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &colorBlend;
  info.pDynamicState = &dynamic;
  info.layout = pipelineLayout.get();
  info.renderPass = renderPass;
  info.subpass = 0;
  VkPipeline made = VK_NULL_HANDLE;
  const VkResult result = vkCreateGraphicsPipelines(context->device, VK_NULL_HANDLE, 1, &info, nullptr, &made);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create graphics pipeline failed, blend={}, render_pass={}, result={}", blend,
                  renderPass != VK_NULL_HANDLE, static_cast<int>(result));
    return false;
  }
  pipeline.replace(context->device, made);
  // The member starts out as compute, so a graphics pass has to change it for the pipeline and its
  // set to be bound at the matching point.
  bindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  return true;
}

// Expects bindings that were created with the compute stage in their flags, since the layout is
// shared with the shader.
bool ShaderPipeline::createComputePipeline(const uint32_t* code, size_t words) {
  OwnedShaderModule module = createModule(code, words);
  if (!module) return false;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  // The stage is nested inside info, whose initializer sets only the outer sType, so this one has
  // to be filled in separately.
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module.get();
  info.stage.pName = "main";
  info.layout = pipelineLayout.get();
  VkPipeline made = VK_NULL_HANDLE;
  const VkResult result = vkCreateComputePipelines(context->device, VK_NULL_HANDLE, 1, &info, nullptr, &made);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create compute pipeline failed, result={}", static_cast<int>(result));
    return false;
  }
  // Reached only on success, so a failed rebuild leaves an earlier pipeline in place.
  pipeline.replace(context->device, made);
  return true;
}

}  // namespace orvo::streamer
