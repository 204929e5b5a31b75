#pragma once

// The title of the kit's confirm boxes: one label line, or a wrapped title of
// a few lines whose elision marker (a device name inside the title, say) is
// shortened until the whole title fits. GUI thread only.

#include <QString>

class QFont;
class QWidget;

namespace ui_kit {

class ThemedLabel;
class ZrbMultiLineTextEdit;

struct BoxTitleOptions {
    bool multiLine = false;
    int maxLines = 1;
    QString elisionMarker;
};

// Shows `title` in `label`, or, with multiLine, in `editor` at the label's
// place (the label hidden); returns the height the title takes.
int layoutBoxTitle(const QString& title, const BoxTitleOptions& options, const QFont& font, int width,
                   ThemedLabel* label, ZrbMultiLineTextEdit* editor);

}  // namespace ui_kit
