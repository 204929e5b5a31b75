#pragma once

// A 36-pixel row of the side panel (a device, an entry, the settings row or
// a section header). The kit's row takes every left release as a click; in
// the panel a press dragged off the row and released elsewhere is none: the
// row only returns to its resting look.
//
// Threading: GUI thread only.

#include "client_ui/uikit/widgets/animation/animation_leaf_item.h"

namespace client_ui::device_manager {

class PanelLeafItem : public ui_kit::AnimationLeafItem {
    Q_OBJECT

public:
    explicit PanelLeafItem(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

}  // namespace client_ui::device_manager
