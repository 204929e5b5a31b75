#include "client_ui/shell/features/device_manager/devices_sub_view.h"

#include "client_ui/shell/features/device_manager/device_leaf_item.h"

#include <algorithm>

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

void DevicesSubView::setRows(std::vector<DeviceLeafItem*> rows) {
    // A list may be rebuilt from inside a row's own click: the rows that go
    // are deleted once control is back in the event loop.
    for (DeviceLeafItem* row : rows_) {
        if (std::find(rows.begin(), rows.end(), row) != rows.end()) continue;
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(rows);
    for (DeviceLeafItem* row : rows_) row->show();
    placeRows();
}

void DevicesSubView::placeRows() {
    int y = 0;
    for (DeviceLeafItem* row : rows_) {
        if (y > 0) y += kRowGap;
        row->move(0, y);
        y += row->height();
    }
    setFixedSize(240, y);
}

}  // namespace client_ui::device_manager
