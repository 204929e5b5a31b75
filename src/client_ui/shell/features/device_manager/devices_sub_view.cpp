#include "client_ui/shell/features/device_manager/devices_sub_view.h"

#include "client_ui/shell/features/device_manager/device_leaf_item.h"

namespace client_ui::device_manager {

DevicesSubView::DevicesSubView(const QString& objectName, QWidget* parent) : ui_kit::AnimationAnchorWidget(parent) {
    setObjectName(objectName);
    setFixedSize(240, 0);
}

void DevicesSubView::appendRow(DeviceLeafItem* row) {
    rows_.push_back(row);
    row->show();
    placeRows();
}

void DevicesSubView::clearRows() {
    for (DeviceLeafItem* row : rows_) delete row;
    rows_.clear();
    placeRows();
}

void DevicesSubView::placeRows() {
    int y = 0;
    for (DeviceLeafItem* row : rows_) {
        row->setGeometry(0, y, 240, row->minimumHeight());
        y += row->minimumHeight();
    }
    setFixedSize(240, y);
}

}  // namespace client_ui::device_manager
