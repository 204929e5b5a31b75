#include "platform/desktop_access/x11_log_facts.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "utils/string/digest.h"

namespace platform {

X11DisplayLogFacts x11DisplayLogFacts() {
    const char* raw = XDisplayName(nullptr);
    std::string name = raw ? raw : "";
    if (name.size() >= 5 && name.compare(0, 5, "unix:") == 0) name.erase(0, 4);
    X11DisplayLogFacts facts;
    facts.length = name.size();
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    bool plain = false;
    if (name.size() >= 2 && name[0] == ':') {
        const std::string_view rest = std::string_view(name).substr(1);
        const std::size_t dot = rest.find('.');
        plain = dot == std::string_view::npos ? digits(rest) : digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1));
    }
    facts.display = plain ? name : (name.empty() ? "missing" : "invalid");
    return facts;
}

X11AuthorityLogFacts x11AuthorityLogFacts() {
    X11AuthorityLogFacts facts;
    const char* path = std::getenv("XAUTHORITY");
    facts.path = path ? path : "";
    if (facts.path.empty()) return facts;
    facts.present = true;
    facts.pathId = utils::string::sha256Hex(std::filesystem::path(facts.path).lexically_normal().string()).substr(0, 16);
    return facts;
}

}  // namespace platform
