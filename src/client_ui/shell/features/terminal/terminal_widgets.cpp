#include "client_ui/shell/features/terminal/terminal_widgets.h"

#include <QMetaType>
#include <cstdint>

#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(terminal);

namespace client_ui::terminal {

void initTerminalResources() {
    static const bool registered = [] {
        UI_KIT_REGISTER_RESOURCES(terminal);
        // The session signals carry uint32_t, also across queued connections.
        qRegisterMetaType<uint32_t>("uint32_t");
        return true;
    }();
    (void)registered;
}

ui_kit::ThemedLabel* makeTerminalLabel(QWidget* parent, const QString& objectName,
                                       client::theme::ThemeColorToken color, int pixelSize, int weight) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextColor(color);
    label->setTextPixelSize(pixelSize);
    label->setFontWeight(weight);
    return label;
}

QString tokenCss(client::theme::ThemeColorToken token) { return ui_kit::cssRgba(ui_kit::themeColor(token)); }

}  // namespace client_ui::terminal
