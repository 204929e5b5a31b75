#include "shared/business/business_api/proxy_choice.h"

#include <cstdlib>

#include "utils/string/string_utils.h"

namespace shared::business_api {

bool isPrivateIPv4Host(std::string_view host) {
    if (host.size() < 3) {
        return false;
    }
    if (host.substr(0, 3) == "10.") {
        return true;
    }
    if (host.size() == 3) {
        return false;
    }
    if (host.substr(0, 4) == "127." || (host.size() >= 8 && host.substr(0, 8) == "192.168.")) {
        return true;
    }
    if (host.substr(0, 4) == "172." && host.size() > 4) {
        const size_t dot = host.find('.', 4);
        if (dot == std::string_view::npos) {
            return false;
        }
        const std::string octet(host.substr(4, dot - 4));
        const long value = std::strtol(octet.c_str(), nullptr, 10);
        return value >= 16 && value <= 31;
    }
    return false;
}

bool bypassListMatches(std::string_view host, std::string_view bypass) {
    const std::string h = utils::string::toLowerCopy(host);
    for (const std::string& raw : utils::string::splitAny(bypass, ",;")) {
        const std::string entry = utils::string::toLowerCopy(utils::string::trimCopy(raw));
        if (entry.empty()) {
            continue;
        }
        if (entry == "<local>") {
            if (h.empty() || h == "localhost" || h.find('.') == std::string::npos || isPrivateIPv4Host(h)) {
                return true;
            }
            continue;
        }
        if (entry == h) {
            return true;
        }
        if (entry.size() > 2 && entry.compare(0, 2, "*.") == 0) {
            if (utils::string::endsWith(h, entry.substr(1)) || h == entry.substr(2)) {
                return true;
            }
            continue;
        }
        if (entry.back() == '*' && utils::string::startsWith(h, std::string_view(entry).substr(0, entry.size() - 1))) {
            return true;
        }
    }
    return false;
}

bool proxyAppliesToHost(std::string_view host, std::string_view bypass) {
    return host != "localhost" && !isPrivateIPv4Host(host) && !bypassListMatches(host, bypass);
}

}  // namespace shared::business_api
