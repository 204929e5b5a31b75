/*
 * Sets up a cover that starts hidden and lets no mouse event through; its style sheet selects by
 * object name, so the name and the selector must change together.
 */
#include "client_ui/uikit/controls/loading_blocker_widget.h"

#include "client_ui/uikit/theme/theme_color.h"

namespace ui_kit {

LoadingBlockerWidget::LoadingBlockerWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UiKitLoadingBlockerWidget"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QWidget#UiKitLoadingBlockerWidget{background:%1;}")
                      .arg(cssRgba(themeColor(client::theme::kFillTransparent))));
    hide();
}

}  // namespace ui_kit
