/*
 * Turns ownership changes of the XdndSelection into started and ended signals for file drags.
 * start() builds a complete XcbState and installs it once setup has passed; after that the socket
 * notifier and the 50 ms timer both enter pump(), which drains events, reads a pending pointer
 * reply and lets probe() send the next questions. Answers come back later as X events, X replies
 * or D-Bus callbacks, so progress between them is kept in XcbState and active_. When handleEvent()
 * or handlePointerReply() returns false, state_ may already be gone, and pump() has to return
 * without touching it.
 */
#include "client_ui/shell/features/drag_drop/drag_monitor_linux.h"

#include "client_ui/shell/features/drag_drop/drag_targets.h"
#include "utils/log/log_line.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace client_ui::drag_drop {
namespace {

constexpr const char* kTag = "Client.DragDrop";
constexpr int kPollIntervalMs = 50;
constexpr int kCallTimeoutMs = 1000;
// Inclusive limit: an unknown-method error 2999 ms after the enable answer is still forgiven,
// while at 3000 ms it stops the monitor.
constexpr qint64 kWarmUpToleranceMs = 2999;
constexpr const char* kShellService = "org.gnome.Shell";
constexpr const char* kDefaultExtensionId = "drag-monitor@orvo.hollin.com";

QString& extensionIdSetting() {
    static QString id = QString::fromLatin1(kDefaultExtensionId);
    return id;
}

// Both variables must agree: the type has to be exactly "x11", and WAYLAND_DISPLAY unset or empty.
// If XDG_SESSION_TYPE is unset the answer is false, which puts the monitor on the D-Bus route.
bool pureX11Session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return type != nullptr && std::strcmp(type, "x11") == 0 && (wayland == nullptr || wayland[0] == '\0');
}

// The first reply argument as a boolean, plain or wrapped in a variant.
bool firstBool(const QDBusMessage& reply) {
    const QVariantList arguments = reply.arguments();
    // An empty reply counts as false, as does a value Qt cannot turn into a boolean, so callers
    // handle an odd answer like a refusal.
    if (arguments.isEmpty()) return false;
    QVariant value = arguments.first();
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value.toBool();
}

}  // namespace

// Everything one run owns, from start() until releaseState(). In the window, atom and pointerQuery
// fields zero means there is none.
struct DragMonitor::XcbState {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t monitorWindow = 0;
    xcb_window_t requestor = 0;
    xcb_atom_t xdndSelection = 0;
    xcb_atom_t targets = 0;
    xcb_atom_t uriList = 0;
    xcb_atom_t property = 0;
    uint8_t xfixesEventBase = 0;
    // Sequence number of the pointer request still awaiting its reply; probe() sends no second one
    // until this is back to zero.
    unsigned int pointerQuery = 0;
    // True from the conversion request until its SelectionNotify arrives, so a slow source is not
    // asked again on each tick.
    bool conversionPending = false;
    // Set once the current owner's targets have passed readTargets(); a drag is not announced
    // without it on either route.
    bool fileListOffered = false;
    bool pureX11 = false;
    // Started by a successful enable answer and invalidated when a drag-state call succeeds or
    // times out. While it is valid, probe() asks the extension even if nothing is being dragged.
    QElapsedTimer warmUp;
    std::unique_ptr<QDBusPendingCallWatcher> enableCall;
    std::unique_ptr<QDBusPendingCallWatcher> dragStateCall;
    std::unique_ptr<QSocketNotifier> notifier;

    ~XcbState() {
        // The notifier watches the connection's descriptor, so it has to go before
        // xcb_disconnect() closes that descriptor. Deleting the watchers also drops their pending
        // callbacks.
        notifier.reset();
        enableCall.reset();
        dragStateCall.reset();
        if (connection != nullptr) xcb_disconnect(connection);
    }

