#include "shared/business/business_api/backend_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace shared::business_api {
namespace {

TEST(BackendSettingsTest, DefaultsAreBuiltInAndFileOverridesOnlyGivenKeys) {
    const BackendSettings defaults = defaultBackendSettings();
    EXPECT_EQ(defaults.signingKey.size(), 24u);
    EXPECT_EQ(defaults.pluginSigningKey.size(), 24u);
    EXPECT_NE(defaults.replyPublicKeyPem.find("BEGIN PUBLIC KEY"), std::string::npos);
    EXPECT_TRUE(defaults.primaryConnectIp.empty());

    orvo_test::TempDir dir;
    const auto key = dir.writeFile("reply.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    const auto ini = dir.writeFile("backend.ini", "[Backend]\nproduction_base_url=https://test.example\n"
                                                  "signing_key=ABCDEFGHIJKLMNOPQRSTUVWX\nreply_public_key_file=" +
                                                      key.native() + "\n");
    setBackendSettings(defaults);
    ASSERT_TRUE(applyBackendSettingsFile(ini));
    const BackendSettings applied = currentBackendSettings();
    EXPECT_EQ(applied.productionBaseUrl, "https://test.example");
    EXPECT_EQ(applied.signingKey, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(applied.pluginSigningKey, defaults.pluginSigningKey);
    EXPECT_EQ(applied.cdnBaseUrl, defaults.cdnBaseUrl);
    EXPECT_EQ(applied.replyPublicKeyPem, orvo_test::readFile(key));

    EXPECT_FALSE(applyBackendSettingsFile(dir / "missing.ini"));
    setBackendSettings(defaults);
}

}  // namespace
}  // namespace shared::business_api
