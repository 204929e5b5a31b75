// Rule checks, ids and the device's rule file.

#include "client_core/port_mapping/model/port_mapping_rules.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace port_mapping {
namespace {

TEST(PortMappingRuleChecks, HostsAreIpLiteralsOnly) {
    for (const char* good : {"192.168.001.010", "-0.0.0.0", "::", "::1", "1::", "fe80::1", "2001:db8:0:0:0:0:0:1",
                             "127.0.0.1", "255.255.255.255", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "ffff::FfFf",
                             "0.0.0.0"}) {
        EXPECT_TRUE(isValidTargetHost(good)) << good;
    }
    for (const char* bad : {"", "1.2.3.256", "-1.0.0.0", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "::ffff:1.2.3.4", "fe80::1%eth0", "[::1]",
                            "12345::1", "1::2::3", "1:::2", "example.com", "localhost", ":", " 1.2.3.4", "+1.2.3.4",
                            "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:2:3:4::5:6:7:8", "fffg::1", "1..2.3", "1.2.3.-1",
                            "-.0.0.0", "0.0.0.-"}) {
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
    std::string lastSingleUnit;  // U+FFFF, the last code point of one UTF-16 unit
    for (int i = 0; i < 32; ++i) lastSingleUnit += "\xef\xbf\xbf";
    EXPECT_TRUE(isValidRuleName(lastSingleUnit));
    EXPECT_FALSE(isValidRuleName("  \xe3\x80\x80"));
    // Every kind of white space alone is no name; the code points beside
    // the ranges are visible characters.
    for (const char* blank : {"\t", "\r", "\n", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80",
                              "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
                              "\xe3\x80\x80"}) {
        EXPECT_FALSE(isValidRuleName(blank)) << testing::PrintToString(blank);
        EXPECT_TRUE(isValidRuleName(std::string(blank) + "x")) << testing::PrintToString(blank);
        EXPECT_TRUE(isValidRuleName("x" + std::string(blank))) << testing::PrintToString(blank);
    }
    for (const char* visible : {"\x08", "\x0e", "\x1f", "\xc2\x84", "\xc2\x86", "\xe2\x80\x8b", "\xe2\x80\xa7",
                                "\xe2\x80\xaa", "\xe3\x80\x81"}) {
        EXPECT_TRUE(isValidRuleName(visible)) << testing::PrintToString(visible);
    }
    EXPECT_TRUE(isValidRuleName(" web"));
    EXPECT_TRUE(isValidRuleName("web "));
    EXPECT_FALSE(isValidRuleName(""));
    EXPECT_FALSE(isValidRuleName("\xff"));
    EXPECT_TRUE(isValidPort(1));
    EXPECT_TRUE(isValidPort(65535));
    EXPECT_FALSE(isValidPort(0));
    EXPECT_FALSE(isValidPort(65536));
    EXPECT_FALSE(isValidPort(-1));
    // A definition needs every field valid: each one bad alone refuses it.
    EXPECT_TRUE(isValidRuleDefinition("web", 1, "10.0.0.1", 65535));
    const struct {
        const char* name;
        std::int32_t localPort;
        const char* targetHost;
        std::int32_t targetPort;
    } oneBadField[] = {{"", 8080, "10.0.0.1", 80},
                       {"web", 0, "10.0.0.1", 80},
                       {"web", 65536, "10.0.0.1", 80},
                       {"web", 8080, "localhost", 80},
                       {"web", 8080, "10.0.0.1", 0},
                       {"web", 8080, "10.0.0.1", 65536}};
    for (const auto& c : oneBadField) {
        EXPECT_FALSE(isValidRuleDefinition(c.name, c.localPort, c.targetHost, c.targetPort))
            << c.name << "/" << c.localPort << "/" << c.targetHost << "/" << c.targetPort;
    }
}

TEST(PortMappingRuleFile, LoadsValidGroupsQuarantinesInvalidOnesAndKeepsForeignContent) {
    orvo_test::TempDir dir{"orvo-pm-rules-"};
    std::filesystem::create_directories(dir / "port_mapping");
    std::ofstream(dir / "port_mapping" / "rule_dev1.ini")
        << "[foreign]\nkeep=1\n"
        << "[rule_5]\nname=web\nlocalPort=8080\ntargetHost=192.168.001.010\ntargetPort=80\norder=2\nremark=note\n"
        << "[Rule_6]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_0]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_05]\nname=again\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_7x]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_99999999999999999999]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_9000000000000]\nname=bad\nlocalPort=70000\ntargetHost=localhost\ntargetPort=1\nactive=true\n"
        << "[rule_]\nname=x\nlocalPort=1\ntargetHost=1.1.1.1\ntargetPort=1\n"
        << "[rule_8]\nname=off\nlocalPort=2\ntargetHost=::1\ntargetPort=2\nactive=FALSE\norder=1\n"
        << "[rule_10]\nname=zero\nlocalPort=3\ntargetHost=::1\ntargetPort=3\nactive=0\norder=3\n"
        << "[rule_11]\nname=blank\nlocalPort=4\ntargetHost=::1\ntargetPort=4\nactive=\norder=4\n"
        << "[rule_12]\nname=on\nlocalPort=5\ntargetHost=::1\ntargetPort=5\nactive=yes\norder=5\n"
        << "[rule_95]\nname=last\nlocalPort=6\ntargetHost=::1\ntargetPort=6\norder=6\n"
        << "[rule_97]\nname=tie\nlocalPort=7\ntargetHost=::1\ntargetPort=7\norder=6\n";
    PortMappingRuleFile file(dir.path(), "dev1");
    const auto rules = file.load();
    ASSERT_EQ(rules.size(), 8u);
    EXPECT_EQ(rules[6].id, 95u) << "read last but one, though not the largest id";
    EXPECT_EQ(rules[7].id, 97u) << "rules of one order keep the file's order";
    EXPECT_EQ(rules[0].id, 9000000000000u) << "order 0 first";
    EXPECT_FALSE(rules[0].active) << "quarantined";
    EXPECT_EQ(rules[1].id, 8u);
    EXPECT_FALSE(rules[1].active);
    EXPECT_EQ(rules[2].id, 5u);
    EXPECT_TRUE(rules[2].active) << "a missing key means active";
    EXPECT_EQ(rules[2].name, "web");
    EXPECT_EQ(rules[2].localPort, 8080);
    EXPECT_EQ(rules[2].targetHost, "192.168.001.010");
    EXPECT_EQ(rules[2].targetPort, 80);
    EXPECT_EQ(rules[2].order, 2);
    EXPECT_EQ(rules[2].remark, "note");
    // "0", "false" and an empty value switch a rule off; any other text leaves it on.
    const struct {
        std::uint64_t id;
        bool active;
    } switches[] = {{10, false}, {11, false}, {12, true}};
    for (std::size_t i = 0; i < std::size(switches); ++i) {
        EXPECT_EQ(rules[3 + i].id, switches[i].id);
        EXPECT_EQ(rules[3 + i].active, switches[i].active) << rules[3 + i].name;
    }
    const auto definition = makeRuleDefinition(rules[2]);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->targetHost, "192.168.1.10") << "the host connected is the host shown";
    EXPECT_EQ(definition->id, 5u);
    EXPECT_EQ(definition->localPort, 8080);
    EXPECT_EQ(definition->targetPort, 80);
    EXPECT_TRUE(definition->active);
    // New ids follow the largest one found, also when it lies ahead of the clock.
    EXPECT_EQ(file.nextRuleId(), 9000000000001u);
    EXPECT_EQ(file.nextRuleId(), 9000000000002u);

    PortMappingRule rule = rules[2];
    rule.name = "wëb";
    ASSERT_TRUE(file.persistRule(rule));
    PortMappingRule off = rules[2];
    off.id = 13;
    off.active = false;
    off.order = 9;
    ASSERT_TRUE(file.persistRule(off));
    const auto reloaded = PortMappingRuleFile(dir.path(), "dev1").load();
    ASSERT_FALSE(reloaded.empty());
    EXPECT_EQ(reloaded.back().id, 13u);
    EXPECT_FALSE(reloaded.back().active) << "a rule switched off stays off";
    ASSERT_TRUE(file.removeRuleGroup(8));
    EXPECT_TRUE(file.removeRuleGroup(424242)) << "a rule that is not there is removed already";
    std::ifstream in(dir / "port_mapping" / "rule_dev1.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("keep=1"), std::string::npos);
    EXPECT_NE(text.find("name=wëb"), std::string::npos);
    for (const char* line : {"targetHost=192.168.1.10", "localPort=8080", "targetPort=80", "remark=note", "order=2",
                             "active=true"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(makeRuleDefinition(rules[0])) << "an invalid rule defines no listener";
    EXPECT_EQ(text.find("[rule_8]"), std::string::npos);
    EXPECT_NE(text.find("[rule_9000000000000]"), std::string::npos);
}

// A rule's id is the time it was made, in milliseconds since the epoch: a
// rule deleted and made again, even after the file was reopened, never
// comes back under the id that a peer may still route frames to.
TEST(PortMappingRuleFile, NewIdsAreTheCreationTimeSoADeletedRulesIdIsNotReused) {
    orvo_test::TempDir dir{"orvo-pm-rules-"};
    auto clockMs = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
    PortMappingRule rule;
    rule.name = "web";
    rule.localPort = 8080;
    rule.targetHost = "127.0.0.1";
    rule.targetPort = 80;
    const std::uint64_t before = clockMs();
    {
        PortMappingRuleFile file(dir.path(), "dev2");
        rule.id = file.nextRuleId();
        ASSERT_TRUE(file.persistRule(rule));
        ASSERT_TRUE(file.removeRuleGroup(rule.id));
    }
    const std::uint64_t deleted = rule.id;
    EXPECT_GE(deleted, before);
    EXPECT_LE(deleted, clockMs());
    while (clockMs() <= deleted) std::this_thread::yield();
    PortMappingRuleFile reopened(dir.path(), "dev2");
    EXPECT_TRUE(reopened.load().empty());
    EXPECT_GT(reopened.nextRuleId(), deleted) << "the deleted rule's id came back";
}

TEST(PortMappingRuleFile, DeviceIdsThatAreNoPlainNameNameNoFile) {
    orvo_test::TempDir dir{"orvo-pm-rules-"};
    for (const std::string& id : {std::string("../escape"), std::string("a/b"), std::string(".."), std::string(),
                                  std::string("dev\0../escape", 13)}) {
        PortMappingRuleFile file(dir.path(), id);
        EXPECT_TRUE(file.path().empty()) << id;
        PortMappingRule rule;
        rule.id = 1;
        EXPECT_FALSE(file.persistRule(rule));
        EXPECT_FALSE(file.removeRuleGroup(1));
        EXPECT_TRUE(file.load().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.ini"));
}

}  // namespace
}  // namespace port_mapping