    // Creates an unmapped 1 x 1 input-only window, which serves purely as an address for selection
    // events and properties. `error` is written only when `checked` is true, and the caller then
    // frees it.
    xcb_window_t makeInputWindow(bool checked, xcb_generic_error_t** error) {
        const xcb_window_t window = xcb_generate_id(connection);
        const xcb_void_cookie_t cookie =
            xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (checked) {
            *error = xcb_request_check(connection, cookie);
        } else {
            // The request was sent as checked, so a failure is held for the cookie and does not
            // arrive as an error event, which would stop the monitor. Discarding the cookie drops
            // that stored result without a round trip.
            xcb_discard_reply(connection, cookie.sequence);
        }
        return window;
    }
};

void DragMonitor::setExtensionId(const QString& id) { extensionIdSetting() = id; }
QString DragMonitor::extensionId() { return extensionIdSetting(); }

bool DragMonitor::isPlainExtensionId(const QString& id) {
    // The length is limited to 256 UTF-16 units, and the ranges below are ASCII only, so an
    // accented letter is refused even though Qt would class it as a letter.
    if (id.isEmpty() || id.size() > 256) return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                           u == '_' || u == '-' || u == '@';
        if (!plain) return false;
    }
    return true;
}

DragMonitor::DragMonitor(QObject* parent) : QObject(parent) {
    poll_timer_.setInterval(kPollIntervalMs);
    connect(&poll_timer_, &QTimer::timeout, this, &DragMonitor::onPollTimer);
}

DragMonitor::~DragMonitor() { stop(); }

void DragMonitor::start() {
    if (state_) return;
    // Kept local until setup is complete: an early return destroys it and closes the connection,
    // and state_ stays null so that a later start() can try again.
    auto state = std::make_unique<XcbState>();
    int screenNumber = 0;
    state->connection = xcb_connect(nullptr, &screenNumber);
    const int connectError = state->connection == nullptr ? 1 : xcb_connection_has_error(state->connection);
    if (connectError != 0) {
        ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed stage=connect code=" << connectError;
        return;
    }
    xcb_connection_t* c = state->connection;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present) {
        ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed reason=xfixes_unavailable";
        return;
    }
    // XFixes expects a client to negotiate the version before it sends other XFixes requests, so
    // this must precede the selection subscription below.
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr);
    const bool versionOk = version != nullptr && version->major_version != 0;
    std::free(version);
    if (!versionOk) {
        ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed reason=xfixes_version";
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // xcb_connect() gave the index of the default screen, but the roots can only be walked: index
    // 1 takes one step. Running out of screens leaves rem at zero.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed reason=screen_unavailable";
        return;
    }
    state->root = screens.data->root;
    state->xfixesEventBase = xfixes->first_event;

    // The two arrays are matched by position, so a new name needs its destination at the same
    // index and the loop bound raised. Passing 0 to the intern request creates an atom that does
    // not exist yet.
    const char* names[] = {"XdndSelection", "TARGETS", "text/uri-list", "_ZRB_DND_MONITOR_TARGETS"};
    xcb_atom_t* atoms[] = {&state->xdndSelection, &state->targets, &state->uriList, &state->property};
    for (int i = 0; i < 4; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]), nullptr);
        *atoms[i] = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        if (*atoms[i] == 0) {
            ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed stage=intern_atoms";
            return;
        }
    }

    // Both requests are checked here, at the cost of a round trip, so a refusal is reported as a
    // failed start and not later as a protocol error in handleEvent().
    xcb_generic_error_t* error = nullptr;
    state->monitorWindow = state->makeInputWindow(true, &error);
    if (error == nullptr) {
        error = xcb_request_check(
            c, xcb_xfixes_select_selection_input_checked(c, state->monitorWindow, state->xdndSelection, 7));
    }
    if (error != nullptr) {
        ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed stage=subscribe code=" << int(error->error_code);
        std::free(error);
        return;
    }

    state->pureX11 = pureX11Session();
    if (!state->pureX11 && !isPlainExtensionId(extensionId())) {
        // The identifier goes into a script on the Eval path: refuse anything
        // but a plain identifier before any call is made.
        ORVO_LOG_ERROR(kTag) << "drag_monitor_start result=failed reason=invalid_extension_id";
        return;
    }
    state->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    // The socket gives quick reactions, but the timer is needed too: xcb may read events into its
    // own queue while fetching a reply, and the socket does not signal those again.
    connect(state->notifier.get(), &QSocketNotifier::activated, this, &DragMonitor::onPollTimer);
    // The state must be installed before enableExtension(), which stores its watcher in state_.
    state_ = std::move(state);
    xcb_flush(c);
    if (!state_->pureX11) enableExtension();
    poll_timer_.start();
    ORVO_LOG_INFO(kTag) << "drag_monitor_start result=success backend=xfixes";
}

