#pragma once

// What the LAN router behind the default gateway tells about itself: the
// router plugin (HTTP at port 16363, else its multicast search), the
// backend's facts about that router, or, when allowed and no plugin answers,
// the router model found by the probes and the backend's facts about it.
//
// Threading: getRouterInfo returns after starting the plugin request; the
// rest runs on the business transport's reply thread (which the model
// lookup blocks for its bounded time). The completion runs exactly once,
// on the caller's thread (no gateway) or on the reply thread.

#include <functional>
#include <string>

#include "server_core/support/wol/wol_setting.h"
#include "shared/business/business_api/zrb_device_records.h"

namespace host {

using RouterInfoCompletion = std::function<void(const shared::misc::WolSetting&)>;

void logWolSetting(const shared::misc::WolSetting* setting);
// "http://" + gateway + ":16363/router"; empty for an empty gateway.
std::string makeRouterPluginUrl(const std::string& gateway);
// True when "type", "sn" and "model" are all present and non-empty.
bool parseRouterPluginReply(const std::string& body, shared::business_api::RuDozData* data);
void getRouterInfo(shared::misc::WolSetting setting, bool allowModelLookup, RouterInfoCompletion completion);
void getRouterInfo(const shared::business_api::RuDozData& plugin, shared::misc::WolSetting setting,
                   RouterInfoCompletion completion);
void getRouterWolSupport(const std::string& gateway, shared::misc::WolSetting setting, RouterInfoCompletion completion);
// The backend's result code: its business code when the status is 200 or the code is set, else the status.
int businessResultCode(int httpStatus, int businessCode);

}  // namespace host
