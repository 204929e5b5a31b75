/*
 * Runs notification boxes as a chain of steps. A request goes through processRequest, which
 * closes, updates or places a box, and finishStep then takes the next request from pending_ or
 * goes idle. Updates finish within the call, while steps that animate a box return early and are
 * ended later by the frame's signals or by its destruction. busy_ spans the whole chain, so
 * pending_ holds requests only while busy_ is set. While a step runs, a timer may build one spare
 * frame that createFrame can use for a later request.
 */
#include "client_ui/shell/features/notify_center/notify_box_manager.h"

#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "utils/log/log_line.h"

#include <qpa/qplatformwindow.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace client_ui::notify_center {
namespace {

constexpr const char* kTag = "Client.Notify";
constexpr const char* kWindowSize = "window_size";
constexpr int kMaxBoxes = 3;
constexpr int kMargin = 6;
constexpr int kSpareDelayMs = 150;
// File-transfer result cards waiting behind the running step: the newest
// this many. A peer's uploads may end far faster than boxes animate, and
// more cards than the stack holds would only replace one another.
constexpr int kMaxWaitingFileTransferCards = kMaxBoxes;

NotifyBoxManager* gInstance = nullptr;

// Gives the size recorded by preparePlatformWindow, not the live one, so a box must have passed
// through there first; without the property the result is the invalid size -1 x -1.
QSize windowSizeOf(const QWidget* box) { return box->property(kWindowSize).toSize(); }

// Types whose show requests update a box that already stands for them.
bool updatesInPlace(int type) { return type == 0 || type == 4 || type == 6 || type == 7 || type == 9 || type == 10; }

// For these types place() closes a standing box of the same type before showing the new one, even
// when the stack has room.
bool replacesSameType(int type) { return type == 1 || type == 2 || type == 3 || type == 11; }

WindowLayer layerFor(const NotifyMessage& request) {
    return (request.type == 0 || request.type == 2) ? WindowLayer::kStayOnBottom : WindowLayer::kNormal;
}

// Decides whether content built ahead may be shown for a request. A field that affects the content
// has to be compared here, or a spare could appear with another request's data.
bool sameRequest(const NotifyMessage& a, const NotifyMessage& b) {
    return a.operate_type == b.operate_type && a.type == b.type && a.subtype == b.subtype && a.id == b.id &&
           a.text == b.text && a.success == b.success && a.device_name == b.device_name &&
           a.file_paths == b.file_paths && a.file_count == b.file_count && a.success_count == b.success_count;
}

bool isFileTransferCard(const NotifyMessage& request) { return request.operate_type == 0 && request.type == 13; }

// Requests for one transfer's card: the first shows it, the rest add their
// files to it.
bool sameCard(const NotifyMessage& a, const NotifyMessage& b) {
    return isFileTransferCard(a) && isFileTransferCard(b) && a.subtype == b.subtype &&
           a.device_name == b.device_name && a.id == b.id;
}

// Builds the queued form of a close. The type is carried along, but closeById looks a box up by
// its id alone.
NotifyMessage closeRequest(int type, const QString& boxId) {
    NotifyMessage request;
    request.operate_type = 1;
    request.type = type;
    request.id = boxId;
    return request;
}

}  // namespace

INotifyCenterManager* NotifyBoxManager::instance() {
    // The application object as parent deletes the manager at exit. The destructor resets
    // gInstance, so a later call builds a fresh manager.
    if (gInstance == nullptr) gInstance = new NotifyBoxManager(QCoreApplication::instance());
    return gInstance;
}

NotifyBoxManager::NotifyBoxManager(QObject* parent) : QObject(parent), check_timer_(new QTimer(this)) {
    check_timer_->setInterval(3000);
    connect(check_timer_, &QTimer::timeout, this, &NotifyBoxManager::onCheckTimeout);
}

// boxes_ holds guarded pointers that own nothing, so clearing it deletes no frame. The frames have
// no parent and go through the connection from this object's destroyed signal to their
// deleteLater; the spare is deleted directly.
NotifyBoxManager::~NotifyBoxManager() {
    stopped_ = true;
    delete spare_.data();
    pending_.clear();
    policy_ = nullptr;
    if (gInstance == this) gInstance = nullptr;
    boxes_.clear();
    check_timer_->stop();
}

QList<NotifyBoxFrame*> NotifyBoxManager::boxesForTesting() const {
    QList<NotifyBoxFrame*> boxes;
    for (const auto& box : boxes_) boxes.append(box.data());
    return boxes;
}

NotifyBoxFrame* NotifyBoxManager::spareForTesting() const { return spare_.data(); }

