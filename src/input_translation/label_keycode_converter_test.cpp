#include "input_translation/label_keycode_converter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "input_translation/key_tables.h"

namespace {

// Public constants Debian ships, parsed at test time.
constexpr const char* kWinUserHeader = "/usr/share/mingw-w64/include/winuser.h";  // mingw-w64-common
constexpr const char* kAndroidKeycodesHeader = "/usr/include/android/android/keycodes.h";
constexpr const char* kUsbIds[] = {"/usr/share/hwdata/usb.ids", "/usr/share/misc/usb.ids"};
constexpr const char* kMacXkbKeycodes = "/usr/share/X11/xkb/keycodes/macintosh";  // xkb-data

std::string readText(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// name -> value of every match of `pattern` (two groups: name, number).
std::map<std::string, long> constantsIn(const std::string& text, const std::regex& pattern) {
    std::map<std::string, long> constants;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        constants.emplace((*it)[1].str(), std::stol((*it)[2].str(), nullptr, 0));
    }
    return constants;
}

const LabelKeycodeConverter* const kKeyConverters[] = {
    WindowsLabelKeycodeConverter::instance(), AndroidLabelKeycodeConverter::instance(),
    IOSLabelKeycodeConverter::instance(), MACLabelKeycodeConverter::instance()};

TEST(KeyTablesTest, TablesHoldTheirRowsWithEachLabelOnce) {
    const std::pair<std::span<const KeyRow>, size_t> tables[] = {
        {windowsKeyRows(), 222}, {androidKeyRows(), 263}, {iosKeyRows(), 112}, {macKeyRows(), 115}};
    std::set<std::string_view> vocabulary;
    for (const auto& [rows, count] : tables) {
        EXPECT_EQ(rows.size(), count);
        std::set<std::string_view> labels;
        for (const KeyRow& row : rows) {
            EXPECT_TRUE(labels.insert(row.label).second) << row.label;
            EXPECT_FALSE(row.label.starts_with("MOUSE_")) << row.label;
            vocabulary.insert(row.label);
        }
    }
    EXPECT_EQ(vocabulary.size(), 273u);
}

TEST(KeyTablesTest, AndroidTableMatchesTheNdkKeycodes) {
    const std::string header = readText(kAndroidKeycodesHeader);
    if (header.empty())
        GTEST_SKIP() << kAndroidKeycodesHeader << " absent (android-platform-frameworks-native-headers)";
    const auto constants = constantsIn(header, std::regex(R"(\bAKEYCODE_(\w+)\s*=\s*(\d+))"));
    const std::map<std::string_view, std::string> renamed = {
        {"APPLICATIONS", "MENU"}, {"WINDOW", "META_LEFT"}, {"WINDOW_RIGHT", "META_RIGHT"}};
    std::set<long> codes;
    for (const KeyRow& row : androidKeyRows()) {
        const auto rename = renamed.find(row.label);
        const std::string name = rename == renamed.end() ? std::string(row.label) : rename->second;
        ASSERT_TRUE(constants.count(name)) << name;
        EXPECT_EQ(constants.at(name), row.code) << row.label;
        codes.insert(row.code);
    }
    // Every code from UNKNOWN to NAVIGATE_OUT but WINDOW, in ascending order.
    EXPECT_EQ(constants.at("WINDOW"), 171);
    EXPECT_EQ(codes.count(171), 0u);
    EXPECT_EQ(*codes.rbegin(), constants.at("NAVIGATE_OUT"));
    EXPECT_EQ(codes.size(), static_cast<size_t>(constants.at("NAVIGATE_OUT")));
    EXPECT_TRUE(std::is_sorted(androidKeyRows().begin(), androidKeyRows().end(),
                               [](const KeyRow& a, const KeyRow& b) { return a.code < b.code; }));
}

// The first 130 Windows rows carry the virtual-key code of the named key;
// labels no PC key carries and the tail carry the Android code.
TEST(KeyTablesTest, WindowsTableMatchesTheVirtualKeyCodes) {
    const std::string winuser = readText(kWinUserHeader);
    const std::string android = readText(kAndroidKeycodesHeader);
    if (winuser.empty()) GTEST_SKIP() << kWinUserHeader << " absent (mingw-w64-common)";
    if (android.empty()) GTEST_SKIP() << kAndroidKeycodesHeader << " absent";
    const auto vk = constantsIn(winuser, std::regex(R"(#define\s+VK_(\w+)\s+(0x[0-9A-Fa-f]+|\d+))"));
    const auto akeycode = constantsIn(android, std::regex(R"(\bAKEYCODE_(\w+)\s*=\s*(\d+))"));
    std::map<std::string_view, std::string> vkName = {{"DPAD_UP", "UP"},
                                                      {"DPAD_DOWN", "DOWN"},
                                                      {"DPAD_LEFT", "LEFT"},
                                                      {"DPAD_RIGHT", "RIGHT"},
                                                      {"VOLUME_UP", "VOLUME_UP"},
                                                      {"VOLUME_DOWN", "VOLUME_DOWN"},
                                                      {"VOLUME_MUTE", "VOLUME_MUTE"},
                                                      {"CLEAR", "CLEAR"},
                                                      {"NUMPAD_CLEAR", "CLEAR"},
                                                      {"COMMA", "OEM_COMMA"},
                                                      {"PERIOD", "OEM_PERIOD"},
                                                      {"ALT_LEFT", "LMENU"},
                                                      {"ALT_RIGHT", "RMENU"},
                                                      {"SHIFT_LEFT", "LSHIFT"},
                                                      {"SHIFT_RIGHT", "RSHIFT"},
                                                      {"TAB", "TAB"},
                                                      {"SPACE", "SPACE"},
                                                      {"ENTER", "RETURN"},
                                                      {"NUMPAD_ENTER", "RETURN"},
                                                      {"DEL", "BACK"},
                                                      {"GRAVE", "OEM_3"},
                                                      {"MINUS", "OEM_MINUS"},
                                                      {"EQUALS", "OEM_PLUS"},
                                                      {"LEFT_BRACKET", "OEM_4"},
                                                      {"RIGHT_BRACKET", "OEM_6"},
                                                      {"BACKSLASH", "OEM_5"},
                                                      {"SEMICOLON", "OEM_1"},
                                                      {"APOSTROPHE", "OEM_7"},
                                                      {"SLASH", "OEM_2"},
                                                      {"PLUS", "ADD"},
                                                      {"NUMPAD_ADD", "ADD"},
                                                      {"MENU", "MENU"},
                                                      {"PAGE_UP", "PRIOR"},
                                                      {"PAGE_DOWN", "NEXT"},
                                                      {"ESCAPE", "ESCAPE"},
                                                      {"FORWARD_DEL", "DELETE"},
                                                      {"CTRL_LEFT", "LCONTROL"},
                                                      {"CTRL_RIGHT", "RCONTROL"},
                                                      {"CAPS_LOCK", "CAPITAL"},
                                                      {"SCROLL_LOCK", "SCROLL"},
                                                      {"SYSRQ", "SNAPSHOT"},
                                                      {"BREAK", "PAUSE"},
                                                      {"MOVE_HOME", "HOME"},
                                                      {"MOVE_END", "END"},
                                                      {"INSERT", "INSERT"},
                                                      {"NUM_LOCK", "NUMLOCK"},
                                                      {"NUMPAD_DIVIDE", "DIVIDE"},
                                                      {"NUMPAD_MULTIPLY", "MULTIPLY"},
                                                      {"NUMPAD_SUBTRACT", "SUBTRACT"},
                                                      {"NUMPAD_DOT", "DECIMAL"},
                                                      {"WINDOW", "LWIN"},
                                                      {"WINDOW_RIGHT", "RWIN"},
                                                      {"APPLICATIONS", "APPS"}};
    const std::set<std::string_view> androidCoded = {"UNKNOWN", "SOFT_LEFT",   "SOFT_RIGHT",  "HOME",
                                                     "BACK",    "CALL",        "ENDCALL",     "STAR",
                                                     "POUND",   "DPAD_CENTER", "NUMPAD_COMMA"};
    const auto rows = windowsKeyRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const KeyRow& row = rows[i];
        const std::string label(row.label);
        long expected = -1;
        if (i >= 130 || androidCoded.count(row.label)) {
            expected = akeycode.at(label);
        } else if (label.size() == 1) {
            expected = label[0];  // letters and digits are their ASCII code
        } else if (vkName.count(row.label)) {
            expected = vk.at(vkName.at(row.label));
        } else if (label.starts_with("NUMPAD_")) {
            expected = vk.at("NUMPAD" + label.substr(7));
        } else {
            expected = vk.at(label);  // F1 to F20
        }
        EXPECT_EQ(row.code, expected) << label;
    }
    const auto mk = constantsIn(winuser, std::regex(R"(#define\s+MK_(\w+)\s+(0x[0-9A-Fa-f]+))"));
    const std::pair<std::string, std::string> mouse[] = {{"MOUSE_PRIMARY", "LBUTTON"},
                                                         {"MOUSE_SECONDARY", "RBUTTON"},
                                                         {"MOUSE_TERTIARY", "MBUTTON"},
                                                         {"MOUSE_BACK", "XBUTTON1"},
                                                         {"MOUSE_FORWARD", "XBUTTON2"}};
    for (const auto& [label, flag] : mouse) {
        EXPECT_EQ(WindowsLabelKeycodeConverter::instance()->labelToMouseButton(label), mk.at(flag)) << label;
    }
}

