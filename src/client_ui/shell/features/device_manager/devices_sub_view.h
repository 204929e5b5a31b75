#pragma once

// One section's rows in the side panel, stacked top to bottom 4 pixels
// apart (no gap after the last row).
// The column is as tall as its rows; the scene slides it in and out as a
// whole when its header folds or opens the section, and its recorded
// visibility (see animation_anchor_widget.h) says whether it is meant to
// be shown.
//
// Threading: GUI thread only.

#include <vector>

#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

namespace client_ui::device_manager {

class DeviceLeafItem;

class DevicesSubView : public ui_kit::AnimationAnchorWidget {
public:
    static constexpr int kRowGap = 4;

    explicit DevicesSubView(const QString& objectName, QWidget* parent = nullptr);

    // Takes a row created with this column as its parent, at the bottom.
    void appendRow(DeviceLeafItem* row);
    // The rows from now on, top to bottom: rows kept from before keep their
    // widgets (and with them hover and press); the others go.
    void setRows(std::vector<DeviceLeafItem*> rows);
    const std::vector<DeviceLeafItem*>& rows() const { return rows_; }

private:
    void placeRows();

    std::vector<DeviceLeafItem*> rows_;
};

}  // namespace client_ui::device_manager
