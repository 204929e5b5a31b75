#include "client_core/util/internal_link.h"

#include <array>
#include <utility>

#include "utils/string/string_utils.h"

namespace client_core {
namespace {

constexpr std::string_view kPrefix = "zoremote://internal/";

InternalLinkKind kindOfPath(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, InternalLinkKind>, 5> kPaths = {{
        {"purchase/center", InternalLinkKind::kPurchaseCenter},
        {"openbrowser", InternalLinkKind::kOpenBrowser},
        {"feedback", InternalLinkKind::kFeedback},
        {"customerservice", InternalLinkKind::kCustomerService},
        {"close", InternalLinkKind::kClose},
    }};
    const std::string lower = utils::string::toLowerCopy(path);
    for (const auto& [name, kind] : kPaths) {
        if (lower == name) return kind;
    }
    return InternalLinkKind::kOther;
}

}  // namespace

std::optional<InternalLinkRoute> parseInternalLink(std::string_view link) {
    if (link.size() < kPrefix.size() || link.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const std::string_view rest = link.substr(kPrefix.size());
    const std::size_t question = rest.find('?');
    InternalLinkRoute route;
    route.kind = kindOfPath(rest.substr(0, question));
    if (question == std::string_view::npos) return route;
    for (const std::string& part : utils::string::split(rest.substr(question + 1), "&")) {
        const std::size_t equals = part.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view key = std::string_view(part).substr(0, equals);
        std::string value = utils::string::urlDecode(std::string_view(part).substr(equals + 1));
        if (key == "id") {
            route.id = std::move(value);
        } else if (key == "path") {
            route.path = std::move(value);
        } else if (key == "url") {
            route.url = std::move(value);
        }
    }
    return route;
}

}  // namespace client_core
