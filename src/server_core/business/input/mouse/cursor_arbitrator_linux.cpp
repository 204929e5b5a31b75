/*
 * Ties every posted cursor to the state at its posting. Session, video and reset calls advance the
 * counters and a snapshot advances the sequence, so a delivery finding either number changed does
 * nothing. After reset an active session is needed before anything is published again.
 */
#include "server_core/business/input/mouse/cursor_arbitrator_linux.h"

namespace host::business::input {

CursorArbitrator::CursorArbitrator(utils::thread_runtime::ITaskRunner* runner, PublishFunction publish)
    : runner_(runner), publish_(std::move(publish)), lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {}

void CursorArbitrator::setSession(bool active, std::int32_t handle) {
    active_ = active;
    sessionHandle_ = active ? handle : 0;
    ++revision_;
    ++sequence_;
    if (!active) cursorInVideo_ = false;
    // A session after a reset must publish again; stale posts are already stopped by the revision.
    if (active) lifetime_->renew();
}

void CursorArbitrator::setCursorCapturedInVideo(bool inVideo) {
    if (cursorInVideo_ == inVideo) return;
    cursorInVideo_ = inVideo;
    ++revision_;
    ++sequence_;
}

void CursorArbitrator::submitNativeCursor(Publication publication, bool hidden) {
    if (!active_ || cursorInVideo_) return;
    // A snapshot taken while another controller was current.
    if (publication.handle != 0 && sessionHandle_ != 0 && publication.handle != sessionHandle_) return;
    // Type -1 marks a hidden cursor, along with the flag.
    if (hidden) publication.cursor.cursorType = -1;
    publication.hidden = hidden;
    publishSelectedCursor(std::move(publication));
}

void CursorArbitrator::publishSelectedCursor(Publication publication) {
    // With three snapshots posted as 5, 6 and 7, only 7 still matches when the tasks run.
    const std::uint64_t sequence = ++sequence_;
    const std::uint64_t revision = revision_;
    if (!runner_) return;
    auto deliver = [this, revision, sequence, publication = std::move(publication)]() mutable {
        if (!active_ || revision != revision_ || sequence != sequence_ || !publish_) return;
        publish_(std::move(publication));
    };
    runner_->postTask(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(), std::move(deliver)));
}

void CursorArbitrator::reset() {
    active_ = false;
    ++revision_;
    ++sequence_;
    lifetime_->invalidate();
}

}  // namespace host::business::input
