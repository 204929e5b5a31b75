// Viewing mode on the render surface: the session is watch-only, and the
// left button, the space key and the wheel drive local tools instead of the
// peer: a hand that pans a zoomed view and a pen whose strokes the
// presenter sends to the controlled side. The gesture flags live in the
// presenter's annotation session; this file turns events into them and
// chooses among five cursors.
#include <QCursor>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <cmath>

#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/viewing_annotation_session.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/video_widget_impl.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
// Counted in widget coordinates as |dx| + |dy| from the press point, so a drag of (2, 2) already
// starts a pan while (3, 0) does not.
constexpr int kPanThreshold = 4;

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// The search starts at the parent, so the widget passed in is never the result itself. The nearest
// matching ancestor wins; a null widget or a chain without a match gives nullptr, which callers
// have to test.
VideoContentWindow* findVideoContentWindow(const QWidget* widget) {
    for (QWidget* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget()) {
        if (auto* content = qobject_cast<VideoContentWindow*>(at)) return content;
    }
    return nullptr;
}

// A wheel turn as a local scroll: horizontal stays horizontal, vertical
// stays vertical unless Shift turns a purely vertical one sideways.
QPoint wheelScrollDelta(QPoint angleDelta, bool shift) {
    // With no Shift, (0, 120) gives (0, 120); with Shift it gives (120, 0). A diagonal turn such
    // as (30, 120) loses its horizontal part and gives (0, 120), with or without Shift. A zero
    // turn stays zero, and the wheel handler treats that as nothing to scroll.
    if (angleDelta.x() != 0 && angleDelta.y() == 0) return {angleDelta.x(), 0};
    if (shift && angleDelta.x() == 0) return {angleDelta.y(), 0};
    return {0, angleDelta.y()};
}