void NotifyBoxManager::showNotification(const NotifyMessage& request) {
    ORVO_LOG_INFO(kTag) << "notify_box_show requested operate_type=" << request.operate_type << " type=" << request.type
                        << " subtype=" << request.subtype;
    if (stopped_) {
        ORVO_LOG_WARN(kTag) << "notify_box_show result=ignored reason=manager_stopped";
        return;
    }
    processRequest(request, false);
}

void NotifyBoxManager::closeUpgradeNotification() {
    for (const auto& box : boxes_) {
        if (box.isNull() || box->notifyType() != 2) continue;
        requestClose(2, box->boxId());
        return;
    }
}

void NotifyBoxManager::closeAll() {
    ORVO_LOG_INFO(kTag) << "notify_box_close_all requested";
    // Cleared before the busy check, so requests asked right after this call are accepted even
    // while the close still waits.
    stopped_ = false;
    if (busy_) {
        // What is queued now goes; what is asked after this still shows
        // once the running step has ended and the boxes are gone.
        pending_.clear();
        NotifyMessage request;
        request.operate_type = 2;
        // Later shows are appended behind this entry and so survive it. For example, with box
        // "old" growing, closeAll and then a show of "new" leave the queue as close-all, "new".
        pending_.prepend(request);
        return;
    }
    closeAllNow();
}

void NotifyBoxManager::dispatchCommand(const NotifyMessage& request) {
    for (const auto& box : boxes_) {
        if (box.isNull() || box->notifyType() != request.type || !box->matches(request)) continue;
        // Copied because handleCommand may delete the box or change boxes_, which would leave the
        // loop's reference dangling. The return below keeps the loop from going on over a changed
        // list.
        const QPointer<NotifyBoxFrame> target = box;
        target->handleCommand(request);
        if (!target.isNull()) requestClose(request.type, target->boxId());
        return;
    }
}

void NotifyBoxManager::requestClose(int type, const QString& boxId) {
    if (busy_) {
        // Goes to the front so that the close runs right after the current step, ahead of shows
        // already waiting.
        pending_.prepend(closeRequest(type, boxId));
        return;
    }
    closeById(boxId);
}

void NotifyBoxManager::queueRequest(const NotifyMessage& request) {
    // A request for a card that already waits never pushes another out, since the number of cards
    // stays the same. With five different cards queued, 3 pushes out 0 and 4 pushes out 1, leaving
    // 2, 3 and 4.
    if (isFileTransferCard(request) && !cardIsWaiting(request) &&
        waitingFileTransferCards().size() >= kMaxWaitingFileTransferCards) {
        // The oldest card goes whole: each of its requests adds to its counts,
        // so keeping some of them would show a count that never happened.
        const NotifyMessage oldest = waitingFileTransferCards().first();
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [&](const NotifyMessage& queued) { return sameCard(queued, oldest); }),
                       pending_.end());
        ORVO_LOG_EVERY(utils::kLogInfo, kTag, 100) << "notify_box_show result=dropped reason=newer_file_transfer_cards";
    }
    pending_.append(request);
}

bool NotifyBoxManager::cardIsWaiting(const NotifyMessage& request) const {
    return std::any_of(pending_.cbegin(), pending_.cend(),
                       [&](const NotifyMessage& queued) { return sameCard(queued, request); });
}

// Counts cards, not requests: a queue of x, x, y gives x, y, so a request for z still finds room
// under the limit of three.
QList<NotifyMessage> NotifyBoxManager::waitingFileTransferCards() const {
    QList<NotifyMessage> cards;
    for (const NotifyMessage& queued : pending_) {
        const bool known = std::any_of(cards.cbegin(), cards.cend(),
                                       [&](const NotifyMessage& card) { return sameCard(card, queued); });
        if (isFileTransferCard(queued) && !known) cards.append(queued);
    }
    return cards;
}

void NotifyBoxManager::processRequest(const NotifyMessage& request, bool fromQueue) {
    // Requests from finishStep arrive with busy_ still set and must pass; a new one would
    // otherwise overtake the queue or disturb a running animation.
    if (!fromQueue && busy_) {
        queueRequest(request);
        scheduleSpareFrame();
        return;
    }
    // The health check must not move or judge boxes while they animate; finishStep starts its
    // timer again.
    check_timer_->stop();
    busy_ = true;
    if (request.operate_type == 2) {
        closeAllNow();
        return;
    }
    if (request.operate_type == 1) {
        closeById(request.id);
        return;
    }
    // An update has no animation whose end would drive the queue on, so the step is finished here
    // by hand.
    if (updateExistingBox(request)) {
        finishStep();
        return;
    }
    place(request);
}

