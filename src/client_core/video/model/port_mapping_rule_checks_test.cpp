#include "client_core/video/model/port_mapping_rule_checks.h"

#include <string>

#include <gtest/gtest.h>

namespace client_core::video {
namespace {

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(PortMappingRuleChecksTest, Names) {
    const std::pair<std::string, bool> cases[] = {
        {" ", false},
        {"a", true},
        {repeat("\xE4\xB8\xAD", 32), true},  // CJK
        {repeat("\xE4\xB8\xAD", 33), false},
        {repeat("\xF0\x9F\x98\x80", 16), true},  // above U+FFFF: two units each
        {repeat("\xF0\x9F\x98\x80", 17), false},
        {"\xE3\x80\x80", false},  // U+3000 only
        {std::string("\x01", 1), true},
        {"\xC3\x28", false},  // not UTF-8
        {"", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(isValidRuleName(name), valid) << name;
}

TEST(PortMappingRuleChecksTest, PortsAndHosts) {
    EXPECT_FALSE(isValidPort(0));
    EXPECT_TRUE(isValidPort(1));
    EXPECT_TRUE(isValidPort(65535));
    EXPECT_FALSE(isValidPort(65536));
    const std::pair<const char*, bool> hosts[] = {
        {"192.168.1.10", true},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"1.2.3.4.", false},
        {"01.002.3.4", true},
        {"-0.1.2.3", true},
        {"-1.2.3.4", false},
        {"::", true},
        {"::1", true},
        {"fe80::1::2", false},
        {"1:2:3:4:5:6:7:8", true},
        {"1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"12345::1", false},
        {"localhost", false},
        {"", false},
        {":", false},
        {"::ffff:1.2.3.4", false},
        {"FE80::aB", true},
    };
    for (const auto& [host, valid] : hosts) EXPECT_EQ(isValidHostAddress(host), valid) << host;
    EXPECT_TRUE(isValidRule("db", 5432, "10.0.0.2", 5432));
    EXPECT_FALSE(isValidRule("db", 5432, "db.local", 5432));
}

}  // namespace
}  // namespace client_core::video