// Draws the picture at device resolution for a cursor 32 logical units wide: a ratio of 1.5 gives
// a 48 pixel pixmap. The hot spot is passed on unscaled, in the 32 unit coordinates.
QCursor makeSvgCursor(const QString& path, QPoint hotSpot, double ratio) {
    const int side = qRound(32 * ratio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to QCursor.
        QPainter painter(&pixmap);
        QSvgRenderer(path).render(&painter, QRectF(0, 0, side, side));
    }
    // Set only after drawing: a painter on a pixmap that already had the ratio would scale its
    // coordinates, and a rectangle of side by side would run past the edges.
    pixmap.setDevicePixelRatio(ratio);
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

// The session belongs to the presenter and is looked up again on each call, so don't keep the
// pointer. A non-null result also proves that there is a presenter.
client_core::video::ViewingAnnotationSession* VideoWidget::annotationSession() const {
    VideoPresenter* presenter = videoPresenter();
    return presenter ? presenter->viewingAnnotationSession() : nullptr;
}

// True only when the presenter is in viewing mode and has a session. The handlers below use the
// session without a null check of their own once this has passed, so the session test must stay
// part of it.
bool VideoWidget::inViewingMode() const {
    VideoPresenter* presenter = videoPresenter();
    return presenter && presenter->isViewingMode() && annotationSession();
}

// Gives the part of the widget the picture covers, in logical coordinates; presses, moves and the
// cursor choice are tested against it. While the view size is not known the whole widget counts as
// picture. A picture moved fully out of sight gives an empty rectangle, which contains no point.
QRect VideoWidget::videoContentRect() const {
    const QSize view = impl_->viewResolution;
    const double d = ui_kit::devicePixelRatioOf(this, true);
    if (view.width() <= 0 || view.height() <= 0 || width() <= 0 || height() <= 0 || d <= 0) return rect();
    const int W = qRound(width() * d);
    const int H = qRound(height() * d);
    if (W <= 0 || H <= 0) return rect();
    // Works on one axis in device pixels. A picture smaller than the widget is centred, a larger
    // one starts at 0; the translation is then added and both ends are cut to the widget.
    const auto span = [](int whole, int part, double translation, double* low, double* high) {
        const double start = (whole >= part ? (whole - part) * 0.5 : 0.0) + translation;
        *low = std::clamp(start, 0.0, double(whole));
        *high = std::clamp(start + part, 0.0, double(whole));
    };
    // Example: an 800 by 600 widget at ratio 1.5 is 1200 by 900 device pixels. An untranslated 960
    // by 540 view spans 120 to 1080 and 180 to 720, which is 80 to 720 and 120 to 480 in logical
    // units.
    double left = 0, right = 0, top = 0, bottom = 0;
    span(W, view.width(), transformApplied_ ? transform_.transX : 0.0, &left, &right);
    span(H, view.height(), transformApplied_ ? transform_.transY : 0.0, &top, &bottom);
    if (left >= right || top >= bottom) return QRect(0, 0, 0, 0);
    const int x0 = std::max(int(std::floor(left / d)), 0);
    const int y0 = std::max(int(std::floor(top / d)), 0);
    // Edges round outwards so that a partly covered logical pixel still counts. QRect's second
    // corner is inclusive, hence the -1: right edge 720 becomes 719, and from 80 that makes a
    // width of 640.
    const int x1 = std::max(int(std::ceil(right / d)), x0) - 1;
    const int y1 = std::max(int(std::ceil(bottom / d)), y0) - 1;
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Renders the five cursors once and again when the pixel ratio changes, for instance after a move
// to another screen. It has to run before setViewModeCursor, which uses whatever the set holds.
void VideoWidget::prepareViewModeCursors() {
    const double d = ui_kit::devicePixelRatioOf(this, true);
    ViewModeCursorSet& set = impl_->viewCursors;
    // A ratio not above zero means nothing has been rendered yet. The tolerance is relative, so
    // rounding noise in the ratio doesn't cause a new render.
    if (set.ratio > 0 && std::abs(set.ratio - d) <= 1e-12 * std::max(std::abs(set.ratio), std::abs(d))) return;
    set.ratio = d;
    set.normal = makeSvgCursor(QStringLiteral(":/control/viewing_cursor_normal.svg"), {11, 7}, d);
    set.hand = makeSvgCursor(QStringLiteral(":/control/viewing_cursor_hand.svg"), {16, 7}, d);
    set.grab = makeSvgCursor(QStringLiteral(":/control/viewing_cursor_grab.svg"), {16, 7}, d);
    set.disabled = makeSvgCursor(QStringLiteral(":/control/viewing_cursor_disabled.svg"), {11, 7}, d);
    set.pen = makeSvgCursor(QStringLiteral(":/control/viewing_cursor_pen.svg"), {6, 6}, d);
    // The hot spot in this message is written out by hand; keep it equal to the one given for the
    // pen above.
    ORVO_LOG_INFO(kTag) << "view_mode_cursor result=prepared dpr=" << d << " pen_hotspot_x=6 pen_hotspot_y=6";
}

const ViewModeCursorSet& VideoWidget::viewCursors() const { return impl_->viewCursors; }

ViewModeCursorKind VideoWidget::viewModeCursorKind() const { return impl_->viewCursorKind; }

void VideoWidget::setViewModeCursor(ViewModeCursorKind kind) {
    const ViewModeCursorSet& set = impl_->viewCursors;
    // Indexed by the enum's numeric value, so this order must match ViewModeCursorKind. kNone has
    // no entry here and must not be passed in.
    const QCursor* cursors[] = {&set.normal, &set.hand, &set.grab, &set.disabled, &set.pen};
    impl_->viewCursorKind = kind;
    setCursor(*cursors[static_cast<int>(kind)]);
}

// Works out the cursor afresh from the real pointer position and the session flags, so it must be
// called after the flags have changed, not before. Off the picture the cursor is normal. On it,
// the pen shows only in pen mode without space; otherwise the hand tool rules, as disabled, grab
// or hand.
void VideoWidget::updateViewModeCursor() {
    auto* session = annotationSession();
    if (!session || !inViewingMode()) return;
    prepareViewModeCursors();
    const QPoint p = mapFromGlobal(QCursor::pos());
    ViewModeCursorKind kind = ViewModeCursorKind::kNormal;
    if (rect().contains(p) && videoContentRect().contains(p)) {
        if (!session->penMode() || session->spacePressed()) {
            if (!session->viewportPannable()) {
                kind = ViewModeCursorKind::kDisabled;
            } else {
                kind = session->panPending() || session->panActive() ? ViewModeCursorKind::kGrab
                                                                     : ViewModeCursorKind::kHand;
            }
        } else {
            kind = ViewModeCursorKind::kPen;
        }
    }
    setViewModeCursor(kind);
}

// Returns true whenever viewing mode is on, even for a press beside the picture or one that starts
// nothing, so the caller can tell the press was taken here.
bool VideoWidget::handleViewModePress(int x, int y) {
    if (!inViewingMode()) return false;
    auto* session = annotationSession();
    const QPoint point(x, y);
    if (!videoContentRect().contains(point)) {
        prepareViewModeCursors();
        setViewModeCursor(ViewModeCursorKind::kNormal);
        return true;
    }
    if (!session->penMode()) {
        // A press only arms the pan; handleViewModeMove makes it active once the threshold is
        // passed. A view that can't be panned is left unarmed, and the drag then does nothing.
        session->setPanPending(session->viewportPannable());
        session->setPanActive(false);
        session->setPanStartPoint({x, y});
        session->setPanLastPoint({x, y});
    } else if (!session->spacePressed()) {
        startAnnotationStroke(point, true);
    }
    updateViewModeCursor();
    return true;
}

// Carries on the gesture that a press or the space key began. The branches are ordered: a waiting
// stroke is resumed first, then a pan is armed, started or advanced, and only when no pan is in
// play does the pen get a point.
bool VideoWidget::handleViewModeMove(int x, int y, bool leftButtonDown) {
    if (!inViewingMode()) return false;
    auto* session = annotationSession();
    const QPoint point(x, y);
    // Outside the picture no flag changes, so a gesture is suspended rather than ended and goes on
    // when the pointer comes back with the button down.
    if (!videoContentRect().contains(point)) {
        prepareViewModeCursors();
        setViewModeCursor(ViewModeCursorKind::kNormal);
        return true;
    }
    if (!leftButtonDown) {
        updateViewModeCursor();
        return true;
    }
    if (session->strokeResumePending()) {
        resumeAnnotationStroke();
        // Still pending means that resumeAnnotationStroke found the button or the pointer not
        // ready. The move is spent and the next one tries again.
        if (session->strokeResumePending()) {
            updateViewModeCursor();
            return true;
        }
    }
    // Covers space pressed first and the button second in pen mode, where the press handler armed
    // nothing. The pan then counts its threshold from this move.
    if (session->spacePressed() && session->viewportPannable() && !session->panPending() && !session->panActive()) {
        session->setPanPending(true);
        session->setPanStartPoint({x, y});
        session->setPanLastPoint({x, y});
    }
    if (session->viewportPannable() && session->panPending() && !session->panActive()) {
        const auto start = session->panStartPoint();
        if (std::abs(x - start.x) + std::abs(y - start.y) >= kPanThreshold) {
            session->setPanActive(true);
            // The last point moves up to the pointer, so the distance used to pass the threshold
            // isn't scrolled; the view follows from the next move on.
            session->setPanLastPoint({x, y});
            ORVO_LOG_INFO(kTag) << "view_mode_annotation result=pan_started cursor=grab threshold=" << kPanThreshold;
        }
    } else if (session->panActive()) {
        const auto last = session->panLastPoint();
        // Scrolls by the step since the previous move, not since the press. The last point is
        // renewed even without a content window, so that steps don't pile up.
        if (VideoContentWindow* content = findVideoContentWindow(this)) content->scrollBy(QPoint(x - last.x, y - last.y));
        session->setPanLastPoint({x, y});
    } else if (session->penMode() && session->hasActiveStroke()) {
        float nx = 0, ny = 0;
        // The session takes the point first and returns the coordinates that the presenter is then
        // given. If the presenter refuses the point, the session's stroke is dropped.
        if (addAnnotationPoint(x, y, "mouse_move", &nx, &ny)) {
            VideoPresenter* presenter = videoPresenter();
            if (!presenter->addViewingStrokePoint(nx, ny)) session->discardStroke();
        }
    }
    updateViewModeCursor();
    return true;
}

// Takes no position, so releasing beside the picture ends the gesture as well. Space is left as it
// is: while it stays held, the next press can pan again.
bool VideoWidget::handleViewModeRelease() {
    if (!inViewingMode()) return false;
    auto* session = annotationSession();
    // Read before the flags are cleared, since the log lines below depend on it.
    const bool wasPanning = session->panActive();
    if (!session->penMode()) {
        session->setPanPending(false);
        session->setPanActive(false);
        if (wasPanning) {
            ORVO_LOG_INFO(kTag) << "view_mode_annotation result=pan_finished cursor="
                                << (session->viewportPannable() ? "hand" : "disabled");
        }
    } else if (wasPanning || session->panPending() || session->strokeResumePending()) {
        session->setPanActive(false);
        session->setPanPending(false);
        session->setStrokeResumePending(false);
        session->setStrokeResumeClearExisting(false);
        if (wasPanning) {
            const char* cursor = session->spacePressed() ? (session->viewportPannable() ? "hand" : "disabled") : "pen";
            ORVO_LOG_INFO(kTag) << "view_mode_annotation result=pan_finished cursor=" << cursor;
        }
    } else {
        endAnnotationStroke("mouse_release", true);
    }
    updateViewModeCursor();
    return true;
}

// Adds a point to the session, scaled from logical to device pixels: (100, 40) at ratio 1.5 goes
// in as (150, 60). When it returns false, nx and ny are left untouched.
bool VideoWidget::addAnnotationPoint(int x, int y, const char* source, float* nx, float* ny) {
    auto* session = annotationSession();
    interfaces::IVideoWindow* window = videoWindow();
    if (!session || !window) return false;
    const double d = ui_kit::devicePixelRatioOf(this, true);
    const auto result =
        session->addStrokePoint(window->currentScreenId(), qRound(x * d), qRound(y * d), std::string(source));
    if (!result.ok) return false;
    *nx = result.x;
    *ny = result.y;
    return true;
}

bool VideoWidget::startAnnotationStroke(QPoint point, bool clearExisting) {
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (!presenter || !window) {
        ORVO_LOG_WARN(kTag) << "view_mode_annotation result=stroke_start_failed reason=window_unavailable presenter="
                            << flag(presenter != nullptr) << " main_window=" << flag(window != nullptr);
        return false;
    }
    float nx = 0, ny = 0;
    // The point goes in before the stroke is begun because the presenter needs the session's
    // returned coordinates as the stroke's first point.
    if (!addAnnotationPoint(point.x(), point.y(), "mouse_press", &nx, &ny)) return false;
    if (!presenter->beginViewingStroke(window->currentScreenId(), clearExisting, nx, ny)) return false;
    ORVO_LOG_INFO(kTag) << "view_mode_annotation result=stroke_started clear_existing=" << flag(clearExisting);
    return true;
}

void VideoWidget::resumeAnnotationStroke() {
    auto* session = annotationSession();
    // Returning here or at the next test leaves the request pending, which is how a later move
    // with the button down gets to retry it.
    if (!session || !session->strokeResumePending() || !impl_->leftButtonHeld) return;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    if (!videoContentRect().contains(pointer)) return;
    // Read before it is reset. Both flags are cleared before the start, so a start that fails is
    // not tried again on the next move.
    const bool clear = session->strokeResumeClearExisting();
    session->setStrokeResumeClearExisting(false);
    session->setStrokeResumePending(false);
    ORVO_LOG_INFO(kTag) << "view_mode_annotation result=stroke_resume clear_existing=" << flag(clear);
    startAnnotationStroke(pointer, clear);
}

// Does nothing without an active stroke, so callers needn't check first. With flush the presenter
// finishes the stroke; without it the stroke is discarded, as when space interrupts the pen.
void VideoWidget::endAnnotationStroke(const char* reason, bool flush) {
    auto* session = annotationSession();
    if (!session || !session->hasActiveStroke()) return;
    VideoPresenter* presenter = videoPresenter();
    if (flush) {
        presenter->finishViewingStroke();
    } else {
        presenter->discardViewingStroke();
    }
    ORVO_LOG_INFO(kTag) << "view_mode_stroke result=ended reason=" << reason << " flush_pending_points=" << flag(flush);
}

void VideoWidget::cancelAnnotationGesture(const char* reason) {
    auto* session = annotationSession();
    if (!session) return;
    // Taken before anything is cleared, because the calls below reset the very flags it looks at.
    // It only decides whether a log line is written.
    const bool busy = session->hasActiveStroke() || session->panActive() || session->panPending() ||
                      session->spacePressed() || session->strokeResumePending();
    // A canceled stroke is still finished, not discarded, so what was drawn up to now is kept. The
    // cursor is left to the caller.
    endAnnotationStroke(reason, true);
    session->setPanActive(false);
    session->setPanPending(false);
    session->setSpacePressed(false);
    session->setStrokeResumePending(false);
    session->setStrokeResumeClearExisting(false);
    if (busy) {
        ORVO_LOG_INFO(kTag) << "view_mode_annotation result=gesture_canceled reason=" << reason << " cursor=reset";
    }
}

bool VideoWidget::handleViewModeSpaceKey(bool pressed, int key) {
    if (key != Qt::Key_Space || !inViewingMode()) return false;
    auto* session = annotationSession();
    // With the hand tool the key is passed on, unless space is already recorded as held:
    // syncPressedButtonsOnActivation records it whatever the tool, and the release must still get
    // through to clear it.
    if (!session->penMode() && !session->spacePressed()) return false;
    // Qt's button state may lag behind a grab: the X server knows.
    const uint16_t button = queryPrimaryButtonState();
    // Below kInputStateKnown the button's state could not be read; the key is then consumed but
    // changes nothing. Otherwise bit 0 says whether the button is down.
    if (button >= kInputStateKnown) {
        setSpacePanRequested(pressed, mapFromGlobal(QCursor::pos()), button & 1, "keyboard");
        updateViewModeCursor();
    }
    return true;
}

void VideoWidget::syncPressedButtonsOnActivation(const char* reason) {
    if (!videoWindow() || !inViewingMode()) return;
    // A key or button pressed while another window had the input reached
    // that window; the X server still says what is held.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    const uint16_t button = queryPrimaryButtonState();
    const uint16_t space = spaceKeyState();
    // Both answers are needed, since acting on half of them could start or drop a gesture wrongly.
    // If space matches what the session already has, setSpacePanRequested does nothing.
    if (button < kInputStateKnown || space < kInputStateKnown) return;
    setSpacePanRequested(space & 1, pos, button & 1, reason);
    updateViewModeCursor();
}

// Switches between pen and temporary hand as space goes down or up. Only a change of state acts,
// so auto-repeat of a held key has no effect.
void VideoWidget::setSpacePanRequested(bool pressed, QPoint pos, bool leftButtonDown, const char* source) {
    auto* session = annotationSession();
    if (!session || !inViewingMode() || session->spacePressed() == pressed) return;
    session->setSpacePressed(pressed);
    if (pressed) {
        const bool stroke = session->hasActiveStroke();
        if (stroke) endAnnotationStroke("space_pressed", false);
        const bool pannable = session->viewportPannable();
        // Remembers that a stroke was cut on a view that can't pan, so that the stroke resumed
        // after space clears the existing ones.
        session->setStrokeResumeClearExisting(stroke && !pannable);
        session->setPanActive(false);
        // The pan is armed at once only if the button is already down on the picture; otherwise a
        // later press or move arms it.
        const bool armed = pannable && leftButtonDown && videoContentRect().contains(pos);
        session->setPanPending(armed);
        session->setPanStartPoint({pos.x(), pos.y()});
        session->setPanLastPoint({pos.x(), pos.y()});
        ORVO_LOG_INFO(kTag) << "view_mode_annotation result=pan_requested source=" << source
                            << " left_button_down=" << flag(leftButtonDown) << " cursor="
                            << (armed      ? "grab"
                                : pannable ? "hand"
                                           : "disabled");
        return;
    }
    if (leftButtonDown) {
        // Must be read before panActive is cleared. Button held and the view really panned: the
        // resumed stroke clears the others. Stroke cut on a pannable view but space released
        // before the threshold: clear is false and they stay.
        const bool clear = session->strokeResumeClearExisting() || session->panActive();
        session->setStrokeResumePending(true);
        session->setStrokeResumeClearExisting(clear);
        session->setPanActive(false);
        session->setPanPending(false);
        // Tries at once, without waiting for a move. If the pointer is off the picture the request
        // stays pending for handleViewModeMove.
        resumeAnnotationStroke();
    } else {
        session->setPanActive(false);
        session->setPanPending(false);
        session->setStrokeResumePending(false);
        session->setStrokeResumeClearExisting(false);
    }
    ORVO_LOG_INFO(kTag) << "view_mode_annotation result=pen_requested source=" << source
                        << " left_button_down=" << flag(leftButtonDown) << " cursor=pen";
}

// Called when the mode or the pen changes. Pen mode counts only while viewing is enabled, so
// switching viewing off also ends the pen.
void VideoWidget::setViewingModeEnabled(bool enabled) {
    VideoPresenter* presenter = videoPresenter();
    auto* session = annotationSession();
    if (!presenter || !session) return;
    const bool pen = enabled && presenter->isViewingPenActive();
    ORVO_LOG_INFO(kTag) << "view_mode_state result=widget_state_changed enabled=" << flag(enabled)
                        << " pen_mode=" << flag(pen);
    // Done before the new state is stored, so the stroke is ended while the session is still in
    // pen mode.
    if (session->penMode() && !pen) cancelAnnotationGesture("pen_disabled");
    const bool changed = session->viewModeEnabled() != enabled;
    session->setViewModeState(enabled, pen);
    if (changed) {
        cancelAnnotationGesture("view_mode_changed");
        if (!enabled) {
            unsetCursor();
            impl_->viewCursorKind = ViewModeCursorKind::kNone;
            // The ordinary mouse mode takes over the cursor again, so this branch returns before
            // updateViewModeCursor.
            applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kReevaluate));
            return;
        }
        applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kViewingReevaluate));
    }
    updateViewModeCursor();
}

