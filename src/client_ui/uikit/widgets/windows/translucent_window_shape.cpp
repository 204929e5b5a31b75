#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <vector>

namespace ui_kit {
namespace {

// Set on a window while the kit's cut is on it (a mask the window set itself
// is never lifted).
constexpr char kCutProperty[] = "_orvo_kit_cut";
constexpr char kShapesItselfProperty[] = "_orvo_shapes_itself";
constexpr char kPanelProperty[] = "_orvo_translucent_panel";
constexpr char kCutTimerName[] = "_orvo_cut_timer";
constexpr char kLastCutProperty[] = "_orvo_last_cut_ms";
// A window that paints again and again (a spinner, a progress bar) is cut at
// most this often: each cut renders the whole window anew.
constexpr int kRepaintCutGapMs = 200;

qint64 nowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

bool isShapedByKit(const QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return false;
    const auto* widget = static_cast<const QWidget*>(object);
    return widget->isWindow() && widget->testAttribute(Qt::WA_TranslucentBackground) &&
           !widget->property(kShapesItselfProperty).toBool();
}

// A resize reaches the window before its layout has moved the children:
// the cut is made once the event loop turns, or `delayMs` later; an earlier
// request already waiting stands.
void updateShapeSoon(QWidget* window, int delayMs = 0) {
    auto* timer = window->findChild<QTimer*>(QLatin1String(kCutTimerName), Qt::FindDirectChildrenOnly);
    if (timer == nullptr) {
        timer = new QTimer(window);
        timer->setObjectName(QLatin1String(kCutTimerName));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, window, [window] {
            if (window->isVisible()) updateTranslucentWindowShape(window);
        });
    }
    if (timer->isActive() && timer->remainingTime() <= delayMs) return;
    timer->start(delayMs);
}

// When a compositing manager starts or stops, the windows already shown are
// cut or uncut anew.
void followCompositingChange() {
    static bool lastActive = compositingActive();
    const bool active = compositingActive();
    if (active == lastActive) return;
    lastActive = active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && isShapedByKit(window)) updateShapeSoon(window);
}

// A compositing manager takes or leaves the screen's _NET_WM_CM_S<n>
// selection; Qt watches that selection through XFixes and updates its idea
// once it has handled the event, so the windows follow a turn later.
class CompositingWatch : public QAbstractNativeEventFilter {
public:
    explicit CompositingWatch(xcb_connection_t* connection) {
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (xfixes != nullptr && xfixes->present) selectionNotify_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        if (selectionNotify_ < 0 || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) == selectionNotify_)
            QTimer::singleShot(0, qApp, &followCompositingChange);
        return false;
    }

private:
    int selectionNotify_ = -1;
};

void watchCompositing() {
    static bool watching = false;
    if (watching || !QX11Info::isPlatformX11() || QX11Info::connection() == nullptr) return;
    watching = true;
    // Lives as long as the process: the application keeps a pointer to it.
    qApp->installNativeEventFilter(new CompositingWatch(QX11Info::connection()));
}

// The alpha of each logical pixel of `image`, row by row.
class LogicalAlpha {
public:
    explicit LogicalAlpha(const QImage& source)
        : image_(source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_ARGB32
                     ? source
                     : source.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
          ratio_(image_.devicePixelRatio() > 0 ? image_.devicePixelRatio() : 1.0),
          width_(int(image_.width() / ratio_)),
          height_(int(image_.height() / ratio_)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    int at(int x, int y) const {
        const int row = std::min(image_.height() - 1, int((y + 0.5) * ratio_));
        const int column = std::min(image_.width() - 1, int((x + 0.5) * ratio_));
        return qAlpha(reinterpret_cast<const QRgb*>(image_.constScanLine(row))[column]);
    }

private:
    QImage image_;
    double ratio_;
    int width_;
    int height_;
};

// One flag per logical pixel, row by row: whether the cut keeps it.
using KeptPixels = std::vector<unsigned char>;

KeptPixels pixelsAtLeast(const LogicalAlpha& alpha, int minAlpha) {
    KeptPixels kept(size_t(alpha.width()) * size_t(alpha.height()));
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x) kept[size_t(y) * alpha.width() + x] = alpha.at(x, y) >= minAlpha;
    return kept;
}

// `kept` grown by `reach` pixels in every direction (a square brush).
KeptPixels grown(const KeptPixels& kept, int width, int height, int reach) {
    KeptPixels across(kept.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool any = false;
            for (int dx = std::max(0, x - reach); dx <= std::min(width - 1, x + reach) && !any; ++dx)
                any = kept[size_t(y) * width + dx];
            across[size_t(y) * width + x] = any;
        }
    KeptPixels result(kept.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool any = false;
            for (int dy = std::max(0, y - reach); dy <= std::min(height - 1, y + reach) && !any; ++dy)
                any = across[size_t(dy) * width + x];
            result[size_t(y) * width + x] = any;
        }
    return result;
}

// The kept pixels as a region. Rows with the same runs make one band of
// rectangles: a rounded card becomes a few dozen rectangles, not one per row.
QRegion regionOf(const KeptPixels& kept, int width, int height) {
    QVector<QRect> rects;
    QVector<int> bandRuns;
    int bandTop = 0;
    const auto closeBand = [&](int bottom) {
        for (int i = 0; i + 1 < bandRuns.size(); i += 2)
            rects << QRect(bandRuns[i], bandTop, bandRuns[i + 1] - bandRuns[i], bottom - bandTop);
    };
    for (int y = 0; y < height; ++y) {
        QVector<int> runs;
        int start = -1;
        for (int x = 0; x <= width; ++x) {
            const bool on = x < width && kept[size_t(y) * width + x];
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                runs << start << x;
                start = -1;
            }
        }
        if (y > 0 && runs == bandRuns) continue;
        closeBand(y);
        bandRuns = std::move(runs);
        bandTop = y;
    }
    closeBand(height);
    QRegion region;
    if (!rects.isEmpty()) region.setRects(rects.constData(), rects.size());
    return region;
}

}  // namespace

