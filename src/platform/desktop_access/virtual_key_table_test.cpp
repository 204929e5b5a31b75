#include "platform/desktop_access/virtual_key_table.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>

#include "tests/support/windows_virtual_keys.h"

namespace platform {
namespace {

// The XKB keymap of the evdev rules: key code = evdev code + 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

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
    const std::map<std::string, long> vk = orvo_test::windowsVirtualKeyConstants();
    if (!keymap) GTEST_SKIP() << "no evdev XKB keymap (xkb-data)";
    if (vk.empty()) GTEST_SKIP() << orvo_test::kWinUserHeader << " absent (mingw-w64-common)";
    // The generic modifiers stand for their left key.
    std::map<std::string, std::string> xkbNameOf = {{"SHIFT", "LFSH"}, {"CONTROL", "LCTL"}, {"MENU", "LALT"}};
    for (const auto& [xkbName, constant] : orvo_test::windowsKeyOfXkbName()) xkbNameOf.emplace(constant, xkbName);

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
