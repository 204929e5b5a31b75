#pragma once

// The Wake-on-LAN readiness record the GUI client receives (IPC
// notification 21); its JSON keys are the field names. Plain value.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace shared::misc {

struct WolSetting {
    std::string req_id;
    bool wol_supported = false;
    bool cable_connected = false;
    bool allow_s5_wake_on_lan = false;
    bool allow_wake_on_magic_packet = false;
    bool allow_wake_up_this_device = false;
    std::string board_manufacturer;
    bool router_support_wol = false;
    bool router_support_plugin = false;
    std::string router_model;
    std::string router_name;
    std::string router_type;
    std::string router_sn;
};

nlohmann::json toJson(const WolSetting& setting);

}  // namespace shared::misc
