#pragma once

// The colour of a line edit's placeholder text, kept through style sheets.
// Applying a style sheet that gives the text a colour sets the placeholder
// to that same colour, so a hint set in the palette alone would show as
// dark as typed text once the field is polished. GUI thread only.

#include <QColor>
#include <QPalette>

class QLineEdit;

namespace ui_kit {

// Gives `edit`'s placeholder `colour` in `group` now and again whenever its
// palette changes (a style sheet applied), for as long as the edit lives.
void keepPlaceholderColour(QLineEdit* edit, const QColor& colour, QPalette::ColorGroup group = QPalette::Active);

}  // namespace ui_kit
