#pragma once
// What a Windows virtual-key code means, from sources outside the product:
// mingw-w64's winuser.h for the codes, and the keys of a US PC keyboard by
// their XKB names for the keys that type no letter or digit.

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace orvo_test {

inline constexpr const char* kWinUserHeader = "/usr/share/mingw-w64/include/winuser.h";  // mingw-w64-common

// winuser.h's VK_ constants without their prefix; empty when it is absent.
inline std::map<std::string, long> windowsVirtualKeyConstants() {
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

// XKB key name -> the VK_ constant (without prefix) of that key: modifiers
// as their left or right key, punctuation at its US position.
inline std::map<std::string, std::string> windowsKeyOfXkbName() {
    std::map<std::string, std::string> keys = {
        {"BKSP", "BACK"},      {"TAB", "TAB"},         {"RTRN", "RETURN"},    {"PAUS", "PAUSE"},
        {"CAPS", "CAPITAL"},   {"ESC", "ESCAPE"},      {"SPCE", "SPACE"},     {"PGUP", "PRIOR"},
        {"PGDN", "NEXT"},      {"END", "END"},         {"HOME", "HOME"},      {"LEFT", "LEFT"},
        {"UP", "UP"},          {"RGHT", "RIGHT"},      {"DOWN", "DOWN"},      {"PRSC", "SNAPSHOT"},
        {"INS", "INSERT"},     {"DELE", "DELETE"},     {"LWIN", "LWIN"},      {"RWIN", "RWIN"},
        {"MENU", "APPS"},      {"KPMU", "MULTIPLY"},   {"KPAD", "ADD"},       {"KPSU", "SUBTRACT"},
        {"KPDL", "DECIMAL"},   {"KPDV", "DIVIDE"},     {"NMLK", "NUMLOCK"},   {"SCLK", "SCROLL"},
        {"LFSH", "LSHIFT"},    {"RTSH", "RSHIFT"},     {"LCTL", "LCONTROL"},  {"RCTL", "RCONTROL"},
        {"LALT", "LMENU"},     {"RALT", "RMENU"},      {"AC10", "OEM_1"},     {"AE12", "OEM_PLUS"},
        {"AB08", "OEM_COMMA"}, {"AE11", "OEM_MINUS"},  {"AB09", "OEM_PERIOD"}, {"AB10", "OEM_2"},
        {"TLDE", "OEM_3"},     {"AD11", "OEM_4"},      {"BKSL", "OEM_5"},     {"AD12", "OEM_6"},
        {"AC11", "OEM_7"},     {"LSGT", "OEM_102"},
    };
    for (int n = 0; n <= 9; ++n) keys["KP" + std::to_string(n)] = "NUMPAD" + std::to_string(n);
    for (int n = 1; n <= 12; ++n) keys[(n < 10 ? "FK0" : "FK") + std::to_string(n)] = "F" + std::to_string(n);
    return keys;
}

}  // namespace orvo_test
