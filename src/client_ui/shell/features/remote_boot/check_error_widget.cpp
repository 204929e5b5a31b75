#include "client_ui/shell/features/remote_boot/check_error_widget.h"

#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/remote_boot_resources.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::remote_boot {

CheckErrorWidget::CheckErrorWidget(QWidget* parent) : QWidget(parent) {
    ensureRemoteBootResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CheckErrorWidgetClass"));
    resize(560, 252);
    auto* icon = new ui_kit::SvgLabel(this);
    icon->setObjectName(QStringLiteral("stateIcon"));
    icon->setGeometry(258, 24, 44, 44);
    icon->setSvg(QStringLiteral("remote_boot/no_netcard_warning"));
    auto* heading = new ui_kit::ThemedLabel(this);
    heading->setObjectName(QStringLiteral("textLabel_1"));
    heading->setGeometry(0, 78, 560, 24);
    heading->setTextPixelSize(16);
    heading->setFontWeight(700);
    heading->setAlignment(Qt::AlignCenter);
    heading->setPlainText(ui_text::kNoWiredNetworkAdapterWasDetected);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setGeometry(1, 132, 560, 120);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#widget{border-radius:4px;background:@ThemeColor(kFillBlackAlpha5);"
                       "border:1px solid @ThemeColor(kFillBlackAlpha15);}")));
    auto* notice = new ui_kit::ThemedLabel(panel);
    notice->setObjectName(QStringLiteral("noticelabel"));
    notice->setTextColor(client::theme::kTextBlackAlpha154);
    notice->setWordWrap(true);
    notice->setFixedWidth(520);
    notice->setPlainText(ui_text::kWeRecommendAlternativeRemotePowerOnSolutions);
    notice->adjustSize();
    notice->move(20, std::max(0, (panel->height() - notice->height()) / 2));
}

}  // namespace client_ui::remote_boot