// Usage names of the HID keyboard page ("HUT 07") in usb.ids, by usage ID.
std::map<long, std::string> hidKeyboardUsages() {
    for (const char* path : kUsbIds) {
        std::ifstream in(path);
        if (!in) continue;
        std::map<long, std::string> usages;
        std::string line;
        bool inPage = false;
        const std::regex usage(R"(\t([0-9a-f]+)  (.*))");
        while (std::getline(in, line)) {
            if (!line.starts_with("\t")) {
                if (inPage) break;
                inPage = line.starts_with("HUT 07");
                continue;
            }
            std::smatch m;
            if (inPage && std::regex_match(line, m, usage)) usages[std::stol(m[1].str(), nullptr, 16)] = m[2].str();
        }
        if (!usages.empty()) return usages;
    }
    return {};
}

TEST(KeyTablesTest, IOSTableMatchesTheHidKeyboardPage) {
    const auto usages = hidKeyboardUsages();
    if (usages.empty()) GTEST_SKIP() << "usb.ids with the HID keyboard page absent (hwdata)";
    const std::map<std::string_view, std::string> usageName = {{"UNKNOWN", "No Event"},
                                                               {"DPAD_UP", "Up Arrow"},
                                                               {"DPAD_DOWN", "Down Arrow"},
                                                               {"DPAD_LEFT", "Left Arrow"},
                                                               {"DPAD_RIGHT", "Right Arrow"},
                                                               {"VOLUME_UP", "Volume Up"},
                                                               {"VOLUME_DOWN", "Volume Down"},
                                                               {"VOLUME_MUTE", "Mute"},
                                                               {"COMMA", ", and <"},
                                                               {"PERIOD", ". and >"},
                                                               {"ALT_LEFT", "Alt Left"},
                                                               {"ALT_RIGHT", "Alt Rigth"},
                                                               {"SHIFT_LEFT", "Shift Left"},
                                                               {"SHIFT_RIGHT", "Shift Right"},
                                                               {"CTRL_LEFT", "Control Left"},
                                                               {"CTRL_RIGHT", "Control Right"},
                                                               {"WINDOW", "GUI Left"},
                                                               {"WINDOW_RIGHT", "GUI Right"},
                                                               {"TAB", "Tab"},
                                                               {"SPACE", "Space Bar"},
                                                               {"ENTER", "Return (Enter)"},
                                                               {"DEL", "Delete (Backspace)"},
                                                               {"GRAVE", "` and ~"},
                                                               {"MINUS", "- and _"},
                                                               {"EQUALS", "= and +"},
                                                               {"LEFT_BRACKET", "[ and {"},
                                                               {"RIGHT_BRACKET", "] and }"},
                                                               {"BACKSLASH", "\\ and |"},
                                                               {"SEMICOLON", "; and :"},
                                                               {"APOSTROPHE", "\xC2\xB4 and \""},
                                                               {"SLASH", "/ and ?"},
                                                               {"PLUS", "Keypad +"},
                                                               {"MENU", "Menu"},
                                                               {"PAGE_UP", "Page Up"},
                                                               {"PAGE_DOWN", "Page Down"},
                                                               {"ESCAPE", "Escape"},
                                                               {"FORWARD_DEL", "Delete Forward"},
                                                               {"CAPS_LOCK", "Caps Lock"},
                                                               {"SCROLL_LOCK", "Scroll Lock"},
                                                               {"SYSRQ", "Print Screen"},
                                                               {"MOVE_HOME", "Home"},
                                                               {"MOVE_END", "End"},
                                                               {"INSERT", "Insert"},
                                                               {"BREAK", "Pause"},
                                                               {"NUM_LOCK", "Num Lock"},
                                                               {"NUMPAD_DIVIDE", "Keypad /"},
                                                               {"NUMPAD_MULTIPLY", "Keypad *"},
                                                               {"NUMPAD_SUBTRACT", "Keypad -"},
                                                               {"NUMPAD_ADD", "Keypad +"},
                                                               {"NUMPAD_DOT", "Keypad ."},
                                                               {"NUMPAD_COMMA", "Keypad Comma"},
                                                               {"NUMPAD_ENTER", "Keypad Enter"},
                                                               {"NUMPAD_EQUALS", "Keypad ="},
                                                               {"APPLICATIONS", "Keyboard Application"},
                                                               {"NUMPAD_1", "Keypad 1"},
                                                               {"NUMPAD_2", "Keypad 2"},
                                                               {"NUMPAD_3", "Keypad 3"},
                                                               {"NUMPAD_4", "Keypad 4"},
                                                               {"NUMPAD_5", "Keypad 5"}};
    for (const KeyRow& row : iosKeyRows()) {
        const std::string label(row.label);
        if (label.starts_with("NUMPAD_") && label.size() == 8 && (label[7] >= '6' || label[7] == '0')) {
            // usb.ids drops usage 0x5E and shifts Keypad 6 to 0 by one; the
            // HID tables number Keypad 1 to 9 from 0x59 on and Keypad 0 0x62.
            const int digit = label[7] - '0';
            EXPECT_EQ(row.code, digit == 0 ? 0x62 : 0x58 + digit) << label;
            continue;
        }
        std::string expected;
        if (usageName.count(row.label)) {
            expected = usageName.at(row.label);
        } else if (label.size() == 1 && std::isdigit(static_cast<unsigned char>(label[0]))) {
            expected = label + " and ";  // "1 and ! (...)"
        } else {
            expected = label;  // letters and F1 to F12
        }
        ASSERT_TRUE(usages.count(row.code)) << label << " " << row.code;
        const std::string& name = usages.at(row.code);
        const bool matches = name == expected || name.starts_with(expected + " ") ||
                             (expected.ends_with(" ") && name.starts_with(expected));
        EXPECT_TRUE(matches) << label << ": usage " << row.code << " is \"" << name << "\"";
    }
}

