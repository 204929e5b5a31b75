#pragma once

// Small helpers the terminal window's widgets share. GUI thread only.

#include <QString>

#include "client_ui/uikit/theme/theme_color_token.h"

class QWidget;

namespace ui_kit {
class ThemedLabel;
}

namespace client_ui::terminal {

// Registers the terminal window's images (the library is static).
void initTerminalResources();

// A themed label showing plain text only: names come from the peer.
ui_kit::ThemedLabel* makeTerminalLabel(QWidget* parent, const QString& objectName,
                                       client::theme::ThemeColorToken color, int pixelSize, int weight);

// "rgba(...)" of a theme token.
QString tokenCss(client::theme::ThemeColorToken token);

}  // namespace client_ui::terminal
