#include "client_ui/uikit/utils/picture_decode_queue.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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

}  // namespace

void queuePictureWork(QObject* receiver, PictureWork work, PictureDone done) {
    // The watcher is the receiver's child: destroyed with it, it delivers
    // nothing, while the work already queued runs to its end unobserved.
    auto* watcher = new QFutureWatcher<DecodedPicture>(receiver);
    QObject::connect(watcher, &QFutureWatcher<DecodedPicture>::finished, receiver,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         if (done) done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(&decodeThread(), std::move(work)));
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
