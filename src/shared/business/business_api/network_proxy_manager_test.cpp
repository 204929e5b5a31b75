#include "shared/business/business_api/network_proxy_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_storage_test_server.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace shared::business_api {
namespace {

class ProxyEnvironment : public ::testing::Environment {
public:
    void SetUp() override { NetworkProxyManager::init(ProxyManagerMode::Writable); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProxyEnvironment);

class NetworkProxyManagerTest : public ::testing::Test {
protected:
    void SetUp() override { shared::business_state::setMachineDataDirectoryOverride(dir_.path()); }
    void TearDown() override { shared::business_state::setMachineDataDirectoryOverride({}); }

    ProxyConfig load(const std::string& text) {
        dir_.writeFile("proxy_config.ini", text);
        return manager().getConfig(true);
    }
    static NetworkProxyManager& manager() { return NetworkProxyManager::instance(); }

    orvo_test::TempDir dir_{"orvo-machine-"};
};

TEST_F(NetworkProxyManagerTest, ReaderIsStrictAboutValues) {
    const ProxyConfig crlf = load("[Proxy]\r\nsettingType=2\r\ntype=1\r\nhost=h\r\nhost=second\r\nport=8080\r\n");
    EXPECT_EQ(crlf.settingType, 2);
    EXPECT_EQ(crlf.type, 1);
    EXPECT_EQ(crlf.host, "h") << "the first occurrence wins";
    EXPECT_EQ(crlf.port, 8080);

    EXPECT_EQ(load("host=outside\n[proxy]\nhost=lower\n[Proxy]\nport=1\n").host, "");
    const std::pair<const char*, int> ports[] = {{"0", 0},   {"1", 1},     {"65535", 65535}, {"65536", 0},
                                                 {"-1", 0},  {" 80", 0},   {"80ab", 0},      {"0080", 80}};
    for (const auto& [text, expected] : ports) {
        EXPECT_EQ(load(std::string("[Proxy]\nport=") + text + "\n").port, expected) << text;
    }
    const std::pair<const char*, int> kinds[] = {{"-1", 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}};
    for (const auto& [text, expected] : kinds) {
        EXPECT_EQ(load(std::string("[Proxy]\nsettingType=") + text + "\ntype=1\nhost=h\n").settingType, expected)
            << text;
        EXPECT_EQ(load(std::string("[Proxy]\nsettingType=1\ntype=") + text + "\nhost=h\n").type, expected) << text;
    }
    const ProxyConfig named = load("[Proxy]\nusername=user\nbypass=*.local\n");
    EXPECT_EQ(named.username, "user");
    EXPECT_EQ(named.bypass, "*.local");
    EXPECT_EQ(load("[Proxy]\nsettingType=3\ntype=7\n").settingType, 0);
    EXPECT_EQ(load("[Proxy]\nsettingType=3\ntype=7\n").type, 0);
    EXPECT_EQ(load("[Proxy]\nsettingType=1\nhost=\n").settingType, 0) << "system without host";
}

TEST_F(NetworkProxyManagerTest, SizeLimitAndMissingFile) {
    EXPECT_TRUE(manager().loadFromIni()) << "a missing file is a direct connection";
    std::string text = "[Proxy]\nhost=h\nport=1\nsettingType=2\n#";
    text.resize(131072, 'x');
    dir_.writeFile("proxy_config.ini", text);
    EXPECT_TRUE(manager().loadFromIni());
    EXPECT_EQ(manager().getConfig(false).host, "h");
    dir_.writeFile("proxy_config.ini", text + "x");
    EXPECT_FALSE(manager().loadFromIni());
    EXPECT_EQ(manager().getConfig(false).host, "");
}

TEST_F(NetworkProxyManagerTest, SavesExactFileAndProtectsPassword) {
    ProxyConfig config;
    config.settingType = 2;
    config.type = 2;
    config.host = "proxy.example";
    config.port = 1080;
    config.username = "user";
    config.bypass = "*.local";
    std::string error;
    ASSERT_TRUE(manager().updateConfig(config, &error)) << error;
    EXPECT_EQ(orvo_test::readFile(dir_ / "proxy_config.ini"),
              "[Proxy]\nsettingType=2\ntype=2\nhost=proxy.example\nport=1080\nusername=user\nbypass=*.local\npassword=\n");

    config.host = "bad\nhost";
    EXPECT_FALSE(manager().updateConfig(config, &error));
    EXPECT_EQ(error, "failed to save machine proxy config");
    EXPECT_EQ(manager().getConfig(true).host, "proxy.example") << "file untouched";

    if (::geteuid() != 0) {
        GTEST_SKIP() << "password protection needs the root storage service";
    }
    shared::business_state::testing::MachineStorageTestServer storage;
    config.host = "proxy.example";
    config.password = "q";
    ASSERT_TRUE(manager().updateConfig(config, &error)) << error;
    EXPECT_EQ(manager().getConfig(true).password, "q") << "the shortest password is sealed too";
    config.password = "pa55word";
    ASSERT_TRUE(manager().updateConfig(config, &error)) << error;
    EXPECT_EQ(orvo_test::readFile(dir_ / "proxy_config.ini").find("pa55word"), std::string::npos);
    EXPECT_EQ(manager().getConfig(true).password, "pa55word");

    storage.setMode(shared::business_state::testing::MachineStorageTestServer::Mode::Refuse);
    EXPECT_EQ(manager().getConfig(true).password, "") << "undecryptable password, rest kept";
    EXPECT_EQ(manager().getConfig(false).host, "proxy.example");
    EXPECT_FALSE(manager().updateConfig(config, &error));
    EXPECT_EQ(error, "failed to protect machine proxy password");
}

TEST(ProxyConnectivityTest, AnyHttpStatusThroughProxyCounts) {
    orvo_test::HttpsServer server(orvo_test::HttpsServer::Options{R"({"/": {"status": 403, "body": "no"}})", false});
    orvo_test::ConnectProxy proxy;
    if (!server.ok() || !proxy.ok()) {
        GTEST_SKIP() << server.error() << proxy.error();
    }
    BackendSettings settings = defaultBackendSettings();
    settings.productionBaseUrl = server.baseUrl();
    settings.caBundle = server.certificate().native();
    setBackendSettings(settings);
    ProxyConfig config;
    config.settingType = 2;
    config.host = "127.0.0.1";
    config.port = static_cast<std::uint16_t>(proxy.port());
    EXPECT_TRUE(testProxyConnectivity(config));
    EXPECT_EQ(proxy.connectLog().size(), 1u);
    config.port = 1;
    EXPECT_FALSE(testProxyConnectivity(config));
    setBackendSettings(defaultBackendSettings());
}

}  // namespace
}  // namespace shared::business_api
