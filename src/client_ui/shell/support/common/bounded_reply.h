#pragma once

// A size cap for downloads whose body the caller holds in memory (pictures,
// icons). The reply is aborted as soon as its announced length or the bytes
// received pass the cap, so a broken or hostile server cannot make the
// client buffer an unbounded body; the caller's finished handler then sees
// bodyTooLarge() and reports the download as failed.
//
// The cap counts bytes as they come over the wire, so the body must reach
// the caller as it was sent: Qt inflates a gzip or deflate body on its
// network thread whenever it chose the request's Accept-Encoding itself, a
// whole arriving chunk at a time and before any signal of the reply (a 2 MB
// body grew to 2 GB before the cap could see it). getBounded() asks for the
// identity encoding; a body encoded anyway reaches the caller undecoded and
// fails as a picture would.
//
// Threading: call on the thread the reply lives on (its signals arrive
// there); bodyTooLarge() on the same thread.

#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;
class QNetworkRequest;

namespace client_ui::common {

// GETs `request` through `manager` with "Accept-Encoding: identity" and the
// body capped at `maxBytes` (limitReplyBody).
QNetworkReply* getBounded(QNetworkAccessManager* manager, QNetworkRequest request, qint64 maxBytes);

// Watches `reply` from now on; a reply already past the cap is aborted at
// once. An abort emits the reply's finished signal. A body whose last bytes
// are first counted as the reply finishes cannot be aborted any more; it is
// marked too large before its finished signal.
void limitReplyBody(QNetworkReply* reply, qint64 maxBytes);

// Whether limitReplyBody aborted `reply` for its size.
bool bodyTooLarge(const QNetworkReply* reply);

// Lets go of a download `receiver` no longer waits for: its signals stop
// reaching `receiver`, and it is aborted and deleted later (the manager
// that owns it would otherwise keep it running). Null is ignored.
void abandonReply(QNetworkReply* reply, QObject* receiver);

}  // namespace client_ui::common
