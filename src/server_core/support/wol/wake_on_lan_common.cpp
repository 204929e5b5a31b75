/*
 * Fills a WolSetting with facts about the router by chaining asynchronous steps that hand the
 * setting on by value. Discovery takes the gateway of the connected wired interface and asks it
 * for a plugin identity, which goes to the second getRouterInfo overload; without one,
 * getRouterWolSupport may probe for the model instead. A failed step leaves its own fields as they
 * were and still passes the setting on to the completion, so the callback alone doesn't tell a
 * caller that something failed.
 */
#include "server_core/support/wol/wake_on_lan_common.h"

#include <memory>
#include <sstream>

#include "server_core/support/wol/router_model.h"
#include "server_core/support/wol/wake_on_lan_linux.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.WoL";

// What the reply handler needs after getRouterInfo has returned. It is held by shared_ptr, so
// copies of the handler share one setting and one completion.
struct Discovery {
    std::string gateway;
    shared::misc::WolSetting setting;
    bool allowModelLookup = false;
    RouterInfoCompletion completion;
};

}  // namespace

// The result 0 is what the callers treat as success: (200, 0) gives 0, (500, 0) gives 500 and
// (500, 12) gives 12.
int businessResultCode(int httpStatus, int businessCode) {
    return (httpStatus == 200 || businessCode != 0) ? businessCode : httpStatus;
}

void logWolSetting(const shared::misc::WolSetting* s) {
    if (!s) {
        ORVO_LOG_ERROR(kTag) << "WolSetting pointer is null";
        return;
    }
    ORVO_LOG_INFO(kTag) << "wol_settings result=ready supported=" << s->wol_supported
                        << " cable_connected=" << s->cable_connected
                        << " wake_on_magic_packet=" << s->allow_wake_on_magic_packet
                        << " router_supported=" << s->router_support_wol;
}

std::string makeRouterPluginUrl(const std::string& gateway) {
    if (gateway.empty()) {
        ORVO_LOG_ERROR(kTag) << "Invalid gateway address";
        return {};
    }
    return "http://" + gateway + ":16363/router";
}

// Reads key:value lines in any order and skips unknown keys and lines without a colon. Keys must
// match exactly, spaces around a value are kept, and a repeated key keeps its last value.
bool parseRouterPluginReply(const std::string& body, shared::business_api::RuDozData* data) {
    shared::business_api::RuDozData found;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        // Only the first colon splits, so "sn:12:ab" gives the value "12:ab".
        const std::string value = line.substr(colon + 1);
        if (key == "type") found.type = value;
        if (key == "sn") found.sn = value;
        if (key == "model") found.model = value;
    }
    if (found.type.empty() || found.sn.empty() || found.model.empty()) {
        ORVO_LOG_ERROR(kTag) << "Invalid response format";
        return false;
    }
    // Written only after all three fields were found, so a failed parse leaves the caller's record
    // untouched.
    if (data) *data = found;
    return true;
}

void getRouterInfo(shared::misc::WolSetting setting, bool allowModelLookup, RouterInfoCompletion completion) {
    if (!completion) {
        ORVO_LOG_ERROR(kTag) << "Callback is null";
        return;
    }
    // Only an interface with a carrier counts here. If none is found the gateway is empty, and so
    // is the URL.
    const EthernetInterface interface = getEthernetInterface(getLocalIpAddress(), true);
    const std::string url = makeRouterPluginUrl(interface.gateway);
    if (url.empty()) {
        ORVO_LOG_ERROR(kTag) << "Invalid router URL";
        completion(setting);
        return;
    }
    ORVO_LOG_INFO(kTag) << "router_info_discovery result=started";
    auto discovery = std::make_shared<Discovery>(
        Discovery{interface.gateway, std::move(setting), allowModelLookup, std::move(completion)});
    shared::business_api::checkRouter(url, [discovery](const shared::business_api::HttpResponse& reply) {
        std::optional<shared::business_api::RuDozData> plugin;
        // The multicast search runs only when HTTP gave no 200 with a body. A body that doesn't
        // parse skips the search and counts as no plugin.
        if (reply.status == 200 && !reply.body.empty()) {
            shared::business_api::RuDozData parsed;
            if (parseRouterPluginReply(reply.body, &parsed)) plugin = parsed;
        } else {
            plugin = lookupRudozByUdp(discovery->gateway);
        }
        if (plugin) {
            getRouterInfo(*plugin, discovery->setting, discovery->completion);
            return;
        }
        ORVO_LOG_ERROR(kTag) << "router_info_parse result=failed reason=invalid_response";
        if (!discovery->allowModelLookup) {
            discovery->completion(discovery->setting);
            return;
        }
        getRouterWolSupport(discovery->gateway, discovery->setting, discovery->completion);
    });
}

void getRouterInfo(const shared::business_api::RuDozData& plugin, shared::misc::WolSetting setting,
                   RouterInfoCompletion completion) {
    // Set before the query, so the plugin's identity reaches the completion even when the backend
    // fails.
    setting.router_model = plugin.model;
    setting.router_type = plugin.type;
    setting.router_sn = plugin.sn;
    shared::business_api::getRouterInfo(
        plugin, [setting, completion](const shared::business_api::RouterPluginInfo& reply) mutable {
            const int code = businessResultCode(reply.http_code, reply.code);
            if (code != 0) {
                ORVO_LOG_ERROR(kTag) << "router_info_query result=failed code=" << code;
            } else {
                ORVO_LOG_INFO(kTag) << "router_info_query result=success wol_supported=" << reply.support_wol;
                setting.router_support_wol = reply.support_wol;
                setting.router_name = reply.router_name;
            }
            if (completion) completion(setting);
        });
}

void getRouterWolSupport(const std::string& gateway, shared::misc::WolSetting setting,
                         RouterInfoCompletion completion) {
    // Blocks this thread until the probes have ended. Without a model there is nothing to ask the
    // backend.
    const std::string model = lookupRouterModel(gateway);
    if (model.empty()) {
        if (completion) completion(setting);
        return;
    }
    shared::business_api::getRouterWolSupport(
        model, [setting, completion](const shared::business_api::RouterWolSupportInfo& reply) mutable {
            const int code = businessResultCode(reply.http_code, reply.code);
            if (code != 0) {
                ORVO_LOG_ERROR(kTag) << "router_wol_query result=failed code=" << code;
            } else {
                ORVO_LOG_INFO(kTag) << "router_wol_query result=success plugin_supported=" << reply.support_wol;
                // This answer goes to router_support_plugin; router_support_wol stays as it was.
                // The probed model itself isn't stored, so after a backend failure router_model
                // keeps its earlier value.
                setting.router_support_plugin = reply.support_wol;
                setting.router_model = reply.router_model;
                setting.router_type = reply.router_type;
            }
            if (completion) completion(setting);
        });
}

}  // namespace host