bool compositingActive() { return !QX11Info::isPlatformX11() || QX11Info::isCompositingManagerRunning(); }

QRegion opaqueRegion(const QImage& source, int minAlpha) {
    const LogicalAlpha alpha(source);
    return regionOf(pixelsAtLeast(alpha, minAlpha), alpha.width(), alpha.height());
}

QRegion outlinedRegion(const QImage& source) {
    const LogicalAlpha alpha(source);
    const int width = alpha.width();
    const int height = alpha.height();
    KeptPixels kept = pixelsAtLeast(alpha, kOpaqueAlpha);
    const KeptPixels near = grown(kept, width, height, kOutlineWidth);
    const KeptPixels faint = pixelsAtLeast(alpha, kOutlineAlpha);
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = kept[i] || (near[i] && faint[i]);
    return regionOf(kept, width, height);
}

void updateTranslucentWindowShape(QWidget* window) {
    if (compositingActive()) {
        if (window->property(kCutProperty).toBool()) {
            window->clearMask();
            window->setProperty(kCutProperty, false);
        }
        return;
    }
    if (window->width() <= 0 || window->height() <= 0) return;
    // grab() renders without a painter of the caller's and ignores the
    // earlier cut. The earlier cut must not clip the render, or a window
    // that grows (a popup opening from nothing) stays cut to its first size;
    // and through a caller's painter (QWidget::render) the children of a
    // widget with a graphics effect (a page that fades) land at twice its
    // offset, their ghost then part of the cut.
    const QImage image = window->grab().toImage();
    window->setProperty(kLastCutProperty, nowMs());
    const bool panel = window->property(kPanelProperty).toBool();
    const QRegion shape = panel ? opaqueRegion(image, kPanelAlpha) : outlinedRegion(image);
    // Nothing opaque yet (content still to come): an empty mask would show
    // the whole window, so the window stays as it is until it paints again.
    if (shape.isEmpty()) return;
    window->setMask(shape);
    window->setProperty(kCutProperty, true);
}

void setShapesItself(QWidget* window) { window->setProperty(kShapesItselfProperty, true); }

void setTranslucentPanel(QWidget* window) { window->setProperty(kPanelProperty, true); }

void onTranslucentWindowEvent(QObject* receiver, QEvent* event) {
    if (event == nullptr) return;
    switch (event->type()) {
        case QEvent::Show:
            watchCompositing();
            followCompositingChange();
            // Before the window is mapped, so that it never shows uncut.
            if (isShapedByKit(receiver)) updateTranslucentWindowShape(static_cast<QWidget*>(receiver));
            return;
        case QEvent::Resize:
            if (isShapedByKit(receiver) && static_cast<QWidget*>(receiver)->isVisible())
                updateShapeSoon(static_cast<QWidget*>(receiver));
            return;
        case QEvent::UpdateRequest:
            // The window is about to paint what changed in it; the cut that
            // follows sees the new content (the old cut would clip a longer
            // text and keep the place of a shorter one).
            // A window that keeps painting is cut again only once its last
            // cut is kRepaintCutGapMs old, so an animation costs a few
            // renders a second, not one a frame.
            if (isShapedByKit(receiver) && static_cast<QWidget*>(receiver)->isVisible() && !compositingActive()) {
                auto* window = static_cast<QWidget*>(receiver);
                const QVariant lastCut = window->property(kLastCutProperty);
                const qint64 since = lastCut.isValid() ? nowMs() - lastCut.toLongLong() : kRepaintCutGapMs;
                updateShapeSoon(window, int(std::max<qint64>(0, kRepaintCutGapMs - since)));
            }
            return;
        default:
            return;
    }
}

}  // namespace ui_kit
