// Each physical key position of the X keyboard reaches the hook as the
// Windows virtual key of the US layout's key there, through the labels of
// the input-translation tables.
#include "client_ui/shell/features/keyboard/xkb_key_label_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "input_translation/device_kind.h"
#include "input_translation/input_translator.h"

namespace client_ui::keyboard {
namespace {

std::map<std::string, int> expectedVirtualKeys() {
    std::map<std::string, int> keys = {
        {"ESC", 0x1B},  {"TLDE", 0xC0}, {"BKSP", 0x08}, {"TAB", 0x09},  {"BKSL", 0xDC}, {"CAPS", 0x14},
        {"RTRN", 0x0D}, {"LFSH", 0xA0}, {"RTSH", 0xA1}, {"LCTL", 0xA2}, {"RCTL", 0xA3}, {"LALT", 0xA4},
        {"RALT", 0xA5}, {"SPCE", 0x20}, {"MENU", 0x5D}, {"PRSC", 0x2C}, {"SCLK", 0x91}, {"PAUS", 0x13},
        {"INS", 0x2D},  {"HOME", 0x24}, {"PGUP", 0x21}, {"DELE", 0x2E}, {"END", 0x23},  {"PGDN", 0x22},
        {"UP", 0x26},   {"LEFT", 0x25}, {"DOWN", 0x28}, {"RGHT", 0x27}, {"NMLK", 0x90}, {"KPDV", 0x6F},
        {"KPMU", 0x6A}, {"KPSU", 0x6D}, {"KPAD", 0x6B}, {"KPDL", 0x6E}, {"KPEN", 0x0D}, {"KPEQ", 0x0C},
        {"AE11", 0xBD}, {"AE12", 0xBB}, {"AD11", 0xDB}, {"AD12", 0xDD}, {"AC10", 0xBA}, {"AC11", 0xDE},
        {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF},
    };
    const char* digits = "1234567890";
    for (int i = 0; i < 10; ++i) keys[std::string("AE") + (i < 9 ? "0" : "") + std::to_string(i + 1)] = digits[i];
    const char* rows[] = {"AD", "QWERTYUIOP", "AC", "ASDFGHJKL", "AB", "ZXCVBNM"};
    for (int r = 0; r < 6; r += 2)
        for (size_t i = 0; i < std::strlen(rows[r + 1]); ++i)
            keys[rows[r] + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)] = rows[r + 1][i];
    for (int i = 0; i < 10; ++i) keys["KP" + std::to_string(i)] = 0x60 + i;
    for (int i = 0; i < 12; ++i) keys[std::string("FK") + (i < 9 ? "0" : "") + std::to_string(i + 1)] = 0x70 + i;
    return keys;
}

TEST(XkbKeyLabels, EachKeyPositionGivesTheVirtualKeyOfItsUsKey) {
    const int32_t device = createInputDevice(true, kDeviceKindWindows);
    ASSERT_GE(device, 0);
    const std::map<std::string, int> expected = expectedVirtualKeys();
    std::set<std::string> seen;
    for (const XkbKeyLabelRow& row : XkbKeyLabelTable) {
        const std::string name(row.name, row.nameLength);
        ASSERT_EQ(std::strlen(row.name), row.nameLength) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
        const auto want = expected.find(name);
        ASSERT_NE(want, expected.end()) << name;
        EXPECT_EQ(xkbKeyLabel(row.nameLength, row.name), row.label) << name;
        EXPECT_EQ(keyLabelToKeycode(device, row.label), want->second) << name << " " << row.label;
    }
    EXPECT_EQ(seen.size(), expected.size());
    destroyInputDevice(device);
}

TEST(XkbKeyLabels, ANameMatchesOnlyWithItsOwnLength) {
    EXPECT_STREQ(xkbKeyLabel(2, "UP"), "DPAD_UP");
    EXPECT_STREQ(xkbKeyLabel(3, "KP1"), "NUMPAD_1");
    EXPECT_EQ(xkbKeyLabel(3, "UPX"), nullptr);
    EXPECT_EQ(xkbKeyLabel(3, "ESCX"), xkbKeyLabel(3, "ESC"));
    EXPECT_EQ(xkbKeyLabel(4, "ESC\0"), nullptr);
    EXPECT_EQ(xkbKeyLabel(4, "XXXX"), nullptr);
    EXPECT_EQ(xkbKeyLabel(4, nullptr), nullptr);
}

}  // namespace
}  // namespace client_ui::keyboard
