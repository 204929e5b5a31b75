#include "client_ui/uikit/boxes/box_title.h"

#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/multi_line_text_edit.h"

#include <algorithm>

namespace ui_kit {

int layoutBoxTitle(const QString& title, const BoxTitleOptions& options, const QFont& font, int width,
                   ThemedLabel* label, ZrbMultiLineTextEdit* editor) {
    if (!options.multiLine || !editor) {
        label->setText(title);
        label->show();
        return label->height();
    }
    label->hide();
    editor->setGeometry(label->geometry());
    editor->setStyleSheet(QStringLiteral("font-size:18px;color:%1;font-family:%2;")
                              .arg(themeColorCss(client::theme::kTextBlackAlpha230), defaultFontFamily()));
    editor->setFont(font);
    editor->setTextWidth(width);
    editor->setText(editor->fitTokenText(font, title, options.elisionMarker, width, std::max(1, options.maxLines)));
    editor->show();
    return editor->height();
}

}  // namespace ui_kit
