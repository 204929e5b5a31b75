#include "client_ui/shell/features/device_manager/panel_leaf_item.h"

#include <QMouseEvent>

namespace client_ui::device_manager {

PanelLeafItem::PanelLeafItem(QWidget* parent) : ui_kit::AnimationLeafItem(parent) {
    setFixedSize(240, ui_kit::leafItemHeight());
    setAttribute(Qt::WA_Hover);
}

bool PanelLeafItem::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::LeftButton && !rect().contains(release->pos())) {
            QEvent leave(QEvent::Leave);
            ui_kit::AnimationLeafItem::event(&leave);
            return QWidget::event(event);
        }
    }
    return ui_kit::AnimationLeafItem::event(event);
}

}  // namespace client_ui::device_manager
