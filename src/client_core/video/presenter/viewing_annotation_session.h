#pragma once

// The stroke engine behind the viewing-mode pen: one stroke at a time, its
// points collected and sent to the controlled side in batches (at most one
// timer-driven batch per 16 ms) through the session's video model. The
// request id of every batch sent is kept so that the presenter can match the
// peer's results; a finish, a discard or a failed send resets the stroke.
//
// It also keeps the gesture state of the video widget (pan and pen flags and
// points); the session itself never reads it.
//
// Threading: every operation runs on the GUI thread. The flush timer's
// callback runs on the timer thread and only posts the flush to the GUI
// thread as a weak callback of the session, dropped once it is gone.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "client_core/video/model/video_model.h"
#include "utils/thread_runtime/timer.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::video {

// One pen point in the controlled screen's coordinates.
using AnnotationPoint = DrawStrokePoint;

struct WidgetPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct StrokePointResult {
    float x = 0;
    float y = 0;
    bool ok = false;
};

class ViewingAnnotationSession : public utils::thread_runtime::WeakCallbackOwner {
public:
    static constexpr int64_t kFlushDelayMs = 16;

    explicit ViewingAnnotationSession(const std::shared_ptr<VideoModel>& model);
    ~ViewingAnnotationSession();
    ViewingAnnotationSession(const ViewingAnnotationSession&) = delete;
    ViewingAnnotationSession& operator=(const ViewingAnnotationSession&) = delete;

    bool beginStroke(int32_t screenId, bool clearExisting, float x, float y);
    // True for an empty list during a stroke; false without a stroke.
    bool appendStrokePoints(const std::vector<AnnotationPoint>& points);
    // Sends the points still pending, then ends the stroke.
    void finishStroke();
    // Ends the stroke without sending what is pending; forgets sent batches.
    void discardStroke();
    bool hasActiveStroke() const { return stroke_id_ != 0; }
    // True once for the id of each batch sent since the stroke began.
    bool takePendingRequest(uint64_t requestId);
    StrokePointResult addStrokePoint(int32_t screenId, int32_t localX, int32_t localY, const std::string& source);
    bool startFlushTimer();
    void onFlushTimer();
    bool flushPendingPoints();

    uint32_t strokeId() const { return stroke_id_; }
    int32_t screenId() const { return screen_id_; }
    void setNextStrokeIdForTesting(uint32_t id) { next_stroke_id_ = id; }

    // Gesture state of the video widget.
    bool viewModeEnabled() const { return view_mode_enabled_; }
    bool penMode() const { return pen_mode_; }
    bool panActive() const { return pan_active_; }
    bool panPending() const { return pan_pending_; }
    bool viewportPannable() const { return viewport_pannable_; }
    bool spacePressed() const { return space_pressed_; }
    bool strokeResumePending() const { return stroke_resume_pending_; }
    bool strokeResumeClearExisting() const { return stroke_resume_clear_existing_; }
    void setPanActive(bool value) { pan_active_ = value; }
    void setPanPending(bool value) { pan_pending_ = value; }
    void setSpacePressed(bool value) { space_pressed_ = value; }
    void setStrokeResumePending(bool value) { stroke_resume_pending_ = value; }
    void setStrokeResumeClearExisting(bool value) { stroke_resume_clear_existing_ = value; }
    WidgetPoint& panStartPoint() { return pan_start_point_; }
    void setPanStartPoint(WidgetPoint point) { pan_start_point_ = point; }
    WidgetPoint& panLastPoint() { return pan_last_point_; }
    void setPanLastPoint(WidgetPoint point) { pan_last_point_ = point; }
    void setViewModeState(bool enabled, bool penMode);
    void updateViewportPannable(bool pannable);
    void resetGesture();

private:
    void endStroke();

    std::weak_ptr<VideoModel> model_;
    std::unique_ptr<utils::Timer> flush_timer_;
    // A shot of the flush timer is armed and its flush has not yet taken the
    // pending points.
    bool shot_pending_ = false;
    std::vector<AnnotationPoint> pending_points_;
    WidgetPoint pan_start_point_;
    WidgetPoint pan_last_point_;
    bool view_mode_enabled_ = false;
    bool pen_mode_ = false;
    bool pan_active_ = false;
    bool pan_pending_ = false;
    bool viewport_pannable_ = false;
    bool space_pressed_ = false;
    bool stroke_resume_pending_ = false;
    bool stroke_resume_clear_existing_ = false;
    uint32_t next_stroke_id_ = 1;
    uint32_t stroke_id_ = 0;
    int32_t screen_id_ = -1;
    std::unordered_set<uint64_t> pending_request_ids_;
};

}  // namespace client_core::video
