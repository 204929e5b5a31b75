#include "platform/desktop_access/virtual_key_table.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace platform {
namespace {

// Public constants Debian ships, read at test time: the Windows virtual-key
// names, and the XKB keymap of the evdev rules (key code = evdev code + 8).
constexpr const char* kWinUserHeader = "/usr/share/mingw-w64/include/winuser.h";  // mingw-w64-common
constexpr xkb_keycode_t kEvdevOffset = 8;

std::map<std::string, long> virtualKeyConstants() {
    std::ifstream in(kWinUserHeader);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const std::regex pattern(R"(#define\s+VK_(\w+)\s+(0x[0-9A-Fa-f]+|\d+))");
    std::map<std::string, long> constants;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), pattern); it != std::sregex_iterator(); ++it) {
        constants.emplace((*it)[1].str(), std::stol((*it)[2].str(), nullptr, 0));
    }
    return constants;
}

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

Keymap usEvdevKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context == nullptr) return nullptr;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    Keymap keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    xkb_context_unref(context);
    return keymap;
}

bool isAlphanumeric(std::uint32_t virtualKey) {
    return (virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z');
}

TEST(VirtualKeyTable, EachXkbNameSitsOnItsEvdevCode) {
    const Keymap keymap = usEvdevKeymap();
    if (!keymap) GTEST_SKIP() << "no evdev XKB keymap (xkb-data)";
    for (const VirtualKeyRow& row : kVirtualKeyTable) {
        const std::string name(row.xkbName);
        EXPECT_EQ(xkb_keymap_key_by_name(keymap.get(), name.c_str()), row.evdevCode + kEvdevOffset)
            << std::hex << row.virtualKey << " " << name;
    }
}

// Letters and digits: the virtual key is the character the key types on a US
// keyboard. Every other key: the key the Windows constant names.
TEST(VirtualKeyTable, EachVirtualKeyMeansItsKey) {
    const Keymap keymap = usEvdevKeymap();
    const std::map<std::string, long> vk = virtualKeyConstants();
    if (!keymap) GTEST_SKIP() << "no evdev XKB keymap (xkb-data)";
    if (vk.empty()) GTEST_SKIP() << kWinUserHeader << " absent (mingw-w64-common)";
    std::map<std::string, std::string> xkbNameOf = {
        {"BACK", "BKSP"},      {"TAB", "TAB"},         {"RETURN", "RTRN"},     {"SHIFT", "LFSH"},
        {"CONTROL", "LCTL"},   {"MENU", "LALT"},       {"PAUSE", "PAUS"},      {"CAPITAL", "CAPS"},
        {"ESCAPE", "ESC"},     {"SPACE", "SPCE"},      {"PRIOR", "PGUP"},      {"NEXT", "PGDN"},
        {"END", "END"},        {"HOME", "HOME"},       {"LEFT", "LEFT"},       {"UP", "UP"},
        {"RIGHT", "RGHT"},     {"DOWN", "DOWN"},       {"SNAPSHOT", "PRSC"},   {"INSERT", "INS"},
        {"DELETE", "DELE"},    {"LWIN", "LWIN"},       {"RWIN", "RWIN"},       {"APPS", "MENU"},
        {"MULTIPLY", "KPMU"},  {"ADD", "KPAD"},        {"SUBTRACT", "KPSU"},   {"DECIMAL", "KPDL"},
        {"DIVIDE", "KPDV"},    {"NUMLOCK", "NMLK"},    {"SCROLL", "SCLK"},     {"LSHIFT", "LFSH"},
        {"RSHIFT", "RTSH"},    {"LCONTROL", "LCTL"},   {"RCONTROL", "RCTL"},   {"LMENU", "LALT"},
        {"RMENU", "RALT"},     {"OEM_1", "AC10"},      {"OEM_PLUS", "AE12"},   {"OEM_COMMA", "AB08"},
        {"OEM_MINUS", "AE11"}, {"OEM_PERIOD", "AB09"}, {"OEM_2", "AB10"},      {"OEM_3", "TLDE"},
        {"OEM_4", "AD11"},     {"OEM_5", "BKSL"},      {"OEM_6", "AD12"},      {"OEM_7", "AC11"},
        {"OEM_102", "LSGT"},
    };
    for (int n = 0; n <= 9; ++n) xkbNameOf["NUMPAD" + std::to_string(n)] = "KP" + std::to_string(n);
    for (int n = 1; n <= 12; ++n) xkbNameOf["F" + std::to_string(n)] = (n < 10 ? "FK0" : "FK") + std::to_string(n);

    std::map<long, std::string> expected;
    for (const auto& [constant, xkbName] : xkbNameOf) {
        ASSERT_TRUE(vk.count(constant)) << "VK_" << constant;
        expected.emplace(vk.at(constant), xkbName);
    }
    std::size_t named = 0;
    for (const VirtualKeyRow& row : kVirtualKeyTable) {
        const std::string name(row.xkbName);
        if (isAlphanumeric(row.virtualKey)) {
            const xkb_keysym_t* syms = nullptr;
            const xkb_keycode_t key = xkb_keymap_key_by_name(keymap.get(), name.c_str());
            ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.get(), key, 0, 0, &syms), 1) << name;
            const auto typed = static_cast<std::uint32_t>(std::toupper(static_cast<int>(xkb_keysym_to_utf32(syms[0]))));
            EXPECT_EQ(typed, row.virtualKey) << name;
            continue;
        }
        const auto it = expected.find(row.virtualKey);
        ASSERT_NE(it, expected.end()) << std::hex << row.virtualKey << " " << name;
        EXPECT_EQ(name, it->second) << std::hex << row.virtualKey;
        ++named;
    }
    // Every named key has its row.
    EXPECT_EQ(named, expected.size());
}

}  // namespace
}  // namespace platform
