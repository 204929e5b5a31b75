/*
 * Turns desktop cursor snapshots into records for the controller and runs the observation that
 * supplies them. A snapshot goes to the arbitrator, comes back on the main loop as a publication,
 * enters the queue, and is taken from there by the sender. An active controller starts the
 * observation; its leaving or a stop ends it. The newest snapshot is kept aside, so that it can be
 * shown again when the cursor leaves the video.
 */
#include "server_core/business/input/mouse/cursor_capture_module_linux.h"

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "utils/log/log.h"

namespace host::business::input {
namespace {

constexpr char kTag[] = "Server.Cursor";

}  // namespace

CursorCaptureModule::CursorCaptureModule(LayoutProvider layout, StartCursorObservation start,
                                         StopCursorObservation stop)
    : lifetime_(utils::thread_runtime::makeWeakCallbackSource()),
      layout_(std::move(layout)),
      start_(std::move(start)),
      stop_(std::move(stop)) {}

CursorCaptureModule::~CursorCaptureModule() { deinitialize(); }

void CursorCaptureModule::initialize(foundation::BusinessContext& context) {
    if (context_) return;
    context_ = &context;
    lifetime_->renew();
    queue_ = std::make_unique<CursorSnapshotQueue>();
    // The sender pulls from the queue when it is ready, instead of being handed each record.
    sender_ = std::make_unique<CursorStateSender>(
        [this](CursorRecord& record) { return queue_ && queue_->takeLatest(record); }, layout_);
    sender_->initialize(context);
    // Without a runtime the runner is null and the arbitrator posts nothing.
    utils::thread_runtime::ITaskRunner* mainLoop = context.runtime ? context.runtime->mainLoop() : nullptr;
    arbitrator_ = std::make_unique<CursorArbitrator>(
        mainLoop, [this](CursorPublication publication) { onPublishedCursor(std::move(publication)); });
}

void CursorCaptureModule::deinitialize() {
    if (!context_) {
        lifetime_->invalidate();
        return;
    }
    // The source is stopped first, then the sender, which reads from the queue, and the queue goes
    // last.
    stop();
    sender_->stop();
    sender_.reset();
    arbitrator_->reset();
    arbitrator_.reset();
    queue_.reset();
    context_ = nullptr;
}

void CursorCaptureModule::setControllerActive(bool active, std::int32_t handle) {
    if (!context_ || !arbitrator_) return;
    std::unique_lock lock(mutex_);
    // Set before the observation starts, which would otherwise refuse to begin.
    enabled_.store(active);
    cursorInVideo_.store(false);
    if (active) {
        lock.unlock();
        // A runtime stop in between cut the last observation's callbacks off;
        // a running observation's callbacks must keep theirs.
        if (!observing_) lifetime_->renew();
        arbitrator_->setSession(true, handle);
        startNativeCursorObservation();
        return;
    }
    // Cleared along with the queue, so that the next controller is not shown a cursor from this
    // session.
    lastSnapshot_.reset();
    if (queue_) queue_->clear();
    lock.unlock();
    arbitrator_->setSession(false, handle);
    if (observing_) {
        if (stop_) stop_();
        observing_ = false;
    }
    if (sender_) sender_->disarm();
}

void CursorCaptureModule::startNativeCursorObservation() {
    if (observing_ || !start_ || !enabled_.load()) return;
    std::error_code error(0, std::system_category());
    // The guard is taken at the start. A snapshot arriving after stop has invalidated it is
    // dropped before the module is touched.
    auto callback = [guard = lifetime_->makeGuard(), this](platform::LinuxCursorSnapshot snapshot) {
        if (utils::thread_runtime::isGuardAlive(guard)) onNativeCursorSnapshot(std::move(snapshot));
    };
    observing_ = start_(callback, error);
    // observing_ stays false after a failure, so the next activation tries again.
    if (!observing_) {
        ORVO_LOG_WARN(kTag) << "linux_cursor_observation result=failed code=" << error.value();
    }
}

// Ends the observation but keeps sender, arbitrator and queue, so a later activation can resume
// after renewing the lifetime. With nothing running, the stop function is not called.
void CursorCaptureModule::stop() {
    if (observing_) {
        if (stop_) stop_();
        observing_ = false;
    }
    lastSnapshot_.reset();
    lifetime_->invalidate();
    if (arbitrator_) arbitrator_->reset();
    enabled_.store(false);
}

void CursorCaptureModule::setCursorCapturedInVideo(bool inVideo) {
    const bool previous = cursorInVideo_.exchange(inVideo);
    if (previous == inVideo) return;
    if (arbitrator_) arbitrator_->setCursorCapturedInVideo(inVideo);
    // The arbitrator has been told first, or it would still turn this snapshot away. The cursor
    // may not change for a long while, so waiting for the next one could leave the controller with
    // an old shape.
    if (previous && !inVideo && lastSnapshot_) onNativeCursorSnapshot(*lastSnapshot_);
}

void CursorCaptureModule::onNativeCursorSnapshot(platform::LinuxCursorSnapshot snapshot) {
    // Kept before the checks, so changes during the video are remembered too: a cursor going from
    // width 4 to 2 meanwhile is sent as 2 afterwards.
    lastSnapshot_ = snapshot;
    if (!enabled_.load() || cursorInVideo_.load() || !arbitrator_) return;
    CursorPublication publication;
    publication.handle =
        context_ && context_->connection ? static_cast<std::int32_t>(context_->connection->currentHandle()) : 0;
    CursorRecord& cursor = publication.cursor;
    cursor.pixels = std::move(snapshot.bgra);
    cursor.hotspotX = static_cast<std::int32_t>(snapshot.hotspotX);
    cursor.hotspotY = static_cast<std::int32_t>(snapshot.hotspotY);
    cursor.width = static_cast<std::int32_t>(snapshot.width);
    cursor.height = static_cast<std::int32_t>(snapshot.height);
    cursor.x = snapshot.x;
    cursor.y = snapshot.y;
    cursor.cursorType = 0;
    // An absent visibility counts as visible; only an explicit false hides the cursor.
    arbitrator_->submitNativeCursor(std::move(publication), snapshot.visible.has_value() && !*snapshot.visible);
}

void CursorCaptureModule::onPublishedCursor(CursorPublication publication) {
    // The flag is checked under the same lock that deactivation holds while it clears the queue,
    // so no record slips in after the clearing.
    std::lock_guard lock(mutex_);
    if (!enabled_.load() || !queue_) return;
    // Pushed before the sender is told, because the sender fetches the record from the queue.
    queue_->push(std::move(publication));
    if (sender_) sender_->notifyCursorChanged();
}

void CursorCaptureModule::onDisplayPeerReady() {
    if (sender_) sender_->activate();
}

}  // namespace host::business::input
