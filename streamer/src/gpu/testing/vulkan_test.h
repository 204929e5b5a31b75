#pragma once

// Fixture for tests that run on Mesa's software Vulkan driver with the
// Khronos validation layer: any validation error fails the test.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "gpu/testing/log_capture.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_environment.h"

namespace orvo::streamer::testing {

inline constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Points the loader at lavapipe only; call before the first Vulkan call.
// Its shader cache stays off: without XDG_CACHE_HOME mesa keeps it below
// the account's home from the password file, whatever HOME says.
inline constexpr std::pair<const char*, const char*> kLavapipeVariables[] = {
    {"VK_ICD_FILENAMES", kLavapipeIcd},
    {"VK_DRIVER_FILES", kLavapipeIcd},
    {"MESA_SHADER_CACHE_DISABLE", "true"},
};
inline void useLavapipe() {
  for (const auto& [name, value] : kLavapipeVariables) setenv(name, value, 1);
}
// The same, put back as they were when `environment` goes.
inline void useLavapipe(orvo_test::ScopedEnvironments& environment) {
  for (const auto& [name, value] : kLavapipeVariables) environment.set(name, value);
}

class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useLavapipe(lavapipe_);
    writeLayerSettings();
    context_ = VulkanContext::create(std::nullopt, "", /*enableValidation=*/true);
    if (!context_) GTEST_SKIP() << "no Vulkan device: " << decoderLog_.dump();
  }
  void TearDown() override {
    context_.reset();
    layerSettingsPath_.reset();
    lavapipe_.restore();
    int errors = 0;
    std::string text;
    for (const auto& line : decoderLog_.lines()) {
      if (line.level == spdlog::level::err && line.text.rfind("vulkan validation:", 0) == 0) {
        ++errors;
        text += line.text + "\n";
      }
    }
    // What the layer reports once the context's messenger is gone: the
    // objects still alive when the device is destroyed.
    std::ifstream layerLog((home_.path() / "validation.log").string());
    for (std::string line; std::getline(layerLog, line);) {
      if (line.find("Validation Error") == std::string::npos) continue;
      ++errors;
      text += line + "\n";
    }
    EXPECT_EQ(errors, 0) << text;
  }

  // The layer's own log, which it writes where no messenger listens.
  void writeLayerSettings() {
    std::ofstream settings(home_.path() / "vk_layer_settings.txt");
    settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             << "khronos_validation.report_flags = error\n"
             << "khronos_validation.log_filename = " << (home_.path() / "validation.log").string() << "\n";
    layerSettingsPath_.emplace("VK_LAYER_SETTINGS_PATH", home_.path().string());
  }

  // The validation layer keeps its shader cache in XDG_CACHE_HOME (else
  // ~/.cache, else /tmp).
  orvo_test::PrivateHome home_;
  orvo_test::ScopedEnvironments lavapipe_;
  LogCapture decoderLog_{1};
  LogCapture encoderLog_{2};
  std::shared_ptr<VulkanContext> context_;
  std::optional<orvo_test::ScopedEnvironment> layerSettingsPath_;
};

}  // namespace orvo::streamer::testing
