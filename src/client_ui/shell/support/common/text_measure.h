#pragma once

// Text measured in the widget kit's default font family at a pixel size and
// weight, for widgets that lay out text before it is shown.
//
// Threading: GUI thread (font metrics).

#include <QString>
#include <Qt>

namespace client_ui::common {

// The text's horizontal advance in the kit font of that size and weight.
int textWidthForFont(const QString& text, int pixelSize, int weight);

// The text elided to `maxWidth` when its advance is wider, else unchanged;
// `width` (when given) gets the advance of what is returned.
QString elideTextForFont(const QString& text, int maxWidth, int pixelSize, Qt::TextElideMode mode, int weight,
                         int* width = nullptr);

}  // namespace client_ui::common
