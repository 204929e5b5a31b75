#pragma once

// Fixture for tests that run on Mesa's software Vulkan driver with the
// Khronos validation layer: any validation error fails the test.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "gpu/testing/log_capture.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tests/support/private_home.h"

namespace orvo::streamer::testing {

inline constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Points the loader at lavapipe only; call before the first Vulkan call.
// Its shader cache stays off: without XDG_CACHE_HOME mesa keeps it below
// the account's home from the password file, whatever HOME says.
inline void useLavapipe() {
  setenv("VK_ICD_FILENAMES", kLavapipeIcd, 1);
  setenv("VK_DRIVER_FILES", kLavapipeIcd, 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useLavapipe();
    context_ = VulkanContext::create(std::nullopt, "", /*enableValidation=*/true);
    if (!context_) GTEST_SKIP() << "no Vulkan device: " << decoderLog_.dump();
  }
  void TearDown() override {
    context_.reset();
    int errors = 0;
    std::string text;
    for (const auto& line : decoderLog_.lines()) {
      if (line.level == spdlog::level::err && line.text.rfind("vulkan validation:", 0) == 0) {
        ++errors;
        text += line.text + "\n";
      }
    }
    EXPECT_EQ(errors, 0) << text;
  }

  // The validation layer keeps its shader cache in XDG_CACHE_HOME (else
  // ~/.cache, else /tmp).
  orvo_test::PrivateHome home_;
  LogCapture decoderLog_{1};
  LogCapture encoderLog_{2};
  std::shared_ptr<VulkanContext> context_;
};

}  // namespace orvo::streamer::testing
