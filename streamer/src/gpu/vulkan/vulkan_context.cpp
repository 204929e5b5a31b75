/*
 * Builds the Vulkan instance and logical device that the GPU paths share, then offers locked
 * submission, fence waits and semaphore export on them. create() makes the instance first, then
 * walks the physical devices, filters them by API version, PCI address and UUID, and tries each
 * graphics queue family until createDevice succeeds. planQueues decides beforehand where compute
 * work will run, and createDevice records in the context what was really enabled. The context is
 * held by a shared_ptr whose deleter is destroy(), so leaving create() at any stage releases
 * whatever exists so far.
 */
#include "gpu/vulkan/vulkan_context.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/gpu_log.h"

namespace orvo::streamer {
namespace {

// Adds the name to the enabled list only when the driver lists it, because asking Vulkan for an
// extension it does not have makes instance or device creation fail. The pointer itself is stored,
// not a copy of the text, so the name must outlive the create call; the callers pass string
// literals.
bool enableExtensionIfAvailable(const std::vector<VkExtensionProperties>& available, std::vector<const char*>& enabled,
                                const char* name) {
  for (const auto& extension : available) {
    if (std::strcmp(extension.extensionName, name) == 0) {
      enabled.push_back(name);
      return true;
    }
  }
  return false;
}

// A failed enumeration ends the context creation.
std::optional<std::vector<VkExtensionProperties>> instanceExtensions() {
  uint32_t count = 0;
  VkResult result = vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan: vkEnumerateInstanceExtensionProperties(count) failed: {}", static_cast<int>(result));
    return std::nullopt;
  }
  // The first call only asked for the count. The list can change before the second call:
  // VK_INCOMPLETE then means it grew and a usable prefix was written, so it is not treated as a
  // failure.
  std::vector<VkExtensionProperties> list(count);
  result = vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data());
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    GPU_DEC_ERROR("vulkan: vkEnumerateInstanceExtensionProperties(list) failed: {}", static_cast<int>(result));
    return std::nullopt;
  }
  // The second call rewrites count with the number of entries it filled in, so a list that shrank
  // loses its empty tail here.
  list.resize(count);
  return list;
}

// Same two-call pattern as instanceExtensions. An empty list is a valid result and differs from
// nullopt, which stops createInstance.
std::optional<std::vector<VkLayerProperties>> instanceLayers() {
  uint32_t count = 0;
  VkResult result = vkEnumerateInstanceLayerProperties(&count, nullptr);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan: vkEnumerateInstanceLayerProperties(count) failed: {}", static_cast<int>(result));
    return std::nullopt;
  }
  std::vector<VkLayerProperties> list(count);
  result = vkEnumerateInstanceLayerProperties(&count, list.data());
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    GPU_DEC_ERROR("vulkan: vkEnumerateInstanceLayerProperties(list) failed: {}", static_cast<int>(result));
    return std::nullopt;
  }
  list.resize(count);
  return list;
}

// Fills out by the same count-then-list pattern. The name serves only the log lines. On false,
// create() skips this device and goes on to the next, unlike a failed instance enumeration, which
// ends everything.
bool deviceExtensions(VkPhysicalDevice device, const char* name, std::vector<VkExtensionProperties>& out) {
  uint32_t count = 0;
  VkResult result = vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan: vkEnumerateDeviceExtensionProperties(count) failed for '{}': {}", name,
                  static_cast<int>(result));
    return false;
  }
  out.resize(count);
  result = vkEnumerateDeviceExtensionProperties(device, nullptr, &count, out.data());
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    GPU_DEC_ERROR("vulkan: vkEnumerateDeviceExtensionProperties(list) failed for '{}': {}", name,
                  static_cast<int>(result));
    return false;
  }
  out.resize(count);
  return true;
}

// Kept as a function of its own because createInstance uses the result twice: chained to the
// instance creation and again for the lasting messenger. Info and verbose messages are not
// requested, so the callback gets only warnings and errors from this messenger.
VkDebugUtilsMessengerCreateInfoEXT messengerCreateInfo() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = vulkanValidationCallback;
  return info;
}

// Where graphics and compute queues come from on one device. The infos go straight into
// VkDeviceCreateInfo, and the family and index pair is what createDevice passes to
// vkGetDeviceQueue.
struct QueuePlan {
  std::vector<VkDeviceQueueCreateInfo> infos;
  uint32_t computeFamily = 0;
  uint32_t computeIndex = 0;
  // True when compute has no queue of its own, so both handles name the same VkQueue and need the
  // same lock.
  bool shared = false;
};

