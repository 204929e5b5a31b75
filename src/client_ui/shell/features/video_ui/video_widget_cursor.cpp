// The remote cursor of the render surface.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

// Chooses the pointer shape the surface shows for the remote side's cursor. A changed standard id
// or custom shape goes through onRemoteCursorChanged, which starts a new generation and ends in
// refreshCursor. A custom shape that is not in the cache is built by a posted task; the result
// returns through onCustomCursorBuilt, which caches it and refreshes again. A result counts only
// if its generation, shape, map and scale still match the present ones.
constexpr const char* kTag = "Client.Control";
// Entries leave in the order they came in. A cache hit does not renew an entry, so a cursor in
// steady use can be dropped and built again.
constexpr size_t kCursorCacheSize = 20;

bool hiddenOrNone(int64_t id) { return id == -1 || id == -2; }

QCursor cursorFromImage(const CustomCursorShape& shape, const QImage& image, double ratio) {
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    const QPoint hotSpot = cursorHotSpot(shape, image.size(), ratio);
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

}  // namespace

// At the maximum the count goes on at 1, because 0 in postedGeneration_ and failedGeneration_
// means none. A new generation also forgets the last failure, so the build may be tried again.
uint64_t VideoWidget::bumpCursorGeneration() {
    cursorGeneration_ = cursorGeneration_ == std::numeric_limits<uint64_t>::max() ? 1 : cursorGeneration_ + 1;
    failedGeneration_ = 0;
    return cursorGeneration_;
}

void VideoWidget::setStandardCursor(uint32_t id) {
    const int32_t signedId = static_cast<int32_t>(id);
    // A hidden cursor that arrives in a lock state is not stored. It takes state 2 back to 1,
    // where refreshCursor shows the arrow, and leaves 1 and 3 as they are.
    if ((signedId == -2 || signedId == -1) && lockCursorState_ != 0) {
        if (lockCursorState_ == 2) lockCursorState_ = 1;
        refreshCursor();
        return;
    }
    // The first visible cursor in state 1 or 3 skips the test for a repeated id: the arrow was
    // showing, so even the id already held has to be applied.
    if (lockCursorState_ == 1 || lockCursorState_ == 3) {
        lockCursorState_ = lockCursorState_ == 1 ? 2 : 0;
    } else if (standardCursorId_ == id) {
        const bool hadCustom = customCursor_.id != -2;
        customCursor_ = CustomCursorShape{};
        if (!hadCustom) return;
        onRemoteCursorChanged();
        return;
    }
    standardCursorId_ = id;
    customCursor_ = CustomCursorShape{};
    onRemoteCursorChanged();
}

void VideoWidget::setCustomCursor(const CustomCursorShape& shape) {
    if (hiddenOrNone(shape.id) && lockCursorState_ != 0) {
        if (lockCursorState_ == 2) lockCursorState_ = 1;
        refreshCursor();
        return;
    }
    if (lockCursorState_ == 1 || lockCursorState_ == 3) {
        // Id 0 means that the custom shape is in force; refreshCursor looks at customCursor_ only
        // then.
        lockCursorState_ = lockCursorState_ == 1 ? 2 : 0;
    } else if (standardCursorId_ == 0) {
        const bool same = shape.sameShape(customCursor_);
        customCursor_ = shape;
        // A new position of the same shape changes nothing shown.
        if (same) return;
        onRemoteCursorChanged();
        return;
    }
    standardCursorId_ = 0;
    customCursor_ = shape;
    onRemoteCursorChanged();
}

void VideoWidget::onRemoteCursorChanged() {
    // Comes before the refresh, so that a build still running for the former cursor is already
    // stale when refreshCursor posts the next one.
    bumpCursorGeneration();
    // Under the smart mouse a hidden remote cursor holds the pointer and a
    // shown one lets it go (at the remote cursor's place): the modes look
    // again at every change of the cursor, not only at the next click.
    applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kReevaluate));
    refreshCursor();
}

// States 1 and 3 show the arrow, 0 and 2 the remote cursor. Locking gives 1, the next visible
// cursor 2, unlocking 0. If the unlock comes before a visible cursor, 1 becomes 3, and that cursor
// then leads to 0.
void VideoWidget::setRemoteDesktopLocked(bool locked) {
    if (locked) {
        if (lockCursorState_ != 1 && lockCursorState_ != 2) lockCursorState_ = 1;
    } else if (lockCursorState_ == 2) {
        lockCursorState_ = 0;
    } else if (lockCursorState_ == 1) {
        lockCursorState_ = 3;
    } else {
        return;
    }
    refreshCursor();
}

void VideoWidget::setVideoResolution(int width, int height) {
    const QSize size(width, height);
    if (size == videoResolution_) return;
    videoResolution_ = size;
    bumpCursorGeneration();
    refreshCursor();
}

ResolutionMap VideoWidget::resolutionMap() const {
    const double ratio = devicePixelRatioF();
    return ResolutionMap{static_cast<int32_t>(width() * ratio), static_cast<int32_t>(height() * ratio),
                         videoResolution_.width(), videoResolution_.height()};
}

double VideoWidget::cursorScale() const {
    VideoPresenter* presenter = videoPresenter();
    const ResolutionMap map = resolutionMap();
    return customCursorScale(presenter && presenter->videoMode() != 0, map.widgetWidth, map.widgetHeight,
                             map.videoWidth, map.videoHeight);
}

