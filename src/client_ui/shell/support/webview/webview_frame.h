#pragma once

// The frames of the web-view channel: a 4-byte big-endian length L
// (1 <= L <= 1 MiB) followed by L bytes of UTF-8 JSON, one object of exactly
// the members "v" (1), "kind", "action", "id" and "generation" (canonical
// decimal texts) and "payload". Frames follow each other back to back.

#include <QByteArray>
#include <QVector>
#include <cstdint>

#include "client_ui/shell/support/webview/host_message.h"

namespace client_ui::webview {

inline constexpr std::uint32_t kMaxWebViewFrameBytes = 1048576;

// The complete frame, or an empty array when the message is invalid or its
// JSON text would exceed the frame limit; the caller then sends nothing.
QByteArray encodeWebViewFrame(const HostMessage& message);

// Cuts a byte stream, read in chunks of any size, into messages. The first
// malformed frame (length 0 or over the limit, bad UTF-8 or JSON, a broken
// member or message rule) poisons the decoder for good: the owner drops the
// connection and starts the next one with a fresh decoder. One thread at a
// time.
class WebViewFrameDecoder {
public:
    // Consumes the whole chunk. Replaces `messages` with those of the frames
    // this chunk completed, in stream order, and returns true; returns false
    // with `messages` empty once the stream is malformed.
    bool decode(const QByteArray& chunk, QVector<HostMessage>* messages);

    // Not failed and no partial frame held: the stream may end here cleanly.
    bool isAtFrameBoundary() const;

private:
    bool fail(QVector<HostMessage>* messages);

    QByteArray buffer_;                 // the frame being collected, length bytes included
    std::uint32_t expectedLength_ = 0;  // 0 while the length bytes are incomplete
    bool failed_ = false;
};

}  // namespace client_ui::webview