// The queue infos keep a pointer to this array after planQueues has returned, so it must not be a
// local there. Its two entries cover the largest queueCount requested, which is 2; a larger
// request would need more entries.
const float kPriorities[2] = {1.0f, 1.0f};

// Prefers a family that can do compute but not graphics, and otherwise takes a second queue of the
// graphics family, or shares its only one. The graphics argument must be a valid index into
// families.
QueuePlan planQueues(const std::vector<VkQueueFamilyProperties>& families, uint32_t graphics) {
  QueuePlan plan;
  for (uint32_t i = 0; i < families.size(); ++i) {
    // Masking both bits and comparing with compute alone rejects families that also do graphics. A
    // family with compute and transfer passes, since the transfer bit is masked out; one with
    // graphics and compute does not.
    if ((families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == VK_QUEUE_COMPUTE_BIT) {
      VkDeviceQueueCreateInfo g{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
      g.queueFamilyIndex = graphics;
      g.queueCount = 1;
      g.pQueuePriorities = kPriorities;
      // Vulkan wants each family at most once among the queue infos. That holds here, because
      // family i lacks the graphics bit and so cannot be the graphics family.
      VkDeviceQueueCreateInfo c = g;
      c.queueFamilyIndex = i;
      plan.infos = {g, c};
      plan.computeFamily = i;
      plan.computeIndex = 0;
      plan.shared = false;
      return plan;
    }
  }
  VkDeviceQueueCreateInfo g{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  g.queueFamilyIndex = graphics;
  // With 16 queues in the family this requests 2, compute gets index 1 and shared is false. With a
  // single queue it requests 1, compute gets index 0, the same as graphics, and shared is true.
  g.queueCount = families[graphics].queueCount >= 2 ? 2 : 1;
  g.pQueuePriorities = kPriorities;
  plan.infos = {g};
  plan.computeFamily = graphics;
  plan.computeIndex = g.queueCount >= 2 ? 1 : 0;
  plan.shared = g.queueCount < 2;
  return plan;
}

}  // namespace

// Runs inside the Vulkan call that triggered the message, on that call's thread. The severity is
// tested from the highest down, and whatever is neither error nor warning goes to debug.
VKAPI_ATTR VkBool32 VKAPI_CALL vulkanValidationCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                        VkDebugUtilsMessageTypeFlagsEXT,
                                                        const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  // Both the data pointer and its text may be null; the placeholder keeps such a message visible
  // in the log.
  const char* text = (data && data->pMessage) ? data->pMessage : "<no validation message>";
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    GPU_DEC_ERROR("vulkan validation: {}", text);
  } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    GPU_DEC_WARN("vulkan validation: {}", text);
  } else {
    GPU_DEC_DEBUG("vulkan validation: {}", text);
  }
  // VK_TRUE would ask the layer to abort the call that caused the message; VK_FALSE lets it carry
  // on.
  return VK_FALSE;
}