// Returns false when no box took the request, which sends it on to place() for a box of its own.
bool NotifyBoxManager::updateExistingBox(const NotifyMessage& request) {
    if (updatesInPlace(request.type)) {
        for (const auto& box : boxes_) {
            if (box.isNull() || !box->matches(request)) continue;
            box->updateContent(request);
            return true;
        }
        return false;
    }
    if (request.type == 13) {
        for (const auto& box : boxes_) {
            if (box.isNull() || !box->matchesFileTransfer(request)) continue;
            return box->updateFileTransfer(request);
        }
    }
    return false;
}

// Picks the slot that keeps types ascending from the bottom. In a full stack 1, 3, 13 a request of
// type 2 gets index 1, so the top box closes first; the request then comes round again, finds two
// boxes and is inserted, giving 1, 2, 3.
void NotifyBoxManager::place(const NotifyMessage& request) {
    const int n = boxes_.size();
    int index = n;
    for (int i = 0; i < n; ++i) {
        // The >= puts a newer box below older ones of its type. Compared as unsigned, a negative
        // type sorts above the others. Vanished boxes are skipped, so a found index points at a
        // live box.
        if (!boxes_.at(i).isNull() && unsigned(boxes_.at(i)->notifyType()) >= unsigned(request.type)) {
            index = i;
            break;
        }
    }
    // Three boxes of lower types already stand below, so nothing gives way: type 13 is dropped
    // against 1, 2, 3.
    if (index > kMaxBoxes - 1) {
        ORVO_LOG_WARN(kTag) << "notify_box_show result=ignored reason=no_available_position";
        finishStep();
    } else if (index == n) {
        showNewBox(request, index);
    } else if (replacesSameType(request.type) && boxes_.at(index)->notifyType() == request.type) {
        replaceBox(request, index);
    } else if (n < kMaxBoxes) {
        showNewBox(request, index);
    } else {
        replaceBox(request, n - 1);
    }
}

void NotifyBoxManager::replaceBox(const NotifyMessage& request, int index) {
    // Put at the front so that the request is the next one taken once the old box has gone;
    // place() then works out its slot afresh.
    pending_.prepend(request);
    const QPointer<NotifyBoxFrame> box = boxes_.at(index);
    if (box.isNull()) {
        // The box vanished without its close animation: drop its entry and
        // let the request find room at once.
        boxes_.removeAt(index);
        finishStep();
        return;
    }
    // A box standing for the same request gives way silently; any other
    // content hears that it goes unanswered. When the box was already
    // closing, that earlier animation ends the step.
    const bool standsForIt = box->matches(request);
    if (box->closeAnimated(boxesAbove(index)) && !standsForIt && box->content() != nullptr) {
        box->content()->handleReplaced();
    }
    waitOnFrame(box.data());
}

void NotifyBoxManager::showNewBox(const NotifyMessage& request, int index) {
    NotifyBoxFrame* frame = createFrame(request);
    // Inserted before the animation starts, because positionFor reads this box's size out of
    // boxes_ and boxesAbove counts from its index.
    boxes_.insert(index, frame);
    frame->showAnimated(positionFor(index), boxesAbove(index));
    waitOnFrame(frame);
}

// Uses up the spare in either case: it is handed over or deleted, so one that does not fit cannot
// block the next from being made.
NotifyBoxFrame* NotifyBoxManager::takeSpareFor(const NotifyMessage& request) {
    if (!spare_) return nullptr;
    NotifyBoxFrame* frame = spare_.data();
    const bool fits = frame->layer() == layerFor(request) && (!spareHasContent_ || sameRequest(spareRequest_, request));
    spare_.clear();
    spareHasContent_ = false;
    if (fits) return frame;
    delete frame;
    return nullptr;
}

NotifyBoxFrame* NotifyBoxManager::createFrame(const NotifyMessage& request) {
    NotifyBoxFrame* frame = takeSpareFor(request);
    if (frame != nullptr) {
        frame->takeRequest(request);
    } else {
        frame = new NotifyBoxFrame(request, nullptr, layerFor(request));
        // The frame has no parent, so this connection is what deletes it when the manager goes.
        connect(this, &QObject::destroyed, frame, &QObject::deleteLater);
    }
    // Connected only once a frame is put to use, so a spare's destruction does not reach
    // onFrameDestroyed.
    connect(frame, &NotifyBoxFrame::sigCloseWindow, this, &NotifyBoxManager::onCloseFrameWindow);
    connect(frame, &NotifyBoxFrame::sigShowAnimationFinished, this, &NotifyBoxManager::onShowAnimationFinished);
    connect(frame, &NotifyBoxFrame::sigCloseAnimationFinished, this, &NotifyBoxManager::onCloseAnimationFinished);
    connect(frame, &QObject::destroyed, this, &NotifyBoxManager::onFrameDestroyed);
    preparePlatformWindow(frame);
    return frame;
}