void DragMonitor::stop() {
    poll_timer_.stop();
    active_ = false;
    releaseState();
}

void DragMonitor::releaseState() { state_.reset(); }

// The notifier uses the same slot, so the sender decides. If socket wake-ups also probed, each
// answer would trigger the next question at once and the 50 ms pacing would be lost.
void DragMonitor::onPollTimer() { pump(sender() == &poll_timer_); }

void DragMonitor::pump(bool fromTimer) {
    if (!state_) return;
    xcb_connection_t* c = state_->connection;
    if (const int error = xcb_connection_has_error(c); error != 0) {
        stopWithFailure("connection_lost", error);
        return;
    }
    bool ownerChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const bool goOn = handleEvent(event, ownerChanged);
        std::free(event);
        if (!goOn) return;
    }
    // Idle: no selection owner is being followed and the extension is not warming up, so there is
    // nothing to ask.
    if (state_->requestor == 0 && !state_->warmUp.isValid()) return;
    if (state_->pointerQuery != 0 && !handlePointerReply()) return;
    // A new owner is questioned at once, without waiting up to 50 ms for the next tick.
    if (ownerChanged || fromTimer) probe();
    if (state_) xcb_flush(state_->connection);
}

// False when the pump must stop (the session ended or the monitor failed).
bool DragMonitor::handleEvent(void* raw, bool& ownerChanged) {
    auto* event = static_cast<xcb_generic_event_t*>(raw);
    // The high bit marks events sent by another client. Selection owners deliver SelectionNotify
    // that way, so its type is compared without that bit, while the XFixes event comes from the
    // server and is compared whole.
    const uint8_t type = event->response_type & 0x7f;
    if (event->response_type == 0) {
        stopWithFailure("protocol_error", reinterpret_cast<xcb_generic_error_t*>(event)->error_code);
        return false;
    }
    if (event->response_type == state_->xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != state_->xdndSelection) return true;
        if (notify->owner == XCB_NONE || notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
            endDragSession("owner_lost");
            return false;
        }
        // The new owner gets a fresh requestor window, so a late answer from the previous owner
        // names the old window and is ignored below. active_ is untouched: a change of owner alone
        // emits neither signal.
        resetProbe();
        xcb_generic_error_t* ignored = nullptr;
        state_->requestor = state_->makeInputWindow(false, &ignored);
        ownerChanged = true;
        return true;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        if (notify->requestor != state_->requestor || notify->selection != state_->xdndSelection ||
            notify->target != state_->targets || !state_->conversionPending) {
            return true;
        }
        state_->conversionPending = false;
        // An owner that refuses the conversion answers with no property, which fails the first
        // test. Targets without a file list end up here as well, so a plain text drag is dropped
        // without having been announced.
        if (notify->property != state_->property || !readTargets()) {
            endDragSession("source_withdrawn");
            return false;
        }
        state_->fileListOffered = true;
    }
    return true;
}