namespace {

// What the instance was created with, for the device choice.
struct InstanceSetup {
  bool surface = false;
  bool surfaceMaintenance = false;
  bool anyExtension = false;
};

// Instance extensions and layers (validation on request), vkCreateInstance and
// the debug messenger. False after a log line when there is no instance.
bool createInstance(VulkanContext& context, bool enableValidation, InstanceSetup& setup) {
  const auto extensionList = instanceExtensions();
  if (!extensionList) return false;
  const auto layerList = instanceLayers();
  if (!layerList) return false;
  const std::vector<VkExtensionProperties>& extensions = *extensionList;
  const std::vector<VkLayerProperties>& layers = *layerList;

  std::vector<const char*> instanceEnabled;
  std::vector<const char*> layersEnabled;
  const bool surface = enableExtensionIfAvailable(extensions, instanceEnabled, "VK_KHR_surface");
  bool validation = false;
  if (enableValidation) {
    bool hasLayer = false;
    for (const auto& layer : layers) {
      if (std::strcmp(layer.layerName, "VK_LAYER_KHRONOS_validation") == 0) hasLayer = true;
    }
    // The layer is tested first so that debug utils is not enabled when the layer is absent.
    // Validation counts as on only with both; otherwise creation continues with a warning.
    if (hasLayer && enableExtensionIfAvailable(extensions, instanceEnabled, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
      layersEnabled = {"VK_LAYER_KHRONOS_validation"};
      GPU_DEC_INFO("vulkan: enabling VK_LAYER_KHRONOS_validation");
      validation = true;
    } else {
      GPU_DEC_WARN("vulkan: validation requested but VK_LAYER_KHRONOS_validation or VK_EXT_debug_utils is unavailable");
    }
  }
  bool surfaceMaintenance = false;
  // The platform surface extensions build on VK_KHR_surface, so none is tried without it. Which of
  // them were found is not recorded, as either, both or neither is acceptable.
  if (surface) {
    enableExtensionIfAvailable(extensions, instanceEnabled, "VK_KHR_xlib_surface");
    enableExtensionIfAvailable(extensions, instanceEnabled, "VK_KHR_wayland_surface");
    if (enableExtensionIfAvailable(extensions, instanceEnabled, "VK_KHR_get_surface_capabilities2")) {
      // The short circuit enables at most one variant: the KHR name is tried only if the EXT name
      // is missing. Both build on VK_KHR_get_surface_capabilities2, hence the enclosing check.
      surfaceMaintenance = enableExtensionIfAvailable(extensions, instanceEnabled, "VK_EXT_surface_maintenance1") ||
                           enableExtensionIfAvailable(extensions, instanceEnabled, "VK_KHR_surface_maintenance1");
    }
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Streamer";
  app.applicationVersion = 1;
  app.pEngineName = "Streamer";
  app.engineVersion = 1;
  app.apiVersion = VK_API_VERSION_1_2;

  const VkDebugUtilsMessengerCreateInfoEXT messengerInfo = messengerCreateInfo();
  VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instanceInfo.pApplicationInfo = &app;
  instanceInfo.enabledLayerCount = static_cast<uint32_t>(layersEnabled.size());
  instanceInfo.ppEnabledLayerNames = layersEnabled.data();
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(instanceEnabled.size());
  instanceInfo.ppEnabledExtensionNames = instanceEnabled.data();
  // A messenger can be created only once the instance exists. Chaining its settings here covers
  // messages raised during vkCreateInstance itself, and later during vkDestroyInstance, when the
  // messenger is already gone.
  if (validation) instanceInfo.pNext = &messengerInfo;
  VkResult result = vkCreateInstance(&instanceInfo, nullptr, &context.instance);
  if (result != VK_SUCCESS) {
    // destroy() decides by this handle whether there is an instance to release, so it must be null
    // after a failure.
    context.instance = VK_NULL_HANDLE;
    GPU_DEC_ERROR("vulkan: vkCreateInstance failed with {} enabled extensions: {}", instanceEnabled.size(),
                  static_cast<int>(result));
    return false;
  }
  if (validation) {
    // The loader does not export extension functions directly, so the address is looked up on the
    // instance. A missing function or a failed creation leaves the messenger null and the context
    // still usable.
    auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(context.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (createMessenger) {
      result = createMessenger(context.instance, &messengerInfo, nullptr, &context.debugMessenger);
      if (result != VK_SUCCESS) {
        context.debugMessenger = VK_NULL_HANDLE;
        GPU_DEC_WARN("vulkan: vkCreateDebugUtilsMessengerEXT failed: {}", static_cast<int>(result));
      }
    }
  }

  setup.surface = surface;
  setup.surfaceMaintenance = surfaceMaintenance;
  setup.anyExtension = !instanceEnabled.empty();
  return true;
}

// Finding no devices counts as a failure here, so a returned list comes from a system that
// reported at least one. The order is the driver's, and create() takes the first match in it.
std::optional<std::vector<VkPhysicalDevice>> physicalDevices(VkInstance instance) {
  uint32_t deviceCount = 0;
  VkResult result = vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
  if (result != VK_SUCCESS || deviceCount == 0) {
    GPU_DEC_ERROR("vulkan: vkEnumeratePhysicalDevices(count) failed or found no devices, result={} count={}",
                  static_cast<int>(result), deviceCount);
    return std::nullopt;
  }
  std::vector<VkPhysicalDevice> devices(deviceCount);
  result = vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    GPU_DEC_ERROR("vulkan: vkEnumeratePhysicalDevices(list) failed: {}", static_cast<int>(result));
    return std::nullopt;
  }
  devices.resize(deviceCount);

  return devices;
}

// "dddd:bb:dd.f" of a device with the PCI bus info extension, else empty.
std::string pciBusIdOf(VkPhysicalDevice physical, const std::vector<VkExtensionProperties>& available) {
  bool hasPciInfo = false;
  for (const auto& extension : available) {
    if (std::strcmp(extension.extensionName, VK_EXT_PCI_BUS_INFO_EXTENSION_NAME) == 0) hasPciInfo = true;
  }
  if (hasPciInfo) {
    // The structure is chained only when the extension is listed, since otherwise the driver would
    // not fill it in.
    VkPhysicalDevicePCIBusInfoPropertiesEXT pci{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 pciProperties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    pciProperties.pNext = &pci;
    vkGetPhysicalDeviceProperties2(physical, &pciProperties);
    char text[32];
    // Lower-case hex with leading zeros: domain 0, bus 10, device 0, function 0 gives
    // "0000:0a:00.0". create() compares the text exactly, so a requested address must be written
    // the same way.
    std::snprintf(text, sizeof(text), "%04x:%02x:%02x.%x", pci.pciDomain, pci.pciBus, pci.pciDevice, pci.pciFunction);
    return text;
  }
  return {};
}

// The logical device on one graphics queue family, with every extension and
// feature the device offers of those the interop uses; fills the context's
// capabilities and queues. False after a log line.
bool createDevice(VulkanContext& context, VkPhysicalDevice physical, const char* name, uint32_t graphics,
                  const QueuePlan& plan, const std::vector<VkExtensionProperties>& available,
                  const InstanceSetup& instance, const uint8_t* deviceUuid) {
  std::vector<const char*> enabled;
  enableExtensionIfAvailable(available, enabled, VK_EXT_PCI_BUS_INFO_EXTENSION_NAME);
  const bool drm = enableExtensionIfAvailable(available, enabled, VK_EXT_PHYSICAL_DEVICE_DRM_EXTENSION_NAME);
  const bool memoryFd = enableExtensionIfAvailable(available, enabled, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
  const bool semaphoreFd = enableExtensionIfAvailable(available, enabled, VK_KHR_EXTERNAL_SEMAPHORE_FD_EXTENSION_NAME);
  const bool foreign = enableExtensionIfAvailable(available, enabled, VK_EXT_QUEUE_FAMILY_FOREIGN_EXTENSION_NAME);
  const bool dmaBuf = enableExtensionIfAvailable(available, enabled, VK_EXT_EXTERNAL_MEMORY_DMA_BUF_EXTENSION_NAME);
  const bool modifier = enableExtensionIfAvailable(available, enabled, VK_EXT_IMAGE_DRM_FORMAT_MODIFIER_EXTENSION_NAME);
  const bool flags2 = enableExtensionIfAvailable(available, enabled, VK_KHR_FORMAT_FEATURE_FLAGS_2_EXTENSION_NAME);
  bool swapchain = false;
  bool swapchainMaintenance = false;
  // VK_KHR_swapchain requires VK_KHR_surface on the instance, and swapchain maintenance in turn
  // requires the surface maintenance extension as well as the swapchain.
  if (instance.surface) {
    swapchain = enableExtensionIfAvailable(available, enabled, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (swapchain && instance.surfaceMaintenance) {
      swapchainMaintenance = enableExtensionIfAvailable(available, enabled, "VK_EXT_swapchain_maintenance1") ||
                             enableExtensionIfAvailable(available, enabled, "VK_KHR_swapchain_maintenance1");
    }
  }

  // Features pass through two chains: this one asks what the device supports, the second, below,
  // says what to enable. The maintenance structure joins either chain only when its extension is
  // enabled.
  VkPhysicalDeviceSwapchainMaintenance1FeaturesEXT maintenanceFeatures{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT};
  VkPhysicalDeviceTimelineSemaphoreFeatures timelineFeatures{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES};
  if (swapchainMaintenance) timelineFeatures.pNext = &maintenanceFeatures;
  VkPhysicalDeviceFeatures2 supported{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  supported.pNext = &timelineFeatures;
  vkGetPhysicalDeviceFeatures2(physical, &supported);

  VkPhysicalDeviceSwapchainMaintenance1FeaturesEXT maintenanceEnable{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT};
  // Only supported features are copied over, because requesting an unsupported one makes
  // vkCreateDevice fail. A missing feature therefore does not reject the device but ends up as a
  // false flag in the context.
  maintenanceEnable.swapchainMaintenance1 = maintenanceFeatures.swapchainMaintenance1;
  VkPhysicalDeviceTimelineSemaphoreFeatures timelineEnable{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES};
  timelineEnable.timelineSemaphore = timelineFeatures.timelineSemaphore;
  if (swapchainMaintenance) timelineEnable.pNext = &maintenanceEnable;
  VkPhysicalDeviceFeatures2 enable{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  enable.features.shaderStorageImageExtendedFormats = supported.features.shaderStorageImageExtendedFormats;
  enable.features.shaderStorageImageWriteWithoutFormat = supported.features.shaderStorageImageWriteWithoutFormat;
  enable.pNext = &timelineEnable;

  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The features travel in the pNext chain as VkPhysicalDeviceFeatures2, which is why
  // pEnabledFeatures stays null; Vulkan does not allow both.
  deviceInfo.pNext = &enable;
  deviceInfo.queueCreateInfoCount = static_cast<uint32_t>(plan.infos.size());
  deviceInfo.pQueueCreateInfos = plan.infos.data();
  deviceInfo.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
  deviceInfo.ppEnabledExtensionNames = enabled.data();
  VkDevice device = VK_NULL_HANDLE;
  const VkResult result = vkCreateDevice(physical, &deviceInfo, nullptr, &device);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan: vkCreateDevice failed for '{}' queue_family={} extensions={}: {}", name, graphics,
                  enabled.size(), static_cast<int>(result));
    return false;
  }

  VulkanContext& c = context;
  // The flags are written only after vkCreateDevice has succeeded, so they describe what was
  // enabled and not merely what was offered.
  c.hasExternalMemoryFd = memoryFd;
  c.hasExternalSemaphoreFd = semaphoreFd;
  c.hasTimelineSemaphore = timelineEnable.timelineSemaphore == VK_TRUE;
  c.hasDmaBuf = dmaBuf;
  c.hasDrmModifier = modifier;
  c.hasQueueFamilyForeign = foreign;
  c.hasStorageWriteWithoutFormat = enable.features.shaderStorageImageWriteWithoutFormat == VK_TRUE;
  c.hasFormatFeatureFlags2 = flags2;
  c.hasWsi = swapchain && instance.anyExtension;
  // Needs both the extension and its feature bit, as a driver can list the extension while
  // reporting the feature as unsupported.
  c.hasSwapchainMaintenance = swapchainMaintenance && maintenanceEnable.swapchainMaintenance1 == VK_TRUE;
  VkPhysicalDeviceExternalSemaphoreInfo semaphoreInfo{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO};
  semaphoreInfo.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT;
  VkExternalSemaphoreProperties semaphoreProperties{VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES};
  vkGetPhysicalDeviceExternalSemaphoreProperties(physical, &semaphoreInfo, &semaphoreProperties);
  // The extension alone does not promise sync fds. The driver reports import and export separately
  // for this handle type, so one can be true while the other is false.
  c.canImportSyncFd =
      semaphoreFd && (semaphoreProperties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT);
  c.canExportSyncFd =
      semaphoreFd && (semaphoreProperties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT);
  // Reset first, because an earlier attempt on another family or device may have left values here
  // and the block below does not run for a device without the DRM extension.
  c.hasDrmRenderNode = false;
  c.drmRenderMajor = 0;
  c.drmRenderMinor = 0;
  if (drm) {
    VkPhysicalDeviceDrmPropertiesEXT drmProperties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRM_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 drmProperties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    drmProperties2.pNext = &drmProperties;
    vkGetPhysicalDeviceProperties2(physical, &drmProperties2);
    c.hasDrmRenderNode = drmProperties.hasRender == VK_TRUE;
    c.drmRenderMajor = static_cast<uint32_t>(drmProperties.renderMajor);
    c.drmRenderMinor = static_cast<uint32_t>(drmProperties.renderMinor);
  }

  VkQueue queue = VK_NULL_HANDLE;
  VkQueue computeQueue = VK_NULL_HANDLE;
  // Index 0 of the graphics family is the main queue. When the plan is shared, the second call
  // asks for the same family and index and gets the same handle.
  vkGetDeviceQueue(device, graphics, 0, &queue);
  vkGetDeviceQueue(device, plan.computeFamily, plan.computeIndex, &computeQueue);
  if (queue == VK_NULL_HANDLE) {
    GPU_DEC_ERROR("vulkan: vkGetDeviceQueue returned null for '{}' queue_family={}", name, graphics);
    // The device has not been stored in the context yet, so destroy() would not know of it and it
    // must be released here.
    vkDestroyDevice(device, nullptr);
    return false;
  }
  // The device handle is stored only now, past the last failure exit. After a failed attempt
  // context.device is thus still null, and the next family or device can be tried on the same
  // context.
  c.device = device;
  c.physicalDevice = physical;
  vkGetPhysicalDeviceMemoryProperties(physical, &c.memoryProperties);
  c.queueFamilyIndex = graphics;
  c.queue = queue;
  c.computeQueueFamilyIndex = plan.computeFamily;
  c.computeQueueShared = plan.shared;
  c.computeQueue = computeQueue;
  std::memcpy(c.deviceUuid.data(), deviceUuid, VK_UUID_SIZE);
  GPU_DEC_INFO(
      "vulkan: context ready device='{}' bdf='{}' queue_family={} external_memory_fd={} "
      "external_semaphore_fd={} timeline={} dma_buf={} drm_modifier={} wsi={} swapchain_maintenance={}",
      name, c.pciBusId, graphics, c.hasExternalMemoryFd, c.hasExternalSemaphoreFd, c.hasTimelineSemaphore, c.hasDmaBuf,
      c.hasDrmModifier, c.hasWsi, c.hasSwapchainMaintenance);
  return true;
}

}  // namespace

std::shared_ptr<VulkanContext> VulkanContext::create(std::optional<Uuid> decoderUuid, std::string_view pciBusId,
                                                     bool enableValidation) {
  // The constructor is private and the deleter is custom, so make_shared cannot be used. From here
  // on each return of nullptr runs destroy(), which copes with a half-built context.
  std::shared_ptr<VulkanContext> context(new VulkanContext(), &VulkanContext::destroy);
  InstanceSetup instance;
  if (!createInstance(*context, enableValidation, instance)) return nullptr;
  const auto devices = physicalDevices(context->instance);
  if (!devices) return nullptr;

  // An empty address and an absent UUID put no limit on the choice. When both are given, a device
  // must match both.
  for (VkPhysicalDevice physical : *devices) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    const char* name = properties.deviceName;
    if (properties.apiVersion < VK_API_VERSION_1_2) {
      // A version packs the major number from bit 22 and the minor in the ten bits from bit 12.
      // For 1.1 the value is 4198400: shifted by 22 it gives 1, and shifted by 12 and masked it
      // gives 1.
      GPU_DEC_DEBUG("vulkan: skipping device '{}' API {}.{} (requires 1.2)", name, properties.apiVersion >> 22,
                    (properties.apiVersion >> 12) & 0x3FF);
      continue;
    }
    VkPhysicalDeviceIDProperties idProperties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    properties2.pNext = &idProperties;
    vkGetPhysicalDeviceProperties2(physical, &properties2);

    std::vector<VkExtensionProperties> available;
    if (!deviceExtensions(physical, name, available)) continue;

    // Written before the device is accepted, and overwritten for each further candidate, so on
    // success it belongs to the device chosen.
    context->pciBusId = pciBusIdOf(physical, available);
    if (!pciBusId.empty() && context->pciBusId != pciBusId) {
      GPU_DEC_DEBUG("vulkan: skipping device '{}' bdf='{}' (requested '{}')", name, context->pciBusId, pciBusId);
      continue;
    }
    if (decoderUuid && std::memcmp(decoderUuid->data(), idProperties.deviceUUID, VK_UUID_SIZE) != 0) {
      GPU_DEC_DEBUG("vulkan: skipping device '{}' because its UUID does not match the decoder", name);
      continue;
    }

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());

    for (uint32_t graphics = 0; graphics < familyCount; ++graphics) {
      if (!(families[graphics].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
      // The plan depends on the family being tried, because the fallback draws the compute queue
      // from that same family.
      const QueuePlan plan = planQueues(families, graphics);

      if (createDevice(*context, physical, name, graphics, plan, available, instance, idProperties.deviceUUID)) {
        return context;
      }
    }
  }
  GPU_DEC_ERROR("vulkan: no suitable Vulkan 1.2 graphics device matched uuid_requested={} pci_bus_id='{}'",
                decoderUuid.has_value(), pciBusId);
  return nullptr;
}

// Deleter of the shared_ptr from create(). Children go before their parents: the messenger and the
// device must both be gone before the instance. Each handle is tested, since creation may have
// stopped at any step.
void VulkanContext::destroy(VulkanContext* context) {
  if (!context) return;
  if (context->debugMessenger && context->instance) {
    auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(context->instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroyMessenger) destroyMessenger(context->instance, context->debugMessenger, nullptr);
  }
  // Vulkan forbids destroying a device while its queues still have work running, so all of it is
  // waited for first.
  if (context->device) vkDeviceWaitIdle(context->device);
  context->pciBusId.clear();
  if (context->device) vkDestroyDevice(context->device, nullptr);
  if (context->instance) vkDestroyInstance(context->instance, nullptr);
  delete context;
}

// A VkQueue must not be used by two threads at once, and the driver does not check this; the mutex
// provides it. With computeQueueShared the compute queue is the same handle, so work sent there
// needs this lock too.
VkResult VulkanContext::submit(uint32_t submitCount, const VkSubmitInfo* submits, VkFence fence) {
  std::lock_guard<std::mutex> lock(queueMutex);
  if (!queue) return VK_ERROR_INITIALIZATION_FAILED;
  return vkQueueSubmit(queue, submitCount, submits, fence);
}

// Holds the mutex for the whole wait, so other threads calling submit() block until the queue has
// drained.
VkResult VulkanContext::waitQueueIdle() {
  std::lock_guard<std::mutex> lock(queueMutex);
  if (!queue) return VK_ERROR_INITIALIZATION_FAILED;
  return vkQueueWaitIdle(queue);
}

// Takes no lock, so other threads can submit during the wait. VK_TIMEOUT comes back to the caller
// unchanged, and a timeout of 0 merely polls the fence.
VkResult VulkanContext::waitForFence(VkFence fence, uint64_t timeoutNs) const {
  if (!fence || !device) return VK_ERROR_INITIALIZATION_FAILED;
  return vkWaitForFences(device, 1, &fence, VK_TRUE, timeoutNs);
}

int VulkanContext::exportSemaphoreOpaqueFd(VkSemaphore semaphore) const {
  return exportSemaphoreFd(semaphore, VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT);
}

// A sync fd captures one pending signal, so the signal operation of the semaphore must already
// have been submitted when this is called. An opaque fd has no such condition.
int VulkanContext::exportSemaphoreSyncFd(VkSemaphore semaphore) const {
  return exportSemaphoreFd(semaphore, VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT);
}

// Common path of both exports. It checks the preconditions, looks up the entry point and turns
// each failure into a log line and -1; the handle type also selects the wording of the log.
int VulkanContext::exportSemaphoreFd(VkSemaphore semaphore, VkExternalSemaphoreHandleTypeFlagBits type) const {
  const bool sync = type == VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT;
  if (!device || !semaphore || !hasExternalSemaphoreFd) {
    if (sync) {
      GPU_DEC_ERROR("vulkan: cannot export sync fd device={} extension={} semaphore={}", device != VK_NULL_HANDLE,
                    hasExternalSemaphoreFd, semaphore != VK_NULL_HANDLE);
    } else {
      GPU_DEC_ERROR("vulkan: cannot export semaphore fd device={} extension={} semaphore={}", device != VK_NULL_HANDLE,
                    hasExternalSemaphoreFd, semaphore != VK_NULL_HANDLE);
    }
    return -1;
  }
  // Looked up on the device at each export, as an extension function the loader need not export; a
  // valid address is expected only while the extension is enabled on this device.
  auto getFd = reinterpret_cast<PFN_vkGetSemaphoreFdKHR>(vkGetDeviceProcAddr(device, "vkGetSemaphoreFdKHR"));
  if (!getFd) {
    GPU_DEC_ERROR("vulkan: vkGetSemaphoreFdKHR is unavailable although VK_KHR_external_semaphore_fd is enabled");
    return -1;
  }
  VkSemaphoreGetFdInfoKHR info{VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR};
  info.semaphore = semaphore;
  info.handleType = type;
  int fd = -1;
  const VkResult result = getFd(device, &info, &fd);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan: vkGetSemaphoreFdKHR failed for {}: {}", sync ? "SYNC_FD" : "OPAQUE_FD",
                  static_cast<int>(result));
    return -1;
  }
  return fd;
}

}  // namespace orvo::streamer