void NotifyBoxManager::scheduleSpareFrame() {
    // One timer at a time, and only while a step runs with something queued behind it.
    if (spareScheduled_ || spare_ || !busy_ || pending_.isEmpty()) return;
    spareScheduled_ = true;
    // Well inside the running step's 500 ms, but after its box is on the
    // screen: building the frame earlier would hold up that box's mapping.
    QTimer::singleShot(kSpareDelayMs, this, [this] {
        spareScheduled_ = false;
        makeSpareFrame();
    });
}

void NotifyBoxManager::makeSpareFrame() {
    // Checked again because the step may have ended, or the manager been stopped, during the
    // delay.
    if (spare_ || stopped_ || !busy_) return;
    for (const NotifyMessage& request : pending_) {
        if (request.operate_type != 0) continue;
        spare_ = new NotifyBoxFrame(nullptr, layerFor(request));
        connect(this, &QObject::destroyed, spare_.data(), &QObject::deleteLater);
        if (policy_ != nullptr && policy_->makesContentAhead(request)) {
            spare_->takeRequest(request);
            // The policy may make no content for a request. The spare then counts as empty and
            // fits any request of its layer.
            spareHasContent_ = spare_->content() != nullptr;
            spareRequest_ = request;
        }
        // Laid out and styled now, so that showing it later polishes nothing.
        spare_->ensurePolished();
        return;
    }
}

void NotifyBoxManager::preparePlatformWindow(NotifyBoxFrame* frame) {
    frame->setAttribute(Qt::WA_PaintOnScreen, false);
    // Asking for the id forces the native window into being now; healthCheck later treats a box
    // without one as unsound.
    frame->winId();
    frame->setProperty(kWindowSize, frame->boxSize());
}

bool NotifyBoxManager::hasArea() const {
    if (policy_ != nullptr && policy_->preferredArea().isValid()) return true;
    return QGuiApplication::primaryScreen() != nullptr;
}

// Stacks the recorded heights with one margin at the screen edge and none between boxes. In an
// area of 1000 x 800 at the origin, whose inclusive corner is (999, 799), a 376 x 75 box above one
// 73 high lands at x = 999 - 376 - 6 = 617 and y = 799 - 75 - 6 - 73 = 645.
QPoint NotifyBoxManager::positionFor(int index) const {
    QRect area = policy_ != nullptr ? policy_->preferredArea() : QRect();
    if (!area.isValid()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            ORVO_LOG_ERROR(kTag) << "notify_box_position result=failed reason=primary_screen_unavailable";
            return {0, 0};
        }
        area = screen->availableGeometry();
    }
    const QSize size = windowSizeOf(boxes_.at(index));
    int y = area.bottom() - size.height() - kMargin;
    for (int below = 0; below < index && below < boxes_.size(); ++below) {
        if (!boxes_.at(below).isNull()) y -= windowSizeOf(boxes_.at(below)).height();
    }
    return {area.right() - size.width() - kMargin, y};
}

// Keeps a null entry for a vanished box.
QVector<QWidget*> NotifyBoxManager::boxesAbove(int index) const {
    QVector<QWidget*> above;
    for (int i = index + 1; i < boxes_.size(); ++i) above.append(boxes_.at(i).data());
    return above;
}

void NotifyBoxManager::closeById(const QString& id) {
    for (int i = 0; i < boxes_.size(); ++i) {
        const QPointer<NotifyBoxFrame> box = boxes_.at(i);
        if (box.isNull() || box->boxId() != id) continue;
        if (box->closeAnimated(boxesAbove(i))) {
            check_timer_->stop();
            busy_ = true;
        }
        // Also when it was already closing: its animation ends this step.
        if (busy_) waitOnFrame(box.data());
        return;
    }
    // No such box: the step still has to end, or the requests behind it would wait for good.
    finishStep();
}

void NotifyBoxManager::closeAllNow() {
    check_timer_->stop();
    for (const auto& box : boxes_) {
        if (!box.isNull()) box->close();
    }
    boxes_.clear();
    finishStep();
}

