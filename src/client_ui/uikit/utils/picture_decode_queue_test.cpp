/*
 * Exercises the decode queue end to end with real works and a real event loop. Each test queues
 * lambdas that record what they see in locals captured by reference, then pumps events on its own
 * thread, where the receivers live, until the expected callback or work has happened. The
 * expectations on those records come after the wait.
 */
#include "client_ui/uikit/utils/picture_decode_queue.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>

namespace ui_kit {
namespace {

// Results reach `done` through this thread's event loop, so sleeping here instead would deliver
// none. A condition still false after 10 seconds gives false rather than a hang.
bool waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Called inside the work, off the GUI thread, hence QImage and no QPixmap.
QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The caller's thread never decodes: the work runs on the queue's own
// thread, one picture at a time, each only once the receiver took the one
// before, and the result comes back to the receiver's thread.
TEST(PictureDecodeQueue, PicturesAreDecodedOneAtATimeAwayFromTheCallersThread) {
    QObject receiver;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<bool> onCallersThread{false};
    std::atomic<int> delivered{0};
    std::atomic<bool> ranAhead{false};
    for (int i = 0; i < 6; ++i) {
        queuePictureWork(
            &receiver,
            [&, i] {
                // A slot is freed only after `done` has run, so work 3 must find `delivered` at 3
                // already; 2 would mean it started early.
                if (delivered < i) ranAhead = true;
                most = std::max(most.load(), ++running);
                if (QThread::currentThread() == receiver.thread()) onCallersThread = true;
                // Widens the window in which an overlapping work would raise `running` to 2.
                QThread::msleep(20);
                DecodedPicture picture = decodePicture(pngOf({64, 32}), pictureLimits(PictureUse::Icon));
                --running;
                return picture;
            },
            [&](const DecodedPicture& picture) {
                EXPECT_EQ(QThread::currentThread(), receiver.thread());
                EXPECT_EQ(picture.image.size(), QSize(64, 32));
                ++delivered;
            });
    }
    ASSERT_TRUE(waitUntil([&] { return delivered == 6; }));
    EXPECT_FALSE(onCallersThread);
    EXPECT_EQ(most, 1);
    EXPECT_FALSE(ranAhead) << "decoded pictures piled up before their receiver took them";

    DecodedPicture refused;
    bool done = false;
    // A GIF signature is neither PNG nor JPEG; the refusal still arrives through `done`.
    queuePictureDecode(&receiver, QByteArray("GIF89a"), pictureLimits(PictureUse::Icon),
                       [&](const DecodedPicture& picture) {
                           refused = picture;
                           done = true;
                       });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(refused.error, PictureError::Unreadable);
}

TEST(PictureDecodeQueue, AReceiverGoneBeforeTheResultGetsNothing) {
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    bool delivered = false;
    auto receiver = std::make_unique<QObject>();
    queuePictureWork(
        receiver.get(),
        [&] {
            while (!release) QThread::msleep(1);
            ran = true;
            return DecodedPicture{};
        },
        [&](const DecodedPicture&) { delivered = true; });
    // The work cannot finish before `release` is set, so the watcher dies with its parent before
    // any result exists.
    receiver.reset();
    release = true;
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    // A later result on a live receiver shows the queue moved on past it.
    QObject next;
    bool nextDelivered = false;
    queuePictureWork(
        &next, [] { return DecodedPicture{}; }, [&](const DecodedPicture&) { nextDelivered = true; });
    // Had the abandoned result kept its slot, this work would block in acquire and the wait would
    // time out.
    ASSERT_TRUE(waitUntil([&] { return nextDelivered; }));
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace ui_kit
