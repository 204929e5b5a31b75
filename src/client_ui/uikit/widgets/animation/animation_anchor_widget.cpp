/*
 * Keeps the visibility last asked for apart from what Qt reports: setVisible records it on the
 * widget, and isAnchorVisible prefers that record.
 */
#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log.h"

namespace ui_kit {

AnimationAnchorWidget::AnimationAnchorWidget(QWidget* parent) : QWidget(parent) {}

void AnimationAnchorWidget::setVisible(bool visible) {
    QWidget::setVisible(visible);
    setVisibleProperty(this, visible);
}

bool AnimationAnchorWidget::isAnchorVisible(const QWidget* widget) {
    if (!widget) return false;
    bool isSet = false;
    const bool recorded = visibleProperty(const_cast<QWidget*>(widget), &isSet);
    if (isSet) return recorded;
    ORVO_LOG_WARN("Client.UIKit") << "animation_anchor_visible result=fallback reason=property_missing";
    // False under a hidden parent too, so this can differ from what was asked for.
    return widget->isVisible();
}

}  // namespace ui_kit