void NotifyBoxManager::waitOnFrame(const QObject* frame) {
    stepFrame_ = frame;
    // Goes up when a step ends too, since finishStep passes null here, which makes a delayed end
    // from onFrameDestroyed stale.
    ++stepSerial_;
}

void NotifyBoxManager::onFrameDestroyed(QObject* frame) {
    if (!busy_ || frame == nullptr || frame != stepFrame_) return;
    ORVO_LOG_WARN(kTag) << "notify_box_step result=ended reason=box_destroyed";
    // Forgotten at once, as a new frame could be allocated at the same address.
    stepFrame_ = nullptr;
    const quint64 serial = stepSerial_;
    // Not from inside the frame's destructor: the next step may build frames.
    QTimer::singleShot(0, this, [this, serial] {
        // Another event, such as the end of an animation, may have moved the queue on already;
        // ending the step again would cut the next one short.
        if (!busy_ || serial != stepSerial_) return;
        // Entries of vanished boxes would only make the health check close
        // the boxes still on screen; those above are put back in place by it.
        boxes_.removeAll(QPointer<NotifyBoxFrame>());
        finishStep();
    });
}

void NotifyBoxManager::finishStep() {
    // Must come before the next request is processed, which may set a new frame to wait on.
    waitOnFrame(nullptr);
    if (pending_.isEmpty()) {
        busy_ = false;
        check_timer_->stop();
        // Restarted from zero, so a check comes a full interval after the stack goes still.
        check_timer_->start();
        return;
    }
    // May come straight back here when the request needs no animation, so a run of updates drains
    // within one call. takeFirst returns a copy, which lets the handlers change pending_ freely.
    processRequest(pending_.takeFirst(), true);
    scheduleSpareFrame();
}

void NotifyBoxManager::onShowAnimationFinished() { finishStep(); }

void NotifyBoxManager::onCloseAnimationFinished() {
    if (auto* frame = qobject_cast<NotifyBoxFrame*>(sender())) {
        for (int i = 0; i < boxes_.size(); ++i) {
            if (boxes_.at(i).data() == frame) {
                // Removed before the step ends, so that the next request sees the free slot and
                // the right positions.
                boxes_.removeAt(i);
                break;
            }
        }
    }
    finishStep();
}

void NotifyBoxManager::onCloseFrameWindow() {
    auto* frame = qobject_cast<NotifyBoxFrame*>(sender());
    if (frame == nullptr) {
        ORVO_LOG_WARN(kTag) << "notify_box_close result=ignored reason=invalid_sender";
        return;
    }
    requestClose(frame->notifyType(), frame->boxId());
}

void NotifyBoxManager::onCheckTimeout() {
    if (stopped_ || busy_ || boxes_.isEmpty()) return;
    bool sound = true;
    for (int i = 0; i < boxes_.size() && sound; ++i) {
        if (boxes_.at(i).isNull()) {
            ORVO_LOG_WARN(kTag) << "notify_box_health_check result=failed reason=null_window index=" << i;
            sound = false;
        } else {
            sound = healthCheck(boxes_.at(i), i);
        }
    }
    if (sound) return;
    ORVO_LOG_WARN(kTag) << "notify_box_health_check result=recovered action=close_all";
    for (const auto& box : boxes_) {
        if (!box.isNull()) box->close();
    }
    // No finishStep is needed: the check runs only when idle, and then nothing is queued.
    boxes_.clear();
}

// A misplaced or resized box is repaired and still counts as sound; false means it cannot be
// repaired and makes the caller close the whole stack.
bool NotifyBoxManager::healthCheck(NotifyBoxFrame* box, int index) {
    const QWindow* window = box->windowHandle();
    if (!box->testAttribute(Qt::WA_WState_Created) || window == nullptr || window->handle() == nullptr) {
        ORVO_LOG_WARN(kTag) << "notify_box_health_check result=failed reason=invalid_native_window index=" << index;
        return false;
    }
    // Asked before positionFor, which would otherwise answer with the origin and move the box
    // there.
    if (!hasArea()) {
        ORVO_LOG_WARN(kTag) << "notify_box_health_check result=failed reason=primary_screen_unavailable index="
                            << index;
        return false;
    }
    if (box->width() <= 0 || box->height() <= 0) {
        ORVO_LOG_WARN(kTag) << "notify_box_health_check result=failed reason=invalid_size index=" << index;
        return false;
    }
    const QPoint place = positionFor(index);
    const QSize size = windowSizeOf(box);
    if (box->pos() != place || box->size() != size) {
        box->move(place);
        box->resize(size);
        box->update();
    }
    return true;
}

}  // namespace client_ui::notify_center
