#pragma once

// Links of the client's own scheme ("zoremote://internal/<action>?...")
// that messages shown by the client may carry: which action inside the
// client they name and its parameters. A pure function; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace client_core {

enum class InternalLinkKind : int32_t {
    kOther = 0,
    kPurchaseCenter = 1,
    kOpenBrowser = 2,
    kFeedback = 3,
    kCustomerService = 4,
    kClose = 5,
};

struct InternalLinkRoute {
    InternalLinkKind kind = InternalLinkKind::kOther;
    std::optional<std::string> url;  // present only when the query names "url"
    std::string path;
    std::string id;
    bool operator==(const InternalLinkRoute&) const = default;
};

// None when the text is no internal link; otherwise its route (kind 0 for
// an action the client does not know).
std::optional<InternalLinkRoute> parseInternalLink(std::string_view link);

}  // namespace client_core
