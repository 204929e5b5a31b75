#include "client_core/video/presenter/viewing_annotation_session.h"

#include <utility>

#include "client_core/main/client_core.h"
#include "utils/log/log_line.h"

namespace client_core::video {

namespace {
constexpr const char* kTag = "Client.Video";
}  // namespace

ViewingAnnotationSession::ViewingAnnotationSession(const std::shared_ptr<VideoModel>& model) : model_(model) {}

ViewingAnnotationSession::~ViewingAnnotationSession() {
    discardStroke();
    invalidateWeakCallbacks();
}

bool ViewingAnnotationSession::beginStroke(int32_t screenId, bool clearExisting, float x, float y) {
    std::shared_ptr<VideoModel> model = model_.lock();
    if (!model) {
        if (screenId >= 0) {
            ORVO_LOG_WARN(kTag) << "view_mode_stroke result=failed stage=begin reason=model_unavailable screen_id="
                                << screenId;
        }
        return false;
    }
    if (screenId < 0) return false;
    discardStroke();
    if (clearExisting && !model->sendDrawClear().sent) {
        ORVO_LOG_WARN(kTag) << "view_mode_stroke result=failed stage=clear clear_existing=1 screen_id=" << screenId;
        return false;
    }
    const uint32_t id = next_stroke_id_++;
    // The counter wrapped: this begin fails and the next one gets id 1.
    if (id == 0) return false;
    stroke_id_ = id;
    screen_id_ = screenId;
    pending_points_.push_back({x, y});
    if (!startFlushTimer()) return false;
    ORVO_LOG_INFO(kTag) << "view_mode_stroke result=started stroke_id=" << id << " screen_id=" << screenId
                        << " clear_existing=" << clearExisting;
    return true;
}

bool ViewingAnnotationSession::appendStrokePoints(const std::vector<AnnotationPoint>& points) {
    if (!hasActiveStroke()) return false;
    if (points.empty()) return true;
    pending_points_.insert(pending_points_.end(), points.begin(), points.end());
    return startFlushTimer();
}

bool ViewingAnnotationSession::startFlushTimer() {
    if (!flush_timer_) flush_timer_ = std::make_unique<utils::Timer>(kFlushDelayMs, 0);
    // Points that arrive while a shot is armed ride with its batch. A timer
    // still finishing the callback of a shot whose flush has already run
    // carries nothing more: it is let finish (it only posts) and armed again.
    if (flush_timer_->isActive()) {
        if (shot_pending_) return true;
        flush_timer_->stop();
    }
    shot_pending_ = flush_timer_->start(weakCallback([this](utils::Timer&) { onFlushTimer(); }));
    if (shot_pending_) return true;
    ORVO_LOG_WARN(kTag) << "view_mode_stroke result=failed stage=timer_start stroke_id=" << stroke_id_
                        << " screen_id=" << screen_id_;
    discardStroke();
    return false;
}

void ViewingAnnotationSession::onFlushTimer() {
    ClientCore* core = ClientCore::instance();
    if (!core) {
        ORVO_LOG_WARN(kTag) << "view_mode_stroke result=failed stage=post_flush_task reason=client_core_unavailable";
        return;
    }
    core->postMainThreadTask(weakCallback([this] { flushPendingPoints(); }), 0);
}

bool ViewingAnnotationSession::flushPendingPoints() {
    shot_pending_ = false;
    if (!hasActiveStroke() || pending_points_.empty()) return true;
    std::vector<AnnotationPoint> batch = std::move(pending_points_);
    pending_points_.clear();
    const size_t count = batch.size();
    std::shared_ptr<VideoModel> model = model_.lock();
    const DrawRequestResult result = model ? model->sendDrawStroke(stroke_id_, screen_id_, batch) : DrawRequestResult{};
    if (result.sent) {
        pending_request_ids_.insert(static_cast<uint64_t>(result.requestId));
        ORVO_LOG_INFO(kTag) << "view_mode_stroke result=flushed stroke_id=" << stroke_id_ << " screen_id=" << screen_id_
                            << " point_count=" << count << " request_id=" << static_cast<uint64_t>(result.requestId);
        return true;
    }
    ORVO_LOG_WARN(kTag) << "view_mode_stroke result=failed stage=flush stroke_id=" << stroke_id_
                        << " screen_id=" << screen_id_ << " point_count=" << count
                        << " reason=" << (model ? "request_rejected" : "model_unavailable");
    pending_request_ids_.clear();
    endStroke();
    return false;
}

void ViewingAnnotationSession::finishStroke() {
    if (!hasActiveStroke()) return;
    const size_t count = pending_points_.size();
    if (flush_timer_) flush_timer_->stop();
    if (count != 0 && !flushPendingPoints()) return;
    ORVO_LOG_INFO(kTag) << "view_mode_stroke result=finished stroke_id=" << stroke_id_ << " screen_id=" << screen_id_
                        << " point_count=" << count;
    endStroke();
}

void ViewingAnnotationSession::discardStroke() {
    const size_t count = pending_points_.size();
    if (flush_timer_) flush_timer_->stop();
    pending_points_.clear();
    pending_request_ids_.clear();
    if (hasActiveStroke() || count != 0) {
        ORVO_LOG_INFO(kTag) << "view_mode_stroke result=discarded stroke_id=" << stroke_id_
                            << " screen_id=" << screen_id_ << " point_count=" << count;
    }
    endStroke();
}

void ViewingAnnotationSession::endStroke() {
    stroke_id_ = 0;
    screen_id_ = -1;
    pending_points_.clear();
}

bool ViewingAnnotationSession::takePendingRequest(uint64_t requestId) {
    return pending_request_ids_.erase(requestId) == 1;
}

StrokePointResult ViewingAnnotationSession::addStrokePoint(int32_t screenId, int32_t localX, int32_t localY,
                                                           const std::string& source) {
    if (std::shared_ptr<VideoModel> model = model_.lock()) {
        const auto point = model->addAnnotationPoint(screenId, localX, localY, source);
        if (!point) return {};
        return {point->first, point->second, true};
    }
    ORVO_LOG_WARN(kTag) << "view_mode_annotation result=stroke_point_rejected reason=model_unavailable source="
                        << source << " screen_id=" << screenId << " local_x=" << localX << " local_y=" << localY;
    return {};
}

void ViewingAnnotationSession::setViewModeState(bool enabled, bool penMode) {
    view_mode_enabled_ = enabled;
    pen_mode_ = penMode;
}

void ViewingAnnotationSession::updateViewportPannable(bool pannable) {
    viewport_pannable_ = pannable;
    if (pannable) return;
    pan_active_ = false;
    pan_pending_ = false;
}

void ViewingAnnotationSession::resetGesture() {
    pan_active_ = false;
    pan_pending_ = false;
    space_pressed_ = false;
    stroke_resume_pending_ = false;
    stroke_resume_clear_existing_ = false;
}

}  // namespace client_core::video