void VideoWidget::setViewportPannable(bool pannable) {
    auto* session = annotationSession();
    if (!session || session->viewportPannable() == pannable) return;
    session->updateViewportPannable(pannable);
    ORVO_LOG_INFO(kTag) << "view_mode_pan result=viewport_pannability_changed pannable=" << flag(pannable);
    updateViewModeCursor();
}

// Takes each wheel event in viewing mode, even one that leads to nothing, so that it doesn't
// travel further. Ctrl with a vertical turn zooms; the rest scrolls.
bool VideoWidget::handleViewModeWheel(QWheelEvent* event) {
    VideoPresenter* presenter = videoPresenter();
    if (!presenter || !presenter->isViewingMode()) return false;
    event->accept();
    VideoContentWindow* content = findVideoContentWindow(this);
    const QPoint angle = event->angleDelta();
    if ((event->modifiers() & Qt::ControlModifier) && angle.y() != 0) {
        // The anchor is set before the zoom is applied so that the zoom can use it. Only the sign
        // of the turn counts: 15 and 120 both make one step.
        if (content) content->setZoomAnchor(event->position().toPoint());
        interfaces::IVideoWindow* window = videoWindow();
        presenter->applyViewModeZoom(window ? window->currentScreenId() : -1, angle.y() > 0 ? 1 : -1, "wheel");
        return true;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const QPoint delta = wheelScrollDelta(angle, shift);
    if (delta.isNull()) return true;
    if (!content) {
        static thread_local int warnings = 0;
        if (warnings++ < 3) {
            ORVO_LOG_WARN(kTag)
                << "view_mode_input result=ignored type=wheel reason=content_window_unavailable delta_x=" << delta.x()
                << " delta_y=" << delta.y();
        }
        return true;
    }
    // A wheel notch of 120 moves the view like a drag of the same length.
    content->scrollBy(QPoint(delta.x(), delta.y()));
    static thread_local uint64_t scrolls = 0;
    // Logs the 1st, 121st, 241st scroll and so on. The counter is shared by all widgets on the
    // thread.
    if (scrolls++ % 120 == 0) {
        ORVO_LOG_INFO(kTag) << "view_mode_input result=local_scroll type=wheel axis="
                            << (delta.x() != 0 ? "horizontal" : "vertical") << " shift=" << flag(shift)
                            << " delta_x=" << delta.x() << " delta_y=" << delta.y();
    }
    return true;
}

// Handles kinds 14 to 19 and returns false for others. Kind 14 toggles the mode itself and so has
// to come before the viewing mode test that guards the rest.
bool VideoWidget::handleViewModeShortcut(int kind) {
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (kind < 14 || kind > 19 || !presenter) return false;
    if (kind == 14) {
        presenter->setViewingMode(!presenter->isViewingMode(), "shortcut");
        return true;
    }
    if (!presenter->isViewingMode()) return false;
    VideoContentWindow* content = findVideoContentWindow(this);
    const int32_t screen = window ? window->currentScreenId() : -1;
    switch (kind) {
        case 15:
            if (!presenter->isViewModeToolbarVisible()) {
                presenter->setViewModeToolbarVisible(true, "shortcut");
                return true;
            }
            if (!content) {
                ORVO_LOG_WARN(kTag) << "view_mode_toolbar_action result=ignored action=close "
                                       "reason=content_unavailable source=shortcut";
                return false;
            }
            content->closeViewingToolbar(QStringLiteral("shortcut"));
            return true;
        case 16:
            // Without a content window the pen is taken as supported and toggled.
            if (content && !content->isAnnotationSupported()) {
                ORVO_LOG_INFO(kTag)
                    << "view_mode_shortcut result=ignored action=toggle_view_pen reason=annotation_unsupported";
                return true;
            }
            presenter->toggleViewModePen(presenter->isViewingPenActive() ? 0 : 1, window);
            return true;
        case 17:
        case 18:
            // A key has no pointer position, so the zoom is anchored at the middle: an 801 wide
            // widget gives x = 400, an 800 wide one 399.
            if (content) content->setZoomAnchor(QPoint((width() - 1) / 2, (height() - 1) / 2));
            presenter->applyViewModeZoom(screen, kind == 18 ? 1 : -1, "shortcut");
            return true;
        default:
            // Only kind 19 gets here, because of the range test at the top.
            presenter->setViewModeWindow(false, "shortcut");
            return true;
    }
}

// Only these two names can be blocked, and only outside viewing mode; the other names always get
// false.
bool VideoWidget::isViewModeShortcutBlocked(const QString& name) const {
    if (name != QLatin1String("toggle_view_toolbar") && name != QLatin1String("toggle_view_pen")) return false;
    VideoPresenter* presenter = videoPresenter();
    return !presenter || !presenter->isViewingMode();
}

}  // namespace client_ui::video_ui
