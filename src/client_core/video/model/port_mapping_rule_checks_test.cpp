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

// One code point below U+10000 as UTF-8.
std::string utf8Of(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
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
        {repeat("\xEF\xBF\xBF", 32), true},  // U+FFFF: still one unit
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(isValidRuleName(name), valid) << name;
}

// Each white-space range by both ends and the code points just outside it:
// a name of white space alone is refused, one visible character passes.
TEST(PortMappingRuleChecksTest, WhiteSpaceOnlyNames) {
    const std::pair<char32_t, bool> cases[] = {
        {0x08, true},    {0x09, false},   {0x0D, false},   {0x0E, true},    {0x1F, true},    {0x20, false},
        {0x21, true},    {0x84, true},    {0x85, false},   {0x86, true},    {0x9F, true},    {0xA0, false},
        {0xA1, true},    {0x167F, true},  {0x1680, false}, {0x1681, true},  {0x1FFF, true},  {0x2000, false},
        {0x200A, false}, {0x200B, true},  {0x2027, true},  {0x2028, false}, {0x2029, false}, {0x202A, true},
        {0x202E, true},  {0x202F, false}, {0x2030, true},  {0x205E, true},  {0x205F, false}, {0x2060, true},
        {0x2FFF, true},  {0x3000, false}, {0x3001, true},
    };
    for (const auto& [codePoint, visible] : cases) {
        const std::string utf8 = utf8Of(codePoint);
        EXPECT_EQ(isValidRuleName(utf8 + utf8), visible) << std::hex << static_cast<uint32_t>(codePoint);
        EXPECT_TRUE(isValidRuleName(utf8 + "x")) << std::hex << static_cast<uint32_t>(codePoint);
    }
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
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"1.2.3.256", false},
        {"-.1.2.3", false},
        {"/.1.2.3", false},  // the characters either side of the digits
        {":.1.2.3", false},
        {"1.2.3.4a", false},
        {"1234::", true},
        {"::abcd", true},
        {"0:9:a:f:A:F:00:99", true},
        {"/::", false},  // the characters either side of each hex range
        {":::", false},
        {"@::", false},
        {"G::", false},
        {"`::", false},
        {"g::", false},
        {"1:2:3:4:5:6:7::", true},
        {"1:2:3::4:5:6:7", true},
        {"1:2:3:4:5:6:7::8", false},
        {"1:2:3:4::5:6:7:8", false},
        {"1:::2", false},
        {"1:2:3:4:5:6:7:", false},
        {":1:2:3:4:5:6:7", false},
    };
    for (const auto& [host, valid] : hosts) EXPECT_EQ(isValidHostAddress(host), valid) << host;
    EXPECT_TRUE(isValidRule("db", 5432, "10.0.0.2", 5432));
    // Each field refused on its own.
    EXPECT_FALSE(isValidRule("db", 5432, "db.local", 5432));
    EXPECT_FALSE(isValidRule(" ", 5432, "10.0.0.2", 5432));
    EXPECT_FALSE(isValidRule("db", 0, "10.0.0.2", 5432));
    EXPECT_FALSE(isValidRule("db", 5432, "10.0.0.2", 65536));
    EXPECT_TRUE(isValidRule("db", 65535, "::1", 1));
}

}  // namespace
}  // namespace client_core::video
