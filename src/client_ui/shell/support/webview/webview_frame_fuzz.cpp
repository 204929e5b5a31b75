// Feeds arbitrary bytes to the web-view frame decoder in chunks whose sizes
// the first input bytes choose. A failed decoder must stay failed with no
// messages; every decoded message must be valid and survive a re-encode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/support/webview/webview_frame.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkReencodes(const client_ui::webview::HostMessage& message) {
    using client_ui::webview::WebViewFrameDecoder;
    check(message.isValid());
    const QByteArray frame = client_ui::webview::encodeWebViewFrame(message);
    if (frame.isEmpty()) return;  // the compact text may grow past the limit
    WebViewFrameDecoder decoder;
    QVector<client_ui::webview::HostMessage> again;
    check(decoder.decode(frame, &again) && again.size() == 1 && decoder.isAtFrameBoundary());
    check(again[0].kind == message.kind && again[0].action == message.action && again[0].id == message.id &&
          again[0].generation == message.generation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Chunk sizes from a small generator seeded by the first two bytes.
    std::uint32_t state = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) * 2654435761u + 1;
    data += 2;
    size -= 2;

    client_ui::webview::WebViewFrameDecoder decoder;
    QVector<client_ui::webview::HostMessage> messages;
    bool failed = false;
    std::size_t position = 0;
    while (position < size) {
        state = state * 1103515245u + 12345u;
        const std::size_t limit = (state >> 16) % 4 == 0 ? 4096 : 16;
        const std::size_t length = std::min<std::size_t>((state >> 8) % (limit + 1), size - position);
        const QByteArray chunk(reinterpret_cast<const char*>(data + position), static_cast<int>(length));
        position += length;
        const bool ok = decoder.decode(chunk, &messages);
        check(!(failed && ok));
        failed = !ok;
        if (failed) {
            check(messages.isEmpty() && !decoder.isAtFrameBoundary());
            continue;
        }
        for (const auto& message : messages) checkReencodes(message);
    }
    return 0;
}