// The "old" keycodes of xkb's macintosh file: the Apple Desktop Bus scan
// codes plus 8, which are the Mac virtual key codes of the character, editing,
// function and keypad keys.
std::map<std::string, long> adbKeycodes() {
    std::ifstream in(kMacXkbKeycodes);
    std::map<std::string, long> codes;
    std::string line;
    bool inOld = false;
    const std::regex key(R"(\s*<(\w+)>\s*=\s*(\d+);.*)");
    while (std::getline(in, line)) {
        if (line.starts_with("xkb_keycodes ")) inOld = line.find("\"old\"") != std::string::npos;
        std::smatch m;
        if (inOld && std::regex_match(line, m, key)) codes[m[1].str()] = std::stol(m[2].str()) - 8;
    }
    return codes;
}

TEST(KeyTablesTest, MacTableMatchesTheAdbScanCodes) {
    const auto adb = adbKeycodes();
    if (adb.empty()) GTEST_SKIP() << kMacXkbKeycodes << " absent (xkb-data)";
    std::map<std::string, std::string> xkbName = {{"GRAVE", "TLDE"},
                                                  {"MINUS", "AE11"},
                                                  {"EQUALS", "AE12"},
                                                  {"PLUS", "AE12"},
                                                  {"LEFT_BRACKET", "AD11"},
                                                  {"RIGHT_BRACKET", "AD12"},
                                                  {"BACKSLASH", "BKSL"},
                                                  {"SEMICOLON", "AC10"},
                                                  {"APOSTROPHE", "AC11"},
                                                  {"COMMA", "AB08"},
                                                  {"PERIOD", "AB09"},
                                                  {"SLASH", "AB10"},
                                                  {"TAB", "TAB"},
                                                  {"SPACE", "SPCE"},
                                                  {"ENTER", "RTRN"},
                                                  {"DEL", "BKSP"},
                                                  {"ESCAPE", "ESC"},
                                                  {"CAPS_LOCK", "CAPS"},
                                                  {"SYSRQ", "PRSC"},
                                                  {"F14", "SCLK"},
                                                  {"F15", "PAUS"},
                                                  {"INSERT", "INS"},
                                                  {"MOVE_HOME", "HOME"},
                                                  {"PAGE_UP", "PGUP"},
                                                  {"FORWARD_DEL", "DELE"},
                                                  {"MOVE_END", "END"},
                                                  {"PAGE_DOWN", "PGDN"},
                                                  {"NUM_LOCK", "NMLK"},
                                                  {"NUMPAD_EQUALS", "KPEQ"},
                                                  {"NUMPAD_DIVIDE", "KPDV"},
                                                  {"NUMPAD_MULTIPLY", "KPMU"},
                                                  {"NUMPAD_SUBTRACT", "KPSU"},
                                                  {"NUMPAD_ADD", "KPAD"},
                                                  {"NUMPAD_ENTER", "KPEN"},
                                                  {"NUMPAD_DOT", "KPDL"}};
    const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const char* rowNames[] = {"AD", "AC", "AB"};
    for (int r = 0; r < 3; ++r) {
        for (size_t i = 0; i < rows[r].size(); ++i)
            xkbName[std::string(1, rows[r][i])] = rowNames[r] + std::to_string(101 + i).substr(1);
    }
    for (int digit = 0; digit <= 9; ++digit) {
        xkbName[std::to_string(digit)] = "AE" + std::to_string(100 + (digit == 0 ? 10 : digit)).substr(1);
        xkbName["NUMPAD_" + std::to_string(digit)] = "KP" + std::to_string(digit);
    }
    for (int f = 1; f <= 12; ++f) xkbName["F" + std::to_string(f)] = "FK" + std::to_string(100 + f).substr(1);
    // The Mac moved the arrows and told the modifier sides apart; these and
    // the keys the ADB keyboard lacked carry Carbon's kVK_ codes.
    const std::map<std::string_view, long> carbon = {
        {"UNKNOWN", -1},      {"DPAD_UP", 0x7E},    {"DPAD_DOWN", 0x7D},   {"DPAD_LEFT", 0x7B},
        {"DPAD_RIGHT", 0x7C}, {"VOLUME_UP", 0x48},  {"VOLUME_DOWN", 0x49}, {"VOLUME_MUTE", 0x4A},
        {"ALT_LEFT", 0x3A},   {"ALT_RIGHT", 0x3D},  {"SHIFT_LEFT", 0x38},  {"SHIFT_RIGHT", 0x3C},
        {"CTRL_LEFT", 0x3B},  {"CTRL_RIGHT", 0x3E}, {"WINDOW", 0x37},      {"WINDOW_RIGHT", 0x36},
        {"FUNCTION", 0x3F},   {"F16", 0x6A},        {"F17", 0x40},         {"F18", 0x4F},
        {"F19", 0x50},        {"F20", 0x5A}};
    for (const KeyRow& row : macKeyRows()) {
        const std::string label(row.label);
        if (carbon.count(row.label)) {
            EXPECT_EQ(row.code, carbon.at(row.label)) << label;
            continue;
        }
        ASSERT_TRUE(xkbName.count(label)) << label;
        ASSERT_TRUE(adb.count(xkbName.at(label))) << label << " " << xkbName.at(label);
        EXPECT_EQ(row.code, adb.at(xkbName.at(label))) << label;
    }
}

