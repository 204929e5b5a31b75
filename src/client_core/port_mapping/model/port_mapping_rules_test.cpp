// Rule checks, ids and the device's rule file.

#include "client_core/port_mapping/model/port_mapping_rules.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace port_mapping {
namespace {

TEST(PortMappingRuleChecks, HostsAreIpLiteralsOnly) {
    for (const char* good : {"192.168.001.010", "-0.0.0.0", "::", "::1", "1::", "fe80::1", "2001:db8:0:0:0:0:0:1",
                             "127.0.0.1"}) {
        EXPECT_TRUE(isValidTargetHost(good)) << good;
    }
    for (const char* bad : {"", "1.2.3.256", "-1.0.0.0", "1.2.3", "1.2.3.4.", "::ffff:1.2.3.4", "fe80::1%eth0", "[::1]",
                            "12345::1", "1::2::3", "1:::2", "example.com", "localhost", ":", " 1.2.3.4", "+1.2.3.4"}) {
        EXPECT_FALSE(isValidTargetHost(bad)) << bad;
    }
    EXPECT_EQ(canonicalTargetHost("192.168.001.010"), "192.168.1.10");
    EXPECT_EQ(canonicalTargetHost("-0.00.0.007"), "0.0.0.7");
    EXPECT_EQ(canonicalTargetHost("fe80::01"), "fe80::01");
}

TEST(PortMappingRuleChecks, NamesAndPorts) {
    EXPECT_TRUE(isValidRuleName(std::string(32, 'a')));
    EXPECT_FALSE(isValidRuleName(std::string(33, 'a')));
    std::string emoji16;
    for (int i = 0; i < 16; ++i) emoji16 += "\xf0\x9f\x98\x80";
    EXPECT_TRUE(isValidRuleName(emoji16));
    EXPECT_FALSE(isValidRuleName(emoji16 + "\xf0\x9f\x98\x80"));
    EXPECT_FALSE(isValidRuleName("  \xe3\x80\x80"));
    EXPECT_TRUE(isValidRuleName(" web"));
    EXPECT_FALSE(isValidRuleName(""));
    EXPECT_FALSE(isValidRuleName("\xff"));
    EXPECT_TRUE(isValidPort(1));
    EXPECT_TRUE(isValidPort(65535));
    EXPECT_FALSE(isValidPort(0));
    EXPECT_FALSE(isValidPort(65536));
    EXPECT_FALSE(isValidPort(-1));
}

TEST(PortMappingRuleFile, LoadsValidGroupsQuarantinesInvalidOnesAndKeepsForeignContent) {
    orvo_test::TempDir dir{"orvo-pm-rules-"};
    std::filesystem::create_directories(dir / "port_mapping");
    std::ofstream(dir / "port_mapping" / "rule_dev1.ini")
        << "[foreign]\nkeep=1\n"
        << "[rule_5]\nname=web\nlocalPort=8080\ntargetHost=192.168.001.010\ntargetPort=80\norder=2\n"
        << "[Rule_6]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_0]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_7x]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_99999999999999999999]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_9000000000000]\nname=bad\nlocalPort=70000\ntargetHost=localhost\ntargetPort=1\nactive=true\n"
        << "[rule_8]\nname=off\nlocalPort=2\ntargetHost=::1\ntargetPort=2\nactive=FALSE\norder=1\n";
    PortMappingRuleFile file(dir.path(), "dev1");
    const auto rules = file.load();
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].id, 9000000000000u) << "order 0 first";
    EXPECT_FALSE(rules[0].active) << "quarantined";
    EXPECT_EQ(rules[1].id, 8u);
    EXPECT_FALSE(rules[1].active);
    EXPECT_EQ(rules[2].id, 5u);
    EXPECT_TRUE(rules[2].active) << "a missing key means active";
    const auto definition = makeRuleDefinition(rules[2]);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->targetHost, "192.168.1.10") << "the host connected is the host shown";
    EXPECT_GT(file.nextRuleId(), 9000000000000u);

    PortMappingRule rule = rules[2];
    rule.name = "wëb";
    ASSERT_TRUE(file.persistRule(rule));
    ASSERT_TRUE(file.removeRuleGroup(8));
    std::ifstream in(dir / "port_mapping" / "rule_dev1.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("keep=1"), std::string::npos);
    EXPECT_NE(text.find("name=wëb"), std::string::npos);
    EXPECT_NE(text.find("targetHost=192.168.1.10"), std::string::npos);
    EXPECT_EQ(text.find("[rule_8]"), std::string::npos);
    EXPECT_NE(text.find("[rule_9000000000000]"), std::string::npos);
}

TEST(PortMappingRuleFile, DeviceIdsThatAreNoPlainNameNameNoFile) {
    orvo_test::TempDir dir{"orvo-pm-rules-"};
    for (const char* id : {"../escape", "a/b", "..", ""}) {
        PortMappingRuleFile file(dir.path(), id);
        EXPECT_TRUE(file.path().empty()) << id;
        PortMappingRule rule;
        rule.id = 1;
        EXPECT_FALSE(file.persistRule(rule));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.ini"));
}

}  // namespace
}  // namespace port_mapping