bool VideoWidget::refreshCursor() {
    // Watching only: the local tools' cursors, never the remote one.
    if (inViewingMode()) {
        updateViewModeCursor();
        return true;
    }
    // A captured pointer stays hidden: the remote cursor is drawn remotely.
    if (isMouseModeActive()) {
        setCursor(Qt::BlankCursor);
        return true;
    }
    // The only case that returns false: with the pointer outside the surface the cursor is left as
    // it is. Viewing mode and capture are handled earlier, wherever the pointer is.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) return false;
    if (lockCursorState_ == 1 || lockCursorState_ == 3) {
        setCursor(Qt::ArrowCursor);
        return true;
    }
    if (standardCursorId_ != 0) {
        setCursor(standardCursorShape(standardCursorId_));
    } else if (customCursor_.id == -1 && hasFocus()) {
        setCursor(Qt::BlankCursor);
    } else if (customCursor_.byteValue.empty() && hiddenOrNone(customCursor_.id)) {
        setCursor(Qt::ArrowCursor);
    } else {
        applyCustomCursor();
    }
    return true;
}

void VideoWidget::applyCustomCursor() {
    const ResolutionMap map = resolutionMap();
    const double scale = cursorScale();
    bool showingCached = false;
    for (const CursorCacheEntry& entry : cursorCache_) {
        showingCached = showingCached || entry.cursor == cursor();
        if (entry.shape.sameShape(customCursor_) && entry.map == map && entry.scale == scale) {
            setCursor(entry.cursor);
            return;
        }
    }
    // Tested before posting; otherwise each refresh would build the same failing image again.
    if (cursorGeneration_ == failedGeneration_) {
        // An image that does not decode, or is out of bounds, changes
        // nothing: the cursor shown before stays.
        static thread_local uint64_t failures = 0;
        if (failures++ % 100 == 0) {
            ORVO_LOG_WARN(kTag) << "[CursorDiag] action=cursor_kept source=custom_build_failed generation="
                                << cursorGeneration_ << " [n=" << failures << "]";
        }
        return;
    }
    // One build per generation: refreshes that come while it runs find the generation already
    // posted.
    if (cursorGeneration_ != postedGeneration_) postCursorBuild();
    // While the build runs, a custom cursor shown before stays rather than
    // flickering to the arrow.
    if (!showingCached) setCursor(Qt::ArrowCursor);
}

void VideoWidget::postCursorBuild() {
    postedGeneration_ = cursorGeneration_;
    const CustomCursorShape shape = customCursor_;
    const ResolutionMap map = resolutionMap();
    const double scale = cursorScale();
    const uint64_t generation = cursorGeneration_;
    // The surface may be destroyed while the build runs; the pointer is then null and the result
    // is dropped.
    QPointer<VideoWidget> self(this);
    auto deliver = [self, shape, map, generation, scale](const QImage& image) {
        if (self) self->onCustomCursorBuilt(shape, map, generation, image, scale);
    };
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) {
        // Without the client core's threads (tests) the build runs here,
        // after the current event, as it would come back from them.
        QTimer::singleShot(0, this, [deliver, shape, scale] { deliver(buildCursorImage(shape, scale)); });
        return;
    }
    // The task makes only a QImage. The QPixmap and QCursor are made back on the main thread,
    // since QPixmap belongs to the GUI thread.
    core->postMessageTask([core, deliver, shape, scale] {
        const QImage image = buildCursorImage(shape, scale);
        core->postMainThreadTask([deliver, image] { deliver(image); });
    });
}

void VideoWidget::onCustomCursorBuilt(const CustomCursorShape& shape, const ResolutionMap& map, uint64_t generation,
                                      const QImage& image, double scale) {
    // Cleared even if the result is dropped below. After a resize, which changes the map but not
    // the generation, the next refresh can then post the build again.
    if (generation == postedGeneration_) postedGeneration_ = 0;
    if (generation != cursorGeneration_ || !shape.sameShape(customCursor_) || !(map == resolutionMap()) ||
        scale != cursorScale()) {
        return;
    }
    QCursor built;
    bool ok = false;
    // A shape without image bytes but with a visible id is taken as a standard cursor under that
    // id.
    if (shape.byteValue.empty() && scale > 0 && !hiddenOrNone(shape.id)) {
        built = QCursor(standardCursorShape(static_cast<uint32_t>(shape.id)));
        ok = true;
    } else if (!image.isNull()) {
        built = cursorFromImage(shape, image, devicePixelRatioF());
        ok = true;
    }
    if (ok) {
        auto known = std::find_if(cursorCache_.begin(), cursorCache_.end(), [&](const CursorCacheEntry& e) {
            return e.shape.sameShape(shape) && e.map == map && e.scale == scale;
        });
        if (known != cursorCache_.end()) {
            known->cursor = built;
        } else {
            while (cursorCache_.size() >= kCursorCacheSize) cursorCache_.pop_front();
            cursorCache_.push_back(CursorCacheEntry{shape, map, scale, built});
        }
    }
    // Set before the refresh: applyCustomCursor then finds either the new entry or the failure
    // mark, and does not post the same build in a loop.
    failedGeneration_ = ok ? 0 : generation;
    refreshCursor();
}

void VideoWidget::resetRemoteCursor() {
    cursorCache_.clear();
    // Makes builds still under way stale, so that none of them can fill the emptied cache.
    bumpCursorGeneration();
    postedGeneration_ = 0;
    failedGeneration_ = 0;
    standardCursorId_ = 0;
    customCursor_ = CustomCursorShape{};
    lockCursorState_ = 0;
    unsetCursor();
}

}  // namespace client_ui::video_ui
