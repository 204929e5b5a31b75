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
    EXPECT_FALSE(defaults.testConnectIp.empty());
    EXPECT_NE(defaults.testConnectIp, defaults.productionConnectIp) << "the test backend has an address of its own";
    for (const std::string* url : {&defaults.productionBaseUrl, &defaults.cdnBaseUrl, &defaults.lanReportBaseUrl,
                                   &defaults.eventReportBaseUrl, &defaults.downloadSiteBaseUrl}) {
        EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
    }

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

// Each key lands in its own field, and a file that cannot be applied
// changes nothing.
TEST(BackendSettingsTest, EachKeySetsItsOwnFieldAndAFailedFileNone) {
    const struct {
        const char* key;
        std::string BackendSettings::*field;
    } keys[] = {
        {"production_base_url", &BackendSettings::productionBaseUrl},
        {"cdn_base_url", &BackendSettings::cdnBaseUrl},
        {"production_connect_ip", &BackendSettings::productionConnectIp},
        {"test_connect_ip", &BackendSettings::testConnectIp},
        {"primary_connect_ip", &BackendSettings::primaryConnectIp},
        {"cdn_connect_ip", &BackendSettings::cdnConnectIp},
        {"lan_report_base_url", &BackendSettings::lanReportBaseUrl},
        {"event_report_base_url", &BackendSettings::eventReportBaseUrl},
        {"download_site_base_url", &BackendSettings::downloadSiteBaseUrl},
        {"signing_key", &BackendSettings::signingKey},
        {"plugin_signing_key", &BackendSettings::pluginSigningKey},
        {"ca_bundle", &BackendSettings::caBundle},
    };
    std::string text = "[Backend]\n";
    for (const auto& k : keys) text += std::string(k.key) + "=value of " + k.key + "\n";
    orvo_test::TempDir dir;
    const BackendSettings defaults = defaultBackendSettings();
    setBackendSettings(defaults);
    ASSERT_TRUE(applyBackendSettingsFile(dir.writeFile("all.ini", text)));
    const BackendSettings applied = currentBackendSettings();
    for (const auto& k : keys) EXPECT_EQ(applied.*k.field, std::string("value of ") + k.key);
    EXPECT_EQ(applied.replyPublicKeyPem, defaults.replyPublicKeyPem);

    // A reply key that cannot be read fails the whole file.
    setBackendSettings(defaults);
    EXPECT_FALSE(applyBackendSettingsFile(
        dir.writeFile("bad_key.ini", text + "reply_public_key_file=" + (dir / "missing.pem").native() + "\n")));
    EXPECT_EQ(currentBackendSettings().productionBaseUrl, defaults.productionBaseUrl);
    EXPECT_FALSE(applyBackendSettingsFile(dir.path())) << "a folder is no settings file";
    std::filesystem::create_symlink("loop", dir / "loop");
    EXPECT_FALSE(applyBackendSettingsFile(dir / "loop" / "install_config.ini")) << "a path that cannot be looked at";
    EXPECT_EQ(currentBackendSettings().productionBaseUrl, defaults.productionBaseUrl);
    setBackendSettings(defaults);
}

}  // namespace
}  // namespace shared::business_api
