#pragma once

// A size cap for downloads whose body the caller holds in memory (pictures,
// icons). The reply is aborted as soon as its announced length or the bytes
// received pass the cap, so a broken or hostile server cannot make the
// client buffer an unbounded body; the caller's finished handler then sees
// bodyTooLarge() and reports the download as failed.
//
// Threading: call on the thread the reply lives on (its signals arrive
// there); bodyTooLarge() on the same thread.

#include <QtGlobal>

class QNetworkReply;

namespace client_ui::common {

// Watches `reply` from now on; a reply already past the cap is aborted at
// once. An abort emits the reply's finished signal.
void limitReplyBody(QNetworkReply* reply, qint64 maxBytes);

// Whether limitReplyBody aborted `reply` for its size.
bool bodyTooLarge(const QNetworkReply* reply);

}  // namespace client_ui::common
