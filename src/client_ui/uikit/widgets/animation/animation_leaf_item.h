#pragma once

// 36-pixel navigation rows with a rounded hover background and a thin
// selection strip. When the selection moves, the old row's strip stretches
// towards the new row and the new row's strip shrinks back from that side.
// The LeafAnimationManager (a mix-in of the owning scene) knows the selected
// row and refuses further clicks while an animation runs.
//
// Threading: GUI thread only; animation ends arrive queued.

#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

#include <QPointer>

class QAbstractAnimation;

namespace ui_kit {

class AnimationLeafItem;

// Row height and the full strip extension, for owners' offsets and timings.
int leafItemHeight();
int leafStripMaxLength();

// Mixed into the scene that owns a set of rows; the complete object must be
// a QObject for the click lock to work.
class LeafAnimationManager {
public:
    LeafAnimationManager() = default;
    virtual ~LeafAnimationManager() = default;

    // The selected row, null when none is.
    virtual QPointer<AnimationLeafItem> selectedLeafItem() = 0;

    void setBusy(bool busy) { busy_ = busy; }
    bool isBusy() const { return busy_; }
    // Busy for `ms`; a newer lock outlives an older one's timer.
    void lockFor(int ms);
    // Runs the strip animation from the selected row (if any) to `item`.
    void animateSelection(AnimationLeafItem* item);

private:
    bool busy_ = false;
    int generation_ = 0;
};

class AnimationLeafItem : public AnimationAnchorWidget {
    Q_OBJECT
    Q_PROPERTY(int stripLength READ stripLength WRITE setStripLength)

public:
    enum StripMode { kNoStrip = 0, kStripArriving = 1, kStripLeaving = 2 };

    explicit AnimationLeafItem(QWidget* parent = nullptr);

    void setAnimationManager(LeafAnimationManager* manager) { manager_ = manager; }

    void setStripLength(int length);
    int stripLength() const { return stripLength_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Selected with its strip, without animation or signal.
    void selectImmediately();

    void setAnimated(bool animated) { animated_ = animated; }
    bool isAnimated() const { return animated_; }
    // 0 restores the default: 450 ms animated, else 200 ms.
    void setAnimationDuration(int ms) { duration_ = ms; }
    int animationDuration() const;
    void setReselectable(bool reselectable) { reselectable_ = reselectable; }
    bool isReselectable() const { return reselectable_; }
    void setStripMode(int mode) { stripMode_ = mode; }
    void setStripDownward(bool downward) { stripDownward_ = downward; }

    // Selects the row from code, as a click would; whether it was taken.
    bool triggerClick() { return onItemClicked(); }

Q_SIGNALS:
    void sigAnimationStart();
    void sigAnimationEnd();
    void sigStatusChanged(ui_kit::WindowMouseStatus status);
    void sigDbClicked();

public Q_SLOTS:
    void onAnimationChanged(QAbstractAnimation* current);
    void onAnimationFinished();

protected:
    // Whether the click was taken; subclasses override.
    virtual bool onItemClicked();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setMouseStatus(WindowMouseStatus status);

    LeafAnimationManager* manager_ = nullptr;
    int stripMode_ = kNoStrip;
    bool stripDownward_ = false;
    WindowMouseStatus mouseStatus_ = kMouseNormal;
    int stripLength_ = 0;
    bool selected_ = false;
    bool animated_ = true;
    int duration_ = 0;
    bool reselectable_ = false;
};

}  // namespace ui_kit