TEST(LabelKeycodeConverterTest, LooksUpCodesAndLabelsWithTheEarlierRowWinning) {
    const auto* windows = WindowsLabelKeycodeConverter::instance();
    const auto* android = AndroidLabelKeycodeConverter::instance();
    const auto* ios = IOSLabelKeycodeConverter::instance();
    const auto* mac = MACLabelKeycodeConverter::instance();
    struct CodeCase {
        const LabelKeycodeConverter* converter;
        int32_t code;
        const char* label;
    };
    const CodeCase toLabel[] = {
        {windows, 18, "POUND"},
        {windows, 173, "VOLUME_MUTE"},
        {windows, 16, ""},
        {windows, 0, "UNKNOWN"},
        {windows, 254, "TV_AUDIO_DESCRIPTION_MIX_DOWN"},
        {android, 254, "TV_AUDIO_DESCRIPTION_MIX_DOWN"},
        {android, 171, ""},
        {android, 0, "UNKNOWN"},
        {ios, 87, "PLUS"},
        {ios, 0, "UNKNOWN"},
        {mac, 24, "EQUALS"},
        {mac, 0, "A"},
        {mac, -1, "UNKNOWN"},
        {windows, 222, "APOSTROPHE"},
    };
    for (const CodeCase& c : toLabel) EXPECT_EQ(c.converter->keycodeToLabel(c.code), c.label) << c.code;
    const CodeCase toCode[] = {
        {windows, 18, "MENU"},
        {windows, 173, "DVR"},
        {windows, 124, "F13"},
        {windows, kKeycodeNotFound, "NUMPAD_EQUALS"},
        {windows, 254, "TV_AUDIO_DESCRIPTION_MIX_DOWN"},
        {android, 117, "WINDOW"},
        {android, 82, "APPLICATIONS"},
        {android, kKeycodeNotFound, "MENU"},
        {android, kKeycodeNotFound, "META_LEFT"},
        {android, kKeycodeNotFound, "F13"},
        {ios, 87, "NUMPAD_ADD"},
        {ios, kKeycodeNotFound, "F13"},
        {mac, 24, "PLUS"},
        {mac, -1, "UNKNOWN"},
        {mac, 81, "NUMPAD_EQUALS"},
        {mac, kKeycodeNotFound, "F13"},
    };
    for (const CodeCase& c : toCode) EXPECT_EQ(c.converter->labelToKeycode(c.label), c.code) << c.label;
    for (const LabelKeycodeConverter* converter : kKeyConverters) {
        EXPECT_EQ(converter->labelToKeycode("a"), kKeycodeNotFound);
        EXPECT_EQ(converter->labelToKeycode(""), kKeycodeNotFound);
        EXPECT_EQ(converter->labelToKeycode(std::string("A\0", 2)), kKeycodeNotFound);
        EXPECT_EQ(converter->labelToMouseButton(""), kMouseButtonNotFound);
        EXPECT_EQ(converter->labelToMouseButton("MOUSE_"), kMouseButtonNotFound);
        EXPECT_EQ(converter->labelToMouseButton("MOUSE_PRIMARY"), 1);
    }
}

