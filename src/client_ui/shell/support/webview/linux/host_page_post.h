#pragma once
// What a page's bridge script posts to the host: the JSON text of an object
// of exactly "token", "callback" and "message", the token being the one the
// host gave this page. Accepted posts travel on to the client as "bridge"
// events.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "client_ui/shell/support/webview/host_message.h"

namespace client_ui::webview {

inline constexpr std::size_t kMaxPagePostBytes = 524288;

// The "bridge" event of generation `generation` for a post, or none when
// the post is refused: empty, over the size limit, not UTF-8, another shape,
// another page's token, or a payload the channel would not carry.
std::optional<HostMessage> bridgeEventOfPost(const std::string& posted, const QString& token,
                                             std::uint64_t generation);

}  // namespace client_ui::webview
