#include "platform/gpu_model/drm_device_models_linux.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(DrmDeviceModelsTest, CardNamesAndTextRule) {
    const std::pair<const char*, bool> names[] = {{"card0", true},  {"card12", true},        {"card", false},
                                                  {"card0-DP-1", false}, {"renderD128", false}, {"cardx", false}};
    for (const auto& [name, card] : names) EXPECT_EQ(isDrmCardName(name), card) << name;
    EXPECT_EQ(readUdevText(nullptr), "");
    EXPECT_EQ(readUdevText(""), "");
    EXPECT_EQ(readUdevText("\xff\xfe"), "") << "malformed UTF-8 counts as no value";
    EXPECT_EQ(readUdevText("Virtio GPU"), "Virtio GPU");
}

// Whatever this machine has (often nothing): no empty names, no duplicates.
TEST(DrmDeviceModelsTest, MachineListIsCleanAndRepeatable) {
    const auto models = queryDrmDeviceModels();
    EXPECT_EQ(std::set<std::string>(models.begin(), models.end()).size(), models.size());
    for (const std::string& model : models) EXPECT_FALSE(model.empty());
    EXPECT_EQ(queryDrmDeviceModels(), models);
}

}  // namespace
}  // namespace platform