TEST(LabelKeycodeConverterTest, MouseButtonsUseEachKindsCodes) {
    EXPECT_EQ(WindowsLabelKeycodeConverter::instance()->labelToMouseButton("MOUSE_TERTIARY"), 16);
    EXPECT_EQ(WindowsLabelKeycodeConverter::instance()->mouseButtonToLabel(4), "");
    EXPECT_EQ(WindowsLabelKeycodeConverter::instance()->mouseButtonToLabel(64), "MOUSE_FORWARD");
    for (const LabelKeycodeConverter* converter :
         {AndroidLabelKeycodeConverter::instance(), IOSLabelKeycodeConverter::instance(),
          MACLabelKeycodeConverter::instance()}) {
        const std::pair<const char*, int32_t> bits[] = {{"MOUSE_PRIMARY", 1},
                                                        {"MOUSE_SECONDARY", 2},
                                                        {"MOUSE_TERTIARY", 4},
                                                        {"MOUSE_BACK", 8},
                                                        {"MOUSE_FORWARD", 16}};
        for (const auto& [label, bit] : bits) EXPECT_EQ(converter->labelToMouseButton(label), bit) << label;
        EXPECT_EQ(converter->mouseButtonToLabel(16), "MOUSE_FORWARD");
        EXPECT_EQ(converter->mouseButtonToLabel(3), "");
    }
}

// Code to label to code is the identity for every row that names its code.
TEST(LabelKeycodeConverterTest, EveryFirstRowRoundTrips) {
    for (const LabelKeycodeConverter* converter : kKeyConverters) {
        for (int32_t code = -2; code < 300; ++code) {
            const std::string label = converter->keycodeToLabel(code);
            if (!label.empty()) {
                EXPECT_EQ(converter->labelToKeycode(label), code) << label;
            }
        }
    }
}

}  // namespace
