/*
 * Shows one remote picture with fallbacks for the loading and failed states. An address goes
 * through setUrl to the shared cache first, then to the fetcher, then to the decode queue, and the
 * result is cached and shown. loadState_ picks what paintEvent draws. Fetching and decoding finish
 * later, so url_ and requestSerial_ together decide whether a result still belongs to the current
 * request.
 */
#include "client_ui/shell/features/video_ui/image_view.h"

#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/picture_decode_queue.h"
#include "client_ui/uikit/utils/picture_memory_cache.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

// Built on first use and shared by the views. Resource paths and web addresses are keys in the
// same cache.
ui_kit::PictureMemoryCache& pictureCache() {
    static ui_kit::PictureMemoryCache cache(ImageView::kPictureCacheBytes);
    return cache;
}

bool isWebAddress(const QString& url) {
    return url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://"));
}

// Stretches to exactly the given size. A null picture, or a size with a zero or negative side,
// gives the picture back unchanged.
QPixmap scaledTo(const QPixmap& picture, QSize size) {
    if (picture.isNull() || size.isEmpty()) return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

QPixmap ImageView::pictureFromPath(const QString& path) const {
    if (QPixmap cached; pictureCache().find(path, &cached)) return cached;
    // Views start small (a widget's first size) and grow: a picture is kept
    // at its own size rather than shrunk to a size it will be stretched from.
    const QPixmap source(path);
    // A 100x60 source in a 40x40 view stays 100x60; in a 200x120 view it is enlarged to 200x120.
    const bool shrink = width() < source.width() || height() < source.height();
    const QPixmap picture = shrink ? source : scaledTo(source, size());
    pictureCache().insert(path, picture);
    return picture;
}

void ImageView::setLoadingPicture(const QString& path) { loading_ = pictureFromPath(path); }

void ImageView::setFailurePicture(const QString& path) { failure_ = pictureFromPath(path); }

void ImageView::setFetcher(Fetcher fetcher) {
    fetcher_ = std::move(fetcher);
    if (url_.isEmpty() || loadState_ == 1) return;
    // A copy is needed: setUrl takes a reference, and url_ is emptied before the call.
    const QString again = url_;
    url_.clear();
    setUrl(again);
}

// url_ is left alone, so setFetcher can try the same address again after a failure.
void ImageView::markFailed() {
    loadState_ = 2;
    Q_EMIT fetechPixmapFinished(failure_);
    update();
}

// The view keeps a copy stretched to its present size, while the signal carries the picture as it
// was passed in.
void ImageView::showLoaded(const QPixmap& picture) {
    loaded_ = scaledTo(picture, size());
    loadState_ = 1;
    update();
    Q_EMIT fetechPixmapFinished(picture);
}

void ImageView::setLoadedPicture(const QPixmap& picture) { showLoaded(picture); }

void ImageView::setUrl(const QString& url) {
    if (url.isEmpty()) return markFailed();
    // Only a loaded address is skipped; setting a failed one again starts another attempt.
    if (loadState_ == 1 && url == url_) return;
    loadState_ = 0;
    update();
    url_ = url;
    if (QPixmap cached; pictureCache().find(url, &cached)) return showLoaded(cached);
    if (!isWebAddress(url)) {
        // The address comes from outside: it is never read as a path.
        ORVO_LOG_WARN("Client.Control") << "image_view result=refused reason=not_web_address";
        return markFailed();
    }
    if (!fetcher_) return markFailed();
    // Raised only when a fetch really starts. An answer overtaken by a cache hit for another
    // address is caught by the address comparison in onFetched instead.
    const int serial = ++requestSerial_;
    QPointer<ImageView> self(this);
    fetcher_(url, [self, url, serial](bool success, const QByteArray& bytes) {
        if (!self) return;
        // Queued, so onFetched runs later from the view's own event loop, even when the fetcher
        // completes inside this call.
        QMetaObject::invokeMethod(
            self.data(),
            [self, url, serial, success, bytes] {
                if (self) self->onFetched(url, serial, success, bytes);
            },
            Qt::QueuedConnection);
    });
}

void ImageView::onFetched(const QString& url, int serial, bool success, const QByteArray& bytes) {
    if (serial != requestSerial_ || url != url_) return;
    if (!success || bytes.isEmpty()) return markFailed();
    // The preview comes from the peer's device: bounded by its header
    // before any pixels are taken, and kept no larger than a screen.
    ui_kit::queuePictureDecode(this, bytes, ui_kit::pictureLimits(ui_kit::PictureUse::ScreenPicture),
                               [this, url, serial](const ui_kit::DecodedPicture& decoded) {
                                   // Checked a second time because the address may have changed
                                   // while the bytes were being decoded.
                                   if (serial != requestSerial_ || url != url_) return;
                                   if (!decoded.ok()) {
                                       ORVO_LOG_WARN("Client.Control") << "image_view result=refused reason="
                                                                       << ui_kit::pictureErrorText(decoded.error);
                                       return markFailed();
                                   }
                                   const QPixmap picture = QPixmap::fromImage(decoded.image);
                                   // The unscaled picture is cached, so a view of another size can
                                   // scale from the full pixels.
                                   pictureCache().insert(url, picture);
                                   showLoaded(picture);
                               });
}

void ImageView::paintEvent(QPaintEvent* event) {
    const QPixmap& picture = loadState_ == 0 ? loading_ : (loadState_ == 1 ? loaded_ : failure_);
    const int vw = width();
    const int vh = height();
    // The size check also keeps the divisions by vw and vh below from dividing by zero.
    if (vw > 0 && vh > 0 && !picture.isNull()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int pw = picture.width();
        const int ph = picture.height();
        if (scaleMode_ == 2) {
            if (roundedClip_) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                QPainterPath clip;
                clip.addRoundedRect(QRectF(0, 0, vw, vh), radius_, radius_);
                // The clip stays set for the overlay too, so both get the same rounded corners.
                painter.setClipPath(clip);
            }
            painter.drawPixmap(QRect(0, 0, vw, vh), picture);
            if (!overlay_.isNull()) painter.drawPixmap(QRect(0, 0, vw, vh), overlay_);
        } else if (scaleMode_ == 1) {
            // Pads to the view's proportions on a white canvas. A 200x100 picture in a 100x100
            // view gets a 200x200 canvas and is drawn at y = 50.
            const QSize canvasSize = pw > ph ? QSize(pw, static_cast<int>(vh * pw / static_cast<float>(vw)))
                                             : QSize(static_cast<int>(vw * ph / static_cast<float>(vh)), ph);
            QPixmap canvas(canvasSize);
            canvas.fill(ui_kit::themeColor(client::theme::kFillSolidWhite));
            QPainter onCanvas(&canvas);
            onCanvas.drawPixmap(
                pw > ph ? QPoint(0, (canvasSize.height() - ph) / 2) : QPoint((canvasSize.width() - pw) / 2, 0),
                picture);
            // Painting on the canvas must end before the canvas itself is drawn as a source.
            onCanvas.end();
            painter.drawPixmap(QRect(0, 0, vw, vh), canvas);
        } else if (scaleMode_ == 0) {
            // Cuts a centred part with the view's proportions. For a 200x100 picture in a 100x100
            // view that is x = 50, width 100, full height.
            const QRect source = pw > ph ? QRect(static_cast<int>((pw - vw * ph / static_cast<float>(vh)) * 0.5f), 0,
                                                 static_cast<int>(vw * ph / static_cast<float>(vh)), ph)
                                         : QRect(0, static_cast<int>((ph - vh * pw / static_cast<float>(vw)) * 0.5f),
                                                 pw, static_cast<int>(vh * pw / static_cast<float>(vw)));
            painter.drawPixmap(QRect(0, 0, vw, vh), picture, source);
        }
    }
    QWidget::paintEvent(event);
}

}  // namespace client_ui::video_ui
