#include "server_core/support/wol/wol_setting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace shared::misc {
namespace {

TEST(WolSettingTest, EachFieldGoesUnderItsOwnKey) {
    WolSetting strings;
    strings.req_id = "r";
    strings.board_manufacturer = "b";
    strings.router_model = "m";
    strings.router_name = "n";
    strings.router_type = "t";
    strings.router_sn = "s";
    const nlohmann::json all = toJson(strings);
    EXPECT_EQ(all.size(), 13u);
    for (const auto& [key, value] : std::map<std::string, std::string>{{"req_id", "r"},
                                                                        {"board_manufacturer", "b"},
                                                                        {"router_model", "m"},
                                                                        {"router_name", "n"},
                                                                        {"router_type", "t"},
                                                                        {"router_sn", "s"}}) {
        EXPECT_EQ(all.value(key, ""), value) << key;
    }

    const std::pair<bool WolSetting::*, const char*> flags[] = {
        {&WolSetting::wol_supported, "wol_supported"},
        {&WolSetting::cable_connected, "cable_connected"},
        {&WolSetting::allow_s5_wake_on_lan, "allow_s5_wake_on_lan"},
        {&WolSetting::allow_wake_on_magic_packet, "allow_wake_on_magic_packet"},
        {&WolSetting::allow_wake_up_this_device, "allow_wake_up_this_device"},
        {&WolSetting::router_support_wol, "router_support_wol"},
        {&WolSetting::router_support_plugin, "router_support_plugin"},
    };
    for (const auto& [member, name] : flags) {
        WolSetting one;
        one.*member = true;
        const nlohmann::json json = toJson(one);
        for (const auto& [other, otherName] : flags) {
            EXPECT_EQ(json.value(otherName, !(other == member)), other == member) << name << " set, " << otherName;
        }
    }
}

}  // namespace
}  // namespace shared::misc
