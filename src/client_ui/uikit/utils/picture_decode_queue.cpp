#include "client_ui/uikit/utils/picture_decode_queue.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace ui_kit {
namespace {

QThreadPool& decodeThread() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

// Decoded pictures not yet let go by their receivers. The thread waits for
// a free one before it decodes the next picture: pictures decoded faster
// than the GUI thread takes them would otherwise pile up whole, 23 MB a
// wallpaper.
QSemaphore& undelivered() {
    static QSemaphore freeSlots(1);
    return freeSlots;
}

// Gives its slot back when the last copy of the result that holds it goes:
// after the receiver's `done`, or with the future when the receiver went.
struct UndeliveredSlot {
    ~UndeliveredSlot() { undelivered().release(); }
};

struct Delivery {
    DecodedPicture picture;
    std::shared_ptr<UndeliveredSlot> slot;
};

}  // namespace

void queuePictureWork(QObject* receiver, PictureWork work, PictureDone done) {
    // The watcher is the receiver's child: destroyed with it, it delivers
    // nothing, while the work already queued runs to its end unobserved.
    auto* watcher = new QFutureWatcher<Delivery>(receiver);
    QObject::connect(watcher, &QFutureWatcher<Delivery>::finished, receiver, [watcher, done = std::move(done)] {
        // The future's copy of the result, and its slot, go with the watcher.
        watcher->deleteLater();
        if (done) done(watcher->result().picture);
    });
    watcher->setFuture(QtConcurrent::run(&decodeThread(), [work = std::move(work)] {
        undelivered().acquire();
        Delivery delivery{{}, std::make_shared<UndeliveredSlot>()};
        delivery.picture = work();
        return delivery;
    }));
}

void queuePictureDecode(QObject* receiver, const QByteArray& bytes, const PictureLimits& limits, PictureDone done) {
    queuePictureWork(
        receiver, [bytes, limits] { return decodePicture(bytes, limits); }, std::move(done));
}

void queuePictureFileDecode(QObject* receiver, const QString& path, const PictureLimits& limits, PictureDone done) {
    queuePictureWork(
        receiver, [path, limits] { return decodePictureFile(path, limits); }, std::move(done));
}

}  // namespace ui_kit
