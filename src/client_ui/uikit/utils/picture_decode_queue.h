#pragma once

// Where the GUI thread has outside pictures decoded: on one thread of the
// queue's own, one picture at a time. The largest picture a use allows takes
// a good part of a second to decode (and a progressive JPEG longer), which
// the GUI thread must not spend; one at a time because each decode may hold
// as much memory as its use's pixel limit allows, and eleven device pages
// opening together would otherwise hold eleven of them at once. For the
// same reason the next picture waits until the last one's receiver has
// taken it (or is gone).
//
// Threading: call from any thread that runs an event loop, with `receiver`
// living on it. `work` runs on the queue's thread; `done` runs on the
// receiver's thread, and not at all once the receiver is destroyed.

#include <functional>

#include "client_ui/uikit/utils/picture_decoder.h"

class QObject;

namespace ui_kit {

using PictureWork = std::function<DecodedPicture()>;
using PictureDone = std::function<void(const DecodedPicture&)>;

// Runs `work` on the queue; hands its result to `done`.
void queuePictureWork(QObject* receiver, PictureWork work, PictureDone done);
// decodePicture / decodePictureFile on the queue.
void queuePictureDecode(QObject* receiver, const QByteArray& bytes, const PictureLimits& limits, PictureDone done);
void queuePictureFileDecode(QObject* receiver, const QString& path, const PictureLimits& limits, PictureDone done);

}  // namespace ui_kit
