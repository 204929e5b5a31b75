#pragma once

// A section header of the side panel: the section's picture and name and a
// round arrow that turns to show whether the section's rows are shown. It is
// a panel row without a selection strip: a click (refused while the panel's
// click lock holds) reports sigAnimationEnd at once; the owner decides and
// turns the arrow.
//
// Threading: GUI thread only.

#include "client_ui/shell/features/device_manager/panel_leaf_item.h"

namespace ui_kit {
class CircularArrowButton;
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
}  // namespace ui_kit

namespace client_ui::device_manager {

class FunctionLeafItem : public PanelLeafItem {
    Q_OBJECT

public:
    explicit FunctionLeafItem(QWidget* parent = nullptr);

    // `iconName` names a picture of the side panel's "device/devicelist/".
    void setContent(const QString& text, const QString& iconName, bool arrowVisible);
    QString text() const;
    // 1 expanded, 0 folded; a change turns the arrow over 100 ms.
    void setArrowState(int state);
    int arrowState() const;
    ui_kit::CircularArrowButton* arrow() const { return arrow_; }

private:
    ui_kit::SvgLabel* icon_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* text_ = nullptr;
    ui_kit::CircularArrowButton* arrow_ = nullptr;
};

}  // namespace client_ui::device_manager
