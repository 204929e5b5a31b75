// The parsers of what LAN hosts send: plugin replies, SSDP headers and
// LOCATION values, device-description elements, CGI page patterns, MAC
// texts and the directed-broadcast computation. Nothing is sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/support/wol/router_model.h"
#include "server_core/support/wol/wake_on_lan_common.h"
#include "server_core/support/wol/wake_on_lan_packet.h"
#include "utils/log/log_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        utils::setLogLevel(6);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    shared::business_api::RuDozData plugin;
    host::parseRouterPluginReply(text, &plugin);
    host::extractHttpHeader(text, "LOCATION");
    host::extractXmlElement(text, "modelName");
    host::extractReplyField(text, "code");
    std::string hostPart, port, path;
    host::splitLocation(text, hostPart, port, path);
    // A large page made of the input, as a router could serve it.
    std::string page;
    while (page.size() < 8 * 1024 && !text.empty()) page += text;
    host::matchCgiModel(page);
    std::string bytes;
    host::parseMacAddress(text.substr(0, 32), bytes);
    const std::size_t split = text.find(' ');
    host::directedBroadcastAddress(text.substr(0, split), split == std::string::npos ? "" : text.substr(split + 1));
    return 0;
}
