#pragma once

// A container whose direct children sit at fixed vertical positions.
// Inserting, removing, opening or closing one child (the anchor) slides every
// sibling at or below it by one vertical offset and changes the scene's own
// height by that offset. Moves run one at a time; requests that arrive while
// one runs wait, first in, first out.
//
// Threading: GUI thread only. A slide's end arrives queued, after the call
// that started it; moves without a slide complete inside the call.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include <QParallelAnimationGroup>

namespace ui_kit {

struct AnchorMoveRequest {
    // Object name of the anchor among the scene's direct children.
    QString anchorName;
    // Written to the anchor as "autoDeleteProperty": the anchor is deleted
    // after its move when it is not meant to be visible.
    bool autoDelete = false;
    // Pixels added to each moved sibling's y and to the scene's height; a
    // name-resolved anchor's height is added (growing) or subtracted.
    int offset = 0;
    // Of each slide; 0 moves at once.
    int durationMs = 0;
    // Shows the anchor for a positive final offset, else hides it.
    bool toggleVisibility = false;
    // A sibling that must not move; may be null.
    QWidget* excluded = nullptr;
    // Without an explicit anchor: growing (insert, open) or shrinking.
    bool expanding = false;
    // Creates the anchor of a growing request when no usable one exists.
    std::function<QWidget*()> anchorFactory;
    // When set, no look-up is done and the offset is used as given.
    QWidget* anchor = nullptr;
};

class ContentScene : public QWidget {
    Q_OBJECT

public:
    explicit ContentScene(QWidget* parent = nullptr);

    // Ignored unless offset != 0 and durationMs >= 0; the anchor needs an
    // object name.
    void moveWidgetToAnchor(QWidget* anchor, bool autoDelete, int offset, int durationMs, bool toggleVisibility,
                            QWidget* excluded);
    // A complete request, unchecked (a name-resolved request may carry 0).
    void moveWidgetToAnchor(const AnchorMoveRequest& request);

    bool isMoving() const { return moving_; }
    // Stops the running slide where it is and drops the queue; owners call it
    // before they tear down or rebuild the children.
    void clearAnimations();

private Q_SLOTS:
    void onAnimationFinished();

private:
    void startMove(const AnchorMoveRequest& request, bool fromQueue);
    // The anchor of the request (null when none); adjusts `offset`. Sets
    // `dropped` when a growing request finds its block already in place.
    QWidget* resolveAnchor(const AnchorMoveRequest& request, int& offset, bool& dropped);
    QWidget* childNamed(const QString& name) const;
    void growBy(int offset);
    void releaseCurrentAnchor();

    // A queued request with guards on its pointers: a widget deleted while
    // the request waits must not be touched when it runs.
    struct PendingMove {
        AnchorMoveRequest request;
        QPointer<QWidget> anchor;
        QPointer<QWidget> excluded;
    };

    QPointer<QWidget> currentAnchor_;
    bool moving_ = false;
    QList<PendingMove> pending_;
    QPointer<QParallelAnimationGroup> group_;
};

}  // namespace ui_kit
