#include "server_core/support/wol/wol_setting.h"

#include <nlohmann/json.hpp>

namespace shared::misc {

nlohmann::json toJson(const WolSetting& s) {
    return {{"req_id", s.req_id},
            {"wol_supported", s.wol_supported},
            {"cable_connected", s.cable_connected},
            {"allow_s5_wake_on_lan", s.allow_s5_wake_on_lan},
            {"allow_wake_on_magic_packet", s.allow_wake_on_magic_packet},
            {"allow_wake_up_this_device", s.allow_wake_up_this_device},
            {"board_manufacturer", s.board_manufacturer},
            {"router_support_wol", s.router_support_wol},
            {"router_support_plugin", s.router_support_plugin},
            {"router_model", s.router_model},
            {"router_name", s.router_name},
            {"router_type", s.router_type},
            {"router_sn", s.router_sn}};
}

}  // namespace shared::misc