bool DragMonitor::readTargets() {
    xcb_connection_t* c = state_->connection;
    // The property is deleted once read in full, leaving it clear for the next conversion. The
    // length is in 32-bit units, so up to 4096 atoms (16384 bytes) are fetched; a longer list
    // leaves bytes_after above zero and is rejected.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, state_->requestor, state_->property, XCB_ATOM_ATOM, 0, kMaxTargetAtoms), nullptr);
    if (reply == nullptr) return false;
    const bool offered =
        targetsOfferFileList(reply->format, reply->type, reply->bytes_after, xcb_get_property_value(reply),
                             static_cast<size_t>(xcb_get_property_value_length(reply)), state_->uriList);
    // The value pointer lies inside the reply, so the reply is freed only after the check.
    std::free(reply);
    return offered;
}

// False when the pump must stop.
bool DragMonitor::handlePointerReply() {
    void* raw = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Does not block: zero means the reply is still on its way, and a later pump looks again.
    if (xcb_poll_for_reply(state_->connection, state_->pointerQuery, &raw, &error) == 0) return true;
    state_->pointerQuery = 0;
    auto* reply = static_cast<xcb_query_pointer_reply_t*>(raw);
    if (error != nullptr || reply == nullptr) {
        const int code = error != nullptr ? error->error_code : 0;
        std::free(error);
        std::free(reply);
        stopWithFailure("query_pointer", code);
        return false;
    }
    const bool held = (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
    std::free(reply);
    if (!held) {
        endDragSession("release_detected_by_poll");
        return false;
    }
    // On the X11 route a drag starts when the button is held and a file list is known; whichever
    // comes second triggers it, and active_ prevents a repeat.
    if (state_->fileListOffered && !active_) {
        active_ = true;
        ORVO_LOG_INFO(kTag) << "system_drag_session result=started backend=xfixes";
        Q_EMIT dragStarted();
        // A slot connected to dragStarted may have called stop(), so pump() is told to leave
        // state_ alone.
        return false;
    }
    return true;
}

void DragMonitor::probe() {
    XcbState& s = *state_;
    // The extension is asked only after the enable call is settled, and one question at a time.
    if (!s.pureX11 && !s.enableCall && (s.fileListOffered || s.warmUp.isValid()) && !s.dragStateCall) {
        sendDragStateCall();
    }
    if (s.pureX11 && s.pointerQuery == 0) s.pointerQuery = xcb_query_pointer(s.connection, s.root).sequence;
    // Targets are requested again after each answer, even during an announced drag, which is how a
    // source that withdraws its files is noticed.
    if (s.requestor != 0 && !s.conversionPending) {
        s.conversionPending = true;
        xcb_convert_selection(s.connection, s.requestor, s.xdndSelection, s.targets, s.property, XCB_CURRENT_TIME);
    }
}

void DragMonitor::sendDragStateCall() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kShellService), QStringLiteral("/com/hollin/orvo/DragMonitor"),
        QStringLiteral("com.hollin.orvo.DragMonitor"), QStringLiteral("isDragActive"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), nullptr);
    state_->dragStateCall.reset(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] { onDragStateReply(watcher); });
}

void DragMonitor::onDragStateReply(QDBusPendingCallWatcher* watcher) {
    if (!state_ || state_->dragStateCall.get() != watcher) return;
    // This runs inside the watcher's own finished signal, so it must not be deleted directly.
    // Releasing it also lets probe() send the next call.
    state_->dragStateCall.release()->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType type = QDBusError(reply).type();
        const bool warmingUp = state_->warmUp.isValid() && state_->warmUp.elapsed() <= kWarmUpToleranceMs;
        const bool notServingYet = type == QDBusError::UnknownMethod || type == QDBusError::UnknownInterface ||
                                   type == QDBusError::UnknownObject;
        // The extension may need a moment to appear on the bus after being enabled; the timer
        // keeps running and the next tick asks again.
        if (warmingUp && notServingYet) return;
        if (type == QDBusError::NoReply || type == QDBusError::Timeout) {
            // One slow answer is not a broken shell: end this drag and ask
            // again at the next one.
            ORVO_LOG_WARN(kTag) << "drag_monitor_probe result=retry_later reason=no_reply";
            state_->warmUp.invalidate();
            endDragSession("compositor_no_reply");
            return;
        }
        stopWithFailure("wayland_drag_state", type);
        return;
    }
    state_->warmUp.invalidate();
    // With no file list known this was a warm-up question, and its answer shows only that the
    // extension responds.
    if (!state_->fileListOffered) return;
    if (!firstBool(reply)) {
        endDragSession("compositor_drag_ended");
        return;
    }
    if (!active_) {
        active_ = true;
        ORVO_LOG_INFO(kTag) << "system_drag_session result=started backend=xfixes_mutter";
        Q_EMIT dragStarted();
    }
}

