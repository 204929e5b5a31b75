#pragma once

// Blocks that a ContentScene slides (see content_scene.h), and the pointer
// states the kit's animated widgets share.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {

// Pointer state of an animated widget; plain int values in signals and slots.
enum WindowMouseStatus {
    kMouseNormal = 0,    // pointer outside, nothing pressed
    kMouseHover = 1,     // pointer over the widget, also right after a release
    kMousePressed = 2,   // left button pressed on the widget
    kMouseDisabled = 3,  // the widget takes no pointer interaction
};

// A plain widget with three flags that scenes and their owners consult. It
// records the visibility last asked for in "visibleProperty", because a block
// may be hidden by a collapsed parent while it is still meant to be shown.
// No meta-object of its own: subclasses name QWidget as their super class.
class AnimationAnchorWidget : public QWidget {
public:
    explicit AnimationAnchorWidget(QWidget* parent = nullptr);

    void setVisible(bool visible) override;

    // The visibility recorded in `widget`'s "visibleProperty"; a widget
    // without it falls back, with a warning, to QWidget::isVisible().
    static bool isAnchorVisible(const QWidget* widget);

    // Sections that open and close.
    void setExpanded(bool expanded) { expanded_ = expanded; }
    bool isExpanded() const { return expanded_; }
    // On its way out: scene look-ups by name skip it.
    void setRemoving(bool removing) { removing_ = removing; }
    bool isRemoving() const { return removing_; }
    // Completely built and in place: a growing request for its name is dropped.
    void setPlaced(bool placed) { placed_ = placed; }
    bool isPlaced() const { return placed_; }

private:
    bool expanded_ = true;
    bool removing_ = false;
    bool placed_ = false;
};

}  // namespace ui_kit
