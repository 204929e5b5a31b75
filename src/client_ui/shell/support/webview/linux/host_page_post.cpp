/*
 * Turns the raw text a page posted into a "bridge" event for the client. The text must pass cheap
 * byte checks before it is parsed, then the exact-shape and token checks, then a trial encoding;
 * the first failure yields no event.
 */
#include "client_ui/shell/support/webview/linux/host_page_post.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "client_ui/shell/support/webview/webview_frame.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace client_ui::webview {

std::optional<HostMessage> bridgeEventOfPost(const std::string& posted, const QString& token,
                                             std::uint64_t generation) {
    if (posted.empty() || posted.size() > kMaxPagePostBytes || !utils::string::isValidUtf8(posted) ||
        !utils::json::withinDepthLimit(posted)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(posted));
    const QJsonObject post = document.object();
    // Three members in total, with all three names present, leaves no room for a fourth. The
    // string test comes first because toString() turns null into empty text.
    if (!document.isObject() || post.size() != 3 || !post.value("token").isString() ||
        post.value("token").toString() != token || !post.contains("callback") || !post.contains("message")) {
        return std::nullopt;
    }
    HostMessage bridge{HostMessage::Kind::Event, "bridge", 0, generation,
                       QJsonObject{{"callback", post.value("callback")}, {"message", post.value("message")}}};
    // HostRuntime::send() ends the host on a frame that cannot be encoded, so such a payload is
    // dropped here.
    if (encodeWebViewFrame(bridge).isEmpty()) return std::nullopt;
    return bridge;
}

}  // namespace client_ui::webview