void DragMonitor::enableExtension() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kShellService), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("EnableExtension"));
    call << extensionId();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), nullptr);
    state_->enableCall.reset(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] { onEnableReply(watcher, false); });
}

void DragMonitor::onEnableReply(QDBusPendingCallWatcher* watcher, bool legacy) {
    if (!state_ || state_->enableCall.get() != watcher) return;
    state_->enableCall.release()->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType type = QDBusError(reply).type();
        // The second attempt has no further fallback, so its errors are final and the two calls
        // cannot alternate endlessly.
        if (legacy) {
            stopWithFailure("wayland_enable_extension_legacy", type);
            return;
        }
        // Only a missing EnableExtension method leads to the Eval route; other errors, a timeout
        // included, stop the monitor.
        if (type != QDBusError::UnknownMethod) {
            stopWithFailure("wayland_enable_extension", type);
            return;
        }
        QDBusMessage eval =
            QDBusMessage::createMethodCall(QString::fromLatin1(kShellService), QStringLiteral("/org/gnome/Shell"),
                                           QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
        eval << QStringLiteral("imports.ui.extensionSystem.enableExtension('%1')").arg(extensionId());
        auto* next =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(eval, kCallTimeoutMs), nullptr);
        state_->enableCall.reset(next);
        connect(next, &QDBusPendingCallWatcher::finished, this, [this, next] { onEnableReply(next, true); });
        return;
    }
    if (!firstBool(reply)) {
        stopWithFailure("wayland_extension_not_found", 0);
        return;
    }
    // From here probe() starts asking for the drag state, and the tolerance for a method not yet
    // served is measured from this moment.
    state_->warmUp.start();
}

// Forgets the current owner's probing but keeps the connection, the subscription, the warm-up
// clock and active_. Requires a non-null state_.
void DragMonitor::resetProbe() {
    XcbState& s = *state_;
    s.dragStateCall.reset();
    // The reply may still be under way; without the discard xcb would store it with nobody left to
    // collect it.
    if (s.pointerQuery != 0) xcb_discard_reply(s.connection, s.pointerQuery);
    if (s.requestor != 0) xcb_destroy_window(s.connection, s.requestor);
    s.pointerQuery = 0;
    s.requestor = 0;
    s.conversionPending = false;
    s.fileListOffered = false;
}

void DragMonitor::endDragSession(const char* reason) {
    if (state_) resetProbe();
    // Probing is reset for unannounced drags too, but dragEnded is emitted only if dragStarted
    // was.
    if (!active_) return;
    active_ = false;
    ORVO_LOG_INFO(kTag) << "system_drag_session result=ended reason=" << reason;
    Q_EMIT dragEnded();
}

void DragMonitor::stopWithFailure(const char* stage, int code) {
    // Remembered because active_ is cleared before the signal. Emitting last, with the state
    // already released, lets a slot call start() again and get a new connection.
    const bool wasActive = active_;
    poll_timer_.stop();
    active_ = false;
    releaseState();
    ORVO_LOG_ERROR(kTag) << "drag_monitor_stop result=failed stage=" << stage << " code=" << code;
    if (wasActive) Q_EMIT dragEnded();
}

}  // namespace client_ui::drag_drop
