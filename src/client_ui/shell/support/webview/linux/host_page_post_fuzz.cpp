// What page script posts to the host, before the channel codec sees it: any
// text the page's JavaScript can make, for the page whose token is
// "page-token" and for another page's. A post is accepted for at most one
// of them; an accepted post becomes a "bridge" event whose frame decodes to
// the same callback and message, and the post written again from that event
// is accepted again.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_ui/shell/support/webview/linux/host_page_post.h"
#include "client_ui/shell/support/webview/webview_frame.h"

using namespace client_ui::webview;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string posted(reinterpret_cast<const char*>(data), size);
    const QString token = QStringLiteral("page-token");
    const std::optional<HostMessage> bridge = bridgeEventOfPost(posted, token, 7);
    const std::optional<HostMessage> forOther = bridgeEventOfPost(posted, QStringLiteral("other-token"), 7);
    check(!bridge || !forOther);
    if (!bridge) return 0;
    check(bridge->kind == HostMessage::Kind::Event && bridge->action == QStringLiteral("bridge") &&
          bridge->generation == 7);

    WebViewFrameDecoder decoder;
    QVector<HostMessage> messages;
    check(decoder.decode(encodeWebViewFrame(*bridge), &messages) && messages.size() == 1);
    check(messages.front().payload == bridge->payload);

    QJsonObject again = bridge->payload;
    again.insert(QStringLiteral("token"), token);
    const std::string repost = QJsonDocument(again).toJson(QJsonDocument::Compact).toStdString();
    const std::optional<HostMessage> reread = bridgeEventOfPost(repost, token, 7);
    check(reread && reread->payload == bridge->payload);
    return 0;
}
